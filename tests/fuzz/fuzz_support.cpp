/*
 * Shared plumbing for every fuzz target: one Qt application made before the first input, an Input
 * cursor that hands out choice bytes, separated fields and then the remainder, a per-process
 * temporary folder for code that reads files, and fail, which aborts so the fuzzer records a
 * broken expectation as a crash. Input wraps the fuzzer's buffer without copying it, so one must
 * be built per call and dropped before that call returns.
 */
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Every target reads pictures, text or JSON through Qt: the application object comes first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_qt();
    return 0;
}

namespace fuzz {

void start_qt() {
    // Later calls return at once, so there is only ever one application object.
    if (QCoreApplication::instance())
        return;
    // Set before the application is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because Qt keeps referring to argc and argv for as long as the application lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the platform plugin's teardown at exit is not what is under test.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

uint8_t Input::byte() {
    if (pos_ >= bytes_.size())
        return 0;
    return static_cast<uint8_t>(bytes_.at(pos_++));
}

QByteArray Input::until(char sep) {
    // For "ab\ncd" read from 0, end is 2, "ab" is returned and pos_ becomes 3, past the dropped
    // separator.
    const int end = bytes_.indexOf(sep, pos_);
    if (end < 0)
        return rest();
    const QByteArray part = bytes_.mid(pos_, end - pos_);
    pos_ = end + 1;
    return part;
}

QByteArray Input::rest() {
    const QByteArray part = bytes_.mid(pos_);
    pos_ = bytes_.size();
    return part;
}

QString scratch_dir() {
    // Made on first use and shared by every later call, so two writes under one name land in the
    // same file.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qova-fuzz-XXXXXX"));
    return dir.path();
}

QString write_scratch(const QString& name, const QByteArray& bytes) {
    const QString path = scratch_dir() + QLatin1Char('/') + name;
    QFile file(path);
    // Truncate stops a shorter input from keeping the tail of an earlier, longer one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write the scratch file");
    return path;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz expectation broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
