/*
 * Derives six physics values between 0 and 1 from a fabric's weight text, its profile's drape and
 * stiffness levels, and its name and composition, then writes them into a prompt block.
 * solve_fabric_physics starts from fixed baselines, shifts them by weight band, level and fibre
 * words, and clamps only at the end; compile_physics_prompt formats a finished state.
 */
#include "ai/physics_2d.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace physics_2d {
namespace {

bool has_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

QString two_decimals(double v) {
    return QString::number(v, 'f', 2);
}

}  // namespace

// A value such as "2 x 180gsm" gives 2, and an implausible first number gives no value rather than
// trying later numbers.
std::optional<double> parse_first_number(const QString& text) {
    static const QRegularExpression number(QStringLiteral("\\d+(?:\\.\\d+)?"));
    const QRegularExpressionMatch m = number.match(text.toLower());
    if (!m.hasMatch())
        return std::nullopt;
    return plausible_gsm(m.captured(0));
}

PhysicsState solve_fabric_physics(const QVariantMap& fabric_info, const MaterialProfile& profile) {
    PhysicsState s;
    // The weight comes from the raw fabric_info text, not from profile.gsm, so the two can differ.
    s.gsm = parse_first_number(fabric_info.value(QStringLiteral("weight")).toString());
    // Lower-casing lets English high or low in any case match; Chinese words are unchanged.
    const QString drape = profile.drape.isEmpty() ? QStringLiteral("中") : profile.drape.toLower();
    const QString stiffness =
        profile.stiffness.isEmpty() ? QStringLiteral("中") : profile.stiffness.toLower();

    s.drape_strength = 0.62;
    s.wrinkle_frequency = 0.52;
    s.wrinkle_amplitude = 0.5;
    s.edge_falloff = 0.6;
    s.specular_level = 0.45;
    s.shadow_softness = 0.55;

    // At 320 and up, drape, wrinkle, edge and shadow values drop; at 120 and below they rise;
    // between those, or with no weight, the baselines stay.
    if (s.gsm) {
        if (*s.gsm >= 320) {
            s.drape_strength -= 0.18;
            s.wrinkle_frequency -= 0.10;
            s.wrinkle_amplitude -= 0.12;
            s.edge_falloff -= 0.14;
            s.shadow_softness -= 0.08;
        } else if (*s.gsm <= 120) {
            s.drape_strength += 0.18;
            s.wrinkle_frequency += 0.12;
            s.wrinkle_amplitude += 0.08;
            s.edge_falloff += 0.10;
            s.shadow_softness += 0.06;
        }
    }

    // Only the extreme levels shift values; 中, 中高 and 中低 leave them unchanged.
    if (drape == QStringLiteral("高") || drape == QLatin1String("high")) {
        s.drape_strength += 0.12;
        s.edge_falloff += 0.08;
    } else if (drape == QStringLiteral("低") || drape == QLatin1String("low")) {
        s.drape_strength -= 0.12;
        s.edge_falloff -= 0.08;
    }

    if (stiffness == QStringLiteral("高") || stiffness == QLatin1String("high")) {
        s.wrinkle_frequency -= 0.10;
        s.wrinkle_amplitude -= 0.10;
        s.shadow_softness -= 0.05;
    } else if (stiffness == QStringLiteral("低") || stiffness == QLatin1String("low")) {
        s.wrinkle_frequency += 0.08;
        s.wrinkle_amplitude += 0.06;
        s.shadow_softness += 0.05;
    }

    const QString fibre = (fabric_info.value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                           fabric_info.value(QStringLiteral("composition")).toString())
                              .toLower();
    // Fibre checks are independent and add up: a silk-linen name gets +0.25 and -0.20 specular,
    // ending at 0.50.
    if (has_any(fibre, {"丝", "silk", "缎"})) {
        s.specular_level += 0.25;
        s.shadow_softness += 0.04;
    }
    if (has_any(fibre, {"麻", "linen"})) {
        s.specular_level -= 0.20;
        s.wrinkle_frequency += 0.06;
    }
    if (has_any(fibre, {"牛仔", "denim", "皮", "leather"})) {
        s.specular_level -= 0.10;
        s.drape_strength -= 0.10;
    }

    // The clamp runs once after all shifts; for an 80 gsm silk with drape 高 and stiffness 低, drape
    // is 0.62+0.18+0.12 = 0.92 and shadow softness 0.55+0.06+0.05+0.04 = 0.70, so neither is
    // clamped.
    for (double* v : {&s.drape_strength, &s.wrinkle_frequency, &s.wrinkle_amplitude, &s.edge_falloff,
                      &s.specular_level, &s.shadow_softness})
        *v = std::clamp(*v, 0.0, 1.0);

    const QString size = fabric_info.value(QStringLiteral("size")).toString().trimmed();
    // An empty size is written as a fixed not-provided phrase rather than left blank.
    s.pattern_scale_lock = size.isEmpty() ? QStringLiteral("未提供") : size;
    return s;
}

QString compile_physics_prompt(const PhysicsState& s) {
    // The gsm is truncated to a whole number; values print with two decimals.
    const QString weight =
        s.gsm ? QString::number(qint64(*s.gsm)) + QStringLiteral("gsm") : QStringLiteral("未知gsm");
    const QStringList lines{
        QStringLiteral("2D物理引擎参数：") + weight + QStringLiteral("。"),
        QStringLiteral("- 下垂强度(drape_strength)：") + two_decimals(s.drape_strength) +
            QStringLiteral("。"),
        QStringLiteral("- 褶皱频率(wrinkle_frequency)：") + two_decimals(s.wrinkle_frequency) +
            QStringLiteral("。"),
        QStringLiteral("- 褶皱振幅(wrinkle_amplitude)：") + two_decimals(s.wrinkle_amplitude) +
            QStringLiteral("。"),
        QStringLiteral("- 边缘下坠(edge_falloff)：") + two_decimals(s.edge_falloff) + QStringLiteral("。"),
        QStringLiteral("- 高光等级(specular_level)：") + two_decimals(s.specular_level) +
            QStringLiteral("。"),
        QStringLiteral("- 阴影软硬(shadow_softness)：") + two_decimals(s.shadow_softness) +
            QStringLiteral("。"),
        QStringLiteral("- 图案物理尺度锁定：") + s.pattern_scale_lock + QStringLiteral("。"),
        QStringLiteral("执行要求：严格按参数表现面料动态，禁止违背重力的悬浮褶皱。"),
    };
    return lines.join(QLatin1Char('\n'));
}

}  // namespace physics_2d
