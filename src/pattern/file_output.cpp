#include "pattern/file_output.h"

#include "pattern/pattern_records.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace pattern {

void write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    const auto fail = [&path, &file](const QString& reason) {
        file.cancelWriting();
        throw FileWriteError(QStringLiteral("无法写入文件: %1: %2").arg(path, reason).toStdString());
    };
    // Unbuffered: Qt's buffered flush does not report a short write (a full disk), so the file could be
    // committed truncated; here write() returns what really reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(file.errorString());
    }
    if (file.write(bytes) != bytes.size()) {
        fail(file.error() == QFileDevice::NoError ? QStringLiteral("磁盘空间不足或文件大小超限")
                                                  : file.errorString());
    }
#ifdef Q_OS_UNIX
    // commit() syncs but ignores the result; space that runs out only on the sync must still count.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
#endif
    if (!file.commit()) {
        throw FileWriteError(
            QStringLiteral("无法写入文件: %1: %2").arg(path, file.errorString()).toStdString());
    }
}

void make_output_dir(const QString& dir) {
    if (dir.isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isDir()) {
        throw FileWriteError(QStringLiteral("无法创建输出目录: %1").arg(dir).toStdString());
    }
}

QString join_path(const QString& dir, const QString& file_name) {
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')) || dir.endsWith(QDir::separator())) {
        return dir + file_name;
    }
    return dir + QLatin1Char('/') + file_name;
}

}  // namespace pattern
