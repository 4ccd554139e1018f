/*
 * Builds the security board: a summary strip with two failure counts and the top IP, a table of
 * suspicious IPs and a table of recent events, all for the last kMinutes. refresh_security_board
 * fetches the three parts, from the back end with a client or the store without. It then rewrites
 * every label and both tables from whatever came back, so a failed part shows as 0, "-" or an
 * empty table. The constructor fills the board once, and shown fills it again each time the page
 * is chosen.
 */
#include "ui/console/admin_security_page.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

// The window in minutes passed to all three queries. The "(60m)" in the label texts is literal
// text.
constexpr int kMinutes = 60;
// At most this many IPs are asked for, and the first row returned is shown as the top one.
constexpr int kTopIps = 10;
constexpr int kEvents = 100;

QString count_text(const QVariant& v) {
    return QString::number(static_cast<qint64>(v.toDouble()));
}

QLabel* summary_label(const QString& text, const char* name) {
    QLabel* label = text_label(text, 14, QFont::DemiBold, theme::Role::night);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A table starts with no rows and one stretched column per header. fill_table gives it its rows on
// each refresh.
QTableWidget* board_table(const QStringList& headers, const char* name) {
    auto* table = new QTableWidget(0, headers.size());
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    style_table(table);
    return table;
}

}  // namespace

AdminSecurityPage::AdminSecurityPage(AdminSource& source, QWidget* parent)
    : AdminPage(parent), source_(source) {
    QVBoxLayout* layout = page_layout(this, QStringLiteral("安全看板"));
    layout->addWidget(text_label(QStringLiteral("用于观察近期登录失败、充值失败及可疑来源 IP。"), 13,
                                 QFont::Normal, theme::Role::grey_text));

    auto* summary = new AppleCard;
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    login_failed_label = summary_label(QStringLiteral("登录失败(60m): 0"), "login_failed_label");
    redeem_failed_label = summary_label(QStringLiteral("充值失败(60m): 0"), "redeem_failed_label");
    top_ip_label = summary_label(QStringLiteral("TOP IP: -"), "top_ip_label");
    row->addWidget(login_failed_label);
    row->addWidget(redeem_failed_label);
    row->addWidget(top_ip_label);
    row->addStretch(1);
    refresh_security_button = new AppleButton(QStringLiteral("刷新安全数据"));
    refresh_security_button->setObjectName(QStringLiteral("refresh_security_button"));
    connect(refresh_security_button, &QPushButton::clicked, this, [this] { refresh_security_board(); });
    row->addWidget(refresh_security_button);
    layout->addWidget(summary);

    ips_table = board_table({QStringLiteral("可疑IP"), QStringLiteral("失败次数(60m)")}, "ips_table");
    events_table = board_table({QStringLiteral("时间"), QStringLiteral("来源"), QStringLiteral("主体"),
                                QStringLiteral("结果"), QStringLiteral("原因"), QStringLiteral("IP")},
                               "events_table");
    layout->addWidget(ips_table, 1);
    layout->addWidget(events_table, 2);

    // Fills the board at once. Warnings from this first fill obey source_.mute_warnings like any
    // other.
    refresh_security_board();
}

void AdminSecurityPage::shown() {
    refresh_security_board();
}

void AdminSecurityPage::refresh_security_board() {
    QVariantMap overview;
    QVariantList ips;
    QVariantList events;
    if (source_.api) {
        // The three requests run one after another, and none depends on another's result.
        const ApiResult o = source_.api->admin_security_overview(kMinutes);
        const ApiResult t = source_.api->admin_security_top_ips(kMinutes, kTopIps);
        const ApiResult e = source_.api->admin_security_events(kMinutes, kEvents);
        // Every part that answered is shown; each failed part counts as empty and is named once.
        if (o.ok)
            overview = o.map().value(QStringLiteral("data")).toMap();
        if (t.ok)
            ips = t.items();
        if (e.ok)
            events = e.items();
        if (!o.ok)
            source_.warn(QStringLiteral("获取安全概览失败：") + o.message());
        if (!t.ok)
            source_.warn(QStringLiteral("获取可疑IP失败：") + t.message());
        if (!e.ok)
            source_.warn(QStringLiteral("获取安全事件失败：") + e.message());
    } else {
        // All three store reads share one try_store and one error text.
        const QString error = try_store([&] {
            overview = source_.db->get_security_overview(kMinutes);
            ips = source_.db->get_top_attack_ips(kMinutes, kTopIps);
            events = source_.db->get_recent_security_events(kMinutes, kEvents);
        });
        // On a store error all three parts are dropped, even those read before it. A single
        // warning is given under the overview's prefix.
        if (!error.isEmpty()) {
            overview.clear();
            ips.clear();
            events.clear();
            source_.warn(QStringLiteral("获取安全概览失败：") + error);
        }
    }

    // An overview without these keys, as after a failure, shows both counts as 0.
    login_failed_label->setText(QStringLiteral("登录失败(60m): ") +
                                count_text(overview.value(QStringLiteral("login_failed"))));
    redeem_failed_label->setText(QStringLiteral("充值失败(60m): ") +
                                 count_text(overview.value(QStringLiteral("redeem_failed"))));
    if (ips.isEmpty()) {
        top_ip_label->setText(QStringLiteral("TOP IP: -"));
    } else {
        // The first row is taken as the top IP in the order the source gave. Nothing is sorted
        // here.
        const QVariantMap top = ips.first().toMap();
        // A row without an "ip" key still shows its count. For example, {cnt: 7} gives "TOP IP: -
        // (7)".
        const QString ip = top.contains(QStringLiteral("ip")) ? top.value(QStringLiteral("ip")).toString()
                                                              : QStringLiteral("-");
        top_ip_label->setText(
            QStringLiteral("TOP IP: %1 (%2)").arg(ip, count_text(top.value(QStringLiteral("cnt")))));
    }

    QList<QStringList> ip_rows;
    for (const QVariant& v : ips) {
        const QVariantMap m = v.toMap();
        ip_rows << QStringList{m.value(QStringLiteral("ip")).toString(),
                               count_text(m.value(QStringLiteral("cnt")))};
    }
    fill_table(ips_table, ip_rows);

    QList<QStringList> event_rows;
    for (const QVariant& v : events) {
        const QVariantMap m = v.toMap();
        // success is compared with 1 after toInt. So any other value, a missing one or a text that
        // isn't a number reads as a failure.
        event_rows << QStringList{
            m.value(QStringLiteral("created_at")).toString(),
            m.value(QStringLiteral("source")).toString(),
            m.value(QStringLiteral("principal")).toString(),
            m.value(QStringLiteral("success")).toInt() == 1 ? QStringLiteral("成功") : QStringLiteral("失败"),
            m.value(QStringLiteral("reason")).toString(),
            m.value(QStringLiteral("ip")).toString()};
    }
    fill_table(events_table, event_rows);
}
