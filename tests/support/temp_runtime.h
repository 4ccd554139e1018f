#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A throw-away home folder with the runtime folder in it, made the working directory like at start.
class TempRuntime {
  public:
    TempRuntime();
    ~TempRuntime();

    QString home() const { return dir_.path(); }
    QString runtime() const { return runtime_; }
    QString path(const QString& relative) const { return QDir(runtime_).filePath(relative); }

  private:
    QTemporaryDir dir_;
    QString runtime_;
    QByteArray old_home_;
    QString old_cwd_;
};
