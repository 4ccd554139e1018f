#pragma once

// A designer window on a scripted back end, for the generation pages' tests.
#include "ai/ai_model.h"
#include "core/api_client.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "ui/designer/main_window.h"
#include "ui/studios/studio_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include "ui/studios/kit/result_grid.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QGridLayout>
#include <QtTest>

// An upload as the designer makes it: the area copies the file and signals.
inline void upload(DragDropUploadArea* area, const QString& file) {
    area->show_image(QPixmap(file), file);
}

// The result slots a grid shows, in layout order.
inline QList<ResultSlot*> result_slots(QGridLayout* grid) {
    QList<ResultSlot*> out;
    for (int i = 0; i < grid->count(); ++i) {
        if (auto* slot = qobject_cast<ResultSlot*>(grid->itemAt(i)->widget()))
            out << slot;
    }
    return out;
}

// A click on a slot as the drag wrapper sees it: press and release without a move.
inline void click_slot(QWidget* slot, Qt::MouseButton button) {
    QTest::mousePress(slot, button, {}, QPoint(10, 10));
    QTest::mouseRelease(slot, button, {}, QPoint(10, 10));
}

// Waits for the window's run to end; the limit leaves room for a sanitized build on a busy machine.
inline bool wait_idle(MainWindow& w) {
    return QTest::qWaitFor([&w] { return !w.current_worker; }, 60000);
}

struct StudioFixture {
    TempRuntime runtime;
    LoopbackPeer backend;
    DialogRecorder dialogs;
    std::unique_ptr<Database> db;
    std::unique_ptr<APIClient> client;
    std::unique_ptr<MainWindow> window;
    double balance = 100.0;

    explicit StudioFixture(double start_balance = 100.0) : balance(start_balance) {
        studio_pages::register_pages();
        db = std::make_unique<Database>(runtime.path(QStringLiteral("app_data.db")));
        db->init_db();
        backend.fallback([this](const LoopbackPeer::Request& r) {
            if (r.path == "/api/auth/me")
                return LoopbackPeer::Reply::json(QVariantMap{{"type", "user"}, {"data", account()}});
            if (r.path == "/api/billing/precharge")
                return LoopbackPeer::Reply::json(QVariantMap{{"ok", true}, {"billing_id", 41}});
            if (r.path == "/api/billing/finalize")
                return LoopbackPeer::Reply::json(QVariantMap{{"ok", true}});
            if (r.path == "/api/transactions/my")
                return LoopbackPeer::Reply::json(QVariantMap{{"items", QVariantList{}}});
            return LoopbackPeer::Reply::json(QVariantMap{{"detail", "not found"}}, 404);
        });
        client = std::make_unique<APIClient>(backend.base_url() + QStringLiteral("/api"));
        client->set_token(QStringLiteral("tok"));
        client->connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        client->read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        window = std::make_unique<MainWindow>(db.get(), std::make_shared<AIModel>(), account(),
                                              MainWindow::UpdateCheckFn(), client.get());
        // The contact dialog that follows a sign-in would otherwise open in the middle of a case: its
        // timer runs through every event loop, a back-end call's included, and a slow run reaches it.
        window->contact_dialog_timer->stop();
        dialogs.clear();
    }

    QVariantMap account() const { return {{"id", 7}, {"username", "lin"}, {"balance", balance}}; }

    // The requests the back end saw on one path.
    std::vector<LoopbackPeer::Request> requests_to(const std::string& path) const {
        std::vector<LoopbackPeer::Request> out;
        for (const auto& r : backend.requests()) {
            if (r.path == path)
                out.push_back(r);
        }
        return out;
    }

    // A picture file under the runtime folder (relative names) or at an absolute path.
    QString picture(const QString& name, QSize size = QSize(40, 60), QColor color = Qt::darkCyan) const {
        const QString path = QFileInfo(name).isAbsolute() ? name : runtime.path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        if (!image.save(path))
            qFatal("fixture picture not written");
        return path;
    }
};
