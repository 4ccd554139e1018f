#include "ui/services/generation_billing.h"

#include "core/api_client.h"
#include "ui/common/dialogs.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/session.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// A number from a reply or a setting: numeric values and numeric texts; nan and inf are not numbers.
std::optional<double> finite_number(const QVariant& value) {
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
    if (!n || std::fabs(*n) > 9.0e15)
        return 0;
    return static_cast<qint64>(std::trunc(*n));
}

// Points are whole hundredths: prices, totals and balances are added and compared as cents, so
// three images at 0.1 cost exactly the 0.3 a balance holds.
qint64 to_cents(double points) {
    constexpr double kLimit = 1e15;  // far beyond any balance; keeps the conversion defined
    return std::llround(std::clamp(points, -kLimit, kLimit) * 100.0);
}

}  // namespace

GenerationBilling::GenerationBilling(Session& session) : session_(session) {}

QString GenerationBilling::format_balance(const QVariant& balance) {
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
    QString key = quality.toLower();
    if (key.isEmpty())
        key = QStringLiteral("2k");
    const QString fallback = session_._get_setting(QStringLiteral("generation_cost"), QStringLiteral("1.0"));
    const QString unit_key = key == QLatin1String("4k") ? QStringLiteral("generation_cost_4k")
                                                        : QStringLiteral("generation_cost_2k");
    QString unit_text = session_._get_setting(unit_key, fallback);
    if (unit_text.isEmpty())
        unit_text = fallback.isEmpty() ? QStringLiteral("1.0") : fallback;
    const qint64 unit = to_cents(parse_price(unit_text).value_or(1.0));
    return static_cast<double>(unit * std::max(1, num_images)) / 100.0;
}

std::optional<double> GenerationBilling::_ensure_generation_balance(int num_images, const QString& quality) {
    session_.reload_account();
    const double balance = finite_number(session_.user.value(QStringLiteral("balance"))).value_or(0.0);
    const double cost = _get_generation_cost(num_images, quality);
    const QString quality_text =
        quality.toLower() == QLatin1String("4k") ? QStringLiteral("4K") : QStringLiteral("2K");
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
    const double amount = std::isfinite(total_cost)
                              ? static_cast<double>(std::max<qint64>(0, to_cents(total_cost))) / 100.0
                              : 0.0;
    APIClient* api = session_.api;
    if (amount <= 0.0 || !api)
        return std::nullopt;
    const ApiResult r = api->billing_precharge(scene, amount);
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
    t.billing_id = billing_id_of(r.map().value(QStringLiteral("billing_id")));
    t.settled = false;
    return t;
}

void GenerationBilling::_finalize_generation_balance(ticket* t, bool generated_successfully,
                                                     const QString& reason_if_refund) {
    if (!t || t->settled)
        return;
    APIClient* api = session_.api;
    if (t->billing_id == 0 || !api)
        return;
    if (!generated_successfully) {
        _refund_generation_balance(t, reason_if_refund);
        return;
    }
    if (api->billing_finalize(t->billing_id, true, QStringLiteral("生成成功")).ok) {
        t->settled = true;
        emit account_changed();
    }
}

void GenerationBilling::_refund_generation_balance(ticket* t, const QString& reason) {
    APIClient* api = session_.api;
    if (!t || t->settled || t->billing_id == 0 || !api)
        return;
    if (api->billing_finalize(t->billing_id, false, reason).ok) {
        t->settled = true;
        emit account_changed();
    }
}

void GenerationBilling::finalize_hold(ticket* t, const GenerationOutcome& outcome, const QString& scene,
                                      const QString& no_real_reason) {
    if (t)
        _finalize_generation_balance(t, outcome.settle(),
                                     no_real_reason.isEmpty() ? no_real_image_reason(scene) : no_real_reason);
}

void GenerationBilling::refund_failed_hold(ticket* t, const QString& scene, const QString& error_msg) {
    if (t)
        _refund_generation_balance(t, failure_reason(scene, error_msg));
}

bool GenerationBilling::_is_billable_image_path(const QString& image_path) {
    if (image_path.isEmpty())
        return false;
    const QFileInfo info(image_path);
    if (!info.exists())
        return false;
    return !info.fileName().toLower().startsWith(QLatin1String("mock_"));
}
