/*
 * Turns an account id into a per-user folder tree and keeps deletions inside it. parse_user_id
 * reduces a loosely typed id to a whole number, falling back to 0. The constructor builds
 * user_data/<id> and the five image folder paths from that number without touching the disk.
 * create() then makes those folders. contains() compares an entry's resolved parent folder with
 * the resolved user folder.
 */
#include "ui/services/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

qint64 UserFolders::parse_user_id(const QVariant& id) {
    switch (id.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return id.toLongLong();
        // Only a conversion that succeeds and gives a non-negative value is kept; anything else
        // gives 0.
        case QMetaType::ULongLong: {
            bool ok = false;
            const qint64 v = id.toLongLong(&ok);
            return ok && v >= 0 ? v : 0;
        }
        case QMetaType::Float:
        case QMetaType::Double: {
            // JSON numbers arrive as doubles; only whole ones are ids.
            const double v = id.toDouble();
            // Below 9.0e15 every whole double is exact, so the cast loses nothing. For example,
            // 42.0 gives 42, while 42.5, nan or 1e16 give 0.
            if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 9.0e15)
                return 0;
            return static_cast<qint64>(v);
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            // Up to 18 digits always fits in qint64, so toLongLong cannot overflow. The text is
            // trimmed first, so " 7 " gives 7, while "7a", "../x" or "" fail the match and give 0.
            static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
            const QString text = id.toString().trimmed();
            return digits.match(text).hasMatch() ? text.toLongLong() : 0;
        }
        default:
            return 0;
    }
}

UserFolders::UserFolders(qint64 id, const QString& base_dir) : user_id(id) {
    const QString root = QStringLiteral("user_data/") + QString::number(user_id);
    user_data_dir = base_dir.isEmpty() ? root : QDir(base_dir).filePath(root);
    const QDir dir(user_data_dir);
    // cleanPath normalises separators and drops "." parts, so each subfolder path has one
    // canonical spelling.
    auto sub = [&](const char* name) { return QDir::cleanPath(dir.filePath(QString::fromLatin1(name))); };
    style_images_dir = sub("style_images");
    fabric_images_dir = sub("fabric_images");
    generated_images_dir = sub("generated_images");
    pattern_extract_dir = sub("pattern_extract_images");
    lineart_images_dir = sub("lineart_images");
}

QString UserFolders::preview_cache_dir() const {
    return QDir::cleanPath(QDir(user_data_dir).filePath(QStringLiteral(".preview_cache")));
}

bool UserFolders::create() const {
    bool ok = true;
    // mkpath runs before the && so every folder is still attempted after an earlier one fails.
    for (const QString& d :
         {style_images_dir, fabric_images_dir, generated_images_dir, pattern_extract_dir, lineart_images_dir})
        ok = QDir().mkpath(d) && ok;
    return ok;
}

bool UserFolders::contains(const QString& path) const {
    const QFileInfo entry(path);
    const QString name = entry.fileName();
    // An entry must name something inside a folder: an empty path, a trailing separator (empty
    // name), "." or ".." would point at a folder itself, not an entry in it.
    if (path.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // canonicalFilePath is empty when the path does not exist, so a missing user folder or parent
    // gives false. Symbolic links are resolved on both sides.
    const QString root = QFileInfo(user_data_dir).canonicalFilePath();
    const QString parent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    if (root.isEmpty() || parent.isEmpty())
        return false;
    // Appending '/' stops a sibling from matching by prefix: with root user_data/12, the folder
    // user_data/123 is rejected.
    return parent == root || parent.startsWith(root + QLatin1Char('/'));
}
