#include "app/app_controller.h"
#include "app/runtime_dir.h"
#include "ui/common/dialogs.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // The runtime folder is the working directory before anything else resolves a path.
    const QString runtime_dir = runtime::_resolve_runtime_dir();
    if (!runtime::prepare_runtime_dir(runtime_dir)) {
        std::fprintf(stderr, "无法创建运行目录：%s\n", runtime_dir.toLocal8Bit().constData());
        return 1;
    }
    QDir().mkpath(QStringLiteral("generated_images"));
    QDir().mkpath(QStringLiteral("fabrics"));

    try {
        AppController controller(argc, argv);
        return controller.exec();
    } catch (const std::exception& e) {
        // The store could not be opened or created: no window can work without it.
        const QString text = QStringLiteral("无法打开本地数据库：") + QString::fromUtf8(e.what());
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        if (!QCoreApplication::instance()) {
            QApplication app(argc, argv);
            dialogs::critical(nullptr, QStringLiteral("启动失败"), text);
        }
        return 1;
    }
}
