/*
 * Checks the options against one fixed table, turns the number options into doubles, then runs the
 * pipeline and prints where its output went. The same table drives the lookup of names, the usage
 * line and the help text. main works in three passes over the table: it collects the argument text
 * by name, converts and range-checks every number option that has a text, and then reports the
 * required options that are missing. Only after all three does it build BodySpec. Help and success
 * end with EXIT_OK, refuse() gives EXIT_USAGE, and a std::exception from the pipeline gives
 * EXIT_FAILED.
 */
#include "pattern/cli/command_line.h"

#include "pattern/pipeline.h"

#include <QMap>

#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace pattern::cli {

namespace {

const QString PROGRAM = QStringLiteral("qova-pattern");

// One row of the option table. Required options have an empty default. The texts of number
// options, whether given or defaulted, go through read_number.
struct OptionSpec {
    QString name;
    QString help;
    bool required;
    bool number;
    QString default_value;
    bool body_measure = false;  // a body measure: finite and above zero
};

// A function-local static built once on first use, so the pointers that find_spec returns into it
// stay valid for the rest of the program.
const std::vector<OptionSpec>& option_specs() {
    static const std::vector<OptionSpec> specs = {
        {QStringLiteral("--image"), QStringLiteral("输入款式图路径"), true, false, {}},
        {QStringLiteral("--bust"), QStringLiteral("模特胸围(cm)"), true, true, {}, true},
        {QStringLiteral("--waist"), QStringLiteral("模特腰围(cm)"), true, true, {}, true},
        {QStringLiteral("--hip"), QStringLiteral("模特臀围(cm)"), true, true, {}, true},
        {QStringLiteral("--shoulder"), QStringLiteral("模特肩宽(cm)"), true, true, {}, true},
        {QStringLiteral("--height"), QStringLiteral("模特身高(cm)"), true, true, {}, true},
        {QStringLiteral("--fabric-weight"), QStringLiteral("面料克重(gsm)"), false, true,
         QStringLiteral("180.0")},
        {QStringLiteral("--seam"), QStringLiteral("缝份(cm)"), false, true, QStringLiteral("1.0")},
        {QStringLiteral("--fit-strength"), QStringLiteral("款图拟合强度(0-1)"), false, true,
         QStringLiteral("0.45")},
        {QStringLiteral("--sizes"), QStringLiteral("目标尺码，逗号分隔，例如 XS,S,M,L,XL"), false, false,
         QStringLiteral("S,M,L,XL")},
        {QStringLiteral("--outdir"), QStringLiteral("输出目录"), false, false,
         QStringLiteral("pattern_outputs")},
    };
    return specs;
}

// Exact, case-sensitive match, so "--image=x" must be split before the lookup. "-h" is not in the
// table and is handled before this is called.
const OptionSpec* find_spec(const QString& name) {
    for (const OptionSpec& spec : option_specs()) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

// Drops the two leading dashes, upper-cases the rest and turns dashes into underscores, so
// "--fabric-weight" becomes "FABRIC_WEIGHT".
QString metavar(const OptionSpec& spec) {
    return spec.name.mid(2).toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString usage_text() {
    QStringList parts{QStringLiteral("[-h]")};
    for (const OptionSpec& spec : option_specs()) {
        const QString part = spec.name + QLatin1Char(' ') + metavar(spec);
        parts << (spec.required ? part : QLatin1Char('[') + part + QLatin1Char(']'));
    }
    const QString lead = QStringLiteral("usage: ") + PROGRAM + QLatin1Char(' ');
    QStringList lines{lead};
    for (const QString& part : parts) {
        QString& line = lines.last();
        // A part moves to a new line, indented to the width of the lead, when adding it with its
        // space would pass 100 characters. The first part on a line is always placed, so an
        // over-long part is never split.
        if (line.size() > lead.size() && line.size() + 1 + part.size() > 100) {
            lines << QString(lead.size(), QLatin1Char(' ')) + part;
        } else {
            line += (line.size() > lead.size() ? QStringLiteral(" ") : QString()) + part;
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString help_text() {
    QString text = usage_text();
    text += QStringLiteral("\nAI生图到工业版图MVP（T恤参数化打版）\n\noptions:\n");
    const auto row = [](const QString& left, const QString& help) {
        QString line = QStringLiteral("  ") + left;
        // Pads the left column to 34 characters; "  --seam SEAM" (13 characters) gets 21 spaces. A
        // column of 34 or more gets a two-space gap instead.
        line += line.size() < 34 ? QString(34 - line.size(), QLatin1Char(' ')) : QStringLiteral("  ");
        return line + help + QLatin1Char('\n');
    };
    text += row(QStringLiteral("-h, --help"), QStringLiteral("显示帮助并退出"));
    for (const OptionSpec& spec : option_specs()) {
        text += row(spec.name + QLatin1Char(' ') + metavar(spec), spec.help);
    }
    return text;
}

// Prints the usage line before the message and returns EXIT_USAGE, so each caller can return its
// result directly.
int refuse(QTextStream& err, const QString& message) {
    err << usage_text() << PROGRAM << QStringLiteral(": 错误: ") << message << '\n';
    err.flush();
    return EXIT_USAGE;
}

// Decimal numbers only, in the C locale; "nan" and "inf" are not numbers.
std::optional<double> read_number(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A dash-led argument that reads as a number is a value, so "--seam -1" works. A lone "-" is also
// a value.
bool looks_like_option(const QString& arg) {
    return arg.startsWith(QLatin1Char('-')) && arg.size() > 1 && !read_number(arg);
}

}  // namespace

// Order and duplicates are kept, so " s, ,S " gives "S","S".
QStringList parse_sizes(const QString& text) {
    QStringList sizes;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString size = piece.trimmed().toUpper();
        if (!size.isEmpty()) {
            sizes << size;
        }
    }
    if (sizes.isEmpty()) {
        sizes << BASE_SIZE;
    }
    return sizes;
}

int main(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    QMap<QString, QString> given;
    // Arguments are handled in order, so an unknown option or a missing value placed before "-h"
    // is refused before help is printed.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            out << help_text();
            out.flush();
            return EXIT_OK;
        }
        QString name = arg;
        std::optional<QString> value;
        const int equals = arg.indexOf(QLatin1Char('='));
        // Only "--" names with a name part are split at the first "=". "--seam=" gives an empty
        // value, which the number check then refuses.
        if (arg.startsWith(QLatin1String("--")) && equals > 0) {
            name = arg.left(equals);
            value = arg.mid(equals + 1);
        }
        if (!find_spec(name)) {
            return refuse(err, QStringLiteral("无法识别的参数: %1").arg(arg));
        }
        if (!value) {
            // Without "=", the next argument is consumed as the value unless it looks like an
            // option.
            if (i + 1 >= arguments.size() || looks_like_option(arguments[i + 1])) {
                return refuse(err, QStringLiteral("参数 %1 需要一个值").arg(name));
            }
            value = arguments[++i];
        }
        // A repeated option keeps its last value.
        given[name] = *value;
    }

    QMap<QString, double> numbers;
    for (const OptionSpec& spec : option_specs()) {
        // Required options that were not given are left to the missing check below. Optional ones
        // that were not given parse their table default, so every number option that reaches
        // BodySpec or run_pipeline has an entry in numbers.
        if (!spec.number || (!given.contains(spec.name) && spec.required)) {
            continue;
        }
        const QString text = given.value(spec.name, spec.default_value);
        const std::optional<double> number = read_number(text);
        if (!number) {
            return refuse(err, QStringLiteral("参数 %1 必须是数字: '%2'").arg(spec.name, text));
        }
        if (spec.body_measure && !is_valid_measure(*number)) {
            return refuse(err, QStringLiteral("参数 %1 必须是大于 0 的数字: '%2'").arg(spec.name, text));
        }
        numbers[spec.name] = *number;
    }

    // Only reached once every given number has passed its checks. All missing options are listed
    // at once, in table order.
    QStringList missing;
    for (const OptionSpec& spec : option_specs()) {
        if (spec.required && !given.contains(spec.name)) {
            missing << spec.name;
        }
    }
    if (!missing.isEmpty()) {
        return refuse(err, QStringLiteral("缺少必需参数: %1").arg(missing.join(QStringLiteral(", "))));
    }

    BodySpec body;
    body.bust_cm = numbers.value(QStringLiteral("--bust"));
    body.waist_cm = numbers.value(QStringLiteral("--waist"));
    body.hip_cm = numbers.value(QStringLiteral("--hip"));
    body.shoulder_cm = numbers.value(QStringLiteral("--shoulder"));
    body.height_cm = numbers.value(QStringLiteral("--height"));
    // These fallbacks repeat the table defaults, because given holds only the options typed on the
    // command line.
    const QString sizes_text = given.value(QStringLiteral("--sizes"), QStringLiteral("S,M,L,XL"));
    const QString outdir = given.value(QStringLiteral("--outdir"), QStringLiteral("pattern_outputs"));

    try {
        const PipelineResult result = run_pipeline(
            given.value(QStringLiteral("--image")), body, outdir,
            numbers.value(QStringLiteral("--fabric-weight")), numbers.value(QStringLiteral("--seam")),
            parse_sizes(sizes_text), numbers.value(QStringLiteral("--fit-strength")));
        out << QStringLiteral("MVP 版图生成完成:\n");
        out << QStringLiteral("- json: ") << result.json << '\n';
        out << QStringLiteral("- outdir: ") << result.outdir << '\n';
        out.flush();
        return EXIT_OK;
    } catch (const std::exception& e) {
        err << PROGRAM << QStringLiteral(": 错误: ") << QString::fromUtf8(e.what()) << '\n';
        err.flush();
        return EXIT_FAILED;
    }
}

}  // namespace pattern::cli
