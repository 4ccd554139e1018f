#pragma once

#include "ai/generation_result.h"
#include "ui/services/generation_outcome.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class ImageHistory;

// Copies of engine results in the user's folders. The engine's files stay where they are.
class ResultCopies {
  public:
    // Where copies go and how they are named: plain (time stamp, "_", UUID, the engine file's extension)
    // or with a prefix (prefix, time stamp, "_", UUID, ".png").
    ResultCopies(const QString& folder, const QString& prefix = QString());

    // Local time of the names; replaceable in tests.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // How a failed copy is reported, before the failure text.
    QString failure_prefix = QStringLiteral("保存生成图片失败: ");
    // Diagnostic lines; printed to stderr when unset.
    std::function<void(const QString&)> log;
    // The preview the engine made of one of its files as it fitted it (taken once); unset or empty, the
    // copy's preview is decoded from the file when first shown.
    std::function<std::optional<ResultPreview>(const QString& engine_file)> fitted_preview;

    QString copy_name(const QString& source_path) const;

    // One copy, byte for byte when the name keeps the source's format (`same_bytes` says so), else
    // re-encoded. The path of the copy, or empty with `error` set.
    QString save_copy(const QString& source_path, QString* error = nullptr, bool* same_bytes = nullptr) const;

    // Copies every entry in order and puts each at the front of the history, so the last one returned
    // ends first. An entry whose copy fails is left out of the history (both lists) and the run goes on.
    // A byte-for-byte copy of a file with a fitted preview takes that preview, in the history and in
    // its preview cache. The history tells one change, after the last copy. Returns how many copies
    // were added.
    int add_to_history(const GenerationOutcome& outcome, ImageHistory& history) const;

  private:
    void add_each(const GenerationOutcome& outcome, ImageHistory& history, int& added) const;

    QString folder_;
    QString prefix_;
};
