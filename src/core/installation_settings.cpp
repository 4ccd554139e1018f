/*
 * Serves installation values from configs/installation.json beside the executable. The file is
 * read once, on the first value() call, under g_mutex, and cached in g_values afterwards.
 * override_for_testing fills the same cache and marks it loaded, so the file is then never read.
 */
#include "core/installation_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace installation {
namespace {

QMutex g_mutex;
bool g_loaded = false;
QVariantMap g_values;

QVariantMap load_file() {
    QFile f(QDir(program_dir()).filePath(QStringLiteral("configs/installation.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    // An unreadable file, or JSON that is not an object, gives an empty map, so every key reads as
    // empty.
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap{};
}

}  // namespace

QString program_dir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists: the running executable itself.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    if (exe.exists())
        return QFileInfo(exe.canonicalFilePath()).absolutePath();
    return QDir::currentPath();
}

QString value(const QString& key) {
    QMutexLocker lock(&g_mutex);
    if (!g_loaded) {
        g_values = load_file();
        g_loaded = true;
    }
    return g_values.value(key).toString();
}

void override_for_testing(const QVariantMap& values) {
    QMutexLocker lock(&g_mutex);
    g_values = values;
    g_loaded = true;
}

}  // namespace installation
