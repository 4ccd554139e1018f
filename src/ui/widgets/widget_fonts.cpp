/*
 * Builds QFonts from a family, point size and weight. platform_font takes the Windows-specific
 * family on Windows and the system UI family elsewhere; ui_font always takes the system UI family.
 */
#include "ui/widgets/widget_fonts.h"

#include "core/platform.h"
#include "ui/common/theme.h"

namespace widget_fonts {

QString platform_family() {
    return theme::family(platform::is_windows() ? theme::Family::yahei : theme::Family::system_ui);
}

QFont font(const QString& family, int point_size, QFont::Weight weight) {
    QFont f(family);
    f.setPointSize(point_size);
    f.setWeight(weight);
    return f;
}

QFont platform_font(int point_size, QFont::Weight weight) {
    return font(platform_family(), point_size, weight);
}

QFont ui_font(int point_size, QFont::Weight weight) {
    return font(theme::family(theme::Family::system_ui), point_size, weight);
}

}  // namespace widget_fonts
