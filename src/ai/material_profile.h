#pragma once

#include <QString>

#include <optional>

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
