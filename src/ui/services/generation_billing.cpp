/*
 * Prices a generation from the session's settings, checks the balance against it, and runs the
 * hold cycle: a precharge before the run, then a settle or a refund when it ends. Amounts are
 * compared and summed as whole cents, so prices and balances stay exact. A settle or refund whose
 * call got no reply (status 0) is written to the local store through keep_unanswered and marked
 * done on its ticket; a precharge with no reply is stored as an open hold. settle_open_billing
 * sends those stored steps again, once after start-up and before each balance check, and stops at
 * the first call that still gets no deciding answer.
 */
#include "ui/services/generation_billing.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/session.h"

#include <QTimer>
#include <QUuid>

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A number from a reply or a setting: numeric values and numeric texts; nan and inf are not numbers.
std::optional<double> finite_number(const QVariant& value) {
    // Only integer, floating and text variants are read; a bool or any other type gives nullopt
    // instead of Qt's own conversion. For example "12.5 " trims to 12.5, while a value that
    // converts but is not finite is dropped by the isfinite test below.
    double v = 0.0;
    bool ok = false;
    switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double:
            v = value.toDouble(&ok);
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
            v = value.toString().trimmed().toDouble(&ok);
            break;
        default:
            return std::nullopt;
    }
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The precharge reply's billing id; whatever does not read as a whole number is 0.
qint64 billing_id_of(const QVariant& value) {
    const std::optional<double> n = finite_number(value);
    // The 9e15 bound keeps the value inside the range where a double holds every whole number, so
    // trunc and the cast stay exact; 42.9 gives 42, a non-number text gives 0.
    if (!n || std::fabs(*n) > 9.0e15)
        return 0;
    return static_cast<qint64>(std::trunc(*n));
}

// Points are whole hundredths: prices, totals and balances are added and compared as cents, so
// three images at 0.1 cost exactly the 0.3 a balance holds.
qint64 to_cents(double points) {
    constexpr double kLimit = 1e15;  // far beyond any balance; keeps the conversion defined
    // Clamping before the multiply keeps the product inside qint64, so llround is defined; 0.1
    // gives 10 cents, and three of them make 30, the same as to_cents(0.3).
    return std::llround(std::clamp(points, -kLimit, kLimit) * 100.0);
}

// Whether a failed call reached a back end that decided on it. No reply at all, an expired sign-in, a
// server error or a "try later" leave the step undone, to be sent again.
bool answered(const APIClient& api) {
    // Status 0 (no reply), 401, 408, 429 and every 5xx count as unanswered; a 400 or 404 counts as
    // answered, so a stored step is closed rather than sent again.
    const int status = api.last_status_code;
    return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
}

constexpr int kHoldAttempts = 3;

}  // namespace

GenerationBilling::GenerationBilling(Session& session) : session_(session) {
    // The steps a run of an earlier start could not finish go out once the window is up.
    QTimer::singleShot(0, this, [this] { settle_open_billing(); });
}

// Steps are sent in the order the store returns them; the first that again gets no deciding reply
// ends the loop and leaves itself and all later steps stored for the next call.
void GenerationBilling::settle_open_billing() {
    APIClient* api = session_.api;
    Database* db = session_.db;
    if (!api || !db)
        return;
    bool changed = false;
    for (const Database::OpenBilling& o : db->open_billing(session_.user_id)) {
        if (o.step == QLatin1String("hold")) {
            // Asked again with the same request id: the back end answers with the hold it made, if any.
            const ApiResult r = api->billing_precharge(o.scene, o.amount, o.reason);
            if (!r.ok) {
                if (!answered(*api))
                    break;
                db->close_open_billing(o.id, QStringLiteral("answered"));  // no hold was made
                continue;
            }
            // A confirmed hold is closed, then kept again as a refund keyed by its billing id
            // before the refund is sent, so a lost refund reply leaves it stored for the next
            // replay; a billing id of 0 leaves nothing to give back.
            const qint64 id = billing_id_of(r.map().value(QStringLiteral("billing_id")));
            db->close_open_billing(o.id, QStringLiteral("answered"));
            changed = true;
            if (id == 0)
                continue;
            Database::OpenBilling refund = o;
            refund.id = id;
            refund.step = QStringLiteral("refund");
            refund.reason = QStringLiteral("未得到扣费答复，自动退回");
            db->keep_open_billing(refund);
            const ApiResult f = api->billing_finalize(id, false, refund.reason);
            if (!f.ok && !answered(*api))
                break;
            // The refund row is keyed by the billing id, so it is closed under `id`, not under the
            // hold's `o.id`.
            db->close_open_billing(id, f.ok ? QStringLiteral("refunded") : QStringLiteral("answered"));
            continue;
        }
        // Any step other than "hold" is a settle or a refund; one the back end refuses is closed
        // as answered so it is not sent forever.
        const bool settle = o.step == QLatin1String("settle");
        const ApiResult f = api->billing_finalize(o.id, settle, o.reason);
        if (!f.ok && !answered(*api))
            break;
        db->close_open_billing(o.id, !f.ok    ? QStringLiteral("answered")
                                     : settle ? QStringLiteral("settled")
                                              : QStringLiteral("refunded"));
        changed = true;
    }
    if (changed)
        emit account_changed();
}

void GenerationBilling::keep_unanswered(ticket* t, bool settle, const QString& reason) {
    // Without a database the ticket stays unsettled and only the warning below is shown; with one,
    // the row is keyed by the billing id that settle_open_billing later closes.
    if (Database* db = session_.db) {
        db->keep_open_billing({t->billing_id, session_.user_id, t->scene, t->amount,
                               settle ? QStringLiteral("settle") : QStringLiteral("refund"), reason});
        // Its fate is decided and in the store's hands; nothing of this run handles it again.
        t->settled = true;
    }
    const QString points = format_balance(t->amount);
    if (settle)
        dialogs::warning(session_.host(), QStringLiteral("结算未完成"),
                         QStringLiteral("图片已生成，但结算请求没有送达服务器。这笔 %1 点的结算已记在本机，"
                                        "连接恢复后会自动补发，不会重复扣费。")
                             .arg(points));
    else
        dialogs::warning(session_.host(), QStringLiteral("退款未完成"),
                         QStringLiteral("预扣的 %1 点尚未退回：退款请求没有送达服务器。这笔退款已记在本机，"
                                        "连接恢复后会自动退回。")
                             .arg(points));
}

QString GenerationBilling::format_balance(const QVariant& balance) {
    // Whole values print without decimals, others with two and trailing zeros cut: 12 gives "12",
    // 2.10 gives "2.1", and 7.004 gives "7.00", then "7.", then "7".
    const double v = finite_number(balance).value_or(0.0);
    if (v == std::floor(v))
        return QString::number(v, 'f', 0);
    QString text = QString::number(v, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

std::optional<double> GenerationBilling::parse_price(const QString& text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return finite_number(text);
}

double GenerationBilling::_get_generation_cost(int num_images, const QString& quality) const {
    // Quality "4k", in any case, reads generation_cost_4k; every other text, empty included, reads
    // generation_cost_2k. Either falls back to generation_cost, then to 1.0.
    QString key = quality.toLower();
    if (key.isEmpty())
        key = QStringLiteral("2k");
    const QString fallback = session_._get_setting(QStringLiteral("generation_cost"), QStringLiteral("1.0"));
    const QString unit_key = key == QLatin1String("4k") ? QStringLiteral("generation_cost_4k")
                                                        : QStringLiteral("generation_cost_2k");
    QString unit_text = session_._get_setting(unit_key, fallback);
    if (unit_text.isEmpty())
        unit_text = fallback.isEmpty() ? QStringLiteral("1.0") : fallback;
    // A price text that is not a number costs 1.0 a unit. Example: unit "0.1" and 3 images give 10
    // cents times 3, 30 cents, returned as 0.3; fewer than one image counts as one.
    const qint64 unit = to_cents(parse_price(unit_text).value_or(1.0));
    return static_cast<double>(unit * std::max(1, num_images)) / 100.0;
}

std::optional<double> GenerationBilling::_ensure_generation_balance(int num_images, const QString& quality) {
    // Stored steps are sent and the account reloaded first, so the balance read next already holds
    // any points they settled or gave back.
    settle_open_billing();
    session_.reload_account();
    const double balance = finite_number(session_.user.value(QStringLiteral("balance"))).value_or(0.0);
    const double cost = _get_generation_cost(num_images, quality);
    const QString quality_text =
        quality.toLower() == QLatin1String("4k") ? QStringLiteral("4K") : QStringLiteral("2K");
    // Compared in cents: a balance of 0.3 covers three images at 0.1 exactly.
    if (to_cents(balance) < to_cents(cost)) {
        dialogs::warning(session_.host(), QStringLiteral("余额不足"),
                         QStringLiteral("当前余额 %1 点，生成 %2 张 %3 图片需要 %4 点。")
                             .arg(format_balance(balance))
                             .arg(std::max(1, num_images))
                             .arg(quality_text, format_balance(cost)));
        emit balance_short();
        return std::nullopt;
    }
    return cost;
}

std::optional<ticket> GenerationBilling::_precharge_generation_balance(double total_cost,
                                                                       const QString& scene) {
    // The amount is rounded to whole cents; a negative, nan or inf total becomes 0, which returns
    // nullopt with no call made.
    const double amount = std::isfinite(total_cost)
                              ? static_cast<double>(std::max<qint64>(0, to_cents(total_cost))) / 100.0
                              : 0.0;
    APIClient* api = session_.api;
    if (amount <= 0.0 || !api)
        return std::nullopt;
    // A hold whose answer was lost is asked for again under the same request id, which the back end
    // answers with the hold it made rather than a second one.
    const QString request_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ApiResult r;
    // Up to three tries, all under one request id; only a call with no reply at all (status 0) is
    // tried again, and any status from the back end ends the loop.
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        r = api->billing_precharge(scene, amount, request_id);
        if (r.ok || api->last_status_code != 0)
            break;
    }
    if (!r.ok && api->last_status_code == 0) {
        // Perhaps held, perhaps not: the store asks once more when the link is back, and gives back
        // what was held.
        if (Database* db = session_.db)
            db->keep_unanswered_hold(session_.user_id, scene, amount, request_id);
        dialogs::warning(
            session_.host(), QStringLiteral("扣费失败"),
            r.message() + QStringLiteral("\n本次没有生成。若已预扣点数，连接恢复后会自动退回。"));
        return std::nullopt;
    }
    // The back end answered with a refusal, so no hold exists and nothing is stored; an expired
    // sign-in gets its own text.
    if (!r.ok) {
        if (api->last_status_code == 401) {
            dialogs::warning(session_.host(), QStringLiteral("登录已失效"),
                             QStringLiteral("登录状态已过期，请重新登录后再生成。"));
        } else {
            const QString message = r.message();
            dialogs::warning(session_.host(), QStringLiteral("扣费失败"),
                             message.isEmpty() ? QStringLiteral("预扣费失败") : message);
        }
        return std::nullopt;
    }
    emit account_changed();
    ticket t;
    t.scene = scene;
    t.amount = amount;
    // A reply without a billing id gives 0, and such a ticket is never settled or refunded.
    t.billing_id = billing_id_of(r.map().value(QStringLiteral("billing_id")));
    t.settled = false;
    return t;
}

void GenerationBilling::_finalize_generation_balance(ticket* t, bool generated_successfully,
                                                     const QString& reason_if_refund) {
    // Settled tickets and a billing id of 0 return at once, so a second call on the same ticket
    // does nothing.
    if (!t || t->settled)
        return;
    APIClient* api = session_.api;
    if (t->billing_id == 0 || !api)
        return;
    if (!generated_successfully) {
        _refund_generation_balance(t, reason_if_refund);
        return;
    }
    const QString reason = QStringLiteral("生成成功");
    if (api->billing_finalize(t->billing_id, true, reason).ok) {
        t->settled = true;
        emit account_changed();
    } else if (api->last_status_code == 0) {
        keep_unanswered(t, true, reason);
    }
}

void GenerationBilling::_refund_generation_balance(ticket* t, const QString& reason) {
    APIClient* api = session_.api;
    // The same guards as a settle: a null, settled or id-less ticket, or no client, sends nothing.
    if (!t || t->settled || t->billing_id == 0 || !api)
        return;
    if (api->billing_finalize(t->billing_id, false, reason).ok) {
        t->settled = true;
        emit account_changed();
    } else if (api->last_status_code == 0) {
        keep_unanswered(t, false, reason);
    }
}

void GenerationBilling::finalize_hold(ticket* t, const GenerationOutcome& outcome, const QString& scene,
                                      const QString& no_real_reason) {
    // A null ticket is a run without a hold, such as a free generation.
    if (t)
        _finalize_generation_balance(t, outcome.settle(),
                                     no_real_reason.isEmpty() ? no_real_image_reason(scene) : no_real_reason);
}

void GenerationBilling::refund_failed_hold(ticket* t, const QString& scene, const QString& error_msg) {
    if (t)
        _refund_generation_balance(t, failure_reason(scene, error_msg));
}

// Billable means an existing file whose name does not start with "mock_" in any case; "MOCK_1.png"
// is not billable.
bool GenerationBilling::_is_billable_image_path(const QString& image_path) {
    if (image_path.isEmpty())
        return false;
    const QFileInfo info(image_path);
    if (!info.exists())
        return false;
    return !info.fileName().toLower().startsWith(QLatin1String("mock_"));
}
