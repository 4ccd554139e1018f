#pragma once

// A designer window with the try-on, custom model and garment extract pages, on a scripted back end that
// also keeps settings.
#include "studio_fixture.h"

#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QUuid>
#include <atomic>
#include <stdexcept>

struct ModelFixture : StudioFixture {
    mutable QMutex settings_mutex;
    QVariantMap settings;
    std::atomic<bool> refuse_setting_writes{false};

    explicit ModelFixture(double start_balance = 100.0) : StudioFixture(start_balance) {
        backend.fallback([this](const LoopbackPeer::Request& r) {
            const std::string settings_path = "/api/auth/settings";
            if (r.method == "GET" && r.path.rfind(settings_path + "/", 0) == 0) {
                const QString key = QString::fromStdString(r.path.substr(settings_path.size() + 1));
                QMutexLocker lock(&settings_mutex);
                return LoopbackPeer::Reply::json(QVariantMap{{"key", key}, {"value", settings.value(key)}});
            }
            if (r.method == "POST" && r.path == settings_path) {
                if (refuse_setting_writes)
                    return LoopbackPeer::Reply::json(QVariantMap{{"detail", "refused"}}, 403);
                const QVariantMap body = r.json().toMap();
                QMutexLocker lock(&settings_mutex);
                settings.insert(body.value("key").toString(), body.value("value"));
                return LoopbackPeer::Reply::json(QVariantMap{{"ok", true}});
            }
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
    }

    void set_setting(const QString& key, const QString& value) {
        QMutexLocker lock(&settings_mutex);
        settings.insert(key, value);
    }
    QString setting(const QString& key) const {
        QMutexLocker lock(&settings_mutex);
        return settings.value(key).toString();
    }

    // An engine output as the relay leaves it: a UUID name, or a "mock_" placeholder.
    QString engine_file(bool placeholder, QColor color = Qt::darkGreen) const {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return picture(QStringLiteral("generated_images/") +
                           (placeholder ? QStringLiteral("mock_") : QString()) + uuid +
                           QStringLiteral(".png"),
                       QSize(40, 60), color);
    }

    // Copies of a page's results placed in the history as earlier runs left them, oldest first.
    QStringList seed_history(const QString& prefix, int count) {
        QStringList made;
        for (int i = 0; i < count; ++i) {
            const QString path = picture(QStringLiteral("user_data/7/generated_images/%1%2.png")
                                             .arg(prefix)
                                             .arg(i, 3, 10, QLatin1Char('0')));
            services->library.histories.generated_history.insert(0, path);
            made.prepend(path);
        }
        return made;  // newest first, as the history holds them
    }

    QVariantMap last_finalize() const {
        const auto finals = requests_to("/api/billing/finalize");
        return finals.empty() ? QVariantMap() : finals.back().json().toMap();
    }
};

// The paths the list's items carry, loading rows left out.
inline QStringList item_paths(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        const QString path = list->item(i)->data(Qt::UserRole).toString();
        if (!path.isEmpty())
            out << path;
    }
    return out;
}

// A page's engine call replaced: records what it was asked and answers from the script.
template <typename Page>
struct ScriptedEngine {
    QList<typename Page::Arguments> calls;  // read on the GUI thread only after the run's signal
    QStringList reply;
    // The check's record the engine hands back with the reply, for the operations that check.
    std::optional<QualityRecord> quality;
    QString failure;
    // When set, the call waits until the test releases it.
    QSemaphore* gate = nullptr;

    void install(Page* page) {
        page->engine_call = [this](AIModel&, const typename Page::Arguments& a) {
            if (gate)
                gate->acquire();
            calls.append(a);
            if (!failure.isEmpty())
                throw std::runtime_error(failure.toStdString());
            GenerationResult result = GenerationResult::from_paths(reply);
            result.quality = quality;
            return result;
        };
    }
};
