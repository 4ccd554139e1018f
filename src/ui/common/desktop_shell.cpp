/*
 * Routes opening URLs and files, and revealing files, through a replaceable Shell that defaults to
 * one backed by QDesktopServices and QProcess. set_shell installs a replacement that shell()
 * returns until null is set again; the caller keeps ownership.
 */
#include "ui/common/desktop_shell.h"

#include "core/platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace desktop_shell {
namespace {

class RealShell final : public Shell {
  public:
    bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    bool start_detached(const QString& program, const QStringList& arguments) override {
        return QProcess::startDetached(program, arguments);
    }
};

// Not owned; must stay alive for as long as it is set.
Shell* g_shell = nullptr;

}  // namespace

void set_shell(Shell* s) {
    g_shell = s;
}

Shell& shell() {
    static RealShell real;
    return g_shell ? *g_shell : real;
}

bool open_url(const QUrl& url) {
    return shell().open_url(url);
}

bool open_path(const QString& path) {
    // A relative path is made absolute against the working directory before becoming a file URL.
    return shell().open_url(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool reveal_file(const QString& path) {
    const QString abs = QFileInfo(path).absoluteFilePath();
    // "open -R" and Explorer's "/select," take the path as one argument; on other platforms the
    // containing folder is opened instead.
    if (platform::is_macos())
        return shell().start_detached(QStringLiteral("open"), {QStringLiteral("-R"), abs});
    if (platform::is_windows())
        return shell().start_detached(QStringLiteral("explorer"),
                                      {QStringLiteral("/select,") + QDir::toNativeSeparators(abs)});
    return open_path(QFileInfo(abs).absolutePath());
}

}  // namespace desktop_shell
