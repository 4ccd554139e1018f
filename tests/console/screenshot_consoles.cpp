// Renders the administrator's users and card pages and the supplier's upload page to PNG files, from a
// throw-away store filled with sample rows. Used by scripts/screenshot-pages.sh under Xvfb.
#include "dialog_recorder.h"
#include "named_child.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "ui/console/admin_users_page.h"
#include "ui/console/admin_window.h"
#include "ui/console/console_widgets.h"
#include "ui/console/supplier_upload_page.h"
#include "ui/console/supplier_window.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>

namespace {

// Seeds three users, one approved supplier with id 1, one ledger row, a batch of 50-point recharge
// cards with one redeemed for account 1 as a supplier, and two fabrics for that supplier, so each
// captured page has rows to show.
void fill_sample_rows(Database& db) {
    auto conn = db.get_connection();
    conn->exec(
        "INSERT INTO users (username, email, password_hash, balance) VALUES "
        "('lin_design', 'lin@example.test', 'x', 128.5), ('amy', 'amy@example.test', 'x', 0), "
        "('studio_wu', 'wu@example.test', 'x', 1024)");
    conn->exec(
        "INSERT INTO suppliers (id, username, email, password_hash, company_name, is_approved, balance) "
        "VALUES (1, 'textile_co', 't@example.test', 'x', '锦华面料有限公司', 1, 86.4)");
    // INSERT … SELECT attaches the ledger row to whatever id the store gave lin_design, so no user
    // id is hard-coded.
    conn->exec(
        "INSERT INTO transactions (user_id, type, amount, description) "
        "SELECT id, 'recharge', 50, '管理员手动充值' FROM users WHERE username = 'lin_design'");
    conn.reset();
    db.batch_create_recharge_cards(50.0, 12);
    // cards.at(0) needs the batch above to have produced at least one card at this amount.
    const QVariantList cards = db.get_recharge_cards_by_amount(50.0);
    db.redeem_recharge_card(1, cards.at(0).toMap().value(QStringLiteral("card_code")).toString(),
                            QStringLiteral("supplier"));
    db.add_fabric(1, QStringLiteral("精梳棉双面布"), QStringLiteral("FL-2024-001"), QStringLiteral("100%棉"),
                  QStringLiteral("200"), QStringLiteral("150"), QStringLiteral("150x100"));
    // The second fabric has an empty name and no last argument, so the list holds a sparser row
    // next to a full one.
    db.add_fabric(1, QString(), QStringLiteral("FL-2024-002"), QStringLiteral("80%涤纶 20%氨纶"),
                  QStringLiteral("160"), QStringLiteral("145"));
}

// Clicks the entry named menu_button_<index>, so the page switch runs through the window's own
// handler as a user's click would; the button must exist.
void choose_menu_entry(QWidget* window, int index) {
    window->findChild<QPushButton*>(QStringLiteral("menu_button_%1").arg(index))->click();
}

bool save(QWidget* window, const QString& path) {
    // The frame is at least 1400x900 and grows to the window's minimum size hint when that is
    // larger, so no layout is squeezed below what it asks for.
    window->resize(window->minimumSizeHint().expandedTo(QSize(1400, 900)));
    window->show();
    // Lets pending layout and paint events run before the grab, so the image shows the page just
    // selected and the text just typed.
    QApplication::processEvents();
    const bool ok = window->grab().save(path);
    // One line per file tells the calling script which shots were written and which failed.
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

// The output folder is argv[1] or the current directory; the exit code is 0 only when every save
// succeeded.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    QDir().mkpath(out);

    TempRuntime runtime;  // a home and runtime folder of its own: nothing of the real store is touched
    DialogRecorder dialogs;
    Database db(QDir(runtime.home()).filePath(QStringLiteral("screens.db")));
    fill_sample_rows(db);

    // ok is combined with &=, so one failed save does not stop the later shots but still makes the
    // exit code 1.
    bool ok = true;
    AdminWindow admin(&db);
    // A new administrator window opens on page 0, so this first shot needs no menu click.
    ok &= save(&admin, QDir(out).filePath(QStringLiteral("admin_settings.png")));
    choose_menu_entry(&admin, 1);
    // Types a user id into the top-up field so the users shot shows a filled form rather than an
    // empty one.
    named<console_ui::AppleInput>(admin.findChild<AdminUsersPage*>(), "topup_user_id")
        ->setText(QStringLiteral("2"));
    ok &= save(&admin, QDir(out).filePath(QStringLiteral("admin_users.png")));
    choose_menu_entry(&admin, 5);
    ok &= save(&admin, QDir(out).filePath(QStringLiteral("admin_cards.png")));
    // Hidden before the supplier window is shown, so only one window is on screen at a time.
    admin.hide();

    // The supplier map's id 1 matches the supplier row seeded above, so the upload page lists that
    // supplier's fabrics.
    SupplierWindow supplier(&db, {{QStringLiteral("id"), 1},
                                  {QStringLiteral("username"), QStringLiteral("textile_co")},
                                  {QStringLiteral("balance"), 86.4}});
    // Stops the window's feedback_timer, so its timeouts cannot fire between the shots below.
    supplier.feedback_timer->stop();
    choose_menu_entry(&supplier, 2);
    auto* upload = supplier.findChild<SupplierUploadPage*>();
    named<console_ui::AppleInput>(upload, "fabric_no_input")->setText(QStringLiteral("FL-2024-003"));
    named<console_ui::AppleInput>(upload, "composition_input")->setText(QStringLiteral("100%亚麻"));
    ok &= save(&supplier, QDir(out).filePath(QStringLiteral("supplier_upload.png")));
    // The same page scrolled down to the own-fabric list.
    if (auto* scroll = upload->findChild<QScrollArea*>()) {
        // Scrolling to the maximum brings the bottom of the page into view; this second shot is
        // only taken when the page has a scroll area.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ok &= save(&supplier, QDir(out).filePath(QStringLiteral("supplier_upload_list.png")));
    }
    return ok ? 0 : 1;
}
