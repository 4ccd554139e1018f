/*
 * Two helpers take a picture path from the UI, check it and ask the desktop shell to show either
 * the picture's folder or the file itself. Each check that fails shows a warning under `parent`
 * and returns false. Both trim the path first, so a path made only of spaces counts as empty.
 */
#include "ui/services/image_locations.h"

#include "core/platform.h"
#include "ui/common/desktop_shell.h"
#include "ui/common/dialogs.h"

#include <QFileInfo>

namespace designer {
namespace {

const QString kTitle = QStringLiteral("提示");

}  // namespace

bool _open_image_folder(QWidget* parent, const QString& image_path) {
    const QString path = image_path.trimmed();
    if (path.isEmpty()) {
        dialogs::warning(parent, kTitle, QStringLiteral("未找到图片文件路径。"));
        return false;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        dialogs::warning(parent, kTitle, QStringLiteral("图片文件不存在，无法打开所在位置。"));
        return false;
    }
    // For a relative path this is the file's folder resolved against the current directory.
    const QString folder = info.absolutePath();
    if (folder.isEmpty()) {
        dialogs::warning(parent, kTitle, QStringLiteral("未找到图片所在目录。"));
        return false;
    }
    if (!desktop_shell::open_path(folder)) {
        dialogs::warning(parent, kTitle, QStringLiteral("打开目录失败：\n") + folder);
        return false;
    }
    return true;
}

bool _reveal_image_file(QWidget* parent, const QString& image_path) {
    const QString path = image_path.trimmed();
    if (path.isEmpty()) {
        dialogs::warning(parent, kTitle, QStringLiteral("未找到图片文件路径。"));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        dialogs::warning(parent, kTitle, QStringLiteral("图片文件不存在，无法定位文件。"));
        return false;
    }
    // On macOS and Windows a failed reveal shows a warning naming the program used. On other
    // platforms a failure returns false with no warning.
    const bool runs_program = platform::is_macos() || platform::is_windows();
    const bool ok = desktop_shell::reveal_file(path);
    if (!ok && runs_program) {
        const QString program = platform::is_macos() ? QStringLiteral("open") : QStringLiteral("explorer");
        dialogs::warning(parent, kTitle,
                         QStringLiteral("定位文件失败：\n") + QStringLiteral("无法启动 ") + program);
        return false;
    }
    return ok;
}

}  // namespace designer
