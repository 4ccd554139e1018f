#pragma once

#include <QFont>
#include <QString>

// Font families of the designer widgets, chosen by the real platform (not by the Windows size profile).
namespace widget_fonts {

// "Microsoft YaHei" on Windows, ".AppleSystemUIFont" elsewhere.
QString platform_family();
QFont font(const QString& family, int point_size, QFont::Weight weight = QFont::Normal);
QFont platform_font(int point_size, QFont::Weight weight = QFont::Normal);
// The system UI family on every platform.
QFont ui_font(int point_size, QFont::Weight weight = QFont::Normal);

}  // namespace widget_fonts
