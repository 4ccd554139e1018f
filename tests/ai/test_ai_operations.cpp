// What each generation operation sends to the relay: its image parts (size and JPEG setting), then
// its prompt lines, for the options that change them; and the input errors that send nothing.
#include "engine_harness.h"
#include "image_fixtures.h"
#include "relay_parts.h"
#include "test_main.h"

#include <QFile>
#include <QTest>

using namespace relay_replies;

namespace {

// Qt's split keeps empty parts by default, so a block ending in a newline gives an empty last
// line. A block with N newlines gives N+1 entries. This matters where a test compares the exact
// line count.
QStringList block_lines(const QString& block) {
    return block.split(QLatin1Char('\n'));
}

// Last prompt line of every text_to_image request, whatever series, theme or locked items are
// chosen.
const QString kTextToStyleOutput = QStringLiteral(
    "输出要求：16:9 "
    "横版单图，必须在同一张图中同时展示服装正面、侧面、背面三视图。三视图需要同款同材质同配色，结构一致；"
    "背景简洁统一，版面清晰可用于评审。");

// Every relay request got a plain image back, so no check or placeholder gets in the way.
void answer_with_images(EngineHarness& h, QSize size = QSize(40, 30)) {
    // The lambda captures the size by value. Each request gets one_image of that size, 40 by 30
    // unless a test passes another.
    h.relay.fallback([size](const LoopbackPeer::Request&) { return one_image(size); });
}

// The first request's parts and lines, and its aspect ratio.
struct Sent {
    // One entry per request part, in sending order, for example jpeg_shape(1200, 76) for an image,
    // "prompt" for the prompt, or "text:..." for an extra text part.
    QStringList shapes;
    QStringList lines;
    // Empty when the request JSON has no generationConfig or no aspectRatio. The missing map value
    // converts to an empty map or string rather than failing.
    QString ratio;
};

Sent first_request(const EngineHarness& h) {
    // at(0) needs at least one recorded request. Every test compares relay.count() first, so an
    // empty relay fails that comparison before reaching here.
    const LoopbackPeer::Request r = h.relay.requests().at(0);
    return {part_shapes(r), prompt_lines(r),
            r.json()
                .toMap()
                .value(QStringLiteral("generationConfig"))
                .toMap()
                .value(QStringLiteral("aspectRatio"))
                .toString()};
}

// Empty when, for each "|"-separated prefix group in turn, a later line starts with one of them.
QString prefixes_in_order(const QStringList& lines, const QStringList& groups) {
    // A single cursor is shared by all groups and never resets. Each group therefore has to match
    // strictly after the line the previous group matched.
    int at = 0;
    // An empty group list matches at once and returns an empty string.
    for (const QString& group : groups) {
        // An empty alternative, as in "a||b", starts every line, so that group would match the
        // next line whatever it holds.
        const QStringList alternatives = group.split(QLatin1Char('|'));
        auto matches = [&](const QString& line) {
            return std::any_of(alternatives.begin(), alternatives.end(),
                               [&](const QString& p) { return line.startsWith(p); });
        };
        // Skips lines until one starts with any alternative of this group. For lines {"a","x","b"}
        // and groups {"a","b|c"}: "a" stops at 0, then "b|c" skips "x" and stops at 2.
        while (at < lines.size() && !matches(lines[at]))
            ++at;
        // The error text names the group and dumps the whole prompt so the failure log shows what
        // was sent. With groups {"b","a"} on the same lines, "b" consumes index 2 and "a" runs off
        // the end.
        if (at == lines.size())
            return QStringLiteral("no line starting with %1 in its place:\n%2")
                .arg(group, lines.join(QLatin1Char('\n')));
        // Consumes the matched line, so two groups with the same prefix need two separate lines.
        ++at;
    }
    return QString();
}

// The do/while(0) lets the macro stand as one statement after an if. QVERIFY2 returns from the
// calling test slot on failure, so the absent-line check runs only when the expected lines were
// all found in order.
#define VERIFY_LINES(lines, expected, absent)                                               \
    do {                                                                                    \
        const QString missing = missing_in_order(lines, expected);                          \
        QVERIFY2(missing.isEmpty(), qPrintable(missing));                                   \
        const QString extra = present_prefix(lines, absent);                                \
        QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("unexpected line: ") + extra)); \
    } while (0)

}  // namespace

// Qt Test runs each slot once per row added by its matching _data slot, and the slot reads that
// row's columns with QFETCH.
class AiOperationsTest : public QObject {
    Q_OBJECT
  private slots:
    void text_to_image_data();
    void text_to_image();
    void lineart_to_style_data();
    void lineart_to_style();
    void style_remodel_data();
    void style_remodel();
    void fabric_replace_data();
    void fabric_replace();
    void print_replace_data();
    void print_replace();
    void extract_garment_front_data();
    void extract_garment_front();
    void pattern_extract_data();
    void pattern_extract();
    void custom_model_generate_data();
    void custom_model_generate();
    void style_to_lineart_data();
    void style_to_lineart();
    void input_errors_send_nothing_data();
    void input_errors_send_nothing();
};

// Rows vary the series flag, theme and locked items. Each "expected" list is the full prompt: the
// user text, the middle lines, the text_to_style constraint bundle, then the fixed output line.
void AiOperationsTest::text_to_image_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QStringList>("locks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");
    const QString prompt = QStringLiteral("一件白色廓形衬衫");
    // Taken from the model's own bundle rather than copied, so only the surrounding lines are
    // pinned here.
    const QStringList style_lines =
        block_lines(AIModel::_feature_constraint_bundle(QStringLiteral("text_to_style")));
    // Builds the exact expected prompt around whatever middle lines a row adds.
    auto lines = [&](const QStringList& middle) {
        return QStringList{prompt} + middle + style_lines + QStringList{kTextToStyleOutput};
    };
    const QStringList series_and_locks{QStringLiteral("系列化"), QStringLiteral("需要保持一致的元素")};
    // With no series and no locks, neither the series prefix nor the locked-elements prefix may
    // appear anywhere.
    QTest::newRow("plain") << false << "" << QStringList() << lines({}) << series_and_locks;
    // The theme is given with surrounding spaces and expected trimmed, as "系列化出款主题：春日通勤".
    QTest::newRow("series with a theme")
        << true << " 春日通勤 " << QStringList() << lines({QStringLiteral("系列化出款主题：春日通勤")})
        << QStringList{QStringLiteral("需要保持一致的元素")};
    // Series with an empty theme gives the bare series line. The theme prefix must not appear,
    // since the bare line does not start with it.
    QTest::newRow("series without a theme")
        << true << "" << QStringList() << lines({QStringLiteral("系列化出款")})
        << QStringList{QStringLiteral("系列化出款主题"), QStringLiteral("需要保持")};
    // A theme without the series flag is dropped. The locked items are joined with "、" into one
    // line.
    QTest::newRow("locked items without series")
        << false << "春日" << QStringList{QStringLiteral("版型"), QStringLiteral("领型")}
        << lines({QStringLiteral("需要保持一致的元素：版型、领型")}) << QStringList{QStringLiteral("系列化")};
    // With both options the series line comes before the locked-elements line.
    QTest::newRow("series and locked items")
        << true << "春日" << QStringList{QStringLiteral("袖型"), QStringLiteral("衣长")}
        << lines({QStringLiteral("系列化出款主题：春日"), QStringLiteral("需要保持一致的元素：袖型、衣长")})
        << QStringList();
}

// Asks for two images and expects two relay requests, one per image.
void AiOperationsTest::text_to_image() {
    QFETCH(bool, series);
    QFETCH(QString, theme);
    QFETCH(QStringList, locks);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    EngineHarness h;
    answer_with_images(h);
    const QStringList paths =
        h.model->text_to_image(QStringLiteral("一件白色廓形衬衫"), 2, series, theme, locks).paths();
    QCOMPARE(paths.size(), 2);
    QCOMPARE(h.relay.count(), size_t(2));
    const Sent sent = first_request(h);
    // A text-only operation sends the prompt as its only part, with no image.
    QCOMPARE(sent.shapes, QStringList{QStringLiteral("prompt")});
    QCOMPARE(sent.ratio, QStringLiteral("16:9"));
    QCOMPARE(sent.lines.first(), QStringLiteral("一件白色廓形衬衫"));
    QCOMPARE(sent.lines.last(), kTextToStyleOutput);
    // The size equality keeps any extra line out, since the in-order check alone would let
    // unexpected lines through.
    QCOMPARE(sent.lines.size(), expected.size());
    VERIFY_LINES(sent.lines, expected, absent);
}

// Columns cover colour mode, palette name and three colours (main, secondary, accent). The
// expected lines are checked in order, not as the whole prompt.
void AiOperationsTest::lineart_to_style_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<QStringList>("expected");
    const QString head = QStringLiteral("请把输入的服装线稿转换为高质感款式图。");
    const QString auto_line =
        QStringLiteral("配色模式：自动配色（推荐），依据版型与风格基因自动生成高级配色。");
    auto gene = [](const char* g) {
        return QStringLiteral("风格层：保持同一风格基因(%1)，避免跨风格混搭。").arg(QLatin1String(g));
    };
    const QString tail = QStringLiteral("画面要求：商业美感、统一调性、背景简洁、9:16竖版。");
    // Three empty colours, so only the mode and palette decide the colour line.
    const QStringList none{"", "", ""};
    QTest::newRow("auto") << "auto"
                          << "minimal_luxury" << none
                          << QStringList{head, gene("minimal_luxury"), auto_line, tail};
    // An empty mode falls back to the automatic colour line, and an empty palette to
    // minimal_luxury.
    QTest::newRow("empty mode and palette") << ""
                                            << "" << none << QStringList{gene("minimal_luxury"), auto_line};
    // An unrecognised mode also falls back to automatic, while the palette is kept as given.
    QTest::newRow("unknown mode") << "neon"
                                  << "neo_chinese" << none << QStringList{gene("neo_chinese"), auto_line};
    // Black-and-white ignores the supplied main colour.
    QTest::newRow("black and white")
        << "bw"
        << "french_relaxed" << QStringList{"#112233", "", ""}
        << QStringList{gene("french_relaxed"),
                       QStringLiteral("配色模式：保持黑白。只允许黑/白/灰层次，不允许彩色渗入。")};
    // The main colour is trimmed of its spaces before it goes into the line.
    QTest::newRow("single colour") << "single"
                                   << "minimal_luxury" << QStringList{" #112233 ", "", ""}
                                   << QStringList{QStringLiteral(
                                          "配色模式：单色上色。主色=#112233，其余区域做明暗同色系变化。")};
    // Single mode with no colour falls back to the fixed main colour shown in the expected line.
    QTest::newRow("single without a colour")
        << "single"
        << "minimal_luxury" << none
        << QStringList{QStringLiteral("配色模式：单色上色。主色=#6750A4，其余区域做明暗同色系变化。")};
    // Missing secondary and accent colours take the fixed values shown, while the given main
    // colour is kept.
    QTest::newRow("custom with only a main colour")
        << "custom"
        << "elegant_premium" << QStringList{"#112233", "", ""}
        << QStringList{gene("elegant_premium"),
                       QStringLiteral("配色模式：高级配色。主色=#112233，辅色=#A78BFA，点缀色=#F59E0B。")};
    QTest::newRow("custom with three colours")
        << "custom"
        << "minimal_luxury" << QStringList{"#111111", "#222222", "#333333"}
        << QStringList{QStringLiteral("配色模式：高级配色。主色=#111111，辅色=#222222，点缀色=#333333。")};
}

void AiOperationsTest::lineart_to_style() {
    QFETCH(QString, mode);
    QFETCH(QString, palette);
    QFETCH(QStringList, colors);
    QFETCH(QStringList, expected);
    EngineHarness h;
    answer_with_images(h);
    const QString drawing = wide_picture(QStringLiteral("lineart.png"));
    // One image at "2k"; the three colour slots are passed straight from the row.
    h.model->lineart_to_style(drawing, mode, palette, colors[0], colors[1], colors[2], 1,
                              QStringLiteral("2k"));
    QCOMPARE(h.relay.count(), size_t(1));
    const Sent sent = first_request(h);
    // The line drawing goes first as a JPEG part, then the prompt.
    QCOMPARE(sent.shapes, (QStringList{jpeg_shape(1200, 80), QStringLiteral("prompt")}));
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    // The hard structure constraint is the second line for every mode. value() gives an empty
    // string on a too-short prompt, so the comparison fails cleanly.
    QCOMPARE(sent.lines.value(1),
             QStringLiteral("硬约束：严格保持线稿结构，不得改动领口、袖型、分割线、门襟和衣长比例。"));
    // No row may produce an empty style gene, so the empty palette must have been replaced.
    VERIFY_LINES(sent.lines, expected, QStringList{QStringLiteral("风格层：保持同一风格基因()")});
}

// Only an existing mask file adds a second image part and switches to the masked-edit line. An
// empty path or a deleted file falls back to automatic editing without an error.
void AiOperationsTest::style_remodel_data() {
    QTest::addColumn<QString>("mask");  // "none", "empty", "exists", "deleted"
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QString>("mode_line");
    const QString automatic = QStringLiteral("本次为自动改款：尽量只改指令指定部位。");
    const QString masked = QStringLiteral("本次为局部蒙版改款：白色区域允许修改，黑色区域必须保持不变。");
    // Shared by the three rows where the mask is absent or unreadable.
    const QStringList style_only{jpeg_shape(1200, 76), QStringLiteral("prompt")};
    QTest::newRow("no mask") << "none" << style_only << automatic;
    QTest::newRow("empty mask path") << "empty" << style_only << automatic;
    QTest::newRow("mask file") << "exists"
                               << QStringList{jpeg_shape(1200, 76), jpeg_shape(1200, 88),
                                              QStringLiteral("prompt")}
                               << masked;
    QTest::newRow("mask file deleted") << "deleted" << style_only << automatic;
}

void AiOperationsTest::style_remodel() {
    QFETCH(QString, mask);
    QFETCH(QStringList, shapes);
    QFETCH(QString, mode_line);
    EngineHarness h;
    answer_with_images(h);
    const QString style = wide_picture(QStringLiteral("style.png"));
    QString mask_path;
    // wide_picture writes the file, so the "deleted" row has a real file to remove.
    if (mask == QLatin1String("exists") || mask == QLatin1String("deleted"))
        mask_path = wide_picture(QStringLiteral("mask.png"), Qt::white);
    // Ensures the "deleted" row really passes a path with no file behind it.
    if (mask == QLatin1String("deleted"))
        QVERIFY(QFile::remove(mask_path));
    const QStringList paths =
        h.model->style_remodel(style, QStringLiteral("  领口改为V领 \n"), 3, QStringLiteral("2k"), mask_path)
            .paths();
    // Three images mean three requests; only the first is inspected.
    QCOMPARE(paths.size(), 3);
    QCOMPARE(h.relay.count(), size_t(3));
    const Sent sent = first_request(h);
    QCOMPARE(sent.shapes, shapes);
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    // The five fixed opening lines, then the style_remodel bundle, the default fabric profile, the
    // scale rule and the output line, all in this order.
    QStringList expected{
        QStringLiteral("你将进行服装款改款任务。"), QStringLiteral("用户会提供一张款式图和一条改款指令。"),
        QStringLiteral("改款指令：领口改为V领"), mode_line, QStringLiteral("必须严格执行：")};
    expected += block_lines(AIModel::_feature_constraint_bundle(QStringLiteral("style_remodel")));
    expected << QStringLiteral("物理面料画像：常规服装面料，未知克重。")
             << QStringLiteral("- 尺度规则：图案尺度必须依据面料实拍尺寸映射，保持真实重复密度。")
             << QStringLiteral("输出要求：9:16 竖版服装商业效果图。");
    // The remodel prompt carries no style-gene layer at all.
    VERIFY_LINES(sent.lines, expected, QStringList{QStringLiteral("风格层")});
    // Index 5 is the line right after "必须严格执行：". value() keeps a short prompt from crashing the
    // check.
    QVERIFY(sent.lines.value(5).contains(QStringLiteral("仅修改指令明确提到的部位")));
}

// Each row gives the fabric info map, the lines expected in order, and the start of a log line the
// operation must write.
void AiOperationsTest::fabric_replace_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("log");
    // Used when lock_color is true or missing.
    const QString strict = QStringLiteral("面料颜色必须严格与面料上传图一致，不允许自动偏色。");
    // Used when lock_color is false or an empty string.
    const QString loose = QStringLiteral("尽量保持与面料上传图接近的颜色。");
    // With an empty map, the name fields are sent with empty values and the range covers the whole
    // garment. The colour stays locked, the style gene is minimal_luxury, the pose is static, and
    // the fabric profile is woven_mid with unknown weight.
    QTest::newRow("nothing filled in")
        << QVariantMap()
        << QStringList{QStringLiteral("请把款式图中的指定服装区域替换为上传面料，并保持真实可生产效果。"),
                       QStringLiteral("输出要求：9:16竖版服装图。"),
                       QStringLiteral("替换范围：全身服装区域"),
                       QStringLiteral("面料名称："),
                       QStringLiteral("面料成分："),
                       QStringLiteral("面料克重："),
                       QStringLiteral("面料门幅："),
                       QStringLiteral("面料实拍尺寸："),
                       strict,
                       QStringLiteral("风格层：保持同一风格基因(minimal_luxury)，避免跨风格混搭。"),
                       QStringLiteral("人体层约束：姿态=static；禁止穿模、悬浮、反关节；袖窿不得卡腋下，裙摆/"
                                      "下摆不得穿腿，肩线不得低于真实肩点。"),
                       QStringLiteral("物理面料画像：梭织中等，未知克重。"),
                       QStringLiteral("2D物理引擎参数：未知gsm。"),
                       QStringLiteral("- 图案物理尺度锁定：未提供。")}
        << "面料画像 key=woven_mid gsm=未知 name=梭织中等";
    QTest::newRow("lower part, colour unlocked")
        << QVariantMap{{"replace_part", "lower"}, {"lock_color", false}}
        << QStringList{QStringLiteral("替换范围：下装（下半身服装区域）"), loose} << "面料画像 key=woven_mid";
    QTest::newRow("upper part, empty lock value")
        << QVariantMap{{"replace_part", "upper"}, {"lock_color", ""}}
        << QStringList{QStringLiteral("替换范围：上装（上半身服装区域）"), loose} << "面料画像 key=woven_mid";
    // An unrecognised replace_part falls back to the whole-garment range.
    QTest::newRow("unknown part, colour locked")
        << QVariantMap{{"replace_part", "sleeve"}, {"lock_color", true}}
        << QStringList{QStringLiteral("替换范围：全身服装区域"), strict} << "面料画像 key=woven_mid";
    // A 260gsm weight with a knit name selects the knit_mid profile. The swatch size fills both
    // scale lines, and garment_mode adds its own line.
    QTest::newRow("described fabric")
        << QVariantMap{{"name", "纯棉针织"},     {"composition", "100%棉"}, {"weight", "260gsm"},
                       {"width", "150cm"},       {"size", "20x20cm"},       {"style_gene", "neo_chinese"},
                       {"silhouette", "cocoon"}, {"body_pose", "walking"},  {"garment_mode", "split"}}
        << QStringList{QStringLiteral("面料名称：纯棉针织"),
                       QStringLiteral("面料成分：100%棉"),
                       QStringLiteral("面料克重：260gsm"),
                       QStringLiteral("面料门幅：150cm"),
                       QStringLiteral("面料实拍尺寸：20x20cm"),
                       strict,
                       QStringLiteral("风格层：保持同一风格基因(neo_chinese)，避免跨风格混搭。"),
                       QStringLiteral(
                           "人体层约束：姿态=walking；禁止穿模、悬浮、反关节；袖窿不得卡腋下，裙摆/"
                           "下摆不得穿腿，肩线不得低于真实肩点。"),
                       QStringLiteral("服装输入模式：split。若客户上传上下装，则两者款式与比例均不得改变，只"
                                      "允许面料替换。"),
                       QStringLiteral("物理面料画像：针织中厚，260gsm。"),
                       QStringLiteral(
                           "- 尺度规则：面料实拍尺寸为20x20cm，图案尺度必须按此物理尺寸映射，不得放大失真。"),
                       QStringLiteral("2D物理引擎参数：260gsm。"),
                       QStringLiteral("- 图案物理尺度锁定：20x20cm。")}
        << "面料画像 key=knit_mid gsm=260 name=针织中厚";
}

void AiOperationsTest::fabric_replace() {
    QFETCH(QVariantMap, info);
    QFETCH(QStringList, expected);
    QFETCH(QString, log);
    EngineHarness h;
    answer_with_images(h);
    const QString style = wide_picture(QStringLiteral("style.png"));
    const QString fabric = wide_picture(QStringLiteral("fabric.png"), QColor(30, 60, 160));
    // One image at "2k", one request.
    QCOMPARE(h.model->fabric_replace(style, fabric, info, 1, QStringLiteral("2k")).size(), 1);
    QCOMPARE(h.relay.count(), size_t(1));
    const Sent sent = first_request(h);
    // Style image first, then fabric, each with its own JPEG shape, then the prompt.
    QCOMPARE(sent.shapes,
             (QStringList{jpeg_shape(1200, 76), jpeg_shape(1100, 74), QStringLiteral("prompt")}));
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    // Nothing is forbidden here; the fixed order is checked below instead.
    VERIFY_LINES(sent.lines, expected, QStringList());
    // The colour rule, then the rule blocks in their order; the three swatch-scale lines close the prompt.
    const QString order = prefixes_in_order(
        sent.lines,
        {QStringLiteral("面料实拍尺寸："), QStringLiteral("面料颜色必须|尽量保持"),
         QStringLiteral("人体层："), QStringLiteral("风格层："), QStringLiteral("人体层约束："),
         QStringLiteral("服装输入模式："), QStringLiteral("物理面料画像："), QStringLiteral("- 若面料为重磅"),
         QStringLiteral("2D物理引擎参数："), QStringLiteral("执行要求：")});
    // The group "人体层：" differs from "人体层约束：" in the character after the prefix, so each group
    // matches its own line. "- 若面料为重磅" has to be present in every row, even with no weight given.
    QVERIFY2(order.isEmpty(), qPrintable(order));
    // Pins "执行要求：" to the fourth-from-last line, after the order check already placed it after the
    // physics parameters.
    QVERIFY(sent.lines.value(sent.lines.size() - 4).startsWith(QStringLiteral("执行要求：")));
    QVERIFY(sent.lines.value(sent.lines.size() - 3).contains(QStringLiteral("不要误生成成超大花")));
    QVERIFY(sent.lines.last().contains(QStringLiteral("只替换面料")));
    // On failure, every captured log line is printed for diagnosis.
    QVERIFY2(!h.lines_starting(log).isEmpty(), qPrintable(h.lines.join(QLatin1Char('\n'))));
}

// The size text "30cm × 40cm" appears both in the print-size line and in the scale rule. The
// expected lines show that missing base-cloth fields read "未提供".
void AiOperationsTest::print_replace_data() {
    QTest::addColumn<QVariantMap>("material");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("log");
    QTest::newRow("no base cloth")
        << QVariantMap()
        << QStringList{QStringLiteral("请替换服装上的印花，不改变服装版型与材质真实感。"),
                       QStringLiteral("印花实际尺寸：30cm × 40cm。"),
                       QStringLiteral("输出要求：9:16竖版服装图。"),
                       QStringLiteral("底布参考名称：未提供。"),
                       QStringLiteral("底布参考成分：未提供。"),
                       QStringLiteral("底布参考克重：未提供。"),
                       QStringLiteral("结构层：领口、袖窿、门襟、省道、口袋、下摆等结构需工艺合理。"),
                       QStringLiteral("物理层：垂坠、褶皱、光泽与厚薄需匹配面料参数和重力方向。"),
                       QStringLiteral("物理面料画像：梭织中等，未知克重。"),
                       QStringLiteral("- 尺度规则：面料实拍尺寸为30cm × "
                                      "40cm，图案尺度必须按此物理尺寸映射，不得放大失真。"),
                       QStringLiteral("必须保持印花尺度与密度符合实际尺寸，不得放大或缩小失真。"),
                       QStringLiteral("只替换印花图案，不改变原有服装结构、光影、褶皱方向与材质质感。")}
        << "印花底布画像 key=woven_mid gsm=未知 name=梭织中等";
    // The silk name with 80gsm selects the silk profile, and the profile line carries the given
    // weight.
    QTest::newRow("silk base cloth") << QVariantMap{{"name", "真丝"},
                                                    {"composition", "100%桑蚕丝"},
                                                    {"weight", "80gsm"}}
                                     << QStringList{QStringLiteral("底布参考名称：真丝。"),
                                                    QStringLiteral("底布参考成分：100%桑蚕丝。"),
                                                    QStringLiteral("底布参考克重：80gsm。"),
                                                    QStringLiteral("物理面料画像：丝绸/缎面，80gsm。")}
                                     << "印花底布画像 key=silk gsm=80 name=丝绸/缎面";
    // A name of only spaces counts as missing. A 300gsm weight with no name selects woven_heavy.
    QTest::newRow("blank name counts as missing")
        << QVariantMap{{"name", "  "}, {"weight", "300gsm"}}
        << QStringList{QStringLiteral("底布参考名称：未提供。"), QStringLiteral("底布参考克重：300gsm。"),
                       QStringLiteral("物理面料画像：梭织厚重，300gsm。")}
        << "印花底布画像 key=woven_heavy";
}

void AiOperationsTest::print_replace() {
    QFETCH(QVariantMap, material);
    QFETCH(QStringList, expected);
    QFETCH(QString, log);
    EngineHarness h;
    // A result of the style's shape with another colour passes the check: exactly one request.
    h.relay.fallback([](const LoopbackPeer::Request&) {
        // Every request gets the same 2400 by 60 solid image.
        return candidates({{image(fixtures::png(fixtures::solid({2400, 60}, QColor(140, 80, 70))))}});
    });
    const QString style = wide_picture(QStringLiteral("style.png"));
    const QString print_image = wide_picture(QStringLiteral("print.png"), QColor(200, 40, 90));
    // Arguments: style, print image, size text, one image, "2k", base-cloth map.
    QCOMPARE(h.model
                 ->print_replace(style, print_image, QStringLiteral("30cm × 40cm"), 1, QStringLiteral("2k"),
                                 material)
                 .size(),
             1);
    QCOMPARE(h.relay.count(), size_t(1));
    const Sent sent = first_request(h);
    QCOMPARE(sent.shapes,
             (QStringList{jpeg_shape(1200, 76), jpeg_shape(1100, 74), QStringLiteral("prompt")}));
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    // Unlike fabric_replace, the print prompt has neither a body layer nor a style-gene layer.
    VERIFY_LINES(sent.lines, expected, (QStringList{QStringLiteral("人体层"), QStringLiteral("风格层")}));
    QVERIFY2(!h.lines_starting(log).isEmpty(), qPrintable(h.lines.join(QLatin1Char('\n'))));
}

// Each garment type maps to the category name expected in the "目标品类：" line.
void AiOperationsTest::extract_garment_front_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("item");
    QTest::newRow("top") << "top"
                         << "上装";
    QTest::newRow("bottom") << "bottom"
                            << "下装";
    QTest::newRow("dress") << "dress"
                           << "连身服";
    QTest::newRow("set") << "set"
                         << "上下套装";
    QTest::newRow("shoes") << "shoes"
                           << "鞋子";
    QTest::newRow("hat") << "hat"
                         << "帽子";
    QTest::newRow("bag") << "bag"
                         << "手提包";
    // A type outside the list falls back to the same category as "top".
    QTest::newRow("outside the list") << "scarf"
                                      << "上装";
}

void AiOperationsTest::extract_garment_front() {
    QFETCH(QString, type);
    QFETCH(QString, item);
    EngineHarness h;
    answer_with_images(h);
    // Two images, so two requests.
    h.model->extract_garment_front(wide_picture(QStringLiteral("style.png")), type, 2, QStringLiteral("2k"));
    QCOMPARE(h.relay.count(), size_t(2));
    const Sent sent = first_request(h);
    // Extraction uses its own larger image shape and a square 1:1 ratio, unlike the other image
    // operations.
    QCOMPARE(sent.shapes, (QStringList{jpeg_shape(1400, 80), QStringLiteral("prompt")}));
    QCOMPARE(sent.ratio, QStringLiteral("1:1"));
    VERIFY_LINES(sent.lines,
                 (QStringList{QStringLiteral("从输入款式图中提取指定服装/配饰单品，并重建为白底正面展示图。"),
                              QStringLiteral("目标品类：") + item + QStringLiteral("。"),
                              QStringLiteral("输出要求：")}),
                 QStringList());
}

// The mask part is sent whenever a mask path is given, even in automatic mode. The prompt text is
// the same for every row.
void AiOperationsTest::pattern_extract_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("with_mask");
    QTest::addColumn<QStringList>("shapes");
    QTest::newRow("automatic, empty mask path")
        << "auto" << false << QStringList{jpeg_shape(1200, 76), "prompt"};
    QTest::newRow("local with a mask")
        << "local" << true << QStringList{jpeg_shape(1200, 76), jpeg_shape(1100, 74), "prompt"};
    QTest::newRow("automatic with a mask")
        << "auto" << true << QStringList{jpeg_shape(1200, 76), jpeg_shape(1100, 74), "prompt"};
}

void AiOperationsTest::pattern_extract() {
    QFETCH(QString, mode);
    QFETCH(bool, with_mask);
    QFETCH(QStringList, shapes);
    EngineHarness h;
    answer_with_images(h);
    // An empty path stands for no mask; the mask image is white.
    const QString mask = with_mask ? wide_picture(QStringLiteral("mask.png"), Qt::white) : QString();
    h.model->pattern_extract(wide_picture(QStringLiteral("style.png")), 2, mode, mask, QStringLiteral("2k"));
    QCOMPARE(h.relay.count(), size_t(2));
    const Sent sent = first_request(h);
    QCOMPARE(sent.shapes, shapes);
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    // The whole prompt is one fixed line, so mode and mask change only the parts.
    QCOMPARE(sent.lines,
             QStringList{QStringLiteral("提取图案，白底清晰输出，保留清晰纹样细节，9:16竖版输出。")});
}

void AiOperationsTest::custom_model_generate_data() {
    QTest::addColumn<bool>("with_reference");
    QTest::addColumn<QStringList>("shapes");
    // Without a reference the request is a single prompt part.
    QTest::newRow("description only") << false << QStringList{"prompt"};
    // A reference photo adds its image part and a fixed text part before the prompt.
    QTest::newRow("with a reference person")
        << true
        << QStringList{jpeg_shape(1200, 78),
                       QStringLiteral("text:请在保持参考人物身份特征的前提下，结合参数进行写实重建。"),
                       "prompt"};
}

void AiOperationsTest::custom_model_generate() {
    QFETCH(bool, with_reference);
    QFETCH(QStringList, shapes);
    EngineHarness h;
    answer_with_images(h);
    const QString reference = with_reference ? wide_picture(QStringLiteral("person.png")) : QString();
    // The description is sent trimmed, as the second-to-last line shows.
    h.model->custom_model_generate(QStringLiteral("  女，25岁，身高170cm\n"), 1, QStringLiteral("2k"),
                                   reference);
    QCOMPARE(h.relay.count(), size_t(1));
    const Sent sent = first_request(h);
    QCOMPARE(sent.shapes, shapes);
    QCOMPARE(sent.ratio, QStringLiteral("9:16"));
    QVERIFY(sent.lines.first().contains(QStringLiteral("纯白背景")));
    // present_prefix returns a matching line, so a non-empty result means the fixed outfit line is
    // in the prompt.
    QVERIFY(!present_prefix(sent.lines, {QStringLiteral("着装固定为抹胸 + 贴身短裤")}).isEmpty());
    QCOMPARE(sent.lines.mid(sent.lines.size() - 2),
             (QStringList{QStringLiteral("用户参数与要求：女，25岁，身高170cm"),
                          QStringLiteral("输出要求：9:16 竖版，人物完整入镜，纯白背景。")}));
}

// part decides the range line, with unrecognised parts treated as full. annotations chooses
// between the two closing notes.
void AiOperationsTest::style_to_lineart_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<bool>("annotations");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("note");
    const QString with = QStringLiteral("需要带中文文字说明，使用简洁专业的服装工艺标注。");
    const QString without = QStringLiteral("不要生成任何文字说明、尺寸标注、箭头、标签、编号、水印。");
    QTest::newRow("full, no notes") << "full" << false << "完整服装部分" << without;
    QTest::newRow("upper, notes") << "upper" << true << "仅上装服装部分" << with;
    QTest::newRow("lower") << "lower" << false << "仅下装服装部分" << without;
    QTest::newRow("other part") << "sleeve" << true << "完整服装部分" << with;
}

void AiOperationsTest::style_to_lineart() {
    QFETCH(QString, part);
    QFETCH(bool, annotations);
    QFETCH(QString, range);
    QFETCH(QString, note);
    EngineHarness h;
    // A white 16:9 sheet passes the line-art check, so the count of requests is the operation's own.
    h.relay.fallback([](const LoopbackPeer::Request&) {
        return candidates({{image(fixtures::png(fixtures::solid({320, 180}, Qt::white)))}});
    });
    // Asks for three images at "4k" with the row's part and annotation flag.
    const QStringList paths = h.model
                                  ->style_to_lineart(wide_picture(QStringLiteral("style.png")), 3, part,
                                                     QStringLiteral("4k"), annotations)
                                  .paths();
    // A single path comes back, matching the single request.
    QCOMPARE(paths.size(), 1);
    QCOMPARE(h.relay.count(), size_t(1));  // one image, whatever count is passed
    // The request goes to kProPath rather than another endpoint.
    QCOMPARE(h.relay.last().path, kProPath);
    const Sent sent = first_request(h);
    QCOMPARE(sent.shapes, (QStringList{jpeg_shape(1200, 76), QStringLiteral("prompt")}));
    // Line art uses a 16:9 ratio, while style images use 9:16.
    QCOMPARE(sent.ratio, QStringLiteral("16:9"));
    // The opening is fixed: the task line, then the range line built from the row.
    QCOMPARE(sent.lines.mid(0, 2), (QStringList{QStringLiteral("将输入款式图转换为服装生产线稿。"),
                                                QStringLiteral("范围：") + range + QStringLiteral("。")}));
    // The note chosen by annotations comes right before the fixed closing line.
    QCOMPARE(sent.lines.mid(sent.lines.size() - 2),
             (QStringList{
                 note, QStringLiteral("输出为清晰、干净、可用于生产的工业线稿，线条准确，只有服装结构。")}));
    VERIFY_LINES(sent.lines, QStringList{QStringLiteral("必须是纯白背景。")}, QStringList());
}

// Each row names an operation with a bad input and the EngineError message it must raise. Nothing
// is sent for any of them.
void AiOperationsTest::input_errors_send_nothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("message");  // the whole message, or its start when it ends in "*"
    QTest::newRow("remodel without instruction") << "remodel_blank"
                                                 << "款改款缺少修改描述。";
    QTest::newRow("model without description") << "model_blank"
                                               << "请先填写模特参数描述。";
    QTest::newRow("pattern extract mask file missing") << "pattern_missing_mask"
                                                       << "无法打开图片文件*";
    QTest::newRow("remodel style file missing") << "remodel_missing_style"
                                                << "无法打开图片文件*";
    QTest::newRow("model reference file missing") << "model_missing_reference"
                                                  << "无法打开图片文件*";
    QTest::newRow("print file missing") << "print_missing"
                                        << "无法打开图片文件*";
    QTest::newRow("try-on garment missing") << "tryon_missing"
                                            << "无法打开图片文件*";
}

void AiOperationsTest::input_errors_send_nothing() {
    QFETCH(QString, operation);
    QFETCH(QString, message);
    // This harness is built with both keys, so the text side is available and can be checked as
    // unused below.
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    answer_with_images(h);
    const QString style = wide_picture(QStringLiteral("style.png"));
    // A path in the runtime folder that is never written, so opening it fails.
    const QString gone = h.runtime.path(QStringLiteral("gone.png"));
    QString got;
    // Several calls rely on default arguments. Any operation name not listed falls to
    // virtual_tryon with the missing garment path.
    try {
        if (operation == QLatin1String("remodel_blank"))
            h.model->style_remodel(style, QStringLiteral(" \t\n "));
        else if (operation == QLatin1String("model_blank"))
            h.model->custom_model_generate(QStringLiteral("   "), 1, QStringLiteral("2k"), style);
        else if (operation == QLatin1String("pattern_missing_mask"))
            h.model->pattern_extract(style, 1, QStringLiteral("local"), gone);
        else if (operation == QLatin1String("remodel_missing_style"))
            h.model->style_remodel(gone, QStringLiteral("改领口"));
        else if (operation == QLatin1String("model_missing_reference"))
            h.model->custom_model_generate(QStringLiteral("女，25岁"), 1, QStringLiteral("2k"), gone);
        else if (operation == QLatin1String("print_missing"))
            h.model->print_replace(style, gone, QStringLiteral("未提供"));
        else
            h.model->virtual_tryon(gone, style);
        // QFAIL returns from the slot, so the message and count checks never run when nothing is
        // thrown.
        QFAIL("no error raised");
    } catch (const EngineError& e) {
        got = e.message();
    }
    // chopped(1) drops the trailing "*" and compares only the start, since the message goes on
    // with details of the missing file.
    if (message.endsWith(QLatin1Char('*')))
        QVERIFY2(got.startsWith(message.chopped(1)), qPrintable(got));
    else
        QCOMPARE(got, message);
    // The inputs are rejected before any image request is made.
    QCOMPARE(h.relay.count(), size_t(0));
    QCOMPARE(h.text.count(), size_t(0));  // not even the prompt rewriting
}

// Runs every slot of AiOperationsTest, with each data-driven slot run once per row.
QOVA_TEST_MAIN(AiOperationsTest)
#include "test_ai_operations.moc"
