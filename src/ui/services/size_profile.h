#pragma once

#include <QList>
#include <QSize>
#include <QStringList>

class QWidget;

// The designer window's Windows size profile: the UI scale, the size functions every page uses while it
// is built, and the passes over a finished widget tree that retune spacing, control heights and fonts.
namespace size_profile {

constexpr double kReferenceWidth = 1660.0;
constexpr double kMinScale = 0.82;
constexpr double kMaxScale = 1.0;

// On for the real Windows platform or a set FORCE_WINDOWS_UI.
bool windows_profile();

// 1.0 off the profile; under it width / 1660 (width at least 1) clamped to 0.82 .. 1.0.
double ui_scale(bool profile, int window_width);
// value x scale rounded to the nearest whole number, halves to even.
int scaled(double value, double scale);
// A feature page's left panel: base x 1.04 clamped to 500 .. 620 under the profile, else base; rounded.
int left_panel_width(bool profile, double base);

// Step 8 of the window's construction, under the profile: fixed sidebar width and top-bar height (either
// may be null), no spacing in a horizontal root layout, tighter tall vertical spacing, taller upload areas.
void apply_windows_layout_profile(QWidget* root, QWidget* sidebar, QWidget* top_bar);
// Step 8: "Microsoft YaHei" and retuned point sizes for labels, line edits, combo boxes, buttons, text edits.
void retune_windows_typography(QWidget* root);
// The passes below pick labels by their size role (ui/common/size_roles.h), set where each is made.
// Step 13, under the profile: headings and field titles 5 points smaller, history titles and notes 3 smaller.
void shrink_feature_page_fonts(QWidget* root);
// Step 13, every platform: field titles and history titles 3 points larger.
void enlarge_peer_field_titles(QWidget* root);
// Step 13, every platform: every upload area's hint delta points larger, except the areas in `except`.
void increase_upload_hints(QWidget* root, int delta, const QList<const QWidget*>& except);
// Last, under the profile: the headings and field titles the shrink pass made smaller grow to the largest
// text that follows them in their widget (an upload hint, a description): a heading is never smaller
// than the text under it.
void keep_titles_over_their_text(QWidget* root);

}  // namespace size_profile
