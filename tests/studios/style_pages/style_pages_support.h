#pragma once

// What the three style pages' tests share: the fixture, a scripted worker and the grid helpers.
#include "studio_fixture.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/result_grid.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

inline std::unique_ptr<StudioFixture> make_fixture() {
    return std::make_unique<StudioFixture>();
}

// A worker that hands back `paths` (or fails with `error`) and records the arguments it was made with.
template <class Args>
struct ScriptedWorker {
    QStringList paths;
    // The check's record handed back with the paths, for the operations that check.
    std::optional<QualityRecord> quality;
    QString error;
    std::function<void(AIModel&)> on_engine;  // runs on the worker thread, as the engine would
    QList<Args> made;

    std::function<GenerationThread*(const Args&)> factory(Services& w) {
        return [this, &w](const Args& args) -> GenerationThread* {
            made << args;
            GenerationResult out = GenerationResult::from_paths(paths);
            out.quality = quality;
            const QString fail = error;
            const auto hook = on_engine;
            return new PageWorker(w.session.ai_model, [out, fail, hook](AIModel& engine) {
                if (hook)
                    hook(engine);
                if (!fail.isEmpty())
                    throw EngineError(fail);
                return out;
            });
        };
    }
};

inline QString empty_hint(QGridLayout* grid) {
    for (int i = 0; i < grid->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(grid->itemAt(i)->widget()))
            return label->text();
    }
    return QString();
}

// The JSON body of the only request the back end saw on `path`.
inline QVariantMap only_request(const StudioFixture& f, const std::string& path) {
    const auto requests = f.requests_to(path);
    if (requests.size() != 1)
        return {{"count", int(requests.size())}};
    return requests.front().json().toMap();
}
