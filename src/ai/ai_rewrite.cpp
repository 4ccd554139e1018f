// Prompt rewriting through the text model: a messages endpoint first, a chat-completions endpoint when
// that gives nothing. Best effort: every failure ends in the trimmed input text.
#include "ai/ai_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <optional>

namespace {

// System instruction sent by both endpoints: in the messages request as the top-level system
// field, and in the chat-completions request as a leading system-role message. It asks for the
// prompt to be rewritten for commercial garment images, keeping the user's intent, and for only
// the rewritten prompt in the reply.
const QString kSystemText = QStringLiteral(
    "你是服装AI出图提示词优化助手。请在不改变用户核心意图的前提下，将提示词改写为更适合服装商业效果图生成的高"
    "质量中文提示词。"
    "只输出优化后的提示词正文，不要解释。");
// These limits apply to each of the two requests, so a rewrite that reaches the fallback runs
// under them twice.
constexpr int kConnectTimeoutMs = 15000;
constexpr int kReadTimeoutMs = 90000;
constexpr double kTemperature = 0.4;

// Leading characters of a reply body, decoded as UTF-8, for failure logs. The count is in QString
// units, so 200 keeps at most 200 of them whatever the byte length.
QString head(const QByteArray& body, int characters) {
    return QString::fromUtf8(body).left(characters);
}

// Parses a whole reply as a JSON object. On a syntax error or a non-object top level, such as an
// array, it writes the reason through error and returns no value; error must therefore be
// non-null.
std::optional<QJsonObject> parse_object(const QByteArray& body, QString* error) {
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        *error = QStringLiteral("响应不是有效的 JSON: %1").arg(parse_error.errorString());
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("响应格式不符");
        return std::nullopt;
    }
    return doc.object();
}

// The text blocks of a messages reply, trimmed and joined; no value when the reply has another shape.
std::optional<QString> messages_answer(const QByteArray& body, QString* error) {
    const auto root = parse_object(body, error);
    if (!root)
        return std::nullopt;
    // A missing or null content field is not an error: the empty answer it yields makes the caller
    // try the fallback endpoint.
    const QJsonValue content = root->value(QLatin1String("content"));
    if (content.isUndefined() || content.isNull())
        return QString();
    if (!content.isArray()) {
        *error = QStringLiteral("响应格式不符");
        return std::nullopt;
    }
    QStringList texts;
    // Only object blocks of type text count, and blank ones are dropped: the blocks [{type:
    // thinking}, {type: text, text: " A "}, {type: text, text: "B"}] give "A\nB".
    for (const QJsonValue block : content.toArray()) {
        if (!block.isObject())
            continue;
        const QJsonObject b = block.toObject();
        if (b.value(QLatin1String("type")).toString() != QLatin1String("text"))
            continue;
        const QString text = b.value(QLatin1String("text")).toString().trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QLatin1Char('\n')).trimmed();
}

// The first choice's message content, trimmed; no value when the reply has another shape.
std::optional<QString> completions_answer(const QByteArray& body, QString* error) {
    const auto root = parse_object(body, error);
    if (!root)
        return std::nullopt;
    const QJsonValue choices = root->value(QLatin1String("choices"));
    // As in the messages reader, a missing, null or empty choices list gives an empty answer
    // rather than an error, and the caller turns that into the trimmed input.
    if (choices.isUndefined() || choices.isNull())
        return QString();
    if (!choices.isArray()) {
        *error = QStringLiteral("响应格式不符");
        return std::nullopt;
    }
    const QJsonArray list = choices.toArray();
    if (list.isEmpty())
        return QString();
    if (!list.first().isObject()) {
        *error = QStringLiteral("响应格式不符");
        return std::nullopt;
    }
    const QJsonValue message = list.first().toObject().value(QLatin1String("message"));
    // A message that is not an object, or whose content is not a string (toString then yields an
    // empty string), also ends in an empty answer.
    if (!message.isObject())
        return QString();
    return message.toObject().value(QLatin1String("content")).toString().trimmed();
}

}  // namespace

// Rewrites every map part that has a text key, one request pair per part in list order. Image
// parts, other values and maps without text pass through unchanged, so the result keeps the
// input's length and order.
QVariantList AIModel::_enhance_parts_text_with_bailian(const QVariantList& parts) const {
    QVariantList out;
    out.reserve(parts.size());
    for (const QVariant& part : parts) {
        if (part.userType() == QMetaType::QVariantMap) {
            QVariantMap map = part.toMap();
            auto text = map.find(QStringLiteral("text"));
            if (text != map.end()) {
                *text = _enhance_prompt_with_bailian(text->toString());
                out << map;
                continue;
            }
        }
        out << part;
    }
    return out;
}

// Returns the rewritten prompt, or the trimmed input when no rewrite comes back; the raw untrimmed
// text is never returned.
QString AIModel::_enhance_prompt_with_bailian(const QString& text) const {
    const QString prompt = text.trimmed();
    // Without text or a key, no request is made.
    if (prompt.isEmpty() || bailian_api_key.isEmpty())
        return prompt;
    QString base = text_model_base_url;
    // Trailing slashes are dropped because the endpoint paths start with '/', and keeping them
    // would produce a double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QByteArray key = bailian_api_key.toUtf8();

    http::Request request;
    request.method = "POST";
    request.connect_timeout_ms = kConnectTimeoutMs;
    request.read_timeout_ms = kReadTimeoutMs;
    // The request object is reused for the fallback. Only its address, headers and body are
    // replaced, so these limits hold for both calls.
    request.max_response_bytes = max_text_reply_bytes;

    // Primary: the messages endpoint.
    request.url = QUrl(base + QStringLiteral("/apps/anthropic/v1/messages"));
    // As for the relay: no automatic inflating past the size cap.
    request.headers = {{"Content-Type", "application/json"},
                       {"x-api-key", key},
                       {"anthropic-version", "2023-06-01"},
                       {"Accept-Encoding", "identity"}};
    request.body = QJsonDocument(QJsonObject{
                                     {QStringLiteral("model"), QLatin1String(kTextModel)},
                                     {QStringLiteral("max_tokens"), 1024},
                                     {QStringLiteral("system"), kSystemText},
                                     {QStringLiteral("messages"),
                                      QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                             {QStringLiteral("content"), prompt}}}},
                                     {QStringLiteral("temperature"), kTemperature},
                                 })
                       .toJson(QJsonDocument::Compact);
    http::Response reply = call(request);
    // Every outcome here except a non-empty answer is only logged and falls through to the
    // fallback endpoint: a transport failure, a status of 400 or above, an unreadable body, or an
    // empty answer.
    if (reply.transport_failed) {
        print(QStringLiteral("阿里百炼(coding plan)异常: ") + reply.error);
    } else if (reply.status >= 400) {
        print(QStringLiteral("阿里百炼(coding plan)失败 status=%1: %2")
                  .arg(reply.status)
                  .arg(head(reply.body, 200)));
    } else {
        QString error;
        const auto answer = messages_answer(reply.body, &error);
        if (!answer) {
            print(QStringLiteral("阿里百炼(coding plan)异常: ") + error);
        } else if (!answer->isEmpty()) {
            print(QStringLiteral("阿里百炼提示词增强成功（coding plan / qwen3.5-plus）"));
            return *answer;
        }
    }

    // Fallback: the chat-completions endpoint, no token limit.
    request.url = QUrl(base + QStringLiteral("/compatible-mode/v1/chat/completions"));
    // The fallback authenticates with a bearer token instead of the key header, and carries the
    // system text as the first message.
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + key},
                       {"Accept-Encoding", "identity"}};
    request.body =
        QJsonDocument(QJsonObject{
                          {QStringLiteral("model"), QLatin1String(kTextModel)},
                          {QStringLiteral("messages"),
                           QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                  {QStringLiteral("content"), kSystemText}},
                                      QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                  {QStringLiteral("content"), prompt}}}},
                          {QStringLiteral("temperature"), kTemperature},
                      })
            .toJson(QJsonDocument::Compact);
    // From here on, each failure ends the rewrite at once with the trimmed input; there is no
    // further endpoint.
    reply = call(request);
    if (reply.transport_failed) {
        print(QStringLiteral("阿里百炼提示词增强异常: ") + reply.error);
        return prompt;
    }
    if (reply.status >= 400) {
        print(QStringLiteral("阿里百炼提示词增强失败 status=%1: %2")
                  .arg(reply.status)
                  .arg(head(reply.body, 200)));
        return prompt;
    }
    QString error;
    const auto answer = completions_answer(reply.body, &error);
    if (!answer) {
        print(QStringLiteral("阿里百炼提示词增强异常: ") + error);
        return prompt;
    }
    if (answer->isEmpty())
        return prompt;
    print(QStringLiteral("阿里百炼提示词增强成功（qwen3.5-plus）"));
    return *answer;
}
