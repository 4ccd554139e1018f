#pragma once

#include <QMap>
#include <QString>

// What the realtime design page needs to pick a rendering profile for this machine.
namespace realtime {

struct HardwareProfile {
    // A key of PROFILES(); empty when detection could not decide.
    QString profile;
    QString reason;
    QString system;
    QString machine;
};

// Reads the processor count and the platform of this machine.
HardwareProfile detect_hardware_profile();
// The rule itself: 8 or more logical processors give `high`, 4 or more `medium`, fewer `low`; a 32-bit
// machine stays at `low` whatever its count, and an unknown count (0 or less) gives `low`.
HardwareProfile classify_hardware(int logical_processors, const QString& system, const QString& machine);

struct RenderProfile {
    QString name;
    // Long-edge limit of a frame before preprocessing, in pixels.
    int preview_max_size = 0;
    // 0 (flat colour) .. 1 (every edge and texture kept), handed to the renderer.
    double detail_strength = 0.0;
    int frame_interval_ms = 0;
};

using ProfileTable = QMap<QString, RenderProfile>;

// `high`, `medium` and `low`.
const ProfileTable& PROFILES();

}  // namespace realtime
