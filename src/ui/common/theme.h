#pragma once

#include "ui/common/theme_colours.h"

#include <QColor>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QApplication;
class QWidget;

// The interface's one theme: its colours and font families by role, and the style sheets of the windows,
// kept as files in the resource ":/theme" and filled in from the colour table when loaded.
//
// In a sheet, "@role" stands for a colour ("@accent" is the accent), "@role.d1" and "@role.d2" for the colour
// darkened once or twice by QColor::darker(112), "@role.a26" for the colour at alpha 26, and "@name" for a
// value the window hands over when it installs the sheet; "@pick(flag, a, b)" is a when that value is true,
// else b. Every rule selects on a role property, an object name or one of our own classes, so nothing of a
// window's sheet reaches the message boxes and file choosers Qt builds over it.
namespace theme {

enum class Role {
#define QOVA_THEME_ROLE(role, argb) role,
    QOVA_THEME_COLOURS(QOVA_THEME_ROLE)
#undef QOVA_THEME_ROLE
};

QColor color(Role role);
// "#RRGGBB", as rich text and colour fields write it.
QString name(Role role);
// The name sheets use: "accent" for Role::accent.
QString key(Role role);
// The role whose colour is `colour` (any spelling QColor reads), if one is.
std::optional<Role> role_of(const QString& colour);

enum class Family { yahei, system_ui, roboto, segoe_ui };
QString family(Family family);

// The named sheets (":/theme/<name>.qss"), one after another, filled in. Unknown names in the text are
// left as they are and warned about.
QString sheet(const QStringList& names, const QVariantMap& values = {});
// Sets the filled sheets as the window's own; a top-level window does this once, after setting its palette
// (the sheet's style keeps the palette a widget has when it is first polished), and everything in it (its
// own dialogs and menus too) takes its looks from there. A palette set on the window does not reach the
// widgets under a sheet; what they show is in the sheet.
//
// Two things no sheet can say come with it. The window's palette gets the placeholder colour
// (Role::placeholder), and every text field under the window keeps it: Qt 5 draws a placeholder in the
// field's `color` when its sheet sets one, which makes an empty field look filled. And the window's
// controls show the focus ring of theme_focus.h while they hold focus that came from the keyboard.
void install(QWidget* window, const QStringList& names, const QVariantMap& values = {});
// The widget itself or the nearest parent whose sheet `install` set, through the windows of our own dialogs
// but not into the boxes and choosers Qt builds; null outside every themed window.
QWidget* themed_window_of(const QWidget* widget);
// The names of the sheets `install` set on a widget, and of the sheet `set_own_sheet` gave one, kept as
// these properties.
constexpr const char* kInstalledProperty = "theme_sheets";
constexpr const char* kOwnSheetProperty = "theme_own_sheet";

// The Windows profile's sheet for the whole application.
void install_application(QApplication* app);

// Sets a property that a sheet selects on and has the widget's style follow when the value changes.
void set_property(QWidget* widget, const char* property, const QVariant& value);
inline void set_role(QWidget* widget, const QString& role) {
    set_property(widget, "role", role);
}
// The accent colour a widget's rules pick ("accent", "orange", ...).
inline void set_accent(QWidget* widget, Role role) {
    set_property(widget, "accent", key(role));
}

// For looks that hang on a colour known only while running (a colour the person picked): the named
// sheet, filled with `values`, becomes the widget's own, with "@self" standing for the widget itself.
void set_own_sheet(QWidget* widget, const QString& name, const QVariantMap& values);

}  // namespace theme
