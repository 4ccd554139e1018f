// What a screen reader and a keyboard-only user meet in the real windows: every control that takes focus
// speaks a name through Qt's accessibility interface, every tool opens from the home page by keys alone,
// and Tab leaves every multi-line field instead of typing into it.
#include "named_child.h"
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"
#include "ui/services/feature_catalogue.h"
#include "ui/widgets/compact_sidebar_button.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/feature_card.h"
#include "ui/widgets/image_viewer_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

// Allowed for now: result grids, history strips, library entries and the supplier's fabric picker are
// being turned into item views whose items are named through the model's roles. Until each lands, its
// slots and tiles are counted apart ("waiting") instead of as faults; drop its entry here when it does.
const char* const kNamedThroughModel[] = {"ResultSlot",  "FittedPicture",       "HistoryStrip",
                                          "HistoryTile", "ThumbButton",         "LibraryCard",
                                          "RecentCard",  "SupplierFabricPicker"};

bool named_through_model(const QObject* o) {
    for (; o; o = o->parent())
        for (const char* name : kNamedThroughModel)
            if (o->inherits(name) || o->objectName() == QLatin1String(name))
                return true;
    return false;
}

QString describe_control(QAccessibleInterface* iface) {
    QObject* o = iface->object();
    QString out = o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?");
    if (o && !o->objectName().isEmpty())
        out += QLatin1Char('#') + o->objectName();
    out += QStringLiteral(" (role %1)").arg(int(iface->role()));
    const QString name = iface->text(QAccessible::Name);
    if (!name.isEmpty())
        out += QStringLiteral(" \"%1\"").arg(name);
    return out;
}

// A name says what the control is: a lone letter (an avatar's initial) or a symbol ("←", "👁") does not.
bool says_something(const QString& name) {
    int letters = 0;
    for (const QChar c : name)
        letters += c.isLetterOrNumber();
    return letters >= 2 || (letters == 1 && name.trimmed().size() == 1 && name.at(0).unicode() >= 0x3000);
}

struct NameWalk {
    QSet<QObject*> focusable;
    QSet<QObject*> unnamed;
    QSet<QObject*> waiting;  // named through a model once it is a view
    QStringList faults;
};

// Every shown interface under `iface`: a focusable one without a name is a fault.
void walk_names(QAccessibleInterface* iface, const QString& where, NameWalk& w, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 64)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    QObject* o = iface->object();
    if (state.focusable && o && !w.focusable.contains(o)) {
        w.focusable.insert(o);
        if (!says_something(iface->text(QAccessible::Name))) {
            if (named_through_model(o)) {
                w.waiting.insert(o);
            } else {
                w.unnamed.insert(o);
                w.faults << where + QStringLiteral(": ") + describe_control(iface);
            }
        }
    }
    // Cells of item views are not widgets and are named by their models.
    if (o && !o->isWidgetType())
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk_names(iface->child(i), where, w, depth + 1);
}

void walk_window(QWidget* top, const QString& where, NameWalk& w) {
    window_tour::settle();
    walk_names(QAccessible::queryAccessibleInterface(top), where, w);
}

// Runs `walk` over each dialog the designer window opens through the dialog seam.
class DialogWalker : public DialogRecorder {
  public:
    explicit DialogWalker(NameWalk& w) : w_(w) {}
    int run_modal(QDialog* dialog) override {
        dialog->show();
        walk_window(dialog, QStringLiteral("dialog ") + dialog->objectName(), w_);
        dialog->hide();
        return QDialog::Rejected;
    }

  private:
    NameWalk& w_;
};

void bring_to_front(QWidget* top) {
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    window_tour::settle();
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

  private slots:
    void every_focusable_control_has_a_name_data() { window_tour::window_profile_rows(); }
    // Page by page (and the designer's dialogs), through QAccessible as a screen reader asks: a control that
    // can take focus and has no name is listed.
    void every_focusable_control_has_a_name() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(window, windows_profile);
        bring_to_front(tour.top_level());
        QStringList counts;
        QStringList faults;
        int waiting = 0;
        for (int page = 0; page < tour.pages().size(); ++page) {
            NameWalk w;
            tour.show_page(page);
            // Through the window's own navigation, which fills the page's histories.
            if (window == QLatin1String("designer"))
                for (const feature_catalogue::FeatureInfo& f : feature_catalogue::features())
                    if (f.index() == page) {
                        if (f.home_card)
                            tour.controller()->main_window->on_feature_clicked(f.key);
                        else
                            tour.controller()->main_window->switch_page(f.key);
                        window_tour::settle();
                    }
            walk_window(tour.top_level(), tour.pages().at(page).name, w);
            counts << QStringLiteral("%1 %2/%3")
                          .arg(tour.pages().at(page).name)
                          .arg(w.focusable.size())
                          .arg(w.unnamed.size());
            faults << w.faults;
            waiting += w.waiting.size();
        }
        if (window == QLatin1String("designer")) {
            // The controls that other choices bring up: a mode's own inputs, the series theme.
            NameWalk w;
            QWidget* main = tour.controller()->main_window;
            const struct {
                int page;
                const char* button;
            } modes[] = {{6, "pe_local_btn"},
                         {15, "上传照片+参数生成"},
                         {16, "上装+下装"},
                         {5, "t2s_series_mode_chk"}};
            for (const auto& m : modes) {
                tour.show_page(m.page);
                for (QAbstractButton* b : main->findChildren<QAbstractButton*>())
                    if (b->isVisible() && (b->objectName() == QLatin1String(m.button) ||
                                           b->text() == QString::fromUtf8(m.button)))
                        b->click();
                walk_window(tour.top_level(), tour.pages().at(m.page).name + QStringLiteral(" (other mode)"),
                            w);
            }
            counts << QStringLiteral("other modes %1/%2").arg(w.focusable.size()).arg(w.unnamed.size());
            faults << w.faults;
        }
        if (window == QLatin1String("designer")) {
            NameWalk w;
            DialogWalker walker(w);
            MainWindow* main = tour.controller()->main_window;
            main->open_recharge_dialog();
            main->change_password();
            main->show_profile();
            main->_open_library_detail({{"id", 1},
                                        {"item_no", "A-1"},
                                        {"factory", "华纺一厂"},
                                        {"supplier_name", "华纺织造"},
                                        {"fabric_no", "FA-001"}});
            // The contact dialog behind the sidebar's feedback entry.
            named<CompactSidebarButton>(main, "feedback_sidebar_btn")->clicked();
            // The viewer a result opens.
            QPixmap picture(64, 48);
            picture.fill(Qt::gray);
            ImageViewerDialog viewer(picture, main);
            viewer.show();
            walk_window(&viewer, QStringLiteral("dialog image viewer"), w);
            viewer.hide();
            counts << QStringLiteral("dialogs %1/%2").arg(w.focusable.size()).arg(w.unnamed.size());
            faults << w.faults;
        }
        qInfo("%s: focusable/unnamed per page: %s; %d waiting for their views", qPrintable(window),
              qPrintable(counts.join(QStringLiteral(", "))), waiting);
        faults.removeDuplicates();
        if (!faults.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 unnamed:\n").arg(faults.size()) +
                             faults.join(QLatin1Char('\n'))));
    }

    void every_tool_opens_from_the_keys_data() { window_tour::profile_rows(); }
    // Keys only, as a person without a mouse: Tab into the cards, arrows to the tool, Enter or Space opens
    // it; the page's back button, reached by Tab, comes home again.
    void every_tool_opens_from_the_keys() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        QWidget* top = tour.top_level();
        MainWindow* w = tour.controller()->main_window;
        auto* stack = named<QStackedWidget>(w, "stacked_widget");
        bring_to_front(top);
        const auto press = [top](Qt::Key key) {
            QWidget* at = QApplication::focusWidget();
            QTest::keyClick(at ? at : top, key);
            window_tour::settle();
        };
        const auto tab_to = [&](const std::function<bool(QWidget*)>& wanted) {
            for (int i = 0; i < 120; ++i) {
                if (QApplication::focusWidget() && wanted(QApplication::focusWidget()))
                    return true;
                press(Qt::Key_Tab);
            }
            return false;
        };
        const auto cards = feature_catalogue::home_cards();
        QCOMPARE(int(cards.size()), 12);
        for (int i = 0; i < int(cards.size()); ++i) {
            QCOMPARE(stack->currentIndex(), 0);
            QVERIFY(tab_to([](QWidget* f) { return qobject_cast<FeatureCard*>(f) != nullptr; }));
            // Back to the first card, then down the rows and across.
            for (int k = 0; k < 6; ++k)
                press(Qt::Key_Up);
            press(Qt::Key_Left);
            QCOMPARE(QApplication::focusWidget()->objectName(),
                     QStringLiteral("feature_card_") + cards.front()->key);
            for (int k = 0; k < i / 2; ++k)
                press(Qt::Key_Down);
            if (i % 2)
                press(Qt::Key_Right);
            auto* card = qobject_cast<FeatureCard*>(QApplication::focusWidget());
            QVERIFY(card);
            QCOMPARE(card->feature_key(), cards[i]->key);
            // What a screen reader says of it: a button with the tool's title.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(card);
            QCOMPARE(iface->role(), QAccessible::Button);
            QCOMPARE(iface->text(QAccessible::Name), cards[i]->title);
            press(i % 2 ? Qt::Key_Space : Qt::Key_Return);
            QCOMPARE(stack->currentIndex(), cards[i]->index());
            QCOMPARE(named<QLabel>(w, "top_bar_title")->text(), cards[i]->title);
            QWidget* page = stack->currentWidget();
            QVERIFY2(tab_to([page](QWidget* f) {
                         return page->isAncestorOf(f) && QAccessible::queryAccessibleInterface(f)->text(
                                                             QAccessible::Name) == QStringLiteral("返回");
                     }),
                     qPrintable(cards[i]->key));
            press(Qt::Key_Space);
        }
        QCOMPARE(stack->currentIndex(), 0);
    }

    // What a screen reader meets on the designer's own controls: sidebar entries are buttons named by their
    // text, marked as they are, whose press opens their page; an upload area is a button named by what it
    // takes, whose value is the picture it holds and whose press opens the chooser.
    void own_controls_speak_as_buttons() {
        window_tour::Tour tour(QStringLiteral("designer"), false);
        MainWindow* w = tour.controller()->main_window;
        bring_to_front(tour.top_level());
        DialogRecorder dialogs;
        const auto press = [](QWidget* widget) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            QCOMPARE(iface->actionInterface()->actionNames().value(0),
                     QAccessibleActionInterface::pressAction());
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            window_tour::settle();
        };
        auto* library = named<CompactSidebarButton>(w, "library_btn");
        QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(library);
        QCOMPARE(entry->role(), QAccessible::Button);
        QCOMPARE(entry->text(QAccessible::Name), QStringLiteral("生产图库"));
        QVERIFY(entry->state().checkable && !entry->state().checked);
        press(library);
        QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentIndex(),
                 feature_catalogue::by_page_name(QStringLiteral("library"))->index());
        QVERIFY(entry->state().checked);

        tour.show_page(2);
        auto* area = named<DragDropUploadArea>(w, "fabric_style_area");
        QAccessibleInterface* upload = QAccessible::queryAccessibleInterface(area);
        QCOMPARE(upload->role(), QAccessible::Button);
        // Its title, without the star that marks it required.
        QCOMPARE(upload->text(QAccessible::Name), QStringLiteral("款式图"));
        QVERIFY(upload->text(QAccessible::Value).isEmpty());
        QPixmap picture(40, 30);
        picture.fill(Qt::red);
        area->show_image(picture, QString(), true, true);
        QCOMPARE(upload->text(QAccessible::Value), QStringLiteral("40 × 30"));
        press(area);
        QCOMPARE(dialogs.count(QStringLiteral("open_file")), 1);

        // An option pressed by a screen reader sets up what a click does: the photo mode shows its area.
        tour.show_page(15);
        auto* photo_area = named<DragDropUploadArea>(w, "custom_model_photo_area");
        QVERIFY(!photo_area->isVisible());
        QPushButton* photo_mode = nullptr;
        for (QPushButton* b : named<QWidget>(w, "custom_model_page")->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("上传照片+参数生成"))
                photo_mode = b;
        QVERIFY(photo_mode);
        QAccessibleInterface* option = QAccessible::queryAccessibleInterface(photo_mode);
        QCOMPARE(option->role(), QAccessible::RadioButton);
        QVERIFY(!option->state().checked);
        press(photo_mode);
        QVERIFY(option->state().checked);
        QVERIFY(photo_area->isVisible());
    }

    void sign_in_tabs_switch_by_a_screen_reader() {
        window_tour::Tour tour(QStringLiteral("sign_in"), false);
        bring_to_front(tour.top_level());
        auto* forms = named<QStackedWidget>(tour.sign_in_window(), "page_stack");
        QCOMPARE(forms->currentIndex(), 0);
        QPushButton* register_tab = nullptr;
        for (QPushButton* b : tour.sign_in_window()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("注册") && b->isCheckable())
                register_tab = b;
        QVERIFY(register_tab);
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(register_tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        window_tour::settle();
        QCOMPARE(forms->currentIndex(), 1);
        QVERIFY(tab->state().checked);
    }

    void tab_leaves_every_multi_line_field_data() { window_tour::window_profile_rows(); }
    // Tab and Shift+Tab in a description or a prompt move the focus on and type nothing into it.
    void tab_leaves_every_multi_line_field() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(window, windows_profile);
        bring_to_front(tour.top_level());
        QStringList faults;
        int fields = 0;
        for (int page = 0; page < tour.pages().size(); ++page) {
            tour.show_page(page);
            QList<QWidget*> edits;
            for (QPlainTextEdit* e : tour.top_level()->findChildren<QPlainTextEdit*>())
                if (e->isVisible() && e->isEnabled() && !e->isReadOnly())
                    edits << e;
            for (QTextEdit* e : tour.top_level()->findChildren<QTextEdit*>())
                if (e->isVisible() && e->isEnabled() && !e->isReadOnly())
                    edits << e;
            for (QWidget* edit : edits) {
                ++fields;
                const auto text = [edit] {
                    if (auto* p = qobject_cast<QPlainTextEdit*>(edit))
                        return p->toPlainText();
                    return qobject_cast<QTextEdit*>(edit)->toPlainText();
                };
                const QString before = text();
                for (const Qt::KeyboardModifiers mods :
                     {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
                    edit->setFocus(Qt::TabFocusReason);
                    window_tour::settle();
                    QTest::keyClick(edit, mods ? Qt::Key_Backtab : Qt::Key_Tab, mods);
                    window_tour::settle();
                    if (QApplication::focusWidget() == edit || text() != before)
                        faults << QStringLiteral("%1: %2 keeps %3")
                                      .arg(tour.pages().at(page).name, edit->objectName(),
                                           mods ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab"));
                }
            }
        }
        if (window != QLatin1String("sign_in"))
            QVERIFY(fields > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QOVA_TEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
