/*
 * Points HOME at a fresh temporary folder and makes its .qova_ai runtime folder, with two
 * subfolders, the working directory; the destructor restores both.
 */
#include "temp_runtime.h"

TempRuntime::TempRuntime() : old_home_(qgetenv("HOME")), old_cwd_(QDir::currentPath()) {
    qputenv("HOME", dir_.path().toLocal8Bit());
    runtime_ = QDir(dir_.path()).filePath(QStringLiteral(".qova_ai"));
    QDir().mkpath(runtime_);
    QDir::setCurrent(runtime_);
    QDir().mkpath(QStringLiteral("generated_images"));
    QDir().mkpath(QStringLiteral("fabrics"));
}

TempRuntime::~TempRuntime() {
    QDir::setCurrent(old_cwd_);
    qputenv("HOME", old_home_);
}
