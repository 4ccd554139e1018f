// The remote addresses a build ships with when nobody sets them: names that can never resolve, so no
// password or key goes to a host this project does not control.
#include "test_main.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

namespace {

// Reads a file relative to the source directory fixed at build time. An unreadable file gives an
// empty array, which the callers then see as no matches or no presets.
QByteArray source_file(const char* relative) {
    QFile f(QStringLiteral(QOVA_SOURCE_DIR "/") + QLatin1String(relative));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Accepts only hosts under the reserved .invalid domain, which never resolves, or the IPv4
// loopback address. localhost and ::1 fail here.
bool reserved_or_loopback(const QString& address) {
    const QString host = QUrl(address).host();
    return host.endsWith(QLatin1String(".invalid")) || host == QLatin1String("127.0.0.1");
}

}  // namespace

class CoreInstallationDefaultsTest : public QObject {
    Q_OBJECT

  private slots:
    void cache_defaults_never_resolve() {
        const QString text = QString::fromUtf8(source_file("cmake/InstallationSettings.cmake"));
        // Matches set(NAME "value" ... CACHE where NAME has the project prefix and contains URL.
        // Capture 1 is the name and capture 2 the quoted default.
        static const QRegularExpression address(
            QStringLiteral("set\\((QOVA_\\w*URL\\w*)\\s+\"([^\"]*)\"\\s+CACHE"));
        QStringList names;
        for (auto it = address.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            names << m.captured(1);
            const QString host = QUrl(m.captured(2)).host();
            // An empty default has an empty host, so it fails here as well.
            QVERIFY2(host.endsWith(QLatin1String(".invalid")), qPrintable(m.captured(1) + " " + host));
        }
        // Requires that all five expected variables were found, so a changed layout of the cmake
        // file cannot let the loop above pass by matching nothing.
        for (const char* name : {"QOVA_API_BASE_URL_DEFAULT", "QOVA_RELAY_BASE_URL",
                                 "QOVA_TEXT_MODEL_BASE_URL", "QOVA_SMS_PUSH_BASE_URL", "QOVA_SHOP_URL"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
    }

    void presets_point_only_at_loopback_or_reserved_names() {
        const QJsonObject root = QJsonDocument::fromJson(source_file("CMakePresets.json")).object();
        const QJsonArray presets = root.value(QStringLiteral("configurePresets")).toArray();
        // A missing or unparsable file also gives an empty array, so this check keeps the loop
        // from passing with nothing to check.
        QVERIFY(!presets.isEmpty());
        for (const QJsonValue& p : presets) {
            const QJsonObject vars = p.toObject().value(QStringLiteral("cacheVariables")).toObject();
            for (auto it = vars.begin(); it != vars.end(); ++it) {
                // Only variables whose name contains URL are checked. A non-string value becomes
                // an empty string and fails.
                if (!it.key().contains(QLatin1String("URL")))
                    continue;
                QVERIFY2(reserved_or_loopback(it.value().toString()),
                         qPrintable(p.toObject().value("name").toString() + " " + it.key()));
            }
        }
    }
};

QOVA_TEST_GUILESS_MAIN(CoreInstallationDefaultsTest)
#include "test_installation_defaults.moc"
