// The one theme: colours and sheets live in it alone, its sheets fill in and select only what carries a role,
// an object name or one of our classes, every window installs its sheet, the message boxes and file
// choosers Qt builds over a themed window look as they do over a plain one, and a window's own box run
// through the dialog seam wears the theme's dialog sheet (the seam's boxes: test_box_icons).
#include "window_tour.h"

#include "test_main.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

QString source_root() {
    return QStringLiteral(QOVA_SOURCE_DIR);
}

// Every sheet of the resource, by name.
QStringList sheet_names() {
    theme::sheet({QStringLiteral("application")});  // the theme registers its resources on first use
    QStringList names;
    QDirIterator it(QStringLiteral(":/theme"), {QStringLiteral("*.qss")});
    while (it.hasNext())
        names << QFileInfo(it.next()).completeBaseName();
    names.sort();
    return names;
}

QString raw_sheet(const QString& name) {
    QFile file(QStringLiteral(":/theme/%1.qss").arg(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString without_comments(QString text) {
    static const QRegularExpression comment(QStringLiteral(R"(/\*.*?\*/)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return text.remove(comment);
}

// The values the windows hand over, and those of a runtime sheet; every flag both ways.
QVariantMap values_for(const QString& name, bool flags) {
    return {{QStringLiteral("win"), flags},
            {QStringLiteral("profile"), flags},
            {QStringLiteral("self"), QStringLiteral("QPushButton#probe")},
            {QStringLiteral("radius"), 12},
            {QStringLiteral("fill"), QStringLiteral("#123456")},
            {QStringLiteral("fill-hover"), QStringLiteral("#123456")},
            {QStringLiteral("fill-pressed"), QStringLiteral("#123456")},
            {QStringLiteral("name"), name}};
}

struct Warnings {
    static QStringList& seen() {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            seen() << text;
    }
};

// A selector reaches only our widgets when one of its parts names a role or other property, an object name
// that is not one of Qt's own, a runtime widget (@self), or one of our classes.
bool scoped(const QString& selector) {
    static const QRegularExpression part_split(QStringLiteral(R"(\s*>\s*|\s+)"));
    for (QString part : selector.split(part_split, Qt::SkipEmptyParts)) {
        part = part.section(QLatin1Char(':'), 0, 0);  // pseudo states and sub-controls say nothing
        if (part.contains(QLatin1Char('[')) || part.startsWith(QLatin1String("@self")))
            return true;
        const int hash = part.indexOf(QLatin1Char('#'));
        if (hash >= 0 && !part.mid(hash + 1).startsWith(QLatin1String("qt_")))
            return true;
        const QString type = hash >= 0 ? part.left(hash) : part;
        if (!type.isEmpty() && type != QLatin1String("*") && !type.startsWith(QLatin1Char('Q')))
            return true;
    }
    return false;
}

// The widgets inside the dialogs Qt builds (the ones the dialog seam opens) that carry an object name:
// their names, own classes and base classes.
struct NamedWidget {
    QString name;
    QStringList classes;  // its own class first
};
const QList<NamedWidget>& qt_dialog_widgets() {
    static const QList<NamedWidget> widgets = [] {
        QList<NamedWidget> out;
        QFileDialog chooser;
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No);
        QInputDialog input;
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        for (QWidget* dialog : {static_cast<QWidget*>(&chooser), static_cast<QWidget*>(&box),
                                static_cast<QWidget*>(&input), static_cast<QWidget*>(&colours)})
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                if (w->objectName().isEmpty())
                    continue;
                NamedWidget named{w->objectName(), {}};
                for (const QMetaObject* m = w->metaObject(); m; m = m->superClass())
                    named.classes << QLatin1String(m->className());
                out << named;
            }
        return out;
    }();
    return widgets;
}

// The object names of a selector that also select a widget of Qt's dialogs: "#name" selects every class,
// "QFrame#name" QFrame and the classes based on it, ".QFrame#name" QFrame alone.
QStringList names_shared_with_qt(const QString& selector) {
    static const QRegularExpression id(QStringLiteral(R"((\.?)([A-Za-z_][\w-]*)?#([A-Za-z_]\w*))"));
    QStringList shared;
    for (auto it = id.globalMatch(selector); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool exact = !m.captured(1).isEmpty();
        const QString type = m.captured(2);
        if (m.captured(3).startsWith(QLatin1String("qt_")))
            continue;  // Qt's own parts, named on purpose under a scope of ours
        for (const NamedWidget& w : qt_dialog_widgets()) {
            if (w.name != m.captured(3))
                continue;
            if (type.isEmpty() || (exact ? w.classes.first() == type : w.classes.contains(type)))
                shared << w.name;
        }
    }
    shared.removeDuplicates();
    return shared;
}

QStackedWidget* stack_of(const window_tour::Tour& tour) {
    return qobject_cast<QStackedWidget*>(tour.top_level());
}

// What a dialog's look is made of, widget by widget, for the widgets it shows: palette and font, and
// the picture of each control (buttons, boxes, fields, labels), where a sheet's shapes and colours would
// show. The item views are compared by palette only: their rows, sizes and icons are filled in by other
// threads as they come and say nothing of the theme.
QStringList look_of(QWidget* dialog) {
    QList<QWidget*> widgets{dialog};
    widgets += dialog->findChildren<QWidget*>();
    QStringList look;
    for (QWidget* w : widgets) {
        if (w != dialog && !w->isVisibleTo(dialog))
            continue;
        QStringList colours;
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            colours << w->palette().color(QPalette::ColorRole(role)).name(QColor::HexArgb);
        QString line = QStringLiteral("%1 '%2' font %3 palette %4")
                           .arg(QLatin1String(w->metaObject()->className()), w->objectName(),
                                w->font().toString(), colours.join(QLatin1Char(' ')));
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w);
        if (control) {
            const QImage picture = w->grab().toImage();
            line += QStringLiteral(" picture %1")
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(
                                QByteArray(reinterpret_cast<const char*>(picture.constBits()),
                                           static_cast<int>(picture.sizeInBytes())),
                                QCryptographicHash::Sha1)
                                .toHex()));
        }
        look << line;
    }
    return look;
}

// The box Qt builds over `parent`, as painted once shown and laid out at a fixed size, and the look of
// the chooser it builds there.
struct QtDialogs {
    QImage box;
    QStringList chooser;
};
QtDialogs qt_dialogs_over(QWidget* parent, const QString& folder) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请填写所有信息"),
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    QFileDialog chooser(parent, QStringLiteral("选择图片"), folder,
                        QStringLiteral("Images (*.png *.jpg);;All Files (*)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    QtDialogs seen;
    QApplication::setCursorFlashTime(0);  // a blinking caret would be caught on or off
    box.show();
    box.resize(420, 180);
    if (!QTest::qWaitForWindowExposed(&box))
        return seen;
    window_tour::settle();
    seen.box = box.grab().toImage();
    box.hide();
    chooser.show();
    chooser.resize(800, 500);
    if (!QTest::qWaitForWindowExposed(&chooser))
        return seen;
    window_tour::settle();
    // The chooser lists its folder on a thread of its own and lays out again when the list comes; on a
    // busy machine that is after the first settle. Its look is the one that stays.
    seen.chooser = look_of(&chooser);
    for (int i = 0; i < 20; ++i) {
        window_tour::settle();
        QStringList again = look_of(&chooser);
        if (again == seen.chooser)
            break;
        seen.chooser = std::move(again);
    }
    chooser.hide();
    return seen;
}

// The lines of two looks that differ, for the failure message.
QString first_difference(const QStringList& a, const QStringList& b) {
    for (int i = 0; i < std::max(a.size(), b.size()); ++i)
        if (a.value(i) != b.value(i))
            return QStringLiteral("over the themed window: %1\nover a plain one: %2")
                .arg(a.value(i), b.value(i));
    return QString();
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

  private slots:
    // No colour written as a literal and no sheet set anywhere in the interface but in the theme.
    void colours_and_sheets_live_in_the_theme() {
        const QList<QPair<QRegularExpression, QString>> faults = {
            {QRegularExpression(QStringLiteral(R"(#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3,4})\b)")),
             QStringLiteral("hex colour")},
            {QRegularExpression(QStringLiteral(R"(\b(?:QColor|qRgba?)\(\s*(?:0x[0-9A-Fa-f]+|\d+)\s*,)")),
             QStringLiteral("colour from numbers")},
            {QRegularExpression(QStringLiteral(R"(\brgba?\(\s*\d)")), QStringLiteral("rgb colour")},
            {QRegularExpression(QStringLiteral(R"(\bsetStyleSheet\s*\()")),
             QStringLiteral("style sheet set")},
            {QRegularExpression(QStringLiteral(R"(\bset_own\s*\()")), QStringLiteral("style sheet set")},
        };
        QStringList found;
        int files = 0;
        for (const char* area : {"src/ui", "src/app"}) {
            QDirIterator it(QDir(source_root()).filePath(QLatin1String(area)),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString relative = QDir(source_root()).relativeFilePath(path);
                if (relative.startsWith(QLatin1String("src/ui/common/theme")))
                    continue;
                ++files;
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
                for (int i = 0; i < lines.size(); ++i)
                    for (const auto& [pattern, what] : faults)
                        if (pattern.match(lines.at(i)).hasMatch())
                            found << QStringLiteral("%1:%2: %3: %4")
                                         .arg(relative)
                                         .arg(i + 1)
                                         .arg(what, lines.at(i).trimmed());
            }
        }
        QVERIFY(files > 100);
        if (!found.isEmpty())
            QFAIL(qPrintable(found.join(QLatin1Char('\n'))));
    }

    void sheets_name_their_colours_and_fill_in_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : sheet_names())
            QTest::newRow(qPrintable(name)) << name;
    }
    // Colours by name only, every name known: nothing is left unfilled, with any choice of the flags.
    void sheets_name_their_colours_and_fill_in() {
        QFETCH(QString, name);
        const QString raw = without_comments(raw_sheet(name));
        QVERIFY(!raw.trimmed().isEmpty());
        QVERIFY2(!raw.contains(QRegularExpression(QStringLiteral(R"(#[0-9A-Fa-f]{3,8}\b)"))),
                 qPrintable(raw));
        for (bool flags : {false, true}) {
            Warnings::seen().clear();
            const QtMessageHandler old = qInstallMessageHandler(&Warnings::handler);
            const QString filled = without_comments(theme::sheet({name}, values_for(name, flags)));
            qInstallMessageHandler(old);
            QVERIFY2(Warnings::seen().isEmpty(), qPrintable(Warnings::seen().join(QLatin1Char('\n'))));
            QVERIFY2(!filled.contains(QLatin1Char('@')), qPrintable(filled));
            QCOMPARE(filled.count(QLatin1Char('{')), filled.count(QLatin1Char('}')));
        }
    }

    void rules_select_only_our_widgets_data() { sheets_name_their_colours_and_fill_in_data(); }
    // What keeps a window's sheet off the dialogs Qt builds over it. The application sheet of the Windows
    // profile is meant for every widget, those dialogs included.
    void rules_select_only_our_widgets() {
        QFETCH(QString, name);
        if (name == QLatin1String("application"))
            QSKIP("the application sheet styles every widget on purpose");
        const QString text = without_comments(raw_sheet(name));
        QStringList unscoped;
        for (const QString& rule : text.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
            const QString selectors = rule.section(QLatin1Char('{'), 0, 0).trimmed();
            if (selectors.isEmpty())
                continue;
            for (const QString& selector : selectors.split(QLatin1Char(','))) {
                if (!scoped(selector.trimmed()))
                    unscoped << selector.trimmed();
                for (const QString& name : names_shared_with_qt(selector))
                    unscoped << selector.trimmed() + QStringLiteral(" (Qt's dialogs name a widget ") + name +
                                    QLatin1Char(')');
            }
        }
        if (!unscoped.isEmpty())
            QFAIL(qPrintable(unscoped.join(QLatin1Char('\n'))));
    }

    void the_scope_check_knows_a_leak_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("reaches_only_ours");
        QTest::newRow("bare type") << "QPushButton" << false;
        QTest::newRow("bare type, state") << "QPushButton:hover" << false;
        QTest::newRow("descendant of bare types") << "QFrame QLabel" << false;
        QTest::newRow("Qt's own object name") << "QScrollArea > QWidget#qt_scrollarea_viewport" << false;
        QTest::newRow("everything") << "*" << false;
        QTest::newRow("sub-control only") << "QScrollBar::handle:vertical" << false;
        QTest::newRow("role") << "QPushButton[role=\"option\"]:checked" << true;
        QTest::newRow("inside a role") << "[scrollbars=\"vertical\"] QScrollBar:vertical" << true;
        QTest::newRow("object name") << "QFrame#top_bar" << true;
        QTest::newRow("our class") << "login_ui--AppleInput:focus" << true;
        QTest::newRow("a name the file chooser uses") << "QFrame#sidebar" << false;
        QTest::newRow("that name, any class") << "#sidebar" << false;
        QTest::newRow("that name on exactly a frame") << ".QFrame#sidebar" << true;
    }
    void the_scope_check_knows_a_leak() {
        QFETCH(QString, selector);
        QFETCH(bool, reaches_only_ours);
        QCOMPARE(scoped(selector) && names_shared_with_qt(selector).isEmpty(), reaches_only_ours);
    }

    void windows_install_their_sheet_data() { window_tour::window_profile_rows(); }
    // One sheet on the window; below it only the sheets the theme gives a widget for a value known while
    // running, and those of windows of their own.
    void windows_install_their_sheet() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(window, windows_profile);
        QStringList faults;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            QWidget* shown = stack_of(tour)->currentWidget();
            if (shown->property(theme::kInstalledProperty).toStringList().isEmpty() ||
                shown->styleSheet().isEmpty())
                faults << tour.pages().at(i).name + QStringLiteral(": the window has no sheet of the theme");
            for (QWidget* w : shown->findChildren<QWidget*>()) {
                if (w->styleSheet().isEmpty())
                    continue;
                const bool own_window = w->isWindow() && w->property(theme::kInstalledProperty).isValid();
                if (!own_window && !w->property(theme::kOwnSheetProperty).isValid())
                    faults << QStringLiteral("%1: %2#%3 sets a sheet of its own")
                                  .arg(tour.pages().at(i).name, QLatin1String(w->metaObject()->className()),
                                       w->objectName());
            }
        }
        faults.removeDuplicates();
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void qt_dialogs_over_a_themed_window_stay_plain_data() { windows_install_their_sheet_data(); }
    // A message box and a file chooser made over the window are painted exactly as over a window without a
    // sheet: nothing of the window's colours, fonts or shapes reaches them.
    void qt_dialogs_over_a_themed_window_stay_plain() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        QTemporaryDir folder;
        for (const char* file : {"a.png", "b.jpg", "notes.txt"}) {
            QFile f(QDir(folder.path()).filePath(QLatin1String(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        window_tour::Tour tour(window, windows_profile);
        QWidget* themed = stack_of(tour)->currentWidget();
        QVERIFY(!themed->styleSheet().isEmpty());
        QWidget plain;
        // Once before: a chooser remembers the folders of the ones before it.
        qt_dialogs_over(&plain, folder.path());
        const QtDialogs over_themed = qt_dialogs_over(themed, folder.path());
        const QtDialogs over_plain = qt_dialogs_over(&plain, folder.path());
        QVERIFY(!over_themed.box.isNull() && !over_plain.box.isNull());
        QVERIFY2(over_themed.box == over_plain.box, "the message box differs over the themed window");
        QVERIFY(!over_plain.chooser.isEmpty());
        QVERIFY2(over_themed.chooser == over_plain.chooser,
                 qPrintable(QStringLiteral("the file chooser differs over the themed window:\n") +
                            first_difference(over_themed.chooser, over_plain.chooser)));
    }

    // A box a window builds itself and runs through the seam wears the same sheet, and keeps the role
    // the window gave it.
    void a_window_s_own_box_wears_the_theme() {
        dialogs::set_provider(nullptr);
        QWidget window;
        theme::install(&window, {QStringLiteral("console")});
        window.show();
        QMessageBox box(&window);
        box.setWindowTitle(QStringLiteral("反馈建议"));
        box.setText(QStringLiteral("联系我们"));
        theme::set_role(&box, QStringLiteral("contact"));
        QStringList sheets;
        QColor ground;
        QTimer::singleShot(0, &box, [&] {
            window_tour::settle();
            sheets = box.property(theme::kInstalledProperty).toStringList();
            ground = QColor(box.grab().toImage().pixel(4, 4));
            box.accept();
        });
        dialogs::run_modal(&box);
        QCOMPARE(sheets, QStringList{QStringLiteral("dialog")});
        QCOMPARE(ground, theme::color(theme::Role::surface));
        QCOMPARE(box.property("role").toString(), QStringLiteral("contact"));
        QCOMPARE(box.windowTitle(), QStringLiteral("反馈建议"));
    }

    // Colour texts of the parameters that take one find their role, in any spelling QColor reads.
    void colours_by_role() {
        QCOMPARE(theme::name(theme::Role::accent), QStringLiteral("#6750A4"));
        QCOMPARE(theme::key(theme::Role::accent_hover), QStringLiteral("accent_hover"));
        QCOMPARE(theme::role_of(QStringLiteral(" #6750a4 ")), std::optional(theme::Role::accent));
        QCOMPARE(theme::role_of(QStringLiteral("#123456")), std::nullopt);
        QCOMPARE(theme::role_of(QStringLiteral("banana")), std::nullopt);
        QCOMPARE(theme::color(theme::Role::capture_veil).alpha(), 110);
    }

    // The names of a sheet stand for colours, their darker and their see-through forms and the window's
    // values; a name nothing knows stays and is warned about.
    void sheet_names_fill_in() {
        const QString filled = theme::sheet({QStringLiteral("login")});
        QVERIFY(filled.contains(QStringLiteral("background-color: #6750A4;")));
        QVERIFY(filled.contains(QStringLiteral("background-color: ") + QColor("#6750A4").darker(112).name() +
                                QLatin1Char(';')));
        QVERIFY(filled.contains(QStringLiteral("background: rgba(103, 80, 164, 26);")));
        QVERIFY(theme::sheet({QStringLiteral("widgets")}, {{QStringLiteral("win"), true}})
                    .contains(QStringLiteral("border-radius: 17px;")));
        QVERIFY(theme::sheet({QStringLiteral("widgets")}, {{QStringLiteral("win"), false}})
                    .contains(QStringLiteral("border-radius: 10px;")));
        Warnings::seen().clear();
        const QtMessageHandler old = qInstallMessageHandler(&Warnings::handler);
        const QString unknown = theme::sheet({QStringLiteral("login_pill")});
        qInstallMessageHandler(old);
        QVERIFY(unknown.contains(QStringLiteral("@self")));
        QVERIFY(!Warnings::seen().isEmpty());
    }
};

QOVA_TEST_MAIN(ThemeTest)
#include "test_theme.moc"
