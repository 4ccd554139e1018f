// Request bodies are parsed within bounds counted while parsing: nesting and the number of values stop
// the parser before the tree grows, and what is within them comes out as nlohmann's own parser reads it.
#include "test_main.h"
#include "wire.h"

#include <QTest>

namespace {

// Wraps the text as the body of an otherwise default request, the form parse_object takes.
backend::Request with_body(std::string body) {
    backend::Request req;
    req.message.body() = std::move(body);
    return req;
}

// One object level plus depth - 1 arrays, so the innermost empty array sits at level depth:
// nested(3) gives {"a":[[]]}. depth must be at least 1.
std::string nested(size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

std::string with_values(size_t values) {
    // The object, the key and the array are three of them.
    std::string body = "{\"a\":[";
    // with_values(5) gives {"a":[1,1]}: i runs 0 and 1 while i + 3 < 5. Below four values the
    // array stays empty, still three values.
    for (size_t i = 0; i + 3 < values; ++i)
        body += i ? ",1" : "1";
    return body + "]}";
}

}  // namespace

class LocalBackendJsonBoundsTest : public QObject {
    Q_OBJECT

  private slots:
    // The last two rows sit exactly on kMaxJsonDepth and kMaxJsonValues, so both bounds must be
    // inclusive.
    void bodies_within_the_bounds_read_as_json_reads_them_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("members of every type")
            << QByteArray(R"({"s":"文字\u0000x","i":-7,"u":18446744073709551615,"f":0.5,"b":true,"n":null})");
        QTest::newRow("nested containers")
            << QByteArray(R"({"a":[{"b":[[],{}]},[1,[2,[3]]]],"c":{"d":{"e":[]}}})");
        QTest::newRow("a key given twice") << QByteArray(R"({"k":1,"k":{"x":2}})");
        QTest::newRow("as deep as allowed") << QByteArray::fromStdString(nested(backend::kMaxJsonDepth));
        QTest::newRow("as many values as allowed")
            << QByteArray::fromStdString(with_values(backend::kMaxJsonValues));
    }
    void bodies_within_the_bounds_read_as_json_reads_them() {
        QFETCH(QByteArray, body);
        // Judged against nlohmann's own parse of the same text, so a repeated key, the largest
        // unsigned value and an escaped NUL must come out as that parser gives them.
        const backend::json parsed = backend::parse_object(with_body(body.toStdString()));
        const backend::json expected = backend::json::parse(body.toStdString());
        QVERIFY2(parsed == expected, parsed.dump().c_str());
    }

    // Each row gives the status expected and a fragment the detail must contain.
    void bodies_beyond_the_bounds_are_refused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("one level too deep")
            << QByteArray::fromStdString(nested(backend::kMaxJsonDepth + 1)) << 400 << "嵌套过深";
        QTest::newRow("a megabyte of brackets") << QByteArray(1000000, '[') << 400 << "嵌套过深";
        QTest::newRow("one value too many")
            << QByteArray::fromStdString(with_values(backend::kMaxJsonValues + 1)) << 400 << "元素过多";
        // kMaxJsonValues / 2 members, each a key and a value, plus the object itself: one past the
        // bound when the bound is even.
        QTest::newRow("keys count too") << QByteArray::fromStdString([] {
            std::string body = "{";
            for (size_t i = 0; i < backend::kMaxJsonValues / 2; ++i)
                body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
            return body + "}";
        }()) << 400 << "元素过多";
        QTest::newRow("not an object") << QByteArray("[1,2]") << 400 << "必须是 JSON 对象";
        QTest::newRow("text after the object") << QByteArray("{} {}") << 400 << "不是有效的 JSON";
        QTest::newRow("cut short") << QByteArray("{\"a\":[1,") << 400 << "不是有效的 JSON";
        // The quotes and key around kApiBodyLimit bytes push the body past the limit, so 413 is
        // expected rather than a parse error.
        QTest::newRow("over the size limit")
            << QByteArray("{\"a\":\"" + QByteArray(backend::kApiBodyLimit, 'x') + "\"}") << 413
            << "请求内容过大";
    }
    void bodies_beyond_the_bounds_are_refused() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // A body that parses fails the row; an exception other than ApiError is not caught here.
        try {
            backend::parse_object(with_body(body.toStdString()));
            QFAIL("accepted");
        } catch (const backend::ApiError& e) {
            QCOMPARE(e.status, status);
            QVERIFY2(QString::fromStdString(e.detail).contains(detail), e.detail.c_str());
        }
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendJsonBoundsTest)
#include "test_json_bounds.moc"
