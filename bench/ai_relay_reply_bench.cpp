// Reading a photo-sized relay reply (a 4K picture's base64, some 21 MB): the one-pass reading, and
// Qt's JSON document it replaced, each against Python's json.loads + b64decode of the same file, timed
// in turn. Python's start is outside its figure: it times its own parse.
#include "ai/relay_reply.h"
#include "paired.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Python reads the whole file before starting its clock, so its figure covers only the JSON parse,
// the walk to the second part's inline data and the base64 decode; it prints its milliseconds and
// the decoded length, separated by a space.
const char* kPython = R"(
import base64, json, sys, time
body = open(sys.argv[1], 'rb').read()
t = time.perf_counter()
reply = json.loads(body)
data = reply['candidates'][0]['content']['parts'][1]['inlineData']['data']
picture = base64.b64decode(data)
print((time.perf_counter() - t) * 1000.0, len(picture))
)";

// Runs the script on the file at `path`, stores the decoded length in `*size` and returns Python's
// milliseconds; missing or unreadable output leaves both at 0, which the caller's size check
// rejects.
double python_ms(const QString& path, qint64* size) {
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kPython), path});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s\n", p.readAllStandardError().constData());
    const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
    *size = out.value(1).toLongLong();
    return out.value(0).toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric or zero argument still gives one round, since atoi yields 0 and max lifts it
    // to 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // Incompressible bytes, as a PNG's are.
    QByteArray picture(16 * 1024 * 1024, '\0');
    QRandomGenerator random(1);
    // fillRange writes 32-bit words, so 16,777,216 / 4 = 4,194,304 words cover every byte; seed 1
    // gives the same picture on every run.
    random.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    // The picture's base64, about 22.4 MB (16,777,216 × 4/3), sits in the second of two parts,
    // where the Python script looks for it.
    const QByteArray body =
        "{\"candidates\":[{\"content\":{\"role\":\"model\",\"parts\":[{\"text\":\"好\"},"
        "{\"inlineData\":{\"mimeType\":\"image/png\",\"data\":\"" +
        picture.toBase64() + "\"}}]},\"finishReason\":\"STOP\"}],\"usageMetadata\":{}}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
        return 1;
    f.close();
    std::printf("reply %.1f MB, picture %.1f MB, %d rounds\n", body.size() / 1e6, picture.size() / 1e6,
                rounds);

    // Each round times Python first, then the chosen reader, on the same bytes, so a change in
    // load reaches both; a round's ratio is 0 when Python reported no time.
    const auto run = [&](bool one_pass) {
        bench::Paired p;
        for (int r = 0; r < rounds; ++r) {
            qint64 size = 0;
            const double a = python_ms(path, &size);
            std::vector<QByteArray> images;
            QString error;
            const double b = bench::elapsed_ms([&] {
                if (one_pass)
                    relay_reply::extract_images(body, 1, &images, &error);
                else
                    relay_reply::extract_images_by_document(body, 1, &images, &error);
            });
            // A wrong count, wrong bytes or a wrong Python length in any round ends the program
            // with code 1, so every printed figure comes from correct results.
            if (images.size() != 1 || images[0] != picture || size != picture.size()) {
                std::fprintf(stderr, "wrong result: %d images, %s, python %lld\n", int(images.size()),
                             qPrintable(error), size);
                std::exit(1);
            }
            p.baseline_ms.push_back(a);
            p.engine_ms.push_back(b);
            p.ratios.push_back(a > 0 ? b / a : 0);
        }
        return p;
    };
    bench::print_header("python", "this");
    // The document reader finishes all of its rounds before the one-pass reader starts.
    const bench::Paired document = run(false);
    const bench::Paired one_pass = run(true);
    bench::print_row("Qt JSON document + decoder over its text", document);
    bench::print_row("one pass over the bytes", one_pass);
    return 0;
}
