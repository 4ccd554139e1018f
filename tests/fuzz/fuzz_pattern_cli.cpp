// The pattern command line: its arguments and the picture it reads. Input: arguments one per line up to
// an empty line, then the picture file. The picture and the output folder are always this run's own:
// the last value of an option is the one taken.
#include "fuzz_support.h"

#include "pattern/cli/command_line.h"

#include <QDir>
#include <QImageReader>

namespace {

// The whole pipeline on a large picture takes seconds; the gate itself is the decode target's job.
constexpr qint64 kLargestPicture = 512LL * 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    QStringList arguments;
    for (;;) {
        const QByteArray line = in.until('\n');
        if (line.isEmpty())
            break;
        arguments << QString::fromUtf8(line);
    }
    const QString picture = fuzz::write_scratch(QStringLiteral("style"), in.rest());
    QImageReader header(picture);
    const QSize shown = header.size();
    if (shown.isValid() && qint64(shown.width()) * shown.height() > kLargestPicture)
        return 0;

    const QString outdir = fuzz::scratch_dir() + QStringLiteral("/out");
    QDir(outdir).removeRecursively();
    arguments << QStringLiteral("--image") << picture << QStringLiteral("--outdir") << outdir;

    QString out_text;
    QString err_text;
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    const int code = pattern::cli::main(arguments, out, err);
    if (code != pattern::cli::EXIT_OK && code != pattern::cli::EXIT_FAILED &&
        code != pattern::cli::EXIT_USAGE)
        fuzz::fail("an exit code outside the documented three");
    err.flush();
    if (code != pattern::cli::EXIT_OK && err_text.isEmpty())
        fuzz::fail("a failure without a message");
    return 0;
}
