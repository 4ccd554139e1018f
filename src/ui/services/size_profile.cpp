/*
 * Computes the Windows UI scale and sizes, and walks a built widget tree to retune layouts and
 * fonts. The scalar functions are pure and take the profile flag from the caller. The passes
 * change widgets in place: fonts, spacing, fixed and minimum heights. Labels are picked by the
 * size role set on them. Most passes read a widget's current point size and adjust from it, so
 * running a pass twice compounds its change. keep_titles_over_their_text measures the size
 * actually shown, after polishing, so it sees whatever the earlier passes left.
 */
#include "ui/services/size_profile.h"

#include "core/platform.h"
#include "ui/common/size_roles.h"
#include "ui/common/theme.h"
#include "ui/services/feature_catalogue.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace size_profile {
namespace {

using size_roles::SizeRole;

// Computed once at program start; every pass that sets the family uses this one name.
const QString kFamily = theme::family(theme::Family::yahei);

// Halves to even, like the rounding the sizes were tuned with.
int round_even(double value) {
    // std::nearbyint follows the current rounding mode, which is to-nearest with ties to even by
    // default: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

int point_size_or(const QWidget* w, int fallback) {
    const int size = w->font().pointSize();
    // A font set in pixels reports -1 points, so the caller's fallback is used instead.
    return size > 0 ? size : fallback;
}

void set_point_size(QWidget* w, int size, bool family) {
    QFont f = w->font();
    if (family)
        f.setFamily(kFamily);
    f.setPointSize(size);
    w->setFont(f);
}

void raise_min_height(QWidget* w, int height) {
    // Only ever raises the minimum, so a taller minimum the page already set is kept.
    w->setMinimumHeight(std::max(w->minimumHeight(), height));
}

// The headings and field titles of the shrink pass.
bool is_title(SizeRole role) {
    return role == SizeRole::heading || role == SizeRole::field_title;
}

bool is_title(const QWidget* w) {
    const std::optional<SizeRole> role = size_roles::of(w);
    return role && is_title(*role);
}

}  // namespace

bool windows_profile() {
    return platform::windows_profile();
}

double ui_scale(bool profile, int window_width) {
    if (!profile)
        return 1.0;
    // Example: width 1400 gives 0.843; width 1000 gives 0.602, raised to 0.82; width 2000 gives
    // 1.2, lowered to 1.0. A zero or negative width counts as 1 and lands at the bottom of the
    // clamp.
    return std::clamp(std::max(1, window_width) / kReferenceWidth, kMinScale, kMaxScale);
}

int scaled(double value, double scale) {
    return round_even(value * scale);
}

int left_panel_width(bool profile, double base) {
    if (!profile)
        return round_even(base);
    // Example: base 520 gives 540.8, rounded to 541; base 400 gives 416, raised to 500.
    return round_even(std::clamp(base * 1.04, 500.0, 620.0));
}

void apply_windows_layout_profile(QWidget* root, QWidget* sidebar, QWidget* top_bar) {
    if (sidebar)
        sidebar->setFixedWidth(220);
    if (top_bar)
        top_bar->setFixedHeight(72);
    // Only the root's own layout loses its spacing, and only when it is horizontal; nested
    // horizontal boxes keep theirs.
    if (auto* box = qobject_cast<QBoxLayout*>(root->layout())) {
        if (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)
            box->setSpacing(0);
    }
    for (QBoxLayout* box : root->findChildren<QBoxLayout*>()) {
        const bool vertical =
            box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop;
        // Vertical boxes with spacing 24 or more drop to 16; smaller spacings stay.
        if (vertical && box->spacing() >= 24)
            box->setSpacing(16);
    }
    for (DragDropUploadArea* area : root->findChildren<DragDropUploadArea*>()) {
        const int h = area->height();
        // An area not yet laid out reports height 0 and is skipped. Example: 300 gives 312; 150
        // gives 156, raised to 220.
        if (h > 0)
            area->setFixedHeight(std::clamp(static_cast<int>(h * 1.04), 220, 420));
    }
}

void retune_windows_typography(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        int size = point_size_or(label, 12);
        // Labels of 12 points or less grow by one, labels of 20 or more shrink by 5%, and sizes 13
        // to 19 only get the family. Example: 22 gives 20.9, rounded to 21. All results are then
        // clamped to 11 to 24.
        if (size <= 12)
            size += 1;
        else if (size >= 20)
            size = round_even(size * 0.95);
        set_point_size(label, std::clamp(size, 11, 24), true);
    }
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        set_point_size(edit, std::clamp(point_size_or(edit, 13) + 1, 12, 18), true);
        raise_min_height(edit, 40);
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        set_point_size(combo, std::clamp(point_size_or(combo, 13) + 1, 12, 18), true);
        raise_min_height(combo, 40);
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        // Buttons keep their size within the 11 to 17 clamp, and only texts of two or more
        // characters get the taller minimum, so single-character buttons stay compact.
        set_point_size(button, std::clamp(point_size_or(button, 12), 11, 17), true);
        if (button->text().trimmed().size() >= 2)
            raise_min_height(button, 38);
    }
    for (QTextEdit* edit : root->findChildren<QTextEdit*>())
        set_point_size(edit, std::clamp(point_size_or(edit, 12) + 1, 12, 17), true);
}

void shrink_feature_page_fonts(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const std::optional<SizeRole> role = size_roles::of(label);
        if (!role)
            continue;
        const int size = point_size_or(label, 12);
        // The family is left as it is. Example: with the floor of 8, a 10-point title becomes 8
        // rather than 5.
        if (is_title(*role))
            set_point_size(label, std::max(8, size - 5), false);
        else
            set_point_size(label, std::max(8, size - 3), false);
    }
}

namespace {

// A label's size in points, its sheet's font included; a pixel size counts at the screen's resolution.
int shown_point_size(QLabel* label) {
    // Polishing first applies any style sheet font, so the size measured is the one on screen.
    label->ensurePolished();
    const QFont f = label->font();
    if (f.pointSize() > 0)
        return f.pointSize();
    if (f.pixelSize() > 0)
        return round_even(f.pixelSize() * 72.0 / std::max(1, label->logicalDpiY()));
    // With neither size set, 12 is used, the same fallback the other passes use for labels.
    return 12;
}

// Labels with words in them, in the order their layouts show them; scroll areas are entered.
void collect_texts(QLayout* layout, QList<QLabel*>& out);
void collect_texts(QWidget* w, QList<QLabel*>& out) {
    // A hidden widget and everything under it is skipped, so its texts never lift a title.
    if (w->isHidden())
        return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString text = label->text();
        // Only labels containing a letter count; labels of digits or symbols, or with no text, are
        // skipped.
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }))
            out << label;
    }
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
        if (area->widget())
            collect_texts(area->widget(), out);
        // Only the scroll area's content widget is walked, never the area's own layout.
        return;
    }
    if (w->layout())
        collect_texts(w->layout(), out);
}
void collect_texts(QLayout* layout, QList<QLabel*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            collect_texts(w, out);
        else if (QLayout* inner = item->layout())
            collect_texts(inner, out);
    }
}

}  // namespace

void keep_titles_over_their_text(QWidget* root) {
    // Each widget with a layout once, its texts in order; a title's text is what follows it there.
    QList<QWidget*> owners{root};
    // Every descendant widget takes a turn as owner, so a label nested in a panel is compared both
    // within that panel and within each ancestor that has a layout.
    owners += root->findChildren<QWidget*>();
    for (QWidget* owner : owners) {
        if (!owner->layout())
            continue;
        QList<QLabel*> texts;
        collect_texts(owner->layout(), texts);
        // From the end, so that a title takes the size of a later title it was lifted to.
        int largest_after = 0;
        for (int i = texts.size() - 1; i >= 0; --i) {
            QLabel* label = texts.at(i);
            int size = shown_point_size(label);
            // Only titles whose parent is this owner are raised here; a nested panel's titles are
            // handled when that panel is the owner.
            if (label->parentWidget() == owner && is_title(label) && size < largest_after) {
                // Example: with texts in order title 10, hint 14, note 12, the walk back sees 12,
                // then 14, so the title becomes 14.
                set_point_size(label, largest_after, false);
                size = largest_after;
            }
            largest_after = std::max(largest_after, size);
        }
    }
}

void enlarge_peer_field_titles(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const std::optional<SizeRole> role = size_roles::of(label);
        // Comparing an empty optional with a role gives false, so labels with no role are left
        // alone.
        if (role == SizeRole::field_title || role == SizeRole::history_title)
            set_point_size(label, point_size_or(label, 12) + 3, false);
    }
}

void increase_upload_hints(QWidget* root, int delta, const QList<const QWidget*>& except) {
    for (DragDropUploadArea* area : root->findChildren<DragDropUploadArea*>()) {
        if (except.contains(area))
            continue;
        // The delta accumulates on the area, so each call adds it again.
        area->hint_size_adjust += delta;
        // An area showing a picture keeps it; the larger hint shows at its next reset.
        if (area->current_pixmap.isNull())
            area->show_hint();
    }
}

}  // namespace size_profile
