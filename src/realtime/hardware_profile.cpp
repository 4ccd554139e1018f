/*
 * Picks a rendering profile for this machine from its logical processor count and platform.
 * detect_hardware_profile gathers the count, a system name and the CPU architecture, then hands
 * them to classify_hardware, which returns a PROFILES key with a reason text. For example, 6
 * processors on x86_64 give medium. PROFILES builds its table once and gives each key its preview
 * size, detail strength and frame interval.
 */
#include "realtime/hardware_profile.h"

#include "core/platform.h"

#include <QSysInfo>
#include <QThread>

namespace realtime {
namespace {

// Windows and macOS get fixed names. Elsewhere the kernel type is used with its first letter
// raised, so linux becomes Linux, with a fallback text when Qt reports none.
QString system_name() {
    switch (platform::os()) {
        case platform::Os::Windows:
            return QStringLiteral("Windows");
        case platform::Os::MacOS:
            return QStringLiteral("macOS");
        case platform::Os::Other:
            break;
    }
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty())
        kernel[0] = kernel[0].toUpper();
    return kernel.isEmpty() ? QStringLiteral("未知") : kernel;
}

// Exact, case-insensitive match against the listed names, so x86_64 or arm64 do not count as
// 32-bit.
bool is_32_bit(const QString& machine) {
    static const QStringList k32 = {QStringLiteral("i386"), QStringLiteral("i686"), QStringLiteral("x86"),
                                    QStringLiteral("arm"),  QStringLiteral("mips"), QStringLiteral("power")};
    return k32.contains(machine.toLower());
}

}  // namespace

HardwareProfile classify_hardware(int logical_processors, const QString& system, const QString& machine) {
    HardwareProfile out;
    out.system = system;
    out.machine = machine;
    // An unusable count is checked first, and its reason text leaves the count out.
    if (logical_processors <= 0) {
        out.profile = QStringLiteral("low");
        out.reason = QStringLiteral("未能读取处理器数量，使用低档");
        return out;
    }
    const QString count = QStringLiteral("%1 个逻辑处理器").arg(logical_processors);
    // The 32-bit test comes before the thresholds: 16 processors on arm still give low.
    if (is_32_bit(machine)) {
        out.profile = QStringLiteral("low");
        out.reason = count + QStringLiteral("，32 位平台，使用低档");
    } else if (logical_processors >= 8) {
        out.profile = QStringLiteral("high");
        out.reason = count + QStringLiteral("，使用高档");
    } else if (logical_processors >= 4) {
        out.profile = QStringLiteral("medium");
        out.reason = count + QStringLiteral("，使用中档");
    } else {
        out.profile = QStringLiteral("low");
        out.reason = count + QStringLiteral("，使用低档");
    }
    return out;
}

HardwareProfile detect_hardware_profile() {
    return classify_hardware(QThread::idealThreadCount(), system_name(), QSysInfo::currentCpuArchitecture());
}

// Built on first call and shared afterwards. Each entry is display name, preview long edge in
// pixels, detail strength and frame interval in ms, so high renders larger, more detailed frames
// more often.
const ProfileTable& PROFILES() {
    static const ProfileTable table = {
        {QStringLiteral("high"), {QStringLiteral("高档"), 1024, 0.85, 80}},
        {QStringLiteral("medium"), {QStringLiteral("中档"), 768, 0.65, 120}},
        {QStringLiteral("low"), {QStringLiteral("低档"), 512, 0.45, 200}},
    };
    return table;
}

}  // namespace realtime
