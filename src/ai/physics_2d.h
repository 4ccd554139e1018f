#pragma once

#include "ai/material_profile.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A small rule-based solver that turns a fabric description into six physics parameters (0 to 1)
// and the prompt block that states them.
namespace physics_2d {

struct PhysicsState {
    std::optional<double> gsm;
    double drape_strength = 0;
    double wrinkle_frequency = 0;
    double wrinkle_amplitude = 0;
    double edge_falloff = 0;
    double specular_level = 0;
    double shadow_softness = 0;
    QString pattern_scale_lock;
};

// fabric_info: "name", "composition", "weight", "size" are read.
PhysicsState solve_fabric_physics(const QVariantMap& fabric_info, const MaterialProfile& profile);

QString compile_physics_prompt(const PhysicsState& state);

// The first number anywhere in the lower-cased text (unlike the engine's unit-aware parser), as a
// weight: no value when that number cannot be a real fabric's.
std::optional<double> parse_first_number(const QString& text);

}  // namespace physics_2d
