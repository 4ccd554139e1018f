// Every window as it opens through the controller, in both size profiles, at its minimum and its
// initial size on a 1920 x 1080 desktop: every page's controls whole and apart, and nothing painted
// near-black behind text.
#include "named_child.h"
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "test_main.h"
#include "ui/common/dialogs.h"
#include "ui/common/size_roles.h"
#include "ui/designer/main_window.h"
#include "ui/login/controls.h"
#include "ui/login/login_page.h"
#include "ui/login/login_window.h"
#include "ui/services/size_profile.h"
#include "ui/studios/fabric_replace/supplier_fabric_picker.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Decides which widgets the layout, cut and colour checks treat as controls: buttons, combo boxes,
// spin boxes and both text edits always count, while a line edit counts only when its parent is
// neither a spin box nor a combo box, so such a box is judged once, as a whole, and never again
// through the editor it holds.
bool is_control(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QTextEdit*>(w))
        return true;
    // The line edit inside a spin or combo box is part of that control.
    if (qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QAbstractSpinBox*>(w->parentWidget()) &&
               !qobject_cast<const QComboBox*>(w->parentWidget());
    // Labels, frames, containers and every other widget are not controls; whether they are cut or
    // overlap is not checked here.
    return false;
}

// Builds the name a fault message gives a widget: its class, then #objectName when it has one,
// then up to 16 characters of a button's text or a line edit's placeholder in quotes, for example
// QPushButton#ok_btn "确定".
QString describe(const QWidget* w) {
    QString text;
    // Buttons are named by their caption and line edits by their placeholder; any other widget
    // gets no text part.
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->placeholderText();
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char('#') + w->objectName();
    // Only the first 16 characters are quoted, so a long caption keeps each fault on one line.
    if (!text.isEmpty())
        out += QStringLiteral(" \"%1\"").arg(text.left(16));
    return out;
}

// The rectangle of w in the coordinates of ancestor: w's origin mapped up the parent chain, with
// w's own size. mapTo needs ancestor to be on that chain.
QRect rect_in(const QWidget* w, const QWidget* ancestor) {
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// The content of the nearest scroll area that scrolls `w` into reach (an item view for a cell widget).
const QWidget* scrolled_content(const QWidget* w, const QWidget* window, const QScrollArea** area) {
    // Walks up from w's parent and stops at the window; the first scroll area or item view met
    // wins, so with nested scrollers only the innermost one counts.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto* s = qobject_cast<const QScrollArea*>(p)) {
            *area = s;
            // A scroll area with no widget set falls back to its viewport, so there is still a
            // content to measure against.
            return s->widget() ? s->widget() : s->viewport();
        }
        // For a cell widget the item view itself is returned; callers recognise it by its type and
        // skip the widget, as the view places and scrolls it.
        if (qobject_cast<const QAbstractItemView*>(p))
            return p;
    }
    // nullptr means w sits directly in the window with no scroller between them, and area is left
    // as the caller set it.
    return nullptr;
}

// What of `w` its parents up to `top` leave showing.
QRect visible_part(const QWidget* w, const QWidget* top) {
    // Starts from w's whole rectangle in top's coordinates and intersects it with each ancestor's
    // rectangle, then with top's own rectangle. For example a 100x30 button whose parent frame
    // shows only its left 60 px comes out 60x30.
    QRect shown = rect_in(w, top);
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        shown &= rect_in(p, top);
    return shown & top->rect();
}

// A control kept for the overlap check, with its rectangle already mapped into window coordinates.
struct Placed {
    const QWidget* widget;
    QRect rect;  // in the window
};

// Controls cut by the window (or, in a scroll area, lying outside what it scrolls to), and controls
// covering one another.
QStringList layout_faults(const QWidget* window) {
    QStringList faults;
    QList<Placed> placed;
    // Non-controls, widgets hidden relative to the window and widgets of zero width or height are
    // skipped; their rectangles would say nothing about what a user sees.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!is_control(w) || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QScrollArea* area = nullptr;
        const QWidget* content = scrolled_content(w, window, &area);
        // Cell widgets of item views are placed and scrolled by the view, so they are left out of
        // both the cut check and the overlap check.
        if (qobject_cast<const QAbstractItemView*>(content))
            continue;
        // Inside a scroll area the control is measured against the scrolled content rather than
        // the window, so a control that is merely scrolled out of sight is not reported as cut.
        const QWidget* clip = content ? content : window;
        const QRect whole = rect_in(w, clip);
        QRect shown = visible_part(w, clip);
        // With the horizontal bar always off, content wider than the viewport can never be
        // scrolled to, so the shown part is also clipped to the viewport's width; the height stays
        // the content's, since vertical scrolling still reaches it.
        if (area && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            shown &= QRect(0, 0, area->viewport()->width(), clip->height());
        // Any difference between the whole and the shown rectangle is a cut, reported by size, for
        // example 120x32 whole with 80x32 showing.
        if (shown != whole)
            faults << QStringLiteral("%1 cut: %2x%3 of %4x%5 showing")
                          .arg(describe(w))
                          .arg(shown.width())
                          .arg(shown.height())
                          .arg(whole.width())
                          .arg(whole.height());
        // Only controls outside every scroll area enter the overlap check; scrolled content is
        // measured in other coordinates and moves under the window.
        if (!content)
            placed.append({w, rect_in(w, window)});
    }
    // Each pair is compared once, since j starts after i; the cost grows with the square of the
    // number of controls placed.
    for (int i = 0; i < placed.size(); ++i) {
        for (int j = i + 1; j < placed.size(); ++j) {
            const QRect both = placed[i].rect & placed[j].rect;
            // An overlap of one pixel in either direction is tolerated, so shared or touching
            // borders pass, and a control lying inside another control is not counted as covering
            // it.
            if (both.width() > 1 && both.height() > 1 && !placed[i].widget->isAncestorOf(placed[j].widget) &&
                !placed[j].widget->isAncestorOf(placed[i].widget))
                faults << QStringLiteral("%1 overlaps %2")
                              .arg(describe(placed[i].widget), describe(placed[j].widget));
        }
    }
    return faults;
}

// Sheets without a selector: their declarations cascade into every child, dialogs opened over it too.
QStringList unscoped_sheets(const QWidget* window) {
    // Only the presence of a '{' is tested: any sheet with at least one rule block passes whatever
    // its selectors, and a whitespace-only sheet is ignored.
    QStringList faults;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->isVisibleTo(window) && !w->styleSheet().trimmed().isEmpty() &&
            !w->styleSheet().contains(QLatin1Char('{')))
            faults << QStringLiteral("%1 has a sheet without a selector").arg(describe(w));
    return faults;
}

// A page whose layout needs more room than the window gives it, and widgets of the page that stick out
// of the widget they sit in: its content overflows, whether it is a control or not.
QStringList overflows(const QWidget* page) {
    // Two kinds of fault are gathered: the page as a whole needing more room than it has, and
    // laid-out children sticking out of their parents.
    QStringList faults;
    // What the page needs is the larger of its minimum size hint and its own minimum size, side by
    // side; a hint of 900x600 with a minimum of 1000x0 needs 1000x600.
    const QSize needed = page->minimumSizeHint().expandedTo(page->minimumSize());
    if (needed.width() > page->width() || needed.height() > page->height())
        faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                      .arg(describe(page))
                      .arg(needed.width())
                      .arg(needed.height())
                      .arg(page->width())
                      .arg(page->height());
    // Only widgets that a layout of their parent manages are checked; windows, hidden children,
    // empty ones and children placed by hand are skipped.
    for (const QWidget* w : page->findChildren<QWidget*>()) {
        const QWidget* parent = w->parentWidget();
        if (!parent || w->isWindow() || !w->isVisibleTo(page) || w->width() <= 0 || w->height() <= 0 ||
            !parent->layout() || parent->layout()->indexOf(const_cast<QWidget*>(w)) < 0)
            continue;
        // What a scroll area or item view holds is larger than what shows, by design.
        const QScrollArea* area = nullptr;
        // scrolled_content stops at the page, so only a scroll area or item view inside the page
        // exempts a widget from the check.
        if (scrolled_content(w, page, &area))
            continue;
        // geometry is in the parent's coordinates, so it lies within the parent's rect exactly
        // when no part of w reaches outside its parent.
        if (!parent->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 sticks out of %2").arg(describe(w), describe(parent));
    }
    return faults;
}

// The colour most of `area` is painted in: the background behind whatever text sits on it.
QColor dominant_colour(const QImage& image, const QRect& area) {
    QMap<QRgb, int> counts;
    // A 3 px border is trimmed first so frames, focus rings and rounded corners do not count, and
    // the rest is kept within the image.
    const QRect r = area.adjusted(3, 3, -3, -3) & image.rect();
    // Samples a grid of about 12 steps across the shorter side: a 40x240 area steps every 3 px,
    // and an area under 12 px on its shorter side is sampled at every pixel.
    const int step = std::max(1, std::min(r.width(), r.height()) / 12);
    for (int y = r.top(); y <= r.bottom(); y += step)
        for (int x = r.left(); x <= r.right(); x += step)
            ++counts[image.pixel(x, y) & 0xF0F0F0];  // near shades count together
    // An area that yields no sample at all returns white, so it is never judged near-black.
    QRgb best = 0xFFFFFF;
    int most = -1;
    // QMap walks its keys in ascending order and only a strictly larger count replaces the best,
    // so on a tie the smallest masked colour value wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

// QColor lightness runs from 0 to 255 and anything under 48 counts as near-black: #202020,
// lightness 32, fails, while #404040, lightness 64, passes.
bool near_black(const QColor& c) {
    return c.lightness() < 48;
}

// A push button counts only when its text is not blank; every kind of input counts whatever it
// holds at the moment. Tool buttons and check boxes never count here.
bool has_text_on_it(const QWidget* w) {
    if (auto* b = qobject_cast<const QPushButton*>(w))
        return !b->text().trimmed().isEmpty();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

// Buttons with text, inputs and list items whose background comes out near-black.
QStringList dark_backgrounds(QWidget* window) {
    QStringList faults;
    // One grab of the window serves every widget on the page; scale turns widget coordinates into
    // image pixels, for example 2.0 when a 1000 px wide window grabs as 2000 px on a high-density
    // screen.
    const QImage image = window->grab().toImage();
    const qreal scale = image.width() / qreal(window->width());
    auto sample = [&](const QRect& r) {
        return dominant_colour(image, QRect((r.topLeft() * scale), r.size() * scale));
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Widgets, and visible parts, under 8 px on a side are skipped: after dominant_colour
        // trims 3 px from each edge too little would be left to sample.
        if (!w->isVisibleTo(window) || w->width() < 8 || w->height() < 8)
            continue;
        const QRect shown = visible_part(w, window);
        if (shown.width() < 8 || shown.height() < 8)
            continue;
        if (is_control(w) && has_text_on_it(w)) {
            const QColor c = sample(shown);
            if (near_black(c))
                faults << QStringLiteral("%1 painted %2").arg(describe(w), c.name());
        }
        // List views are checked row by row as well: each item's rectangle is mapped from the
        // viewport into window coordinates and clipped to the view's visible part before it is
        // sampled.
        if (auto* list = qobject_cast<QListView*>(w)) {
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                const QRect item = list->visualRect(list->model()->index(row, 0, list->rootIndex()));
                const QRect on_window =
                    QRect(list->viewport()->mapTo(window, item.topLeft()), item.size()) & shown;
                // Rows scrolled out of sight, or cut down to a sliver by the view's edge, fall
                // under the 8 px limit and are skipped.
                if (on_window.width() < 8 || on_window.height() < 8)
                    continue;
                const QColor c = sample(on_window);
                if (near_black(c))
                    faults << QStringLiteral("%1 item %2 painted %3").arg(describe(w)).arg(row).arg(c.name());
            }
        }
    }
    return faults;
}

// The real file chooser; every other box is recorded, so a page's timers cannot block the run.
class RealFileChooser : public DialogRecorder {
  public:
    // Keeps the provider that was in force when it was made; only open_file is forwarded to it, so
    // a real chooser opens while the rest is handled by DialogRecorder.
    explicit RealFileChooser(dialogs::Provider* real) : real_(real) {}
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        return real_->open_file(parent, title, dir, filter);
    }

  private:
    dialogs::Provider* real_;
};

// Shows every dialog a window runs and presses Enter in each of its inputs in turn, noting which buttons
// each press clicked; the dialog then counts as cancelled. Message boxes are only recorded.
class EnterPresser : public DialogRecorder {
  public:
    // One Enter press: the object names of the dialog and of the input pressed in, and the object
    // names of the push buttons it clicked, in the order they were clicked.
    struct Press {
        QString dialog;
        QString input;
        QStringList clicked;
    };
    QList<Press> presses;

    // Records the dialog like any recorder first, then presses Enter in each of its inputs; it
    // always answers Rejected, so the code that opened the dialog carries on as if the user
    // cancelled.
    int run_modal(QDialog* dialog) override {
        DialogRecorder::run_modal(dialog);
        // A message box is recorded only and no key is pressed in it.
        if (qobject_cast<QMessageBox*>(dialog))
            return QDialog::Rejected;
        // The list of inputs is taken once, before any press can change the dialog; the line edit
        // inside a spin or combo box is left out, as the box itself is the input.
        QList<QWidget*> inputs;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            const bool part_of_box = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                                     qobject_cast<QComboBox*>(w->parentWidget());
            if ((qobject_cast<QLineEdit*>(w) && !part_of_box) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w))
                inputs << w;
        }
        for (QWidget* input : inputs) {
            // A press that did the dialog's work may have closed it.
            dialog->show();
            window_tour::settle();
            QStringList clicked;
            QList<QMetaObject::Connection> watches;
            // Every push button is watched afresh for each press and the watches are dropped right
            // after the key, so each click is credited to this press alone.
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                watches << QObject::connect(button, &QPushButton::clicked,
                                            [&clicked, button] { clicked << button->objectName(); });
            // Focus is set first so the input is in the state a user typing in it would leave;
            // keyClick then sends Return to the input itself.
            input->setFocus();
            QTest::keyClick(input, Qt::Key_Return);
            for (const auto& watch : watches)
                QObject::disconnect(watch);
            presses.append({dialog->objectName(), input->objectName(), clicked});
        }
        // The dialog is only hidden, not destroyed; whoever opened it still owns it.
        dialog->hide();
        return QDialog::Rejected;
    }
};

// The lines a word-wrapped label shows at its width.
QStringList wrapped_lines(const QLabel* label) {
    // Lays the label's text out again with the label's own font and word wrapping, one QTextLine
    // per line the label would show at its width.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line is given the full width of the contents rectangle, the space the label wraps
        // in, and the text it took is read back by start and length, trimmed of the spaces at its
        // break.
        line.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Puts the tour's recorder back once a test's own provider is gone, however the test ends.
struct RestoreTourDialogs {
    // Captured when the guard is made, so it must be declared after the tour and before any
    // set_provider call or recorder of the test; the destructor puts that provider back.
    dialogs::Provider* tour_dialogs = &dialogs::provider();
    ~RestoreTourDialogs() { dialogs::set_provider(tour_dialogs); }
};

// A column "windows_profile" with a row for each size profile.
// Pictures the first dialog a window runs, with where its children lie, and cancels it.
class DialogPicture : public DialogRecorder {
  public:
    // Null until the first dialog has been pictured; each later dialog is only recorded and
    // rejected.
    QImage picture;
    QMap<QString, QRect> places;  // object name -> rectangle in the picture

    // Shows and settles the dialog before grabbing it, so the picture holds its laid-out, polished
    // look; the dialog is hidden again and answered Rejected.
    int run_modal(QDialog* dialog) override {
        DialogRecorder::run_modal(dialog);
        if (!picture.isNull())
            return QDialog::Rejected;
        dialog->show();
        window_tour::settle();
        picture = dialog->grab().toImage();
        // The ratio of picture pixels to widget pixels, so the rectangles in places line up with
        // the picture on high-density screens.
        const qreal scale = picture.width() / qreal(dialog->width());
        // Only children with an object name are placed, each mapped into the dialog and scaled; a
        // later child with the same name overwrites the earlier one in the map.
        for (const QWidget* w : dialog->findChildren<QWidget*>())
            if (!w->objectName().isEmpty())
                places.insert(w->objectName(),
                              QRect(w->mapTo(dialog, QPoint(0, 0)) * scale, w->size() * scale));
        dialog->hide();
        return QDialog::Rejected;
    }
};

}  // namespace

// Each test builds its own window_tour::Tour, gathers its faults across every page it visits and
// fails once listing them all, rather than stopping at the first one found.
class UiLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    // Rows: every window of the tour, both size profiles, and the minimum and initial sizes, so
    // four rows per window.
    void pages_fit_and_stay_legible_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<bool>("minimum");
        for (const QString& window : window_tour::windows())
            for (bool profile : {false, true})
                for (bool minimum : {true, false})
                    QTest::addRow("%s, %s profile, %s size", qPrintable(window),
                                  profile ? "Windows" : "plain", minimum ? "minimum" : "initial")
                        << window << profile << minimum;
    }
    void pages_fit_and_stay_legible() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        QFETCH(bool, minimum);
        window_tour::Tour tour(window, windows_profile);
        const QSize size = minimum ? tour.minimum_size() : tour.initial_size();
        // Both sizes must fit a 1920 x 1080 desktop before anything on the pages is checked.
        QVERIFY(size.width() <= 1920 && size.height() <= 1080);
        tour.resize(size);
        // The window must take exactly the size asked for, so the pages below are judged at that
        // size.
        QCOMPARE(tour.top_level()->size(), size);
        // Under a window manager the title bar and borders fit on the screen too.
        const QMargins frame = window_tour::Tour::frame();
        // The outer rectangle adds the frame's left and right, top and bottom margins to the
        // client size, starting from the window's position.
        const QRect outer(tour.top_level()->pos(),
                          size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
        QVERIFY2(QRect(0, 0, 1920, 1080).contains(outer), qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                                                                         .arg(outer.x())
                                                                         .arg(outer.y())
                                                                         .arg(outer.width())
                                                                         .arg(outer.height())));
        QStringList faults;
        // Every page is shown in turn and put through the layout, dark background and unscoped
        // sheet checks; each fault is prefixed with the page's name.
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            const QString page = tour.pages().at(i).name;
            for (const QString& f : layout_faults(tour.top_level()) + dark_backgrounds(tour.top_level()) +
                                        unscoped_sheets(tour.top_level()))
                faults << page + QStringLiteral(": ") + f;
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Enter in any input of a dialog does what the dialog is for, never cancels or deletes.
    void dialogs_answer_enter_with_their_own_action_data() {
        // Each row names a dialog by its object name, together with the object name of the single
        // button that Enter must click in it.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("action");
        QTest::newRow("recharge") << "recharge_dialog"
                                  << "recharge_confirm_btn";
        QTest::newRow("password") << "password_dialog"
                                  << "password_confirm_btn";
        QTest::newRow("profile") << "profile_dialog"
                                 << "profile_save_btn";
        QTest::newRow("production details") << "library_detail_dialog"
                                            << "detail_save_btn";
        QTest::newRow("supplier fabrics") << "supplier_fabric_picker"
                                          << "supplier_confirm_btn";
    }
    void dialogs_answer_enter_with_their_own_action() {
        QFETCH(QString, dialog);
        QFETCH(QString, action);
        // All five dialogs are opened from the designer window in the plain profile.
        window_tour::Tour tour(QStringLiteral("designer"), false);
        // restore captures the provider in force before the presser is made, and puts it back when
        // the test ends however it ends.
        const RestoreTourDialogs restore;
        EnterPresser presser;
        MainWindow* window = tour.controller()->main_window;
        if (dialog == QLatin1String("recharge_dialog")) {
            window->open_recharge_dialog();
        } else if (dialog == QLatin1String("password_dialog")) {
            window->change_password();
        } else if (dialog == QLatin1String("profile_dialog")) {
            window->show_profile();
        } else if (dialog == QLatin1String("library_detail_dialog")) {
            // Opens the production details for a record with id 1 and item number A-1.
            window->_open_library_detail({{"id", 1}, {"item_no", "A-1"}});
        } else {
            // The supplier fabric picker is built here with one fabric and a 560 x 420 size and
            // run through the dialog seam directly, so the presser still handles it.
            SupplierFabricPicker picker({QVariantMap{{"id", 1}, {"name", "精梳棉"}}}, QSize(560, 420),
                                        window);
            dialogs::run_modal(&picker);
        }
        // At least one press must have been made, or the dialog was never run or had no input to
        // press in.
        QVERIFY(!presser.presses.isEmpty());
        QStringList faults;
        for (const EnterPresser::Press& press : presser.presses) {
            QCOMPARE(press.dialog, dialog);
            // A press must click exactly the dialog's action: no click, another button, or the
            // action plus another button all fail.
            if (press.clicked != QStringList{action})
                faults
                    << QStringLiteral("Enter in %1 clicked [%2]").arg(press.input, press.clicked.join(", "));
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The supplier box of the production details draws its drop-down arrow inside its rounded field: the
    // field's corners stay the dialog's white, and an arrow shows at its right end.
    void production_details_combo_keeps_its_arrow_inside_data() { window_tour::profile_rows(); }
    void production_details_combo_keeps_its_arrow_inside() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        const RestoreTourDialogs restore;
        DialogPicture shot;
        tour.controller()->main_window->_open_library_detail({{"id", 1}, {"item_no", "A-1"}});
        QVERIFY(!shot.picture.isNull());
        // A missing object name gives an empty rectangle, which the width check then rejects.
        const QRect box = shot.places.value(QStringLiteral("detail_supplier_combo"));
        QVERIFY(box.width() > 40);
        const QImage& p = shot.picture;
        // Pixels one inside the field's right corners: with the field rounded, these show the
        // dialog behind it and must stay near-white, lightness over 240.
        for (const QPoint& corner :
             {QPoint(box.right() - 1, box.top() + 1), QPoint(box.right() - 1, box.bottom() - 1)})
            QVERIFY2(QColor(p.pixel(corner)).lightness() > 240,
                     qPrintable(QStringLiteral("corner %1,%2 painted %3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(QColor(p.pixel(corner)).name())));
        // Counts dark pixels, lightness under 140, in a strip from 28 to 4 px left of the field's
        // right edge, 4 px in from top and bottom; more than 5 such pixels means an arrow was
        // drawn there.
        int arrow = 0;
        for (int y = box.top() + 4; y < box.bottom() - 4; ++y)
            for (int x = box.right() - 28; x < box.right() - 4; ++x)
                arrow += QColor(p.pixel(x, y)).lightness() < 140 ? 1 : 0;
        QVERIFY2(arrow > 5, qPrintable(QStringLiteral("%1 arrow pixels").arg(arrow)));
    }

    // An upload hint that wraps leaves no character on a line of its own.
    void upload_hints_wrap_evenly_data() {
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<bool>("minimum");
        for (bool profile : {false, true})
            for (bool minimum : {true, false})
                QTest::addRow("%s profile, %s size", profile ? "Windows" : "plain",
                              minimum ? "minimum" : "initial")
                    << profile << minimum;
    }
    void upload_hints_wrap_evenly() {
        QFETCH(bool, windows_profile);
        QFETCH(bool, minimum);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        // The size is set once before the pages are visited, so every page is judged at the same
        // window size.
        tour.resize(minimum ? tour.minimum_size() : tour.initial_size());
        QStringList faults;
        int hints = 0;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            for (const QLabel* hint :
                 tour.top_level()->findChildren<QLabel*>(QStringLiteral("upload_hint"))) {
                if (!hint->isVisibleTo(tour.top_level()))
                    continue;
                ++hints;
                // A hint on a single line always passes; in a hint that wraps, any line shorter
                // than 2 characters fails, for example 点击上传 breaking as 点击上 / 传.
                const QStringList lines = wrapped_lines(hint);
                for (const QString& line : lines)
                    if (lines.size() > 1 && line.size() < 2)
                        faults << QStringLiteral("%1: \"%2\" wraps as %3")
                                      .arg(tour.pages().at(i).name, hint->text(),
                                           lines.join(QStringLiteral(" / ")));
            }
        }
        // At least one upload hint must have been seen, or the test would pass having checked
        // nothing.
        QVERIFY(hints > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Under the Windows profile no page heading or field title ("款式图*") is smaller than an upload hint
    // below it in its panel.
    void headings_never_smaller_than_the_hints_under_them() {
        // Only the Windows profile is checked here.
        window_tour::Tour tour(QStringLiteral("designer"), true);
        QStringList faults;
        int titles = 0;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            const QWidget* top = tour.top_level();
            for (const QLabel* title : top->findChildren<QLabel*>()) {
                const QString text = title->text().trimmed();
                // Only labels given the heading or field-title size role count as titles; a label
                // with no role gives nullopt and is skipped like any other.
                const std::optional<size_roles::SizeRole> role = size_roles::of(title);
                if (!title->isVisibleTo(top) || text.isEmpty() ||
                    !(role == size_roles::SizeRole::heading || role == size_roles::SizeRole::field_title))
                    continue;
                ++titles;
                const int top_of_title = title->mapTo(top, QPoint(0, 0)).y();
                // Hints are searched among all descendants of the title's parent, and only those
                // whose top lies lower on the window than the title's top are compared.
                for (const QLabel* hint :
                     title->parentWidget()->findChildren<QLabel*>(QStringLiteral("upload_hint"))) {
                    if (hint->isVisibleTo(top) && hint->mapTo(top, QPoint(0, 0)).y() > top_of_title &&
                        hint->font().pointSize() > title->font().pointSize())
                        faults << QStringLiteral("%1: \"%2\" %3 pt over a hint of %4 pt")
                                      .arg(tour.pages().at(i).name, text)
                                      .arg(title->font().pointSize())
                                      .arg(hint->font().pointSize());
                }
            }
        }
        // At least one titled label must have been checked, or the roles were never found.
        QVERIFY(titles > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The designer window at the small sizes it can take: every page whole, nothing sticking out.
    void designer_pages_whole_at_small_sizes_data() {
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<QSize>("size");
        // Two small sizes, 1200 x 800 and 1280 x 800, each in both profiles.
        for (bool profile : {false, true})
            for (const QSize& size : {QSize(1200, 800), QSize(1280, 800)})
                QTest::addRow("%s profile, %dx%d", profile ? "Windows" : "plain", size.width(), size.height())
                    << profile << size;
    }
    void designer_pages_whole_at_small_sizes() {
        QFETCH(bool, windows_profile);
        QFETCH(QSize, size);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        tour.resize(size);
        QCOMPARE(tour.top_level()->size(), size);
        // The page stack is looked up by name so the overflow check can be run on the current page
        // alone.
        auto* stack = tour.top_level()->findChild<QStackedWidget*>(QStringLiteral("stacked_widget"));
        QVERIFY(stack);
        QStringList faults;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            // Each page faces the window-wide cut and overlap check and the stricter overflow
            // check on its own content.
            for (const QString& f : layout_faults(tour.top_level()) + overflows(stack->currentWidget()))
                faults << tour.pages().at(i).name + QStringLiteral(": ") + f;
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Signing out of a window at its smallest: the sign-in page comes back whole, at least at its own
    // minimum within the screen, with no password left in it.
    void sign_out_from_a_small_window_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("windows_profile");
        // Every window but the first listed, each in both profiles.
        for (const QString& window : window_tour::windows().mid(1))
            for (bool profile : {false, true})
                QTest::addRow("%s, %s profile", qPrintable(window), profile ? "Windows" : "plain")
                    << window << profile;
    }
    void sign_out_from_a_small_window() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(window, windows_profile);
        // Starts from the window's smallest size, so after signing out the window must grow to the
        // sign-in page's minimum if that is larger.
        tour.resize(tour.minimum_size());
        LoginWindow* login = tour.sign_in_window();
        auto* page = login->findChild<login_ui::PasswordLoginPage*>();
        // Credentials are typed into the password page before signing out; only the password is
        // required to be gone afterwards.
        named<login_ui::AppleInput>(page, "pwd_login_username")->setText(QStringLiteral("lin"));
        named<login_ui::AppleInput>(page, "pwd_login_password")->setText(QStringLiteral("Secret1"));
        tour.sign_out();
        // After signing out, the stack's current page must be the sign-in window itself.
        QCOMPARE(qobject_cast<QStackedWidget*>(tour.top_level())->currentWidget(),
                 static_cast<QWidget*>(login));
        const QSize size = tour.top_level()->size();
        // The window must be at least the sign-in page's own minimum width and height.
        QVERIFY2(size.width() >= login->minimumWidth() && size.height() >= login->minimumHeight(),
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        const QMargins frame = window_tour::Tour::frame();
        // The framed window must still lie wholly within the 1920 x 1080 desktop.
        QVERIFY(QRect(0, 0, 1920, 1080)
                    .contains(QRect(tour.top_level()->pos(), size + QSize(frame.left() + frame.right(),
                                                                          frame.top() + frame.bottom()))));
        QCOMPARE(named<login_ui::AppleInput>(page, "pwd_login_password")->text(), QString());
        QStringList faults;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            for (const QString& f : layout_faults(tour.top_level()))
                faults << tour.pages().at(i).name + QStringLiteral(": ") + f;
        }
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every spin and combo box of every page, in a scroll area or not: wheel notches over it, both ways,
    // change nothing while it has no focus.
    void wheel_over_unfocused_boxes_changes_nothing_data() {
        QTest::addColumn<QString>("window");
        for (const QString& window : window_tour::windows())
            QTest::newRow(qPrintable(window)) << window;
    }
    void wheel_over_unfocused_boxes_changes_nothing() {
        QFETCH(QString, window);
        window_tour::Tour tour(window, false);
        QStringList faults;
        int boxes = 0;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            for (QWidget* box : tour.top_level()->findChildren<QWidget*>()) {
                auto* spin = qobject_cast<QAbstractSpinBox*>(box);
                auto* combo = qobject_cast<QComboBox*>(box);
                if ((!spin && !combo) || !box->isVisibleTo(tour.top_level()) || !box->isEnabled())
                    continue;
                ++boxes;
                // Focus is cleared so each box is met as it would be while scrolling past it.
                box->clearFocus();
                // A spin box is compared by the text it shows, a combo box by its current index.
                auto value = [spin, combo] {
                    return spin ? spin->text() : QString::number(combo->currentIndex());
                };
                // Each way on its own: a box at one end of its range moves only the other way.
                for (const int delta : {120, -120}) {
                    const QString before = value();
                    // Three notches of 120, one wheel click each, sent straight to the centre of
                    // the box.
                    for (int notch = 0; notch < 3; ++notch) {
                        const QPointF at(box->width() / 2.0, box->height() / 2.0);
                        QWheelEvent wheel(at, QPointF(box->mapToGlobal(at.toPoint())), QPoint(),
                                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                          false);
                        QApplication::sendEvent(box, &wheel);
                    }
                    if (value() != before)
                        faults << QStringLiteral("%1: %2 went from %3 to %4")
                                      .arg(tour.pages().at(i).name, describe(box), before, value());
                }
            }
        }
        // The sign-in window may have no spin or combo box; every other window must have one, so
        // the test checks something.
        if (window != QLatin1String("sign_in"))
            QVERIFY(boxes > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Three notches over the price field while the settings page scrolls: the price stays until the
    // field is clicked into.
    void wheel_over_an_unfocused_price_field_leaves_it() {
        window_tour::Tour tour(QStringLiteral("administrator"), false);
        tour.show_page(0);
        auto* price = tour.top_level()->findChild<QDoubleSpinBox*>(QStringLiteral("cost_2k_spin"));
        QVERIFY(price);
        QVERIFY(price->isVisible());
        // 2.5 leaves room to step down, so any change a notch makes will show.
        price->setValue(2.5);
        QCOMPARE(price->focusPolicy(), Qt::StrongFocus);  // a wheel notch cannot hand it focus
        QVERIFY(!price->hasFocus());
        auto notch_down = [price] {
            const QPointF at(price->width() / 2.0, price->height() / 2.0);
            QWheelEvent wheel(at, QPointF(price->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(price, &wheel);
        };
        for (int i = 0; i < 3; ++i)
            notch_down();
        QCOMPARE(price->value(), 2.5);

        // The window is activated so that the focus set below becomes the application's focus and
        // hasFocus reports it.
        tour.top_level()->activateWindow();
        price->setFocus(Qt::MouseFocusReason);
        QVERIFY(price->hasFocus());
        notch_down();
        // With focus the same notch must now step the value down, proving the wheel was not simply
        // ignored.
        QVERIFY(price->value() < 2.5);
    }

    // The chooser an upload area opens is painted light, whatever the page around the area sets, and shows
    // its whole folder path.
    void upload_file_choosers_are_light_and_show_their_folder_data() { window_tour::profile_rows(); }
    void upload_file_choosers_are_light_and_show_their_folder() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile);
        const RestoreTourDialogs restore;
        // Clearing the provider makes dialogs::provider() the real dialogs, which the recorder
        // keeps to forward open_file.
        dialogs::set_provider(nullptr);
        RealFileChooser recorder(&dialogs::provider());
        QStringList faults;
        int opened = 0;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            for (DragDropUploadArea* area : tour.top_level()->findChildren<DragDropUploadArea*>()) {
                if (!area->isVisibleTo(tour.top_level()))
                    continue;
                // These stay invalid, empty and zero unless the poll sees a chooser; an invalid
                // colour is then reported as no chooser opened.
                QColor painted;
                QString parent_window;
                int look_in_missing = 0;
                // Polls while the click runs: samples and closes the chooser, and closes whatever else the
                // area opens after it (a page may ask more once the chooser is cancelled).
                QTimer poll;
                // The click runs the chooser modally and does not return while it is open, so a
                // timer firing every 20 ms does the looking from inside that run.
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        auto* chooser = qobject_cast<QFileDialog*>(top);
                        if (!chooser || !chooser->isVisible())
                            continue;
                        parent_window =
                            chooser->parentWidget() ? chooser->parentWidget()->objectName() : QString();
                        window_tour::settle();
                        // look_in_shortfall gives how many pixels the folder combo is short of
                        // showing its whole path; zero or less passes.
                        if (auto* look_in = chooser->findChild<QComboBox*>(QStringLiteral("lookInCombo")))
                            look_in_missing = dialogs::look_in_shortfall(look_in);
                        // Each chooser is resized to the same 800 x 500 before the grab, so every
                        // area's chooser is sampled alike.
                        chooser->resize(800, 500);
                        window_tour::settle();
                        const QImage shot = chooser->grab().toImage();
                        painted = dominant_colour(shot, shot.rect());
                        // Rejecting ends the modal run, so mouseClick below returns and the checks
                        // can read what was sampled.
                        chooser->reject();
                        return;
                    }
                    // Anything else the area opens is closed, a popup first, then a modal widget,
                    // one per tick, until the click returns.
                    if (QWidget* other = QApplication::activePopupWidget())
                        other->close();
                    else if (QWidget* other = QApplication::activeModalWidget())
                        other->close();
                });
                poll.start(20);
                QTest::mouseClick(area, Qt::LeftButton);
                ++opened;
                const QString where = tour.pages().at(i).name + QLatin1Char('/') + area->objectName();
                // Lightness under 160 counts as not light.
                if (!painted.isValid())
                    faults << where + QStringLiteral(": no file chooser opened");
                else if (painted.lightness() < 160)
                    faults << where + QStringLiteral(": chooser painted ") + painted.name();
                // The chooser's parent must be the tour's top-level window, compared by object
                // name; a chooser with no parent gives an empty name and fails.
                if (parent_window != tour.top_level()->objectName())
                    faults << where + QStringLiteral(": chooser belongs to ") + parent_window;
                if (look_in_missing > 0)
                    faults << where +
                                  QStringLiteral(": folder path elided, %1 px short").arg(look_in_missing);
            }
        }
        // At least one upload area must have been clicked, or the test would pass having checked
        // nothing.
        QVERIFY(opened > 0);
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QOVA_TEST_MAIN(UiLayoutTest)
#include "test_ui_layout.moc"
