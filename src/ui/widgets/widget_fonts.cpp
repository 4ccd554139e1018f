#include "ui/widgets/widget_fonts.h"

#include "core/platform.h"

namespace widget_fonts {

QString platform_family() {
    return platform::is_windows() ? QStringLiteral("Microsoft YaHei") : QStringLiteral(".AppleSystemUIFont");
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

}  // namespace widget_fonts
