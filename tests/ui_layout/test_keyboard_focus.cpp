// Keyboard focus as a person tabbing through the real windows meets it: every Tab stop shows that it has
// focus, none lands on something that shows nothing, the ring follows the control's corners, a click
// shows no ring, and the sign-in inputs keep their plain look (the caret shows their focus).
#include "named_child.h"
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "test_main.h"
#include "ui/common/theme.h"
#include "ui/common/theme_focus.h"
#include "ui/designer/main_window.h"
#include "ui/login/controls.h"
#include "ui/login/login_page.h"
#include "ui/login/login_window.h"
#include "ui/services/feature_catalogue.h"
#include "ui/widgets/compact_sidebar_button.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Pixels that differ by at least this much in some channel count as a visible change.
constexpr int kVisible = 40;

bool differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) >= kVisible || std::abs(qGreen(a) - qGreen(b)) >= kVisible ||
           std::abs(qBlue(a) - qBlue(b)) >= kVisible;
}

int changed_pixels(const QImage& a, const QImage& b, const QRect& within = QRect()) {
    if (a.size() != b.size())
        return a.width() * a.height();
    const QRect area = within.isNull() ? a.rect() : within & a.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += differs(a.pixel(x, y), b.pixel(x, y));
    return n;
}

// The control as it is painted, at its logical size.
QImage painted(QWidget* w) {
    window_tour::settle();
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the window shows in `area`, once every paint has run.
QImage shown(QWidget* top, const QRect& area) {
    window_tour::settle();
    return top->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// A text field shows its focus with at least its caret; any other control all round the part of it that
// shows.
int least_change(const QWidget* w, const QSize& shown) {
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return QFontMetrics(w->font()).height() / 2;
    return shown.width() + shown.height();
}

QString stop_name(const QWidget* w) {
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char('#') + w->objectName();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        out += QStringLiteral(" \"%1\"").arg(b->text());
    return out;
}

// What of `w` the window shows: its rectangle cut by every parent's.
QRect shown_part(const QWidget* w, const QWidget* top) {
    QRect shown(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        shown &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return shown & top->rect();
}

void activate(QWidget* top) {
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    window_tour::settle();
}

// A key of no effect, as a person's hand on the keyboard: focus given "by Tab" counts only then.
void use_keyboard(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Shift);
}

void press(QWidget* top, Qt::Key key = Qt::Key_Tab) {
    QWidget* from = QApplication::focusWidget();
    QTest::keyClick(from ? from : top, key);
    window_tour::settle();
}

// The window's Tab stops in order, from its first, until Tab comes back round (at most `limit`).
QList<QWidget*> tab_stops(QWidget* top, int limit = 60) {
    QList<QWidget*> stops;
    for (int i = 0; i < limit; ++i) {
        press(top);
        QWidget* now = QApplication::focusWidget();
        if (!now || stops.contains(now))
            break;
        stops << now;
    }
    return stops;
}

// The window with the page shown, active, as a person has it in front of them.
std::unique_ptr<window_tour::Tour> open_page(const QString& window, int page, bool windows_profile) {
    auto tour = std::make_unique<window_tour::Tour>(window, windows_profile);
    tour->show_page(page);
    activate(tour->top_level());
    return tour;
}

void window_rows() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("windows_profile");
    for (bool profile : {false, true}) {
        const char* name = profile ? "Windows" : "plain";
        QTest::addRow("sign-in, %s profile", name) << "sign_in" << 0 << profile;
        QTest::addRow("fabric replace page, %s profile", name) << "designer" << 2 << profile;
    }
}

}  // namespace

class KeyboardFocusTest : public QObject {
    Q_OBJECT

  private slots:
    void every_tab_stop_shows_its_focus_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<bool>("minimum");
        for (const QString& window : window_tour::windows())
            for (bool profile : {false, true})
                for (bool minimum : {false, true})
                    QTest::addRow("%s, %s profile, %s size", qPrintable(window),
                                  profile ? "Windows" : "plain", minimum ? "minimum" : "initial")
                        << window << profile << minimum;
    }
    // Tab by Tab over every page of the window, at its first and its smallest size: each stop is a control
    // the window shows, and what the window shows of it with focus differs visibly from what it shows
    // without (a ring, or a text field's caret and focus border).
    void every_tab_stop_shows_its_focus() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        QFETCH(bool, minimum);
        window_tour::Tour tour(window, windows_profile);
        QWidget* top = tour.top_level();
        tour.resize(minimum ? tour.minimum_size() : tour.initial_size());
        activate(top);
        QStringList faults;
        QSet<QWidget*> judged;
        for (int page = 0; page < tour.pages().size(); ++page) {
            tour.show_page(page);
            QList<QWidget*> seen;
            for (int i = 0; i < 80; ++i) {
                press(top);
                QWidget* stop = QApplication::focusWidget();
                QVERIFY2(stop, "Tab left the window without focus");
                if (seen.contains(stop))
                    break;
                seen << stop;
                if (judged.contains(stop))
                    continue;
                judged.insert(stop);
                const QString where = tour.pages().at(page).name + QStringLiteral(": ") + stop_name(stop);
                const QRect area = shown_part(stop, top);
                if (!stop->isVisible() || area.isEmpty()) {
                    faults << where + QStringLiteral(": a stop the window does not show");
                    continue;
                }
                const QImage focused = shown(top, area);
                stop->clearFocus();
                const QImage plain = shown(top, area);
                const int changed = changed_pixels(focused, plain);
                if (changed < least_change(stop, area.size()))
                    faults << QStringLiteral("%1: %2 pixels change with focus").arg(where).arg(changed);
                stop->setFocus(Qt::TabFocusReason);
                window_tour::settle();
            }
            QVERIFY2(
                seen.size() >= 3,
                qPrintable(
                    QStringLiteral("only %1 stops on %2").arg(seen.size()).arg(tour.pages().at(page).name)));
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void the_sidebar_opens_every_page_from_the_keys_data() {
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<int>("key");
        for (bool profile : {false, true}) {
            const char* name = profile ? "Windows" : "plain";
            QTest::addRow("%s profile, Space", name) << profile << int(Qt::Key_Space);
            QTest::addRow("%s profile, Return", name) << profile << int(Qt::Key_Return);
            QTest::addRow("%s profile, keypad Enter", name) << profile << int(Qt::Key_Enter);
        }
    }
    // A keyboard-only tour of the designer window: Tab goes through the top bar, then down the sidebar in
    // screen order, each entry ringed, then into the page shown; the key opens each entry's page (the
    // feedback entry its dialog) and marks the entry.
    void the_sidebar_opens_every_page_from_the_keys() {
        QFETCH(bool, windows_profile);
        QFETCH(int, key);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        QWidget* top = tour.top_level();
        MainWindow* w = tour.controller()->main_window;
        activate(top);
        DialogRecorder dialogs;

        QWidget* at = nullptr;
        for (int i = 0; i < 80 && at != named<QPushButton>(w, "avatar_btn"); ++i) {
            press(top);
            at = QApplication::focusWidget();
        }
        QCOMPARE(at, static_cast<QWidget*>(named<QPushButton>(w, "avatar_btn")));
        const struct {
            CompactSidebarButton* entry;
            const char* page;  // null: the feedback entry
        } entries[] = {{named<CompactSidebarButton>(w, "home_btn"), "home"},
                       {named<CompactSidebarButton>(w, "library_btn"), "library"},
                       {named<CompactSidebarButton>(w, "lineart_lib_btn"), "lineart_library"},
                       {named<CompactSidebarButton>(w, "pattern_lib_btn"), "pattern_library"},
                       {named<CompactSidebarButton>(w, "model_btn"), "custom_model"},
                       {named<CompactSidebarButton>(w, "tryon_btn"), "virtual_tryon"},
                       {named<CompactSidebarButton>(w, "my_btn"), "my"},
                       {named<CompactSidebarButton>(w, "feedback_sidebar_btn"), nullptr}};
        for (const auto& e : entries) {
            press(top);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e.entry));
            QVERIFY2(theme::focus_ring_on(e.entry), qPrintable(e.entry->objectName()));
            const int before = named<QStackedWidget>(w, "stacked_widget")->currentIndex();
            QTest::keyClick(e.entry, Qt::Key(key));
            window_tour::settle();
            if (e.page) {
                QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentIndex(),
                         feature_catalogue::by_page_name(QLatin1String(e.page))->index());
                QVERIFY(e.entry->isChecked());
            } else {
                QCOMPARE(dialogs.count(QStringLiteral("run_modal")), 1);
                QCOMPARE(named<QStackedWidget>(w, "stacked_widget")->currentIndex(), before);
                QVERIFY(!e.entry->isChecked());
            }
            // The entry keeps the focus, so Tab goes on down the sidebar.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e.entry));
        }
        press(top);
        QVERIFY(named<QStackedWidget>(w, "stacked_widget")
                    ->currentWidget()
                    ->isAncestorOf(QApplication::focusWidget()));
    }

    void a_click_shows_no_ring_data() { window_rows(); }
    // Focus from the pointer changes nothing on the controls that show the ring for the keyboard, not even
    // after the keyboard was used in the window (when the style would draw its own frame).
    void a_click_shows_no_ring() {
        QFETCH(QString, window);
        QFETCH(int, page);
        QFETCH(bool, windows_profile);
        const auto tour = open_page(window, page, windows_profile);
        QWidget* top = tour->top_level();
        const QList<QWidget*> stops = tab_stops(top);
        QStringList faults;
        int rung = 0;
        for (QWidget* stop : stops) {
            if (qobject_cast<QLineEdit*>(stop))
                continue;
            stop->setFocus(Qt::TabFocusReason);
            window_tour::settle();
            rung += theme::focus_ring_on(stop) != nullptr;
            stop->clearFocus();
            const QImage plain = painted(stop);
            stop->setFocus(Qt::MouseFocusReason);
            const QImage clicked = painted(stop);
            if (theme::focus_ring_on(stop) || changed_pixels(plain, clicked) > 0)
                faults << stop_name(stop) + QStringLiteral(": focus from a click shows");
            stop->clearFocus();
        }
        QVERIFY(rung >= 5);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void ring_follows_the_corners_data() { window_tour::profile_rows(); }
    // On the pill-shaped sign-in button the ring bends with the ends: the corner stays the card's, the
    // straight top edge turns the accent.
    void ring_follows_the_corners() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("sign_in"), windows_profile);
        activate(tour.top_level());
        QPushButton* button = named<login_ui::AppleButton>(
            tour.sign_in_window()->findChild<login_ui::PasswordLoginPage*>(), "pwd_login_btn");
        const QImage plain = painted(button);
        use_keyboard(button);
        button->setFocus(Qt::TabFocusReason);
        const QImage focused = painted(button);
        QVERIFY(theme::focus_ring_on(button));
        const int h = button->height();
        QCOMPARE(QColor(focused.pixel(1, 1)), QColor(plain.pixel(1, 1)));
        QCOMPARE(QColor(focused.pixel(1, h - 2)), QColor(plain.pixel(1, h - 2)));
        const QColor top_edge(focused.pixel(button->width() / 2, 0));
        QVERIFY2(std::abs(top_edge.red() - theme::color(theme::Role::accent).red()) < 24,
                 qPrintable(top_edge.name()));
        // Inside the ring a light line parts it from the accent fill.
        QVERIFY(QColor(focused.pixel(button->width() / 2, 3)).lightness() > 200);
        QVERIFY(QColor(plain.pixel(button->width() / 2, 3)).lightness() < 150);
    }

    void sign_in_inputs_keep_their_look_data() { window_tour::profile_rows(); }
    // The sign-in inputs get no border and no ring on focus: only the caret, inside the text area.
    void sign_in_inputs_keep_their_look() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("sign_in"), windows_profile);
        activate(tour.top_level());
        auto* page = tour.sign_in_window()->findChild<login_ui::PasswordLoginPage*>();
        for (QLineEdit* input :
             {static_cast<QLineEdit*>(named<login_ui::AppleInput>(page, "pwd_login_username")),
              static_cast<QLineEdit*>(named<login_ui::AppleInput>(page, "pwd_login_password")),
              static_cast<QLineEdit*>(named<login_ui::AppleInput>(page, "pwd_login_captcha_input"))}) {
            input->clearFocus();
            const QImage plain = painted(input);
            use_keyboard(input);
            input->setFocus(Qt::TabFocusReason);
            const QImage focused = painted(input);
            QVERIFY(!theme::focus_ring_on(input));
            QVERIFY2(changed_pixels(plain, focused) > 0, "the caret shows");
            // Nothing changes along the edge, where a border or ring would be.
            const QRect inner = plain.rect().adjusted(6, 6, -6, -6);
            QImage edge_plain = plain, edge_focused = focused;
            for (QImage* image : {&edge_plain, &edge_focused})
                for (int y = inner.top(); y <= inner.bottom(); ++y)
                    for (int x = inner.left(); x <= inner.right(); ++x)
                        image->setPixel(x, y, 0);
            QCOMPARE(changed_pixels(edge_plain, edge_focused), 0);
            input->clearFocus();
        }
    }

    // A dialog that opens gives its button focus "by Tab", though no one pressed a key: no ring until the
    // keyboard is used. Closed, it gives the ring back to the control that had it from the keyboard.
    void a_box_opening_shows_no_ring() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("保存"), &window);
        auto* button = new QPushButton(QStringLiteral("删除"), &window);
        layout->addWidget(first);
        layout->addWidget(button);
        theme::install(&window, {QStringLiteral("studios")});
        activate(&window);
        first->setFocus(Qt::OtherFocusReason);
        press(&window);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(theme::focus_ring_on(button));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(2, 2));

        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请填写所有信息"),
                        QMessageBox::Ok | QMessageBox::Cancel, &window);
        box.setDefaultButton(QMessageBox::Ok);
        theme::install(&box, {QStringLiteral("dialog")});
        bool opened_ringed = true;
        bool tabbed_ringed = false;
        QTimer::singleShot(0, &box, [&] {
            window_tour::settle();
            QWidget* opened = QApplication::focusWidget();
            opened_ringed = !opened || theme::focus_ring_on(opened);
            press(&box);
            tabbed_ringed =
                QApplication::focusWidget() != opened && theme::focus_ring_on(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        box.exec();
        QVERIFY(!opened_ringed);
        QVERIFY(tabbed_ringed);
        activate(&window);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(theme::focus_ring_on(button));
    }

    // The current item of a list in a themed window gets the ring, and it moves with the current item.
    void list_items_take_the_ring() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        auto* list = new QListWidget(&window);
        for (const char* text : {"one", "two", "three"})
            list->addItem(QString::fromLatin1(text));
        list->setCurrentRow(0);
        layout->addWidget(before);
        layout->addWidget(list);
        theme::install(&window, {QStringLiteral("studios")});
        window.resize(300, 300);
        activate(&window);
        before->setFocus(Qt::OtherFocusReason);
        press(&window);
        QCOMPARE(QApplication::focusWidget(), list);
        const QWidget* ring = theme::focus_ring_on(list);
        QVERIFY(ring);
        QCOMPARE(ring->geometry(), list->visualItemRect(list->item(0)));
        press(&window, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(ring->geometry(), list->visualItemRect(list->item(1)));
    }

    void corner_radius_from_the_painting_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        QTest::newRow("rounded 14") << "background: #6750A4; border: none; border-radius: 14px;"
                                    << QSize(120, 48) << 14.0;
        QTest::newRow("pill") << "background: #6750A4; border: none; border-radius: 29px;" << QSize(300, 58)
                              << 29.0;
        QTest::newRow("outline only")
            << "background: transparent; border: 1px solid #E0D7EA; border-radius: 12px;" << QSize(140, 42)
            << 12.0;
        QTest::newRow("square") << "background: #6750A4; border: none; border-radius: 0;" << QSize(80, 40)
                                << 0.0;
        QTest::newRow("transparent: the fallback")
            << "background: transparent; border: none;" << QSize(80, 40) << -1.0;
    }
    void corner_radius_from_the_painting() {
        QFETCH(QString, rule);
        QFETCH(QSize, size);
        QFETCH(double, radius);
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("A"), &window);
        button->setObjectName(QStringLiteral("probe"));
        window.setStyleSheet(QStringLiteral("QPushButton#probe { %1 }").arg(rule));
        button->setFixedSize(size);
        window.show();
        window_tour::settle();
        const double found = theme::painted_corner_radius(button, -1.0);
        QVERIFY2(std::abs(found - radius) <= 1.0, qPrintable(QString::number(found)));
    }
};

QOVA_TEST_MAIN(KeyboardFocusTest)
#include "test_keyboard_focus.moc"
