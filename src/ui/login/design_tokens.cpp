/*
 * Chooses the size profile of the sign-in window and builds its token table. is_windows is true on
 * real Windows or when FORCE_WINDOWS_UI is truthy, and ui_tokens uses that one answer to pick the
 * Windows or the other value of each entry.
 */
#include "ui/login/design_tokens.h"

#include "core/platform.h"

#include <QString>

namespace login_ui {

bool _truthy(const QString& value) {
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("on") || v == QLatin1String("yes") ||
           v == QLatin1String("true");
}

bool is_windows() {
    // The variable is read on every call; for example, FORCE_WINDOWS_UI=" Yes " trims and
    // lower-cases to "yes", which turns on the Windows profile on any platform, while an unset
    // variable gives "" and false.
    return real_windows() || _truthy(QString::fromLocal8Bit(qgetenv("FORCE_WINDOWS_UI")));
}

bool real_windows() {
    return platform::is_windows();
}

QVariantMap ui_tokens() {
    const bool win = is_windows();
    // Each entry takes its first value on the Windows profile, e.g. input_h is 76 there and 64
    // otherwise.
    auto pick = [win](int windows_value, int other) { return win ? windows_value : other; };
    return {
        {QStringLiteral("is_windows"), win},
        {QStringLiteral("input_font"), pick(15, 14)},
        {QStringLiteral("input_h"), pick(76, 64)},
        {QStringLiteral("button_font"), pick(18, 14)},
        {QStringLiteral("button_h"), pick(74, 58)},
        {QStringLiteral("tab_font"), pick(16, 14)},
        {QStringLiteral("tab_h"), pick(58, 46)},
        {QStringLiteral("card_min_w"), pick(980, 520)},
        {QStringLiteral("card_max_w"), pick(1180, 560)},
        {QStringLiteral("card_padding_h"), pick(64, 28)},
        {QStringLiteral("card_padding_v"), pick(54, 24)},
        {QStringLiteral("card_spacing"), pick(36, 16)},
        {QStringLiteral("field_label_font"), pick(16, 15)},
        {QStringLiteral("field_label_weight"), pick(75, 57)},
        {QStringLiteral("sub_tab_min_w"), pick(170, 132)},
        {QStringLiteral("main_tab_min_w"), pick(180, 104)},
        {QStringLiteral("mode_tab_spacing"), pick(12, 8)},
    };
}

}  // namespace login_ui
