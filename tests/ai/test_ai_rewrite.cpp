/*
 * Tests the prompt-rewrite step of AIModel: a prompt goes first to a messages-style endpoint on
 * the text peer, then to a chat-completions endpoint if that gives no usable text, and the trimmed
 * input comes back if both give nothing. Each test builds an EngineHarness, scripts replies on its
 * loopback text peer `h.text`, and calls the model method. It then inspects the recorded requests,
 * the transport records in `h.sent` and the log lines in `h.lines`. The last two tests check that
 * every text part of a multipart input is rewritten in place, and that `_call_flash` rewrites once
 * before it checks for an image key.
 */
#include "dropping_peer.h"
#include "engine_harness.h"
#include "test_main.h"

#include <QTest>

namespace {

// Paths the two endpoints are scripted on. `on_path` filters the recorded requests by them.
const std::string kPrimary = "/apps/anthropic/v1/messages";
const std::string kFallback = "/compatible-mode/v1/chat/completions";
// The instruction the model must send verbatim: as the top-level `system` field on the primary,
// and as a leading system-role message on the fallback.
const QString kSystem = QStringLiteral(
    "你是服装AI出图提示词优化助手。请在不改变用户核心意图的前提下，将提示词改写为更适合服装商业效果图生成的高"
    "质量中文提示词。只输出优化后的提示词正文，不要解释。");

// Builds the primary's reply shape `{"content": [blocks]}`. The model reads only text-typed blocks
// from it.
LoopbackPeer::Reply messages_reply(const QVariantList& blocks) {
    return LoopbackPeer::Reply::json(QVariantMap{{QStringLiteral("content"), blocks}});
}

QVariantMap text_block(const QString& text) {
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// Builds the fallback's reply shape `{"choices":[{"message":{role, content}}]}`. The answer is
// taken from a choice's message content.
LoopbackPeer::Reply completions_reply(const QString& content) {
    return LoopbackPeer::Reply::json(QVariantMap{
        {QStringLiteral("choices"),
         QVariantList{QVariantMap{
             {QStringLiteral("message"), QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                     {QStringLiteral("content"), content}}}}}}});
}

// Returns the requests the peer recorded for one path, in arrival order.
std::vector<LoopbackPeer::Request> on_path(const LoopbackPeer& peer, const std::string& path) {
    std::vector<LoopbackPeer::Request> out;
    for (const auto& r : peer.requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

}  // namespace

// Each private slot is a QtTest case. A slot ending in `_data` supplies table rows to the slot of
// the same name without that suffix.
class AiRewriteTest : public QObject {
    Q_OBJECT
  private slots:
    void primary_answer_is_taken();
    void fallback_after_primary_gives_nothing_data();
    void fallback_after_primary_gives_nothing();
    void trimmed_text_when_both_fail_data();
    void trimmed_text_when_both_fail();
    void dropped_connections_send_each_request_once();
    void nothing_sent_without_text_or_key();
    void every_text_part_is_rewritten_in_order();
    void transport_rewrites_before_the_key_test();
};

void AiRewriteTest::primary_answer_is_taken() {
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // The reply mixes padded text blocks, a thinking block and a blank text block. The expected
    // "第一段\n第二段" shows that text blocks are trimmed, blank ones dropped, other types skipped, and
    // the rest joined with newlines.
    h.text.reply("POST", kPrimary,
                 messages_reply({text_block(QStringLiteral("  第一段 ")),
                                 QVariantMap{{QStringLiteral("type"), QStringLiteral("thinking")},
                                             {QStringLiteral("text"), QStringLiteral("不要")}},
                                 text_block(QStringLiteral("   ")), text_block(QStringLiteral("第二段"))}));
    // The input is trimmed before it is sent too: the user message below carries "蓝色衬衫" without
    // the spaces and newline.
    QCOMPARE(h.model->_enhance_prompt_with_bailian(QStringLiteral("  蓝色衬衫\n")),
             QStringLiteral("第一段\n第二段"));
    // A usable primary answer means no fallback request is made.
    QCOMPARE(h.text.count(), size_t(1));
    const LoopbackPeer::Request r = h.text.last();
    QCOMPARE(r.path, kPrimary);
    // The primary authenticates with the `x-api-key` header and no Bearer header. The fallback
    // does the opposite (see the fallback test).
    QCOMPARE(r.header("x-api-key"), std::string("txt-key"));
    QCOMPARE(r.header("anthropic-version"), std::string("2023-06-01"));
    QCOMPARE(r.header("Content-Type"), std::string("application/json"));
    QVERIFY(!r.has_header("Authorization"));
    const QVariantMap body = r.json().toMap();
    QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("qwen3.5-plus"));
    // `max_tokens` is sent only on the primary. The fallback test checks that it is absent there.
    QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 1024);
    QCOMPARE(body.value(QStringLiteral("temperature")).toDouble(), 0.4);
    QCOMPARE(body.value(QStringLiteral("system")).toString(), kSystem);
    QCOMPARE(body.value(QStringLiteral("messages")).toList(),
             (QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), QStringLiteral("蓝色衬衫")}}}));
    // The rewrite request uses a 15 s connect timeout and a 90 s read timeout, as the harness
    // records them in `h.sent`.
    QCOMPARE(h.sent.first().connect_timeout_ms, 15000);
    QCOMPARE(h.sent.first().read_timeout_ms, 90000);
    // A successful primary leaves exactly one log line, naming the primary route.
    QCOMPARE(h.lines, QStringList{QStringLiteral("阿里百炼提示词增强成功（coding plan / qwen3.5-plus）")});
}

// Each row gives the primary's status and body, and the log line expected before the fallback's
// success line. An empty line means the primary logs nothing.
void AiRewriteTest::fallback_after_primary_gives_nothing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");  // empty: no line for the primary
    // The body is 300 'e's wrapped in JSON. The 401 row expects only its first 200 bytes in the
    // log, so failure bodies are cut to 200 characters.
    const QByteArray long_body = "{\"error\":\"" + QByteArray(300, 'e') + "\"}";
    QTest::newRow("401") << 401 << long_body
                         << QStringLiteral("阿里百炼(coding plan)失败 status=401: ") +
                                QString::fromLatin1(long_body.left(200));
    // A 200 reply with no text blocks, or with no content, is an empty answer: the model falls
    // back silently.
    QTest::newRow("only blocks of another type")
        << 200 << QByteArray(R"({"content":[{"type":"image","text":"x"}]})") << QString();
    QTest::newRow("no content at all") << 200 << QByteArray("{}") << QString();
    // A body that does not parse, or whose content is not a list, logs an exception line and still
    // falls back.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QStringLiteral("阿里百炼(coding plan)异常: ");
    QTest::newRow("content of another shape")
        << 200 << QByteArray(R"({"content":"text"})") << QStringLiteral("阿里百炼(coding plan)异常: ");
}

void AiRewriteTest::fallback_after_primary_gives_nothing() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // The primary answers with the row's status and body. The fallback then answers with padded
    // text that must come back trimmed.
    h.text.reply("POST", kPrimary, LoopbackPeer::Reply::text(body.toStdString(), status, "application/json"));
    h.text.reply("POST", kFallback, completions_reply(QStringLiteral("  改写后的提示词  ")));
    QCOMPARE(h.model->_enhance_prompt_with_bailian(QStringLiteral(" 原始 ")),
             QStringLiteral("改写后的提示词"));

    // Exactly one fallback request is made, whatever way the primary failed.
    const auto fallback = on_path(h.text, kFallback);
    QCOMPARE(fallback.size(), size_t(1));
    QCOMPARE(fallback.front().header("Authorization"), std::string("Bearer txt-key"));
    QVERIFY(!fallback.front().has_header("x-api-key"));
    const QVariantMap sent = fallback.front().json().toMap();
    QCOMPARE(sent.value(QStringLiteral("model")).toString(), QStringLiteral("qwen3.5-plus"));
    QCOMPARE(sent.value(QStringLiteral("temperature")).toDouble(), 0.4);
    // The fallback body has no `max_tokens`. The system text becomes the first message and the
    // trimmed input the second.
    QVERIFY(!sent.contains(QStringLiteral("max_tokens")));
    QCOMPARE(sent.value(QStringLiteral("messages")).toList(),
             (QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                                       {QStringLiteral("content"), kSystem}},
                           QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), QStringLiteral("原始")}}}));

    // Lines are compared by prefix, because exception lines end with an error text the test does
    // not fix.
    QStringList expected;
    if (!line.isEmpty())
        expected << line;
    expected << QStringLiteral("阿里百炼提示词增强成功（qwen3.5-plus）");
    QCOMPARE(h.lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(h.lines[i].startsWith(expected[i]), qPrintable(h.lines[i]));
    // The text key must never reach the log.
    QVERIFY(!h.lines.join(QString()).contains(QStringLiteral("txt-key")));
}

void AiRewriteTest::trimmed_text_when_both_fail_data() {
    // If `down` is true, no endpoint is reachable. Otherwise the primary answers 503 and the
    // fallback answers with the row's status and body. `lines` are the expected log-line prefixes,
    // in order.
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("fallback_status");
    QTest::addColumn<QByteArray>("fallback_body");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("both unreachable")
        << true << 0 << QByteArray()
        << QStringList{"阿里百炼(coding plan)异常: ", "阿里百炼提示词增强异常: "};
    // A non-200 fallback logs its status with the body. Here the body "busy" appears in full.
    QTest::newRow("fallback refuses")
        << false << 500 << QByteArray("busy")
        << QStringList{"阿里百炼(coding plan)失败 status=503: ", "阿里百炼提示词增强失败 status=500: busy"};
    // A 200 fallback with no choices, or with blank content, adds no log line of its own: only the
    // primary's 503 line remains.
    QTest::newRow("fallback without choices") << false << 200 << QByteArray(R"({"choices":[]})")
                                              << QStringList{"阿里百炼(coding plan)失败 status=503: "};
    QTest::newRow("fallback with an empty answer")
        << false << 200 << QByteArray(R"({"choices":[{"message":{"content":"  "}}]})")
        << QStringList{"阿里百炼(coding plan)失败 status=503: "};
    QTest::newRow("fallback not JSON")
        << false << 200 << QByteArray("oops")
        << QStringList{"阿里百炼(coding plan)失败 status=503: ", "阿里百炼提示词增强异常: "};
}

void AiRewriteTest::trimmed_text_when_both_fail() {
    QFETCH(bool, down);
    QFETCH(int, fallback_status);
    QFETCH(QByteArray, fallback_body);
    QFETCH(QStringList, lines);
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    if (down) {
        // Pointing the text base URL at a closed port makes both connects fail, so each route logs
        // an exception line.
        h.model->text_model_base_url = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closed_port());
    } else {
        h.text.reply("POST", kPrimary, LoopbackPeer::Reply::text("overloaded", 503));
        h.text.reply(
            "POST", kFallback,
            LoopbackPeer::Reply::text(fallback_body.toStdString(), fallback_status, "application/json"));
    }
    // Whatever went wrong, the caller gets the trimmed input, here "保持原意" without the tab and
    // space.
    QCOMPARE(h.model->_enhance_prompt_with_bailian(QStringLiteral("\t保持原意 ")),
             QStringLiteral("保持原意"));
    // Exactly two sends, one per route: no rewrite request is retried.
    QCOMPARE(h.sent.size(), 2);
    QCOMPARE(h.lines.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(h.lines[i].startsWith(lines[i]), qPrintable(h.lines[i]));
}

void AiRewriteTest::dropped_connections_send_each_request_once() {
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // DroppingPeer reads each request body and then drops the connection without replying.
    DroppingPeer text;
    h.model->text_model_base_url = text.base_url();
    // Both routes fail, so the input comes back unchanged (it has no surrounding whitespace to
    // trim).
    QCOMPARE(h.model->_enhance_prompt_with_bailian(QStringLiteral("保持原意")), QStringLiteral("保持原意"));
    // The primary request and the fallback, each reaching the peer once.
    QCOMPARE(text.requests(), 2);
    QCOMPARE(h.sent.size(), 2);
}

void AiRewriteTest::nothing_sent_without_text_or_key() {
    EngineHarness with_key(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // Whitespace-only input returns an empty string without any request.
    QCOMPARE(with_key.model->_enhance_prompt_with_bailian(QStringLiteral(" \n\t ")), QString());
    QVERIFY(with_key.sent.isEmpty());

    // Without a text key, the trimmed input comes back with no request and no log line.
    EngineHarness no_key(QStringLiteral("img-key"), QString());
    QCOMPARE(no_key.model->_enhance_prompt_with_bailian(QStringLiteral("  面料替换  ")),
             QStringLiteral("面料替换"));
    QVERIFY(no_key.sent.isEmpty());
    QVERIFY(no_key.lines.isEmpty());
}

void AiRewriteTest::every_text_part_is_rewritten_in_order() {
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // The handler echoes the first message's content with "R:" in front. Each rewritten part
    // therefore shows which prompt produced it.
    h.text.fallback([](const LoopbackPeer::Request& r) {
        const QString prompt = r.json()
                                   .toMap()
                                   .value(QStringLiteral("messages"))
                                   .toList()
                                   .first()
                                   .toMap()
                                   .value(QStringLiteral("content"))
                                   .toString();
        return messages_reply({text_block(QStringLiteral("R:") + prompt)});
    });
    // Image parts must pass through untouched and keep their positions between the text parts.
    const QVariantMap img1 = AIModel::image_part(QStringLiteral("QUFB"));
    const QVariantMap img2 = AIModel::image_part(QStringLiteral("QkJC"));
    const QVariantList parts{AIModel::text_part(QStringLiteral("一")), img1,
                             AIModel::text_part(QStringLiteral(" 二 ")), img2,
                             AIModel::text_part(QStringLiteral("三"))};
    // " 二 " comes back as "R:二", which shows each part is trimmed before it is sent.
    const QVariantList out = h.model->_enhance_parts_text_with_bailian(parts);
    QCOMPARE(out, (QVariantList{AIModel::text_part(QStringLiteral("R:一")), img1,
                                AIModel::text_part(QStringLiteral("R:二")), img2,
                                AIModel::text_part(QStringLiteral("R:三"))}));
    // Three requests: one per text part, none for image parts.
    QCOMPARE(h.text.count(), size_t(3));
    // An empty part list gives an empty list.
    QVERIFY(h.model->_enhance_parts_text_with_bailian({}).isEmpty());
}

void AiRewriteTest::transport_rewrites_before_the_key_test() {
    // No image key: the texts are still rewritten, then placeholders come without a relay request.
    {
        // There is no image key, so image generation falls to placeholders, yet the text is still
        // rewritten first.
        EngineHarness h(QString(), QStringLiteral("txt-key"));
        h.text.reply("POST", kPrimary, messages_reply({text_block(QStringLiteral("改写"))}));
        const QStringList paths =
            h.model->_call_flash({AIModel::text_part(QStringLiteral("原文"))}, 1).paths();
        QCOMPARE(paths.size(), 1);
        QVERIFY(is_placeholder(paths.first()));
        // One rewrite request and no relay request: the key test comes after the rewrite.
        QCOMPARE(h.text.count(), size_t(1));
        QCOMPARE(h.relay.count(), size_t(0));
    }
    // With both keys: the relay gets the rewritten text; with rewriting off, the text as given.
    for (const bool rewrite : {true, false}) {
        EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
        h.text.reply("POST", kPrimary, messages_reply({text_block(QStringLiteral("改写"))}));
        // The relay answers every request with one image.
        h.relay.fallback([](const LoopbackPeer::Request&) { return relay_replies::one_image(); });
        // Two images at 2k and 9:16. The last argument switches rewriting on or off.
        h.model->_call_flash(
            {AIModel::image_part(QStringLiteral("QUFB")), AIModel::text_part(QStringLiteral(" 原文 "))}, 2,
            QStringLiteral("2k"), QStringLiteral("9:16"), rewrite);
        QCOMPARE(h.text.count(), size_t(rewrite ? 1 : 0));  // once per call, not per request
        QCOMPARE(h.relay.count(), size_t(2));
        // The last part of each relay request carries the text: the rewritten text, or the
        // original untrimmed " 原文 " when rewriting is off.
        for (const auto& r : h.relay.requests()) {
            const QVariantList parts = r.json()
                                           .toMap()
                                           .value(QStringLiteral("contents"))
                                           .toList()
                                           .first()
                                           .toMap()
                                           .value(QStringLiteral("parts"))
                                           .toList();
            QCOMPARE(parts.last().toMap().value(QStringLiteral("text")).toString(),
                     rewrite ? QStringLiteral("改写") : QStringLiteral(" 原文 "));
        }
    }
}

// The `.moc` include below is needed because AiRewriteTest declares Q_OBJECT inside a .cpp file,
// so moc's output must be compiled into this unit.
QOVA_TEST_MAIN(AiRewriteTest)
#include "test_ai_rewrite.moc"
