// The relay reply's one-pass reading gives what Qt's JSON document gives, for replies good and odd.
#include "ai/relay_reply.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

struct Read {
    bool ok = false;
    std::vector<QByteArray> images;
    QString error;
};

Read fast(const QByteArray& body, size_t wanted) {
    Read r;
    r.ok = relay_reply::extract_images(body, wanted, &r.images, &r.error);
    return r;
}

Read by_document(const QByteArray& body, size_t wanted) {
    Read r;
    r.ok = relay_reply::extract_images_by_document(body, wanted, &r.images, &r.error);
    return r;
}

}  // namespace

class RelayReplyTest : public QObject {
    Q_OBJECT

  private slots:
    void reads_as_the_document_does_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("images");  // expected count, -1: an error
        const QByteArray a = QByteArray("first image").toBase64();
        const QByteArray b = QByteArray("second").toBase64();
        const auto part = [](const QByteArray& data, const char* key = "inlineData") {
            return "{\"" + QByteArray(key) + "\":{\"mimeType\":\"image/png\",\"data\":\"" + data + "\"}}";
        };
        const auto reply = [](const QByteArray& parts) {
            return "{\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[" + parts + "]}}]}";
        };
        QTest::newRow("one image") << reply(part(a)) << 1 << 1;
        QTest::newRow("two, one wanted") << reply(part(a) + "," + part(b)) << 1 << 1;
        QTest::newRow("two, two wanted") << reply(part(a) + "," + part(b)) << 2 << 2;
        QTest::newRow("other spelling") << reply(part(b, "inline_data")) << 1 << 1;
        QTest::newRow("empty inlineData falls to the other")
            << reply("{\"inlineData\":{},\"inline_data\":{\"data\":\"" + b + "\"}}") << 1 << 1;
        QTest::newRow("text part first")
            << reply("{\"text\":\"说明 \\u4e2d \\\"q\\\"\"}," + part(a)) << 1 << 1;
        QTest::newRow("whitespace everywhere") << "  {\n \"candidates\" : [ { \"content\" : { \"parts\" : [ "
                                                  "{ \"inlineData\" : { \"data\" : \"" +
                                                      a.left(8) + "\\n" + a.mid(8) + "\" } } ] } } ] }\n"
                                               << 1 << 1;
        QTest::newRow("base64 with a line break") << reply(part(a.left(4) + "\r\n" + a.mid(4))) << 1 << 1;
        QTest::newRow("escaped slash")
            << reply(part(QByteArray("??>>").toBase64().replace("/", "\\/"))) << 1 << 1;
        QTest::newRow("repeated key: the last wins")
            << "{\"candidates\":null,\"candidates\":[{\"content\":{\"parts\":[" + part(a) + "]}}]}" << 1 << 1;
        QTest::newRow("no candidates")
            << QByteArray("{\"usage\":{\"n\":1.5e3,\"m\":-0,\"x\":[true,false,null]}}") << 1 << 0;
        QTest::newRow("null candidates") << QByteArray("{\"candidates\":null}") << 1 << 0;
        QTest::newRow("candidate without content")
            << QByteArray("{\"candidates\":[{\"finishReason\":\"x\"}]}") << 1 << 0;
        QTest::newRow("empty data skipped") << reply(part("") + "," + part(b)) << 1 << 1;
        QTest::newRow("data not a string") << reply("{\"inlineData\":{\"data\":5}}") << 1 << 0;
        QTest::newRow("candidates not a list") << QByteArray("{\"candidates\":{}}") << 1 << -1;
        QTest::newRow("a list") << QByteArray("[1,2]") << 1 << -1;
        QTest::newRow("a part not an object") << reply("3") << 1 << -1;
        QTest::newRow("content not an object")
            << QByteArray("{\"candidates\":[{\"content\":[]}]}") << 1 << -1;
        QTest::newRow("parts not a list")
            << QByteArray("{\"candidates\":[{\"content\":{\"parts\":7}}]}") << 1 << -1;
        QTest::newRow("bad base64") << reply(part("@@not base64@@")) << 1 << -1;
        QTest::newRow("base64 cut short") << reply(part(a.left(a.size() - 1))) << 1 << -1;
        QTest::newRow("not JSON") << QByteArray("<html>bad gateway</html>") << 1 << -1;
        QTest::newRow("cut off") << reply(part(a)).left(40) << 1 << -1;
        QTest::newRow("trailing garbage") << reply(part(a)) + "x" << 1 << -1;
        QTest::newRow("trailing comma") << QByteArray("{\"candidates\":[],}") << 1 << -1;
        QTest::newRow("leading zero") << QByteArray("{\"n\":01}") << 1 << -1;
        // Taken by the document reader, which the one-pass reading leaves it to.
        QTest::newRow("control character in a string") << QByteArray("{\"t\":\"a\x01\"}") << 1 << 0;
        QTest::newRow("bad UTF-8") << QByteArray("{\"t\":\"\xC3\x28\"}") << 1 << -1;
        QByteArray deep;
        for (int i = 0; i < 200; ++i)
            deep += "[";
        for (int i = 0; i < 200; ++i)
            deep += "]";
        QTest::newRow("deep nesting") << "{\"x\":" + deep + "}" << 1 << 0;
    }

    void reads_as_the_document_does() {
        QFETCH(QByteArray, body);
        QFETCH(int, wanted);
        QFETCH(int, images);
        const Read f = fast(body, size_t(wanted));
        const Read d = by_document(body, size_t(wanted));
        QCOMPARE(f.ok, d.ok);
        QCOMPARE(f.error, d.error);
        QCOMPARE(f.images, d.images);
        QCOMPARE(f.ok ? int(f.images.size()) : -1, images);
    }

    // The decoder over bytes agrees with Qt's on random texts of the base64 alphabet and a few strays.
    void base64_as_qt_decodes_it() {
        QRandomGenerator random(7);
        const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes(int(random.bounded(40)), '\0');
            for (char& c : bytes)
                c = char(random.bounded(256));
            QByteArray text = bytes.toBase64();
            if (round % 3 == 1 && !text.isEmpty())
                text[int(random.bounded(text.size()))] = "=@ -"[random.bounded(4)];
            if (round % 3 == 2)
                text.chop(int(random.bounded(3)));
            QByteArray compact = text;
            compact.replace(' ', "");
            const auto qt =
                compact.size() % 4 == 0
                    ? QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors)
                    : QByteArray::FromBase64Result{QByteArray(),
                                                   QByteArray::Base64DecodingStatus::IllegalInputLength};
            QByteArray ours;
            const bool ok =
                relay_reply::decode_base64(text.constData(), text.constData() + text.size(), &ours);
            QVERIFY2(ok == bool(qt), text.constData());
            if (ok)
                QCOMPARE(ours, *qt);
        }
    }
};

QOVA_TEST_GUILESS_MAIN(RelayReplyTest)
#include "test_relay_reply.moc"
