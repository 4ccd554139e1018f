#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class Database;

// Outcome of comparing the candidate strategy's recent feedback with the baseline's.
struct StrategyHealth {
    bool ok = true;
    QString reason;  // "insufficient_data", "healthy", "degraded" or "check_error:" + error text
    // The six measures, filled for "degraded" only.
    double base_score = 0.0;
    double cand_score = 0.0;
    double base_regen = 0.0;
    double cand_regen = 0.0;
    double base_download = 0.0;
    double cand_download = 0.0;

    // The record as one line of JSON, for the rollback log line.
    QString to_text() const;
};

// The window's part in the staged rollout of two generation strategies: which version the account
// runs, feedback rows tagged with it, and switching the candidate off when it has become worse.
// Best effort throughout: nothing here reaches the user.
class StrategyBook {
  public:
    using GetSetting = std::function<QString(const QString& key, const QString& default_value)>;
    using SetSetting = std::function<bool(const QString& key, const QString& value)>;

    // user_id is the window's own field, read at every use.
    StrategyBook(Database* db, const qint64& user_id, GetSetting get_setting, SetSetting set_setting);

    // The window's version: chosen by the constructor of the window, moved to the default by a rollback.
    QString strategy_version = QStringLiteral("v1");
    // Diagnostic lines (standard output by default).
    std::function<void(const QString&)> log;

    // The share of accounts on v2 from its setting's text: empty, non-numbers and nan/inf count as 0.1,
    // the rest is clamped to 0..1.
    static double parse_rollout_share(const QString& text);
    // The account's stable bucket, 0.00 to 0.99.
    static double strategy_bucket(qint64 user_id);

    QString _resolve_strategy_version() const;
    void _record_generation_feedback(const QString& function_type, const QVariant& input_payload = QVariant(),
                                     const QStringList& output_paths = QStringList(),
                                     std::optional<double> physics_score = std::nullopt,
                                     std::optional<double> structure_score = std::nullopt,
                                     std::optional<double> style_score = std::nullopt,
                                     bool regenerated = false, bool downloaded = false,
                                     bool favorited = false);
    StrategyHealth _evaluate_strategy_health(const QString& function_type = QStringLiteral("fabric_replace"),
                                             const QString& baseline_version = QStringLiteral("v1"),
                                             const QString& candidate_version = QStringLiteral("v2"),
                                             int window = 200) const;
    void _maybe_auto_rollback_strategy(const QString& function_type = QStringLiteral("fabric_replace"));

  private:
    QString default_version() const;

    Database* db_;
    const qint64& user_id_;
    GetSetting get_setting_;
    SetSetting set_setting_;
};
