/*
 * Chooses between strategy versions v1 and v2 for a user, records each generation's feedback under
 * the current version, and rolls v2 back when its feedback is worse. A hash of the user id places
 * the user in a bucket from 0.00 to 0.99, which is compared with the configured rollout share.
 * Feedback rows go to the local store with their payloads as JSON text. The health check compares
 * the average score and the regenerate and download rates of each version's rows. A degraded
 * result sets the share to 0 and moves the current version to the default. Store failures are
 * logged or reported in the result.
 */
#include "ui/services/strategy_book.h"

#include "store/database.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

// Non-ASCII text is written as it is.
QString json_text(const QVariant& value, const char* when_empty) {
    // An absent or null value becomes the caller's placeholder, such as {} or [].
    if (!value.isValid() || value.isNull())
        return QString::fromLatin1(when_empty);
    const int type = value.userType();
    if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash ||
        type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const QJsonDocument doc = QJsonDocument::fromVariant(value);
        // An empty map or list also gives the placeholder, so an empty container and a missing
        // value are stored alike.
        if ((doc.isObject() && doc.object().isEmpty()) || (doc.isArray() && doc.array().isEmpty()))
            return QString::fromLatin1(when_empty);
        return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    }
    // A lone value: encoded inside a list, then unwrapped.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    // A JSON document cannot hold a bare scalar, so the value is wrapped in a list: "abc" becomes
    // ["abc"], and cutting the first and last characters leaves "abc" with its quotes.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

struct Side {
    double score = 0.0;
    double regen = 0.0;
    double download = 0.0;
};

double number_of(const QVariant& v, const char* column) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A value that is present but not numeric stops the whole measurement; the health check turns
    // the exception into a check_error result.
    if (!ok)
        throw std::runtime_error(std::string("column ") + column + " is not a number");
    return d;
}

Side measure(const QVariantList& rows) {
    static const char* const kScores[] = {"physics_score", "structure_score", "style_score"};
    double score_sum = 0.0;
    for (const char* column : kScores) {
        double sum = 0.0;
        int present = 0;
        for (const QVariant& row : rows) {
            const QVariant v = row.toMap().value(QString::fromLatin1(column));
            if (!v.isValid() || v.isNull())
                continue;
            sum += number_of(v, column);
            ++present;
        }
        // Each score column is averaged over the rows that have it, and a column present in no row
        // adds 0. Example: physics 0.8 and 0.6, structure 0.9 in one row, style nowhere gives (0.7
        // + 0.9 + 0) / 3 = 0.533.
        score_sum += present ? sum / present : 0.0;
    }
    auto flag_rate = [&](const char* column) {
        double sum = 0.0;
        for (const QVariant& row : rows) {
            const QVariant v = row.toMap().value(QString::fromLatin1(column));
            if (v.isValid() && !v.isNull())
                sum += number_of(v, column);
        }
        // Flags are averaged over all rows, with missing ones counting as 0: 5 regenerated out of
        // 20 rows gives 0.25.
        return rows.isEmpty() ? 0.0 : sum / rows.size();
    };
    Side side;
    // Always divided by three, the number of score columns, whether or not each had data.
    side.score = score_sum / 3.0;
    side.regen = flag_rate("regenerated");
    side.download = flag_rate("downloaded");
    return side;
}

}  // namespace

QString StrategyHealth::to_text() const {
    QJsonObject o{{QStringLiteral("ok"), ok}, {QStringLiteral("reason"), reason}};
    // The six figures appear only for a degraded result; other reasons carry just ok and reason.
    if (reason == QLatin1String("degraded")) {
        o.insert(QStringLiteral("base_score"), base_score);
        o.insert(QStringLiteral("cand_score"), cand_score);
        o.insert(QStringLiteral("base_regen"), base_regen);
        o.insert(QStringLiteral("cand_regen"), cand_regen);
        o.insert(QStringLiteral("base_download"), base_download);
        o.insert(QStringLiteral("cand_download"), cand_download);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

StrategyBook::StrategyBook(Database* db, const qint64& user_id, GetSetting get_setting,
                           SetSetting set_setting)
    : log([](const QString& line) {
          QTextStream out(stdout);
          out << line << '\n';
          out.flush();
      }),
      db_(db),
      user_id_(user_id),
      get_setting_(std::move(get_setting)),
      set_setting_(std::move(set_setting)) {}

double StrategyBook::parse_rollout_share(const QString& text) {
    bool ok = false;
    double share = text.trimmed().toDouble(&ok);
    // Empty, non-numeric, infinite or NaN text gives the 10% default, and the result is clamped:
    // "1.5" gives 1.0 and "-0.2" gives 0.
    if (text.trimmed().isEmpty() || !ok || !std::isfinite(share))
        share = 0.1;
    return std::clamp(share, 0.0, 1.0);
}

double StrategyBook::strategy_bucket(qint64 user_id) {
    const QByteArray digest = QCryptographicHash::hash(
        (QStringLiteral("strategy-") + QString::number(user_id)).toUtf8(), QCryptographicHash::Md5);
    // The first eight hex digits are the digest's first four bytes read big-endian. Taking them as
    // text gives the same number on any machine, so a user's bucket stays the same across runs.
    const quint32 head = QString::fromLatin1(digest.toHex().left(8)).toUInt(nullptr, 16);
    return (head % 100) / 100.0;
}

QString StrategyBook::default_version() const {
    const QString v = get_setting_
                          ? get_setting_(QStringLiteral("strategy_version_default"), QStringLiteral("v1"))
                          : QStringLiteral("v1");
    // An empty stored value also falls back to v1.
    return v.isEmpty() ? QStringLiteral("v1") : v;
}

QString StrategyBook::_resolve_strategy_version() const {
    const QString share_text =
        get_setting_ ? get_setting_(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("0.1"))
                     : QStringLiteral("0.1");
    const double share = parse_rollout_share(share_text);
    // A share of 0, as written by a rollback, sends every user to the default version.
    if (share <= 0.0)
        return default_version();
    // Example: share 0.1 puts the ten buckets 0.00 to 0.09 on v2 and the rest on the default.
    return strategy_bucket(user_id_) < share ? QStringLiteral("v2") : default_version();
}

void StrategyBook::_record_generation_feedback(const QString& function_type, const QVariant& input_payload,
                                               const QStringList& output_paths,
                                               std::optional<double> physics_score,
                                               std::optional<double> structure_score,
                                               std::optional<double> style_score, bool regenerated,
                                               bool downloaded, bool favorited) {
    try {
        if (!db_)
            throw std::runtime_error("no local store");
        // Recorded under the strategy_version member as it stands now, so a rollback changes the
        // version of later rows only.
        db_->add_generation_feedback(user_id_, function_type, strategy_version,
                                     json_text(input_payload, "{}"), json_text(output_paths, "[]"),
                                     physics_score, structure_score, style_score, regenerated, downloaded,
                                     favorited);
    } catch (const std::exception& e) {
        // A store failure is logged here and does not reach the caller of the feedback record.
        log(QStringLiteral("记录生成反馈失败: ") + QString::fromUtf8(e.what()));
    }
}

StrategyHealth StrategyBook::_evaluate_strategy_health(const QString& function_type,
                                                       const QString& baseline_version,
                                                       const QString& candidate_version, int window) const {
    StrategyHealth health;
    try {
        if (!db_)
            throw std::runtime_error("no local store");
        const QVariantList base_rows = db_->get_generation_feedback(function_type, baseline_version, window);
        const QVariantList cand_rows = db_->get_generation_feedback(function_type, candidate_version, window);
        // Each side needs at least 20 rows; below that the reason is insufficient_data, which
        // never triggers a rollback.
        if (base_rows.size() < 20 || cand_rows.size() < 20) {
            health.reason = QStringLiteral("insufficient_data");
            return health;
        }
        const Side base = measure(base_rows);
        const Side cand = measure(cand_rows);
        // Degraded when the candidate's mean score trails by more than 0.03, its regenerate rate
        // is more than 0.08 higher, or its download rate is more than 0.08 lower. Example: base
        // score 0.80 and candidate 0.76 give 0.79 < 0.80, so degraded.
        const bool degraded = cand.score + 0.03 < base.score || cand.regen > base.regen + 0.08 ||
                              cand.download + 0.08 < base.download;
        if (!degraded) {
            health.reason = QStringLiteral("healthy");
            return health;
        }
        health.ok = false;
        health.reason = QStringLiteral("degraded");
        health.base_score = base.score;
        health.cand_score = cand.score;
        health.base_regen = base.regen;
        health.cand_regen = cand.regen;
        health.base_download = base.download;
        health.cand_download = cand.download;
        return health;
    } catch (const std::exception& e) {
        // A broken store must never look like a degraded candidate.
        StrategyHealth failed;
        // The exception text follows check_error:, and callers that act only on degraded ignore
        // it.
        failed.reason = QStringLiteral("check_error:") + QString::fromUtf8(e.what());
        return failed;
    }
}

void StrategyBook::_maybe_auto_rollback_strategy(const QString& function_type) {
    const StrategyHealth health =
        _evaluate_strategy_health(function_type, QStringLiteral("v1"), QStringLiteral("v2"), 200);
    // Insufficient data, a healthy result and a check error all leave the rollout as it is.
    if (health.ok || health.reason != QLatin1String("degraded"))
        return;
    try {
        if (set_setting_)
            set_setting_(QStringLiteral("strategy_rollout_ratio_v2"), QStringLiteral("0"));
        // The current version becomes the default, v1 unless strategy_version_default names
        // another, so later feedback is recorded under it.
        strategy_version = default_version();
        log(QStringLiteral("策略自动回滚：") + function_type + QStringLiteral(" -> v1，health=") +
            health.to_text());
    } catch (const std::exception& e) {
        log(QStringLiteral("策略回滚失败: ") + QString::fromUtf8(e.what()));
    }
}
