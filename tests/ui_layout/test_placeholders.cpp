// Empty fields look empty: in every page and dialog of every window, in both size profiles, a field's
// placeholder is drawn in the theme's placeholder grey, clearly lighter than the text typed into the same
// field and still at least 3:1 against the field's own background.
#include "window_tour.h"

#include "app/app_controller.h"
#include "dialog_recorder.h"
#include "test_main.h"
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"

#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <cmath>

namespace {

// Turns each 0–255 channel into linear light, with a straight segment below 0.04045, then weights
// red, green and blue; white gives 1.0 and black 0.0.
double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// The order of the arguments does not matter, and the ratio runs from 1 for equal colours up to
// 21; for white on black it is (1.0 + 0.05) / (0.0 + 0.05) = 21.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Ink {
    QRgb background = 0;
    QRgb ink = 0;  // the pixel that stands out most from the background: the glyphs' own colour
};

// The field's commonest colour is its background; its text is what differs most from that.
Ink ink_of(QWidget* field) {
    // Converting to RGB32 gives every pixel one form, so equal colours count under one hash key.
    const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    Ink out;
    // A count must be strictly greater to replace the leader, so when counts tie the colour met
    // first in hash order stays the background.
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            out.background = it.key();
        }
    }
    // Since best starts at 0, a field painted in one colour gets that colour as its ink too, with
    // a contrast of 1:1.
    double best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(it.key(), out.background);
        if (c > best) {
            best = c;
            out.ink = it.key();
        }
    }
    return out;
}

// A field that already holds text yields an empty string, so the judging skips it.
QString placeholder_of(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text().isEmpty() ? e->placeholderText() : QString();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->toPlainText().isEmpty() ? e->placeholderText() : QString();
    if (auto* e = qobject_cast<const QTextEdit*>(w))
        return e->toPlainText().isEmpty() ? e->placeholderText() : QString();
    return QString();
}

// Widgets of any other type are left alone, but the settle still runs.
void type_into(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(text);
    else if (auto* e = qobject_cast<QTextEdit*>(w))
        e->setPlainText(text);
    window_tour::settle();
}

QString name_of(const QWidget* w) {
    return QStringLiteral("%1#%2 \"%3\"")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), placeholder_of(w).left(16));
}

// Every empty field of `area` that shows a placeholder, judged; the faults are added to `faults` and the
// number judged returned.
int judge_fields(QWidget* area, const QString& where, QStringList* faults) {
    int judged = 0;
    for (QWidget* field : area->findChildren<QWidget*>()) {
        const QString placeholder = placeholder_of(field);
        // Hidden fields and fields under 8 px in either direction are skipped.
        if (placeholder.isEmpty() || !field->isVisible() || field->width() < 8 || field->height() < 8)
            continue;
        ++judged;
        // Without focus, neither a caret nor a focus border is counted as ink in the grab.
        field->clearFocus();
        window_tour::settle();
        const QString name = where + QStringLiteral(": ") + name_of(field);
        if (field->palette().color(QPalette::PlaceholderText) != theme::color(theme::Role::placeholder))
            *faults << name + QStringLiteral(": placeholder colour ") +
                           field->palette().color(QPalette::PlaceholderText).name();
        const Ink empty = ink_of(field);
        // Typing the placeholder's own words makes both grabs draw the same glyphs, so only their
        // colour differs. Clearing the field afterwards leaves it empty again for later checks.
        type_into(field, placeholder);
        const Ink typed = ink_of(field);
        type_into(field, QString());
        const double shown = contrast(empty.ink, empty.background);
        const double written = contrast(typed.ink, typed.background);
        if (shown < 3.0)
            *faults << name + QStringLiteral(": placeholder only %1:1 against its background")
                                  .arg(shown, 0, 'f', 2);
        // This assumes dark text on a light field, so the placeholder must be the lighter ink. For
        // example, a placeholder at 3.2:1 needs typed text of at least 4.8:1.
        if (luminance(empty.ink) <= luminance(typed.ink) || written < shown * 1.5)
            *faults << name + QStringLiteral(": placeholder %1:1 as dark as typed text %2:1")
                                  .arg(shown, 0, 'f', 2)
                                  .arg(written, 0, 'f', 2);
    }
    return judged;
}

// Judges the fields of each dialog the designer window runs, as it is shown, then cancels it.
class DialogJudge : public DialogRecorder {
  public:
    QStringList faults;
    int judged = 0;
    // Each dialog is shown, judged and hidden, and then answered as rejected instead of being run.
    int run_modal(QDialog* dialog) override {
        dialog->show();
        window_tour::settle();
        // The dialog's object name labels its faults.
        judged += judge_fields(dialog, dialog->objectName(), &faults);
        dialog->hide();
        return QDialog::Rejected;
    }
};

}  // namespace

class PlaceholderTest : public QObject {
    Q_OBJECT

  private slots:
    void placeholders_look_empty_data() { window_tour::window_profile_rows(); }
    // Each page of the stacked top level is shown in turn and only its current widget is searched,
    // so fields on pages that are not shown are not judged twice.
    void placeholders_look_empty() {
        QFETCH(QString, window);
        QFETCH(bool, windows_profile);
        window_tour::Tour tour(window, windows_profile);
        auto* stack = qobject_cast<QStackedWidget*>(tour.top_level());
        QStringList faults;
        int judged = 0;
        for (int i = 0; i < tour.pages().size(); ++i) {
            tour.show_page(i);
            judged += judge_fields(stack->currentWidget(), tour.pages().at(i).name, &faults);
        }
        // The judge is built before the three dialogs are opened, so its run_modal override
        // receives each of them; its totals are read once the calls return.
        if (window == QLatin1String("designer")) {
            DialogJudge judge;
            MainWindow* main = tour.controller()->main_window;
            main->open_recharge_dialog();
            main->change_password();
            main->show_profile();
            judged += judge.judged;
            faults += judge.faults;
        }
        // A window with no judged field fails here, so the test cannot pass having checked
        // nothing.
        QVERIFY2(judged > 0, "no field with a placeholder");
        if (!faults.isEmpty())
            QFAIL(qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QOVA_TEST_MAIN(PlaceholderTest)
#include "test_placeholders.moc"
