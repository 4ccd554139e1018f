/*
 * Builds the engine from its keys and the installation settings and gives it its default seams:
 * print, call and wait each use the matching std::function member when one is set, and otherwise
 * write to standard output, send through http::send or sleep the thread. It also holds the small
 * builders of relay request parts and the quality key.
 */
#include "ai/ai_model.h"

#include "core/installation_settings.h"

#include <QThread>

#include <cstdio>

namespace {

void print_to_stdout(const QString& line) {
    // Flushed after every line, so lines appear at once even when standard output is a pipe.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

AIModel::AIModel(const QString& api_key_, const QString& model_provider_,
                 const QVariantMap& prompt_templates_, const QString& yunwu_api_key_,
                 const QString& bailian_api_key_)
    : api_key(api_key_),
      yunwu_api_key(yunwu_api_key_.isEmpty() ? api_key_ : yunwu_api_key_),
      bailian_api_key(bailian_api_key_),
      model_provider(model_provider_),
      prompt_templates(prompt_templates_),
      relay_base_url(installation::value(QStringLiteral("relay_base_url"))),
      text_model_base_url(installation::value(QStringLiteral("text_model_base_url"))),
      fitting_(new_fitting()) {
    // Loaded once at construction, logging to standard output, because log is not set yet at this
    // point.
    fabric_profiles_ext = load_fabric_profiles(fabric_profiles_path(), print_to_stdout);
}

void AIModel::update_prompt_templates(const QVariant& templates) {
    // A value that is not a map changes nothing; a map's keys replace or add entries, and all
    // other templates stay.
    if (templates.userType() != QMetaType::QVariantMap)
        return;
    const QVariantMap m = templates.toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        prompt_templates.insert(it.key(), it.value());
}

QVariantMap AIModel::image_part(const QString& base64, const QString& mime_type) {
    return {{QStringLiteral("inlineData"),
             QVariantMap{{QStringLiteral("mimeType"), mime_type}, {QStringLiteral("data"), base64}}}};
}

QVariantMap AIModel::text_part(const QString& text) {
    return {{QStringLiteral("text"), text}};
}

QString AIModel::quality_key(const QString& quality) {
    // An empty text gives "2k"; "4K" gives "4k".
    const QString key = quality.toLower();
    return key.isEmpty() ? QStringLiteral("2k") : key;
}

void AIModel::print(const QString& line) const {
    if (log)
        log(line);
    else
        print_to_stdout(line);
}

http::Response AIModel::call(const http::Request& request) const {
    return send ? send(request) : http::send(request);
}

void AIModel::wait(double seconds) const {
    if (sleep)
        sleep(seconds);
    else
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
}
