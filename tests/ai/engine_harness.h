#pragma once

#include "ai/ai_model.h"
#include "loopback_peer.h"
#include "temp_runtime.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>

#include <memory>

// An engine wired to loopback peers: diagnostic lines and back-off waits are recorded instead of
// printed and slept, and every HTTP request the engine makes is kept.
struct EngineHarness {
    EngineHarness(const QString& image_key = QStringLiteral("img-key"), const QString& text_key = QString());

    TempRuntime runtime;
    LoopbackPeer relay;
    LoopbackPeer text;
    std::unique_ptr<AIModel> model;

    QStringList lines;
    QList<double> waits;
    QList<http::Request> sent;
    // When set, replaces both time-outs of every request (the real ones are minutes long).
    int timeout_override_ms = 0;

    QStringList lines_starting(const QString& prefix) const;
};

namespace relay_replies {

inline const std::string kFlashPath = "/v1beta/models/gemini-3.1-flash-image-preview:generateContent";
inline const std::string kProPath = "/v1beta/models/gemini-3-pro-image-preview:generateContent";

// One part carrying the encoded image under key ("inlineData" or "inline_data").
QVariantMap image(const QByteArray& encoded, const QString& key = QStringLiteral("inlineData"));
// A 200 reply whose candidates hold the given parts.
LoopbackPeer::Reply candidates(const QList<QVariantList>& parts_per_candidate);
// A 200 reply with one candidate holding one PNG of the given size.
LoopbackPeer::Reply one_image(QSize size = QSize(40, 30));

}  // namespace relay_replies

// The file's bytes, empty when it does not open.
QByteArray read_all(const QString& path);

bool is_placeholder(const QString& path);
bool is_model_image(const QString& path);
