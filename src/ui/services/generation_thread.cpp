/*
 * Base of the generation worker threads: the constructor makes the result type deliverable across
 * threads and has the object delete itself once the thread ends. run_guarded turns a body's
 * result, or the failure it throws, into exactly one generation_finished signal.
 */
#include "ui/services/generation_thread.h"

#include "ai/ai_model.h"

#include <QDebug>
#include <exception>

GenerationThread::GenerationThread(std::shared_ptr<AIModel> model)
    : QThread(nullptr), ai_model(std::move(model)) {
    // The result crosses to the GUI thread in a queued call.
    static const int registered = qRegisterMetaType<GenerationResult>();
    Q_UNUSED(registered);
    // Deleted on the GUI thread once the run has returned, whoever still listens.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void GenerationThread::emit_log(const QString& line) const {
    if (log)
        log(line);
    else
        qWarning().noquote() << line;
}

namespace {
QString failure_text(const std::exception& e) {
    // An engine error gives its own message; any other exception gives its what() text read as
    // UTF-8.
    if (const auto* engine = dynamic_cast<const EngineError*>(&e))
        return engine->message();
    return QString::fromUtf8(e.what());
}
}  // namespace

void GenerationThread::run_guarded(const std::function<GenerationResult()>& body) {
    QString failure;
    try {
        const GenerationResult result = body();
        // Returns right after the emit, so a successful run never also emits the failed result
        // below.
        emit generation_finished(result);
        return;
    } catch (const std::exception& e) {
        failure = failure_text(e);
    } catch (...) {
        failure = QStringLiteral("未知错误");
    }
    emit_log(QStringLiteral("调试: 生成失败: %1").arg(failure));
    emit_log(QStringLiteral("调试: 堆栈追踪: 不可用"));
    emit generation_finished(GenerationResult::failed_with(failure));
}
