#include "ui/common/dialogs.h"

#include "ui/common/theme.h"
#include "ui/common/theme_icons.h"

#include <QMenu>

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace dialogs {
namespace {

// File choosers belong to the top-level window: a child's style sheet would otherwise cascade into them.
QWidget* top_level(QWidget* parent) {
    return parent ? parent->window() : nullptr;
}

// Widens a chooser, once shown, so that its "查找范围" shows the whole folder path, within the screen.
// Taller fields (the Windows sheet) make the chooser's tool buttons as wide as they are high, and the
// folder box, which takes what is left, would elide even a short path.
class LookInFit : public QObject {
  public:
    explicit LookInFit(QFileDialog* chooser) : QObject(chooser) { chooser->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            fit(static_cast<QFileDialog*>(watched));
        return false;
    }

  private:
    static void fit(QFileDialog* chooser) {
        auto* look_in = chooser->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        if (!look_in || !chooser->layout())
            return;
        chooser->layout()->activate();
        int missing = dialogs::look_in_shortfall(look_in);
        if (const QScreen* screen = chooser->screen())
            missing = std::min(missing, screen->availableGeometry().width() - chooser->width());
        // A minimum the chooser's layout must keep: the chooser grows by just what the box lacks.
        if (missing > 0)
            look_in->setMinimumWidth(look_in->width() + missing);
    }
};

// The static QFileDialog functions, with the chooser fitted to its folder path.
QStringList run_chooser(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                        QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
    QFileDialog chooser(top_level(parent), title, dir, filter);
    chooser.setFileMode(mode);
    chooser.setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        chooser.setOption(QFileDialog::ShowDirsOnly);
    new LookInFit(&chooser);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.selectedFiles();
}

// Keeps the theme's icon in a box's icon label: Qt puts its stock one back whenever the box's style
// changes, and makes its own at one device pixel per logical pixel, soft on a screen of ratio 2. A box that
// shows a picture of its own (no icon kind) keeps it.
class ThemeIcon : public QObject {
  public:
    explicit ThemeIcon(QMessageBox* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
        apply();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_)
            return false;
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::ScreenChangeInternal:
                apply();
                break;
            case QEvent::StyleChange:
                // The box sets its stock icon after the filters have seen the change.
                QMetaObject::invokeMethod(
                    this, [this] { apply(); }, Qt::QueuedConnection);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void apply() {
        auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        if (!label || box_->icon() == QMessageBox::NoIcon)
            return;
        const int side = box_->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box_);
        label->setPixmap(theme::message_icon(box_->icon(), side, box_->devicePixelRatioF()));
    }

    QMessageBox* box_;
};

// A message box of the seam takes the theme's dialog sheet, unless it was given a sheet already, and the
// theme's icon; its buttons carry their text alone.
void dress(QMessageBox* box) {
    if (box->property(theme::kInstalledProperty).isValid())
        return;
    // A property of its own, so a box's role (a window's own look for it) stays.
    theme::set_property(box, "theme_dialog", true);
    theme::install(box, {QStringLiteral("dialog")});
    // Its buttons and labels were polished under the parent window's sheet already, and the sheet's style
    // does not polish them again for a sheet set above them afterwards.
    for (QWidget* w : box->findChildren<QWidget*>()) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    // The buttons made so far got the platform's glyph; the sheet keeps it off those made later.
    for (QAbstractButton* button : box->buttons())
        button->setIcon(QIcon());
    new ThemeIcon(box);
}

}  // namespace

QString box_text(const QString& text) {
    constexpr int kMaxChars = 600;
    constexpr int kMaxLines = 16;
    QString out = text.left(kMaxChars + 1);
    int lines = 0;
    for (int i = 0; i < out.size(); ++i) {
        if (out.at(i) == QLatin1Char('\n') && ++lines >= kMaxLines) {
            out.truncate(i);
            return out + QStringLiteral("…");
        }
    }
    if (text.size() > kMaxChars) {
        out.truncate(kMaxChars);
        // Not between the halves of a character outside the basic plane.
        if (!out.isEmpty() && out.at(out.size() - 1).isHighSurrogate())
            out.chop(1);
        return out + QStringLiteral("…");
    }
    return text;
}

namespace {

// As QMessageBox's static functions make and run theirs (the same buttons, the same default), dressed.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, QString(), QMessageBox::NoButton, parent);
    // Texts often come from a server: never read as markup (a link, a heading, a local picture), and
    // never longer than a box can show with its buttons on screen.
    box.setTextFormat(Qt::PlainText);
    box.setText(box_text(text));
    const auto* button_box = box.findChild<QDialogButtonBox*>();
    for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
        const uint standard = uint(buttons) & mask;
        if (!standard)
            continue;
        QPushButton* button = box.addButton(QMessageBox::StandardButton(standard));
        if (box.defaultButton())
            continue;
        const bool first_accept = default_button == QMessageBox::NoButton && button_box &&
                                  button_box->buttonRole(button) == QDialogButtonBox::AcceptRole;
        if (first_accept || (default_button != QMessageBox::NoButton && standard == uint(default_button)))
            box.setDefaultButton(button);
    }
    dress(&box);
    // A text without break opportunities wraps late; once shown (the box settles its size then), it is
    // cut on until the box fits its screen.
    QTimer::singleShot(0, &box, [&box] {
        const QScreen* screen = box.screen();
        if (!screen)
            return;
        const int room = screen->availableGeometry().height() * 9 / 10;
        QString shown = box.text();
        while (box.frameGeometry().height() > room && shown.size() > 20) {
            shown.chop(shown.size() / 2);
            box.setText(shown + QStringLiteral("…"));
        }
        const QRect area = screen->availableGeometry();
        if (!area.contains(box.frameGeometry()))
            box.move(area.center() -
                     QPoint(box.frameGeometry().width() / 2, box.frameGeometry().height() / 2));
    });
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QString first_of(const QStringList& files) {
    return files.isEmpty() ? QString() : files.first();
}

class RealDialogs final : public Provider {
  public:
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override {
        return show_box(parent, QMessageBox::Question, title, text, buttons, default_button);
    }
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        return first_of(
            run_chooser(parent, title, dir, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen));
    }
    QStringList open_files(QWidget* parent, const QString& title, const QString& dir,
                           const QString& filter) override {
        return run_chooser(parent, title, dir, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen);
    }
    QString save_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        return first_of(
            run_chooser(parent, title, dir, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave));
    }
    QString existing_directory(QWidget* parent, const QString& title, const QString& dir) override {
        return first_of(
            run_chooser(parent, title, dir, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen));
    }
    bool text_input(QWidget* parent, const QString& title, const QString& label, QString* value) override {
        bool ok = false;
        const QString got = QInputDialog::getText(parent, title, label, QLineEdit::Normal, *value, &ok);
        if (ok)
            *value = got;
        return ok;
    }
    QColor color(QWidget* parent, const QColor& initial, const QString& title) override {
        return QColorDialog::getColor(initial, top_level(parent), title);
    }
};

Provider* g_provider = nullptr;

}  // namespace

int look_in_shortfall(const QComboBox* look_in) {
    // As the chooser paints its folder box: the path, elided in the middle, beside the folder icon.
    QStyleOptionComboBox option;
    option.initFrom(look_in);
    option.editable = look_in->isEditable();
    option.frame = look_in->hasFrame();
    option.currentText = look_in->currentText();
    option.iconSize = look_in->iconSize();
    const QRect field =
        look_in->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, look_in);
    const int room = field.width() - option.iconSize.width() - 4;
    // The eliding measures in fractions of a pixel.
    const qreal text = QFontMetricsF(look_in->font()).horizontalAdvance(option.currentText);
    return static_cast<int>(std::ceil(text)) + 1 - room;
}

int Provider::run_modal(QDialog* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        dress(box);
    return dialog->exec();
}

QAction* Provider::exec_menu(QMenu* menu, const QPoint& global_pos) {
    return menu->exec(global_pos);
}

void set_provider(Provider* p) {
    g_provider = p;
}

Provider& provider() {
    static RealDialogs real;
    return g_provider ? *g_provider : real;
}

}  // namespace dialogs
