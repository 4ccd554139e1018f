#include "ui/services/generation_billing.h"

#include "ai/ai_model.h"
#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/services/settings_access.h"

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

GenerationBilling::GenerationBilling(QWidget* parent, Database* db, APIClient*& api,
                                     std::shared_ptr<AIModel>& ai_model, QVariantMap& user,
                                     bool& expired_login_warned)
    : parent_(parent),
      db_(db),
      api_(api),
      ai_model_(ai_model),
      user_(user),
      expired_login_warned_(expired_login_warned) {}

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
    const QString fallback = _get_setting(QStringLiteral("generation_cost"), QStringLiteral("1.0"));
    const QString unit_key = key == QLatin1String("4k") ? QStringLiteral("generation_cost_4k")
                                                        : QStringLiteral("generation_cost_2k");
    QString unit_text = _get_setting(unit_key, fallback);
    if (unit_text.isEmpty())
        unit_text = fallback.isEmpty() ? QStringLiteral("1.0") : fallback;
    const qint64 unit = to_cents(parse_price(unit_text).value_or(1.0));
    return static_cast<double>(unit * std::max(1, num_images)) / 100.0;
}

void GenerationBilling::reload_user() {
    if (!api_)
        return;
    const ApiResult me = api_->get_me();
    if (!me.ok)
        return;
    const QVariantMap reply = me.map();
    if (reply.value(QStringLiteral("type")).toString() != QLatin1String("user"))
        return;
    const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
    if (!data.isEmpty())
        user_ = data;
}

std::optional<double> GenerationBilling::_ensure_generation_balance(int num_images, const QString& quality) {
    reload_user();
    const double balance = finite_number(user_.value(QStringLiteral("balance"))).value_or(0.0);
    const double cost = _get_generation_cost(num_images, quality);
    const QString quality_text =
        quality.toLower() == QLatin1String("4k") ? QStringLiteral("4K") : QStringLiteral("2K");
    if (to_cents(balance) < to_cents(cost)) {
        dialogs::warning(parent_, QStringLiteral("余额不足"),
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
    if (amount <= 0.0 || !api_)
        return std::nullopt;
    const ApiResult r = api_->billing_precharge(scene, amount);
    if (!r.ok) {
        if (api_->last_status_code == 401) {
            dialogs::warning(parent_, QStringLiteral("登录已失效"),
                             QStringLiteral("登录状态已过期，请重新登录后再生成。"));
        } else {
            const QString message = r.message();
            dialogs::warning(parent_, QStringLiteral("扣费失败"),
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
    if (t->billing_id == 0 || !api_)
        return;
    if (!generated_successfully) {
        _refund_generation_balance(t, reason_if_refund);
        return;
    }
    if (api_->billing_finalize(t->billing_id, true, QStringLiteral("生成成功")).ok) {
        t->settled = true;
        emit account_changed();
    }
}

void GenerationBilling::_refund_generation_balance(ticket* t, const QString& reason) {
    if (!t || t->settled || t->billing_id == 0 || !api_)
        return;
    if (api_->billing_finalize(t->billing_id, false, reason).ok) {
        t->settled = true;
        emit account_changed();
    }
}

bool GenerationBilling::_is_billable_image_path(const QString& image_path) {
    if (image_path.isEmpty())
        return false;
    const QFileInfo info(image_path);
    if (!info.exists())
        return false;
    return !info.fileName().toLower().startsWith(QLatin1String("mock_"));
}

QString GenerationBilling::_get_setting(const QString& key, const QString& default_value) const {
    return settings_access::read(api_, db_, key, default_value);
}

bool GenerationBilling::_set_setting(const QString& key, const QString& value) {
    return settings_access::write(parent_, api_, db_, expired_login_warned_, key, value);
}

void GenerationBilling::sync_prompt_templates() {
    settings_access::sync_prompt_templates(ai_model_.get(), api_, db_);
}
