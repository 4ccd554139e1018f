/*
 * Tests the supplier fabric picker dialog, its pick_supplier_fabric entry point and the
 * is_fabric_picture_path rule against real SQLite stores and picture files. initTestCase must run
 * first, because it creates the temporary runtime and seeds the template store. fresh_store then
 * copies that template into a new numbered file for each test, so no two tests share rows.
 * add_supplier writes supplier rows with plain SQL, and write_picture saves pictures under
 * relative fabrics paths, so each test builds exactly the catalogue it checks. DialogRecorder
 * records message boxes and modal runs for the checks; ConfirmingRecorder also drives the modal
 * dialog by picking a row and clicking confirm.
 */
#include "ui/studios/fabric_replace/supplier_fabric_picker.h"

#include "core/installation_settings.h"
#include "dialog_recorder.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "test_main.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

namespace {

// Every picker dialog in these tests is given this size, and the size is checked back on the
// dialog and through the recorder.
const QSize kSize(560, 420);

// The local store creates no supplier accounts, so the fixture writes the row the back end would have.
qint64 add_supplier(const Database& db, const QString& username, const QVariant& company, bool approved,
                    const QVariant& contact) {
    // The password hash is a fixed dummy and the email is made from the username plus @test. The
    // returned rowid is the supplier id that later add_fabric calls take.
    auto conn = db.get_connection();
    SQLite::Statement q(*conn,
                        "INSERT INTO suppliers (username, email, password_hash, company_name, is_approved, "
                        "contact_info) VALUES (?, ?, 'x', ?, ?, ?)");
    q.bind(1, username.toStdString());
    q.bind(2, (username + QStringLiteral("@test")).toStdString());
    q.bind(3, company.toString().toStdString());
    q.bind(4, approved ? 1 : 0);
    // A null QVariant stores SQL NULL in contact_info, which is different from an empty string.
    // The picker shows its no-contact placeholder for this case.
    if (contact.isNull())
        q.bind(5);
    else
        q.bind(5, contact.toString().toStdString());
    q.exec();
    return conn->getLastInsertRowid();
}

// The relative path the supplier console gives a picture copy (a UUID and the source's extension), one
// fixed path per test name.
QString fabric_path(const QString& name) {
    // A version-5 UUID of the name under the null namespace is the same on every call. That lets
    // data rows and checks compute the same path separately. The extension runs from the last dot
    // and includes the dot, so cotton.png gives fabrics/<uuid>.png, and a name with no dot gets no
    // extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return QStringLiteral("fabrics/") + QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces) +
           (dot >= 0 ? name.mid(dot) : QString());
}

void save_picture(const QString& file, const QSize& size = QSize(40, 30)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x67, 0x50, 0xA4));
    // mkpath creates the fabrics folder when it is missing. A failure to create the folder or to
    // save the picture aborts the whole run, rather than letting later checks fail for unrelated
    // reasons.
    if (!QDir().mkpath(QFileInfo(file).path()) || !image.save(file))
        qFatal("cannot write test picture");
}

// A picture in the runtime folder's `fabrics`, returned as the relative path the supplier console stores.
QString write_picture(const QString& name, const QSize& size = QSize(40, 30)) {
    // The relative path is saved relative to the process's current directory and also returned
    // unchanged. The stored row and the file on disk therefore name the same picture.
    const QString relative = fabric_path(name);
    save_picture(relative, size);
    return relative;
}

// Rows hidden by the search filter stay in the list widget, so only rows not hidden are returned.
// This is how tests see what the search leaves on screen.
QStringList visible_texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            out << list->item(i)->text();
    return out;
}

// Drives the dialog that run_modal receives: the given row is made current and confirmed.
class ConfirmingRecorder : public DialogRecorder {
  public:
    int row = 0;
    QSize seen_size;
    int run_modal(QDialog* dialog) override {
        // The base call records the run first, so count and calls still report it. The override
        // then makes the chosen row current and presses confirm.
        DialogRecorder::run_modal(dialog);
        seen_size = dialog->size();
        dialog->findChild<QListWidget*>(QStringLiteral("supplier_fabric_list"))->setCurrentRow(row);
        dialog->findChild<QPushButton*>(QStringLiteral("supplier_confirm_btn"))->click();
        // When confirm is refused, the dialog is never accepted and its result stays 0.
        // pick_supplier_fabric then gets a rejection and returns nothing.
        return dialog->result();
    }
};

}  // namespace

class SupplierPickerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime_;
    // Path of the seeded store that every fresh_store copies. It is set once in initTestCase.
    QString template_;
    // Numbers the copies, so each test's store is a new file in the runtime folder.
    int copies_ = 0;

    // A fresh store copied from one seeded file, so the admin's password hash is computed once.
    std::unique_ptr<Database> fresh_store() {
        // The copy keeps the seeded admin row, so each new Database opens on an already seeded
        // file.
        const QString path = runtime_->path(QStringLiteral("store_%1.db").arg(++copies_));
        QFile::copy(template_, path);
        return std::make_unique<Database>(path);
    }

    // Two approved suppliers (one with blank details) and one that is not approved.
    std::unique_ptr<Database> catalogue_store() {
        auto db = fresh_store();
        // The company and contact are padded with blanks. This checks that the list shows them as
        // stored, while the supplier label trims them.
        const qint64 mill = add_supplier(*db, QStringLiteral("mill_a"), QStringLiteral("  华纺织造 "), true,
                                         QStringLiteral(" 13800000000 "));
        // This approved supplier has only blank texts and a NULL contact, so every placeholder
        // text shows for its fabric.
        const qint64 blank = add_supplier(*db, QStringLiteral(" "), QStringLiteral("   "), true, QVariant());
        const qint64 hidden = add_supplier(*db, QStringLiteral("mill_c"), QStringLiteral("未审核厂"), false,
                                           QStringLiteral("x"));
        db->add_fabric(mill, QStringLiteral("精梳棉"), QStringLiteral("FA-001"), QStringLiteral("纯棉"),
                       QStringLiteral("200"), QStringLiteral("150厘米"), QStringLiteral("20cm×30cm"),
                       write_picture(QStringLiteral("cotton.png")));
        db->add_fabric(mill, QStringLiteral("Silk Satin"), QStringLiteral("SX-77"), QStringLiteral("桑蚕丝"),
                       QStringLiteral("90"), QString(), QString(), write_picture(QStringLiteral("silk.png")));
        db->add_fabric(blank, QStringLiteral("  "), QString(), QString(), QString(), QString(), QString(),
                       QString());
        // This fabric belongs to the unapproved supplier, and no list check below expects to see
        // it.
        db->add_fabric(hidden, QStringLiteral("不可见"), QStringLiteral("H-1"));
        return db;
    }

  private slots:
    void initTestCase() {
        runtime_ = std::make_unique<TempRuntime>();
        // The initial admin password is set before the first Database is built, since seeding the
        // template store reads it.
        installation::override_for_testing(
            {{QStringLiteral("admin_initial_password"), QStringLiteral("pw")}});
        template_ = runtime_->path(QStringLiteral("template.db"));
        // Building and dropping this Database leaves the seeded file at template_ for fresh_store
        // to copy.
        Database seeded(template_);
    }

    // Dropping the runtime removes its temporary folder along with every store and picture written
    // in it.
    void cleanupTestCase() { runtime_.reset(); }

    void empty_store_opens_nothing() {
        auto db = fresh_store();
        const qint64 s =
            add_supplier(*db, QStringLiteral("late"), QStringLiteral("待审核"), false, QVariant());
        db->add_fabric(s, QStringLiteral("未审核面料"), QStringLiteral("N-1"));
        // A store holding only an unapproved fabric and a null store must both show the same
        // information box and open no dialog. A new recorder each time keeps each count at one.
        for (Database* store : {db.get(), static_cast<Database*>(nullptr)}) {
            DialogRecorder recorder;
            QVERIFY(!pick_supplier_fabric(nullptr, store, kSize).has_value());
            QCOMPARE(recorder.calls.size(), 1);
            QCOMPARE(recorder.last().kind, QStringLiteral("information"));
            QCOMPARE(recorder.last().title, QStringLiteral("提示"));
            QCOMPARE(recorder.last().text, QStringLiteral("暂无已审核的系统面料，请自行上传面料图"));
        }
    }

    void unreadable_store_is_reported() {
        DialogRecorder recorder;
        auto broken = fresh_store();
        QFile::remove(broken->db_path);
        QDir().mkpath(broken->db_path);  // a folder where the file should be: every open fails
        QVERIFY(!pick_supplier_fabric(nullptr, broken.get(), kSize).has_value());
        // The failed read is reported before any dialog is built. The warning text starts with the
        // fixed prefix and carries the error after it.
        QCOMPARE(recorder.count(QStringLiteral("run_modal")), 0);
        QCOMPARE(recorder.last().kind, QStringLiteral("warning"));
        QVERIFY(recorder.last().text.startsWith(QStringLiteral("读取系统面料失败：")));
    }

    void list_texts_and_supplier_label() {
        auto db = catalogue_store();
        // The dialog takes the list from get_approved_fabrics, so only fabrics of approved
        // suppliers ever reach it.
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选择系统面料"));
        QCOMPARE(dialog.size(), kSize);
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("supplier_fabric_list"));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("supplier_info_label"));
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("supplier_search_edit"));
        QVERIFY(list && label && search);
        QCOMPARE(search->placeholderText(), QStringLiteral("搜索面料名称 / 供应商..."));
        // Newest first; the unapproved supplier's fabric is not offered; values are shown as stored.
        const QString sep = QStringLiteral("  |  ");
        // The blank fabric was added last, so newest-first order puts it on top. Each row joins
        // name, company, and composition plus two spaces plus weight with the separator. The blank
        // fabric's empty composition and weight leave just those two spaces.
        QCOMPARE(visible_texts(list), (QStringList{
                                          QStringLiteral("  ") + sep + QStringLiteral("   ") + sep + "  ",
                                          "Silk Satin" + sep + "  华纺织造 " + sep + "桑蚕丝  90",
                                          "精梳棉" + sep + "  华纺织造 " + sep + "纯棉  200",
                                      }));
        // The first row is current when the dialog opens, so the label starts with the blank
        // supplier's placeholders.
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(
            label->text(),
            QStringLiteral("供应商资料\n公司：未填写公司名\n账号：未填写账号\n联系方式：未提供联系方式"));
        // Row 2 is the cotton fabric. The label trims the padded company and contact that the list
        // shows untrimmed.
        list->setCurrentRow(2);
        QCOMPARE(label->text(),
                 QStringLiteral("供应商资料\n公司：华纺织造\n账号：mill_a\n联系方式：13800000000"));
        // With no current row, the label falls back to the single not-selected line.
        list->setCurrentRow(-1);
        QCOMPARE(label->text(), QStringLiteral("供应商资料：未选择"));
    }

    void item_click_shows_details_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // Row 2 has every field filled. Row 0, the blank fabric, gets a placeholder for each empty
        // field, including its blank name.
        QTest::newRow("filled") << 2
                                << "面料：精梳棉\n编号：FA-001\n成分：纯棉\n克重：200\n幅宽：150厘米\n\n"
                                   "供应商：华纺织造\n账号：mill_a\n联系方式：13800000000";
        QTest::newRow("blank")
            << 0
            << "面料：未命名面料\n编号：未填写\n成分：未填写\n克重：未填写\n幅宽：未填写\n\n"
               "供应商：未填写公司名\n账号：未填写账号\n联系方式：未提供联系方式";
    }
    void item_click_shows_details() {
        QFETCH(int, row);
        QFETCH(QString, text);
        auto db = catalogue_store();
        DialogRecorder recorder;
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("supplier_fabric_list"));
        // Row 1 is made current first, so the later currentRow check shows that the click itself
        // moved the selection.
        list->setCurrentRow(1);
        // The click lands at the centre of the item's rectangle in viewport coordinates, where the
        // list takes mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        QCOMPARE(list->currentRow(), row);
        QCOMPARE(recorder.count(QStringLiteral("information")), 1);
        QCOMPARE(recorder.last().title, QStringLiteral("供应商面料信息"));
        QCOMPARE(recorder.last().text, text);
        // The details box is parented to the picker, and the picker stays open behind it.
        QCOMPARE(recorder.last().parent, &dialog);
        QVERIFY(dialog.isVisible());
    }

    void search_filters_items_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("names");
        // The blank fabric's name trims to an empty string when the first section is taken below,
        // so it appears here as "".
        const QStringList all{"", "Silk Satin", "精梳棉"};
        QTest::newRow("empty key") << "" << all;
        // A key of only blanks matches everything, like an empty key.
        QTest::newRow("blank key") << "   " << all;
        // The key is trimmed and matched regardless of case, so padded SILK still finds Silk
        // Satin.
        QTest::newRow("name, case and blanks") << "  SILK " << QStringList{"Silk Satin"};
        QTest::newRow("company") << "华纺" << QStringList{"Silk Satin", "精梳棉"};
        QTest::newRow("fabric number") << "fa-001" << QStringList{"精梳棉"};
        QTest::newRow("composition") << "桑蚕丝" << QStringList{"Silk Satin"};
        // The weight is not a separate filter field, but 200 still matches because it appears in
        // the item text.
        QTest::newRow("weight in item text") << "200" << QStringList{"精梳棉"};
        QTest::newRow("nothing") << "羊毛" << QStringList{};
    }
    void search_filters_items() {
        QFETCH(QString, key);
        QFETCH(QStringList, names);
        auto db = catalogue_store();
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("supplier_fabric_list"));
        auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("supplier_search_edit"));
        search->setText(QStringLiteral("satin"));  // a previous key must not linger
        search->setText(key);
        QStringList shown;
        for (const QString& text : visible_texts(list))
            shown << text.section(QStringLiteral("  |  "), 0, 0).trimmed();
        QCOMPARE(shown, names);
    }

    void confirm_refusals_data() {
        QTest::addColumn<QString>("image");  // "" leaves the path empty; "-" clears the current item
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("warning");
        const QString none = QStringLiteral("该面料暂无图片，请自行上传面料图");
        QTest::newRow("no current item") << "-"
                                         << ""
                                         << "请先选择一个面料";
        // A current item that the search hides counts as no selection.
        QTest::newRow("current item hidden by search") << fabric_path("ok.png") << "羊毛"
                                                       << "请先选择一个面料";
        QTest::newRow("no image path") << ""
                                       << "" << none;
        QTest::newRow("missing file") << fabric_path("gone.png") << "" << none;
        // The fabrics folder exists on disk, yet it is refused with the same no-picture warning as
        // a missing file.
        QTest::newRow("path is a folder") << "fabrics"
                                          << "" << none;
        // The file starts with the PNG signature but holds no image data. Because it fails only at
        // decoding, it gets the cannot-load warning instead.
        QTest::newRow("undecodable file") << fabric_path("broken.png") << ""
                                          << "该面料图片无法加载，请联系管理员";
        // Pictures that exist and load, named by paths the upload never writes: never opened.
        QTest::newRow("absolute path into fabrics") << runtime_->path(fabric_path("ok.png")) << "" << none;
        // Like the rows below, this names a picture that is written and loads fine, so only the
        // path rule refuses it.
        QTest::newRow("beside the runtime folder") << "../elsewhere.png"
                                                   << "" << none;
        QTest::newRow("absolute path elsewhere")
            << QDir(runtime_->home()).filePath("elsewhere.png") << "" << none;
        // mid(8) drops the eight characters of fabrics/, keeping the same UUID file name under
        // generated_images.
        QTest::newRow("another runtime folder")
            << "generated_images/" + fabric_path("ok.png").mid(8) << "" << none;
        QTest::newRow("parent in the middle") << "fabrics/../" + fabric_path("ok.png") << "" << none;
        QTest::newRow("network share") << "\\\\host\\share\\a.jpg"
                                       << "" << none;
    }
    void confirm_refusals() {
        QFETCH(QString, image);
        QFETCH(QString, search);
        QFETCH(QString, warning);
        // Each picture a row may name is created first, so a refusal comes from the path rule or
        // decoding, never from a missing file where one was meant to exist.
        write_picture(QStringLiteral("ok.png"));
        save_picture(QDir(runtime_->home()).filePath("elsewhere.png"));
        save_picture(runtime_->path("generated_images/" + fabric_path("ok.png").mid(8)));
        // Relative to the current directory, like write_picture, so the row naming fabric_path of
        // broken.png reaches this file.
        QFile broken(fabric_path("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n not really a picture");
        broken.close();

        auto db = fresh_store();
        const qint64 s = add_supplier(*db, QStringLiteral("m"), QStringLiteral("厂"), true, QVariant());
        // The "-" row stores a valid picture, so the only reason to refuse is that no item is
        // current.
        db->add_fabric(s, QStringLiteral("面料"), QStringLiteral("1"), QString(), QString(), QString(),
                       QString(), image == QStringLiteral("-") ? fabric_path("ok.png") : image);

        DialogRecorder recorder;
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("supplier_fabric_list"));
        // Clears the current item so confirm has nothing selected.
        if (image == QStringLiteral("-"))
            list->setCurrentRow(-1);
        dialog.findChild<QLineEdit*>(QStringLiteral("supplier_search_edit"))->setText(search);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("supplier_confirm_btn")),
                          Qt::LeftButton);

        // Every refusal shows one warning, keeps the dialog open and unaccepted, and leaves no
        // choice.
        QCOMPARE(recorder.count(QStringLiteral("warning")), 1);
        QCOMPARE(recorder.last().title, QStringLiteral("提示"));
        QCOMPARE(recorder.last().text, warning);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QVERIFY(!dialog.choice().has_value());
    }

    void confirm_fills_choice_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QStringList>("fields");
        // Size "20cm×30cm" gives two fields, 20 and 30.
        QTest::newRow("size table") << "20cm×30cm"
                                    << "150厘米" << QStringList{"20", "30"};
        // With no size, the width "150厘米" gives 150 and an empty second field.
        QTest::newRow("width only") << ""
                                    << "150厘米" << QStringList{"150", ""};
        // A size of only blanks counts as empty, and the padded width " 140 cm " still gives 140.
        QTest::newRow("blank size falls back to width") << "   "
                                                        << " 140 cm " << QStringList{"140", ""};
        // With neither size nor width the fields list is empty, not two empty strings.
        QTest::newRow("neither") << ""
                                 << "" << QStringList{};
    }
    void confirm_fills_choice() {
        QFETCH(QString, size);
        QFETCH(QString, width);
        QFETCH(QStringList, fields);
        auto db = fresh_store();
        const qint64 s = add_supplier(*db, QStringLiteral("m"), QStringLiteral("厂"), true, QVariant());
        // The picture is 64 by 48 so the loaded pixmap can be checked against a size that differs
        // from the default.
        const QString picture = write_picture(QStringLiteral("good.jpg"), QSize(64, 48));
        db->add_fabric(s, QStringLiteral(" 府绸 "), QStringLiteral("P-9"), QString(), QStringLiteral("120"),
                       width, size, picture);

        DialogRecorder recorder;
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        dialog.show();
        // The only fabric is already current on open, so confirm works without any selecting.
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("supplier_confirm_btn")),
                          Qt::LeftButton);

        // A successful confirm shows no message box at all, accepts the dialog and hides it.
        QVERIFY(recorder.calls.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        const auto& choice = dialog.choice();
        QVERIFY(choice.has_value());
        QCOMPARE(choice->image_path, picture);
        // The pixmap is loaded from the stored relative path; its size matches the saved picture.
        QCOMPARE(choice->pixmap.size(), QSize(64, 48));
        // The name is returned as stored, with its blanks, and the empty composition stays an
        // empty string.
        QCOMPARE(choice->name, QStringLiteral(" 府绸 "));
        QCOMPARE(choice->composition, QString());
        QCOMPARE(choice->weight, QStringLiteral("120"));
        QCOMPARE(choice->size_fields, fields);
    }

    // Only the form the supplier upload writes names a picture; the same table the back end refuses.
    void fabric_picture_paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        // A fixed UUID-shaped name keeps every row readable and the same on each run.
        const QString uuid = QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b");
        const QString name = uuid + ".jpg";
        QTest::newRow("the upload's form") << "fabrics/" + name << true;
        QTest::newRow("no extension") << "fabrics/" + uuid << true;
        QTest::newRow("extension in capitals") << "fabrics/" + uuid + ".JPEG" << true;
        // The upload joins with the platform's separator; elsewhere a backslash is part of a name.
        QTest::newRow("the upload's form on Windows") << "fabrics\\" + name << (QDir::separator() == '\\');
        QTest::newRow("parent folders") << "../../../etc/passwd" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("drive") << "C:\\Windows\\win.ini" << false;
        QTest::newRow("network share") << "\\\\host\\share\\a.jpg" << false;
        QTest::newRow("network share, forward slashes") << "//host/share/a.jpg" << false;
        // Percent-encoded separators and parents are refused as written, so no row is accepted
        // through a decoded form.
        QTest::newRow("url-encoded separator") << "fabrics%2F" + name << false;
        QTest::newRow("url-encoded parents") << "fabrics/%2e%2e/%2e%2e/etc/passwd" << false;
        QTest::newRow("url-encoded, whole") << "..%2F..%2F..%2Fetc%2Fpasswd" << false;
        QTest::newRow("mixed slashes") << "fabrics\\..//..\\etc/passwd" << false;
        QTest::newRow("parent in the middle") << "fabrics/../fabrics/" + name << false;
        QTest::newRow("parent after the name") << "fabrics/" + name + "/../../x.jpg" << false;
        // Even an absolute path into the same fabrics folder is refused; only the relative upload
        // form is accepted.
        QTest::newRow("absolute, into fabrics")
            << QDir::current().absoluteFilePath("fabrics/" + name) << false;
        QTest::newRow("drive-relative") << "C:fabrics/" + name << false;
        // A colon suffix and a reserved device name both fail, although each sits under fabrics/.
        QTest::newRow("alternate data stream") << "fabrics/" + name + ":x" << false;
        QTest::newRow("device name") << "fabrics/CON" << false;
        QTest::newRow("another folder") << "generated_images/" + name << false;
        QTest::newRow("the folder itself") << "fabrics" << false;
        QTest::newRow("trailing separator") << "fabrics/" + name + "/" << false;
        // The path is not trimmed, so trailing new lines, surrounding blanks and extra dots make
        // it fail.
        QTest::newRow("trailing new line") << "fabrics/" + name + "\n" << false;
        QTest::newRow("two dots in the extension") << "fabrics/" + uuid + ".jpg.." << false;
        QTest::newRow("surrounding blanks") << " fabrics/" + name << false;
        QTest::newRow("empty") << "" << false;
    }
    void fabric_picture_paths() {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        // The rule is a free function, checked here without any dialog or store.
        QCOMPARE(is_fabric_picture_path(path), accepted);
    }

    void cancel_changes_nothing() {
        auto db = catalogue_store();
        DialogRecorder recorder;
        SupplierFabricPicker dialog(db->get_approved_fabrics(), kSize);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("supplier_cancel_btn")),
                          Qt::LeftButton);
        // Cancel rejects the dialog, leaves no choice and shows no message box.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.choice().has_value());
        QVERIFY(recorder.calls.isEmpty());
    }

    void entry_point_returns_the_confirmed_fabric() {
        auto db = catalogue_store();
        {
            // In the catalogue, row 1 is Silk Satin, since newest first gives the blank fabric,
            // then silk, then cotton.
            ConfirmingRecorder recorder;
            recorder.row = 1;
            const auto choice = pick_supplier_fabric(nullptr, db.get(), kSize);
            QCOMPARE(recorder.count(QStringLiteral("run_modal")), 1);
            QCOMPARE(recorder.calls.first().title, QStringLiteral("选择系统面料"));
            QCOMPARE(recorder.seen_size, kSize);
            QVERIFY(choice.has_value());
            // Silk Satin was stored with no width or size, so its size fields are empty.
            QCOMPARE(choice->name, QStringLiteral("Silk Satin"));
            QCOMPARE(choice->image_path, fabric_path("silk.png"));
            QCOMPARE(choice->size_fields, QStringList{});
        }
        {
            // A refused confirm leaves the dialog open; closing it then gives nothing.
            ConfirmingRecorder recorder;
            // Row 0 is the blank fabric with no picture path, so its confirm is refused with the
            // no-picture warning.
            recorder.row = 0;
            // ConfirmingRecorder returns the still-rejected result, so the entry point gives
            // nothing.
            QVERIFY(!pick_supplier_fabric(nullptr, db.get(), kSize).has_value());
            QCOMPARE(recorder.texts(QStringLiteral("warning")),
                     QStringList{QStringLiteral("该面料暂无图片，请自行上传面料图")});
        }
        {
            DialogRecorder cancelled;  // answers every modal dialog with "rejected"
            QVERIFY(!pick_supplier_fabric(nullptr, db.get(), kSize).has_value());
            QCOMPARE(cancelled.count(QStringLiteral("run_modal")), 1);
        }
    }
};

QOVA_TEST_MAIN(SupplierPickerTest)
#include "test_supplier_picker.moc"
