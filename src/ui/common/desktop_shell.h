#pragma once

#include <QString>
#include <QUrl>

// Hands files, folders and web pages to the desktop. Replaceable so tests never launch anything.
namespace desktop_shell {

class Shell {
  public:
    virtual ~Shell() = default;
    virtual bool open_url(const QUrl& url) = 0;
    // Runs a program with an argument list, never through a shell.
    virtual bool start_detached(const QString& program, const QStringList& arguments) = 0;
};

void set_shell(Shell* shell);
Shell& shell();

bool open_url(const QUrl& url);
bool open_path(const QString& path);
// Shows the file selected in the file manager where the platform can (macOS, Windows), else opens its folder.
bool reveal_file(const QString& path);

}  // namespace desktop_shell
