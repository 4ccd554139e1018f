// On a laptop's 1366 x 768 screen (less a task bar), in both profiles: the sign-in window's registration
// and reset forms and the designer's recharge dialog show every field, hint and button, each wholly in
// view when Tab reaches it.
#include "named_child.h"
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/login/login_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace {

// 1366 x 768 with a 40 px task bar.
const QSize kLaptop(1366, 728);

// The part of `w` its window shows: its rectangle cut by every parent's.
QRect part_shown(const QWidget* w) {
    const QWidget* top = w->window();
    QRect shown(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        shown &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return shown & top->rect();
}

bool wholly_in_view(const QWidget* w) {
    return w->isVisible() && part_shown(w).size() == w->size();
}

QString control_name(const QWidget* w) {
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char('#') + w->objectName();
    return out;
}

// Where `w` lies in its window and how much of its height shows.
QString placed(const QWidget* w) {
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return QStringLiteral(" (%1 of %2 px high at %3, %4)")
        .arg(part_shown(w).height())
        .arg(w->height())
        .arg(at.x())
        .arg(at.y());
}

void bring_up(QWidget* top) {
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    window_tour::settle();
}

// Answers the recharge dialog by checking what it shows.
class DialogCheck : public DialogRecorder {
  public:
    QStringList faults;
    int run_modal(QDialog* dialog) override {
        dialog->show();
        window_tour::settle();
        const QRect screen(QPoint(0, 0), kLaptop);
        if (!screen.contains(QRect(QPoint(0, 0), dialog->size())))
            faults << QStringLiteral("the dialog is larger than the screen");
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            if (!wholly_in_view(w))
                faults << control_name(w) + QStringLiteral(" is cut off");
            // A wrapped text needs its height for the dialog's width.
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->wordWrap() && label->heightForWidth(label->width()) > label->height())
                faults << QStringLiteral("\"%1\" is cut off (%2 of %3 px)")
                              .arg(label->text())
                              .arg(label->height())
                              .arg(label->heightForWidth(label->width()));
        }
        dialog->hide();
        return QDialog::Rejected;
    }
};

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT

  private slots:
    void sign_in_forms_fit_data() {
        QTest::addColumn<bool>("windows_profile");
        QTest::addColumn<int>("page");
        for (bool profile : {false, true}) {
            const char* name = profile ? "Windows" : "plain";
            QTest::addRow("registration, %s profile", name) << profile << 2;
            QTest::addRow("password reset, %s profile", name) << profile << 3;
        }
    }
    // The window fits the screen, title bar and all; Tab from the form's first field to its button brings
    // each control wholly into view, and a password's hint with its field.
    void sign_in_forms_fit() {
        QFETCH(bool, windows_profile);
        QFETCH(int, page);
        window_tour::Tour tour(QStringLiteral("sign_in"), windows_profile, true, kLaptop);
        QWidget* top = tour.top_level();
        tour.show_page(page);
        bring_up(top);
        const QMargins frame = window_tour::Tour::frame();
        QVERIFY(top->width() + frame.left() + frame.right() <= kLaptop.width());
        QVERIFY(top->height() + frame.top() + frame.bottom() <= kLaptop.height());

        auto* forms = named<QStackedWidget>(tour.sign_in_window(), "page_stack");
        QWidget* form = forms->currentWidget();
        QList<QWidget*> controls;
        for (QWidget* w : form->findChildren<QWidget*>())
            if (w->isVisible() && w->focusPolicy() & Qt::TabFocus &&
                (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w)))
                controls << w;
        QVERIFY(controls.size() >= 6);
        QStringList faults;
        QSet<QWidget*> reached;
        controls.first()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 60 && reached.size() < controls.size(); ++i) {
            QWidget* at = QApplication::focusWidget();
            if (controls.contains(at) && !reached.contains(at)) {
                reached.insert(at);
                window_tour::settle();
                if (!wholly_in_view(at))
                    faults << control_name(at) + QStringLiteral(" is not wholly in view with focus") +
                                  placed(at);
                // A password field's hint, with a text to show.
                auto* edit = qobject_cast<QLineEdit*>(at);
                if (edit && edit->echoMode() == QLineEdit::Password) {
                    QTest::keyClicks(edit, QStringLiteral("abc"));
                    window_tour::settle();
                    for (QLabel* hint : form->findChildren<QLabel*>())
                        if (hint->objectName().endsWith(QLatin1String("hint_label")) &&
                            !hint->text().isEmpty() && !wholly_in_view(hint))
                            faults << control_name(hint) + QStringLiteral(" is not wholly in view") +
                                          placed(hint);
                }
            }
            QTest::keyClick(at ? at : top, Qt::Key_Tab);
        }
        QCOMPARE(reached.size(), controls.size());
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void recharge_dialog_fits_data() { window_tour::profile_rows(); }
    void recharge_dialog_fits() {
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(QStringLiteral("designer"), windows_profile, true, kLaptop);
        bring_up(tour.top_level());
        DialogCheck check;
        tour.controller()->main_window->open_recharge_dialog();
        if (!check.faults.isEmpty())
            QFAIL(qPrintable(check.faults.join(QLatin1Char('\n'))));
    }
};

QOVA_TEST_MAIN(SmallScreenTest)
#include "test_small_screen.moc"
