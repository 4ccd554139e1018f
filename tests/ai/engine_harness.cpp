/*
 * Provides test support for the AI engine. EngineHarness builds one AIModel aimed at two loopback
 * peers and swaps its log, sleep and send hooks for ones that record into the struct's lists. The
 * free helpers build relay reply bodies, read files back and check the names of generated files.
 */
#include "engine_harness.h"

#include "image_fixtures.h"

#include <QFile>
#include <QRegularExpression>

// Members are built in declaration order, so runtime, relay and text already exist when model is
// made; the image key is passed in two positions.
EngineHarness::EngineHarness(const QString& image_key, const QString& text_key)
    : model(
          std::make_unique<AIModel>(image_key, QStringLiteral("yunwu"), QVariantMap(), image_key, text_key)) {
    model->relay_base_url = relay.base_url();
    model->text_model_base_url = text.base_url();
    // These hooks capture this, so they record into the harness for as long as the model calls
    // them.
    model->log = [this](const QString& line) { lines << line; };
    model->sleep = [this](double seconds) { waits << seconds; };
    model->send = [this](const http::Request& request) {
        sent << request;
        // sent keeps the request exactly as the engine built it; only the copy that actually goes
        // out gets the shortened time-outs.
        http::Request copy = request;
        if (timeout_override_ms > 0)
            copy.connect_timeout_ms = copy.read_timeout_ms = timeout_override_ms;
        return http::send(copy);
    };
}

QStringList EngineHarness::lines_starting(const QString& prefix) const {
    QStringList out;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

namespace relay_replies {

QVariantMap image(const QByteArray& encoded, const QString& key) {
    // The bytes go out as Latin-1 base64 text under data, typed image/png whatever they really
    // are.
    return {{key, QVariantMap{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                              {QStringLiteral("data"), QString::fromLatin1(encoded.toBase64())}}}};
}

LoopbackPeer::Reply candidates(const QList<QVariantList>& parts_per_candidate) {
    QVariantList list;
    for (const QVariantList& parts : parts_per_candidate)
        list << QVariantMap{
            {QStringLiteral("content"), QVariantMap{{QStringLiteral("role"), QStringLiteral("model")},
                                                    {QStringLiteral("parts"), parts}}}};
    return LoopbackPeer::Reply::json(QVariantMap{{QStringLiteral("candidates"), list}});
}

LoopbackPeer::Reply one_image(QSize size) {
    // One candidate holding one part: a solid PNG of a fixed colour.
    return candidates({{image(fixtures::png(fixtures::solid(size, QColor(10, 120, 200))))}});
}

}  // namespace relay_replies

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool is_placeholder(const QString& path) {
    // A placeholder name is mock_ followed by a lowercase hex UUID in 8-4-4-4-12 layout, directly
    // under generated_images.
    static const QRegularExpression re(
        QStringLiteral("^generated_images/mock_[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.png$"));
    return re.match(path).hasMatch();
}

bool is_model_image(const QString& path) {
    // The same layout without the mock_ prefix, so a placeholder never matches as a model image.
    static const QRegularExpression re(
        QStringLiteral("^generated_images/[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\.png$"));
    return re.match(path).hasMatch();
}
