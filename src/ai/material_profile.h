#pragma once

#include <QString>

#include <cmath>
#include <optional>

// Far above the heaviest felts and canvases: a weight beyond it is a typing slip, not a fabric.
constexpr double kMaxFabricGsm = 10000.0;

// The weight a number found in a weight text stands for; no value when it cannot be a real fabric's.
inline std::optional<double> plausible_gsm(const QString& number) {
    bool ok = false;
    const double gsm = number.toDouble(&ok);
    if (!ok || !std::isfinite(gsm) || gsm < 0.0 || gsm > kMaxFabricGsm)
        return std::nullopt;
    return gsm;
}

// How a fabric behaves, as the prompt rule blocks describe it. Levels are the Chinese level words
// "高", "中高", "中", "中低", "低" (thickness "厚", "中", "薄"); an empty level counts as its default.
struct MaterialProfile {
    QString name;
    QString drape;
    QString stiffness;
    QString thickness;
    QString stretch;
    QString sheerness;
    QString key;
    std::optional<double> gsm;
    QString source;     // "builtin" or "ext"
    QString gsm_range;  // external profiles only: "min-max" as written, "?" for a missing bound
};
