/*
 * Supplies the contact dialogs' shared texts, finds and loads the QR picture, and schedules the
 * dialog's single showing after sign-in. resolve_qr_path builds an ordered list of candidate paths
 * and returns the first existing file, which load_qr decodes under a pixel limit.
 * start_after_sign_in fires once after a short delay, and show_once guards repeat showings with a
 * flag the window owns.
 */
#include "ui/common/contact_dialog.h"

#include "core/installation_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include <utility>

namespace contact_dialog {
namespace {

const QStringList kNames = {QStringLiteral("assets/wechat_qr.png"), QStringLiteral("website/wechat_qr.png")};
// Upper bound on width times height as read from the header, so an oversized picture is refused
// before it is decoded.
constexpr qint64 kMaxPixels = 100'000'000;
constexpr int kDelayAfterSignInMs = 400;

}  // namespace

QString heading() {
    return QStringLiteral("Qova AI 目前处于内测优化阶段");
}

QString invitation() {
    return QStringLiteral(
        "我们正在持续打磨产品体验。如果你有功能诉求、使用建议或行业场景需求，欢迎扫码联系，"
        "我们会优先评估并快速迭代。");
}

QString contact_id() {
    return installation::value(QStringLiteral("contact_id"));
}

QString resolve_qr_path(const QStringList& extra) {
    QStringList candidates;
    const QDir program(installation::program_dir());
    for (const QString& n : kNames)
        candidates << program.filePath(n);
    // The bare relative names resolve against the working directory when checked.
    candidates << kNames << extra;
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const QString& n : kNames)
        candidates << exe.filePath(n);
    for (const QString& n : kNames)
        candidates << exe.filePath(QStringLiteral("../") + n);
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

QPixmap load_qr(const QString& path, int side) {
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QPixmap();
    QImageReader reader(path);
    // Applies the file's orientation metadata while reading.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An invalid size (a header that cannot be read) skips this check and leaves read to fail.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return QPixmap();
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    // The aspect ratio is kept, so a non-square picture is `side` pixels only along its longer
    // edge.
    return QPixmap::fromImage(image).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QTimer* start_after_sign_in(QObject* window, std::function<void()> maybe_show) {
    auto* timer = new QTimer(window);
    timer->setSingleShot(true);
    timer->setInterval(kDelayAfterSignInMs);
    // The window is the context, so the call is dropped if the window goes first; as the timer's
    // parent it also deletes the timer.
    QObject::connect(timer, &QTimer::timeout, window, std::move(maybe_show));
    timer->start();
    return timer;
}

void show_once(bool& shown, const std::function<void()>& show) {
    if (shown)
        return;
    // The flag is set before show runs, so a show that reenters this call does nothing.
    shown = true;
    show();
}

}  // namespace contact_dialog
