#pragma once

// The window's services on a scripted back end and the pages a test builds on them, for the generation
// pages' tests.
#include "ai/ai_model.h"
#include "core/api_client.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "ui/services/billing.h"
#include "ui/services/library.h"
#include "ui/services/page_events.h"
#include "ui/services/page_parts.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "ui/studios/kit/result_grid.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QGridLayout>
#include <QTest>
#include <QThread>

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

// The services the window holds, made in the window's order.
struct Services {
    Services(QWidget* host, Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user,
             APIClient* api)
        : session(host, db, std::move(ai_model), user, api),
          library(host, session.user_id),
          billing(session),
          sizes(host) {}

    Session session;
    Library library;
    Billing billing;
    const Sizes sizes;
};

// Waits for the run to end; the limit leaves room for a sanitized build on a busy machine.
inline bool wait_idle(Services& w) {
    return QTest::qWaitFor([&w] { return !w.billing.generations.busy(); }, qova_test::kWaitMs);
}

// A page built on the services its constructor names.
template <class Page>
Page* make_page(Services& s) {
    if constexpr (std::is_constructible_v<Page, Session&, Library&, Billing&, const Sizes&>)
        return new Page(s.session, s.library, s.billing, s.sizes);
    else
        return new Page(s.session, s.library, s.sizes);
}

// A store migrated once per test program, for each fixture to copy: seeding the administrator hashes a
// password on purpose slowly, and every case would pay for it again.
inline QString migrated_store() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("migrated.db"));
        Database(file).init_db();
        return file;
    }();
    return path;
}

struct StudioFixture {
    TempRuntime runtime;
    LoopbackPeer backend;
    DialogRecorder dialogs;
    std::unique_ptr<Database> db;
    std::unique_ptr<APIClient> client;
    // Declared before the host, so the pages (the host's children) go before the services they refer to.
    std::unique_ptr<Services> services;
    // Where the window would be: the pages' parent, sized and dressed like it, with the pages in a stack.
    std::unique_ptr<QWidget> host;
    QStackedWidget* stack = nullptr;
    // How often a page asked for the home page.
    int home_calls = 0;
    double balance = 100.0;

    explicit StudioFixture(double start_balance = 100.0) : balance(start_balance) {
        const QString store = runtime.path(QStringLiteral("app_data.db"));
        if (!QFile::copy(migrated_store(), store))
            qFatal("fixture store not copied");
        db = std::make_unique<Database>(store);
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
        host = std::make_unique<QWidget>();
        host->resize(1400, 900);
        services = std::make_unique<Services>(host.get(), db.get(), std::make_shared<AIModel>(), account(),
                                              client.get());
        page_parts::dress_host(host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new QStackedWidget(host.get());
        layout->addWidget(stack);
        services->session.go_home = [this] { ++home_calls; };
        services->library.load_history_images();
        dialogs.clear();
    }

    Services& ws() { return *services; }

    // The page of type Page on the services, built on first use and shown in the stack.
    template <class Page>
    Page* page() {
        QWidget*& built = pages_[&Page::staticMetaObject];
        if (!built) {
            built = make_page<Page>(*services);
            stack->addWidget(built);
        }
        stack->setCurrentWidget(built);
        return static_cast<Page*>(built);
    }

    // Arrival on a page as navigation makes it: the page is shown and told so.
    template <class Page>
    Page* open() {
        Page* p = page<Page>();
        if constexpr (std::is_base_of_v<PageEvents, Page>)
            p->shown();
        return p;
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

  private:
    QHash<const QMetaObject*, QWidget*> pages_;
};
