/*
 * Tests how fabric profiles are chosen and how their constraint text is built: the built-in key
 * ladder, the two weight parsers, external profile files, the physics-constraint block, the 2D
 * solver prompt, the four-layer block and the feature bundles. Profile files are written to a
 * temporary folder and read by AIModel::load_fabric_profiles, which hands back JSON and reports
 * failures through a line callback. Each result is stored in fabric_profiles_ext.
 * _resolve_material_profile then reads it to pick a MaterialProfile, and the compile functions
 * turn that profile into the prompt lines that are compared word for word.
 */
#include "ai/ai_model.h"
#include "ai/physics_2d.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes the given bytes to a fresh temporary fabric_profiles.json and returns what
// load_fabric_profiles makes of it. Each log line the loader emits is appended to lines when lines
// is given and dropped when it is null.
nlohmann::ordered_json load(const QByteArray& content, QStringList* lines = nullptr) {
    // The QTemporaryDir and its file are removed when this function returns, so the loader must
    // finish reading before then. It does, because the call below is synchronous.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fabric_profiles.json"));
    QFile f(path);
    // Open and write results are not checked, so an unwritable temporary folder shows up only as a
    // missing-file load.
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    // The lambda copies the pointer, not the list, so the caller's list must outlive the call. It
    // does, because the loader runs inside this function.
    return AIModel::load_fabric_profiles(path, [lines](const QString& line) {
        if (lines)
            *lines << line;
    });
}

// Builds a model whose external profiles come from the given file text, for tests that need the
// external scoring path.
AIModel engine_with(const QByteArray& profiles) {
    AIModel model;
    model.fabric_profiles_ext = load(profiles);
    return model;
}

// Joins expected prompt lines with single newlines, matching how the compiled blocks separate
// their lines.
QString join(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Data-driven Qt test class; each *_data slot feeds rows to the slot of the same base name.
class AiProfilesTest : public QObject {
    Q_OBJECT
  private slots:
    void builtin_ladder_data();
    void builtin_ladder();
    void weight_parsers_data();
    void weight_parsers();
    void external_profile_scores();
    void external_levels_and_ranges();
    void bad_profile_files();
    void physical_fabric_block();
    void absurd_weights_print_as_unknown();
    void solver_examples_data();
    void solver_examples();
    void four_layer_block_data();
    void four_layer_block();
    void feature_lines();
};

// Rows give a name, composition and weight text, and the built-in key the ladder must pick when no
// external profile exists.
void AiProfilesTest::builtin_ladder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("composition");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("key");
    // Knit keys split on weight: 260gsm lands in knit_mid while 200gsm stays knit_light.
    QTest::newRow("knit heavy") << "纯棉针织"
                                << ""
                                << "260gsm"
                                << "knit_mid";
    QTest::newRow("knit light") << "纯棉针织"
                                << ""
                                << "200gsm"
                                << "knit_light";
    // A knit with no weight falls back to the light knit key, not the mid one.
    QTest::newRow("knit no weight") << "纯棉针织"
                                    << ""
                                    << ""
                                    << "knit_light";
    QTest::newRow("silk character") << "丝光棉"
                                    << ""
                                    << ""
                                    << "silk";
    // The composition alone can decide the key, and the match ignores letter case ("Denim" still
    // gives denim).
    QTest::newRow("denim in composition, any case") << ""
                                                    << "Denim 98% cotton"
                                                    << ""
                                                    << "denim";
    // A name matching both denim and knit gives denim, so denim is tested earlier in the ladder
    // than knit.
    QTest::newRow("denim before knit") << "牛仔针织"
                                       << ""
                                       << "300gsm"
                                       << "denim";
    // Organza is folded into the chiffon key.
    QTest::newRow("organza") << "Organza"
                             << ""
                             << ""
                             << "chiffon";
    QTest::newRow("woven light") << "府绸"
                                 << ""
                                 << "150gsm"
                                 << "woven_light";
    QTest::newRow("woven heavy") << "府绸"
                                 << ""
                                 << "260 g/m2"
                                 << "woven_heavy";
    QTest::newRow("woven mid") << "府绸"
                               << ""
                               << "200g"
                               << "woven_mid";
    // With nothing recognisable the ladder ends at woven_mid, the same key a 200g woven gets.
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << ""
                                   << "woven_mid";
}

// Checks the ladder result, that builtin profiles carry the weight exactly as _parse_gsm reads it,
// and that they have no weight range.
void AiProfilesTest::builtin_ladder() {
    QFETCH(QString, name);
    QFETCH(QString, composition);
    QFETCH(QString, weight);
    QFETCH(QString, key);
    AIModel model;
    // An empty object rather than an unset value, so no external profile can score and only the
    // ladder decides.
    model.fabric_profiles_ext = nlohmann::ordered_json::object();
    const MaterialProfile p = model._resolve_material_profile(name, composition, weight);
    QCOMPARE(p.key, key);
    QCOMPARE(p.source, QStringLiteral("builtin"));
    // p.gsm and _parse_gsm both give an optional, so an empty weight compares as two empty values.
    QCOMPARE(p.gsm, AIModel::_parse_gsm(weight));
    // Only external profiles with gsm_min or gsm_max fill gsm_range.
    QVERIFY(p.gsm_range.isEmpty());
}

// Each row gives the text and what _parse_gsm ("engine") and parse_first_number ("solver") must
// return, with -1 meaning no value.
void AiProfilesTest::weight_parsers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("engine");  // -1: no value
    QTest::addColumn<double>("solver");
    QTest::newRow("gsm") << "180gsm" << 180.0 << 180.0;
    QTest::newRow("g/m2 with space") << "180 g/m2" << 180.0 << 180.0;
    QTest::newRow("upper case and decimals") << "180.5GSM" << 180.5 << 180.5;
    // The engine parser prefers a number followed by a weight unit (180 before g), while the
    // solver simply takes the first number (150).
    QTest::newRow("unit wins over the first number") << "幅宽150 克重180g" << 180.0 << 150.0;
    QTest::newRow("no unit") << "约 200" << 200.0 << 200.0;
    QTest::newRow("no number") << "中等" << -1.0 << -1.0;
    // Beyond any real fabric (up to past the 64-bit range and the double range): unknown, not a wrapped
    // integer in the prompt.
    QTest::newRow("beyond any fabric") << "10001gsm" << -1.0 << -1.0;
    // 10000gsm is the upper bound that is still kept; the row above shows 10001 is rejected.
    QTest::newRow("the heaviest kept") << "10000gsm" << 10000.0 << 10000.0;
    // One past the signed 64-bit maximum must come back as no value rather than a wrapped or
    // clamped number.
    QTest::newRow("past 2^63") << "9223372036854775808gsm" << -1.0 << -1.0;
    QTest::newRow("past the double range") << QString(400, QLatin1Char('9')) + "g" << -1.0 << -1.0;
    // The engine skips the unparsable 20-digit number and still finds "180g". The solver stops at
    // the first number, and because it is out of range the solver reports no value.
    QTest::newRow("huge first number, real weight after") << "99999999999999999999 克重180g" << 180.0 << -1.0;
}

void AiProfilesTest::weight_parsers() {
    QFETCH(QString, text);
    QFETCH(double, engine);
    QFETCH(double, solver);
    // Both parsers are static and need no model state.
    const auto a = AIModel::_parse_gsm(text);
    const auto b = physics_2d::parse_first_number(text);
    // value_or(-1) maps an empty optional onto the -1 used in the data rows.
    QCOMPARE(a.value_or(-1), engine);
    QCOMPARE(b.value_or(-1), solver);
}

// Scores external profiles. Each keyword hit is worth 3 and a weight inside gsm_min..gsm_max adds
// 2; the highest score wins, and a tie goes to the profile that appears first in the file.
void AiProfilesTest::external_profile_scores() {
    // poplin scores 3 + 3 + 2 = 8; plain_cotton ties poplin_copy... order decides ties.
    const QByteArray file = R"({
        "cotton_basic": {"keywords": ["棉"], "label": "基础棉"},
        "poplin": {"keywords": ["棉", " 府绸 ", ""], "gsm_min": 100, "gsm_max": 150, "label": "府绸棉",
                   "drape": "HIGH", "stiffness": "low", "thickness": "thin", "stretch": "mid", "sheerness": "mid"},
        "poplin_twin": {"keywords": ["棉", "府绸"], "gsm_min": 100, "gsm_max": 150, "label": "后来者"},
        "not_an_object": 5
    })";
    // The non-object entry "not_an_object" must not stop the file loading as an object; it is
    // skipped when choosing.
    AIModel model = engine_with(file);
    QVERIFY(model.fabric_profiles_ext.is_object());

    // "府绸" is found in the name and "棉" in the composition (3 + 3), and 120gsm falls inside
    // 100-150 (+2), so poplin scores 8. The padded " 府绸 " keyword is trimmed and the empty one is
    // ignored, so poplin_twin also scores 8.
    const MaterialProfile p = model._resolve_material_profile(
        QStringLiteral("府绸衬衫"), QStringLiteral("100%棉"), QStringLiteral("120gsm"));
    QCOMPARE(p.key, QStringLiteral("poplin"));  // 8 points, tied with the later poplin_twin
    // source tells external picks ("ext") apart from ladder picks ("builtin").
    QCOMPARE(p.source, QStringLiteral("ext"));
    QCOMPARE(p.name, QStringLiteral("府绸棉"));
    QCOMPARE(p.gsm_range, QStringLiteral("100-150"));
    // Level words are matched without regard to case: "HIGH" becomes the high level and "mid" the
    // middle one.
    QCOMPARE(p.drape, QStringLiteral("高"));
    QCOMPARE(p.stretch, QStringLiteral("中"));
    // The first line of the block names the profile label and the parsed weight from the request.
    const QString block = AIModel::_compile_physics_constraints(p);
    QVERIFY(block.startsWith(QStringLiteral("物理面料画像：府绸棉，120gsm。\n")));

    // Out of the weight range: both poplins and cotton_basic score 6 / 6 / 3.
    QCOMPARE(
        model
            ._resolve_material_profile(QStringLiteral("府绸"), QStringLiteral("棉"), QStringLiteral("300gsm"))
            .key,
        QStringLiteral("poplin"));
    // Only cotton matches.
    QCOMPARE(model._resolve_material_profile(QStringLiteral("棉T"), QString(), QString()).key,
             QStringLiteral("cotton_basic"));
    // Nothing scores: the built-in ladder decides.
    const MaterialProfile none =
        model._resolve_material_profile(QStringLiteral("真丝"), QString(), QString());
    // Neither external profile has a keyword in "真丝", so every score is 0 and the built-in ladder
    // picks silk.
    QCOMPARE(none.key, QStringLiteral("silk"));
    QCOMPARE(none.source, QStringLiteral("builtin"));
}

// Checks how external level fields map onto fixed level words and how a half-open weight range
// prints. Each field has its own fallback when a value is not one of its words or is not a string.
void AiProfilesTest::external_levels_and_ranges() {
    // Only the wool profile exists, so the name "羊毛大衣" matches it through its single keyword.
    AIModel model = engine_with(R"({
        "wool": {"keywords": ["羊毛"], "gsm_max": 400, "drape": "mid_high", "stiffness": "mid_low",
                 "thickness": "fat", "stretch": "mid_high", "sheerness": 3}
    })");
    const MaterialProfile p =
        model._resolve_material_profile(QStringLiteral("羊毛大衣"), QString(), QString());
    QCOMPARE(p.key, QStringLiteral("wool"));
    QCOMPARE(p.name, QStringLiteral("wool"));  // no label
    QCOMPARE(p.drape, QStringLiteral("中高"));
    QCOMPARE(p.stiffness, QStringLiteral("中"));  // mid_low is no stiffness word
    QCOMPARE(p.thickness, QStringLiteral("中"));
    // mid_high is accepted for drape but not for stretch, which falls back to its low default.
    QCOMPARE(p.stretch, QStringLiteral("低"));
    // A number (3) for sheerness is not a level word and falls back to low.
    QCOMPARE(p.sheerness, QStringLiteral("低"));
    // A missing gsm_min prints as "?" in the range.
    QCOMPARE(p.gsm_range, QStringLiteral("?-400"));
    const QStringList lines = AIModel::_compile_physics_constraints(p).split(QLatin1Char('\n'));
    // With no request weight, the first line shows the suggested range instead of a weight.
    QCOMPARE(lines[0], QStringLiteral("物理面料画像：wool，建议克重区间 ?-400gsm。"));
    QCOMPARE(lines[1], QStringLiteral("- 垂坠规则：垂坠感弱，整体更挺直。"));  // 中高 is not 高
}

// Checks that broken, missing and wrongly shaped profile files all leave resolution to the
// built-in ladder.
void AiProfilesTest::bad_profile_files() {
    QStringList lines;
    // Truncated JSON yields an empty object plus exactly one log line that names the file.
    const auto broken = load("{\"a\": [1, 2", &lines);
    QVERIFY(broken.is_object() && broken.empty());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("加载配置失败 ")));
    QVERIFY(lines.first().contains(QStringLiteral("fabric_profiles.json: ")));

    lines.clear();
    // A path that cannot exist: the loader returns an empty value and logs nothing.
    QVERIFY(AIModel::load_fabric_profiles(QStringLiteral("/nonexistent/fabric_profiles.json"),
                                          [&](const QString& l) { lines << l; })
                .empty());
    QVERIFY(lines.isEmpty());  // a missing file is no failure

    // A file holding a list is kept as read, and ignored when choosing.
    AIModel model = engine_with(R"([{"keywords": ["棉"]}])");
    // A top-level array is stored unchanged; only an object is searched for profiles.
    QVERIFY(model.fabric_profiles_ext.is_array());
    // The array's "棉" profile is never scored, so the 150gsm ladder key woven_light is chosen.
    QCOMPARE(model._resolve_material_profile(QStringLiteral("棉"), QString(), QStringLiteral("150gsm")).key,
             QStringLiteral("woven_light"));
}

// Checks the full physics-constraint block for a builtin chiffon profile, and the defaults for an
// empty profile.
void AiProfilesTest::physical_fabric_block() {
    AIModel model;
    // An empty object keeps "雪纺" on the built-in ladder, where it gives the chiffon profile.
    model.fabric_profiles_ext = nlohmann::ordered_json::object();
    const MaterialProfile p =
        model._resolve_material_profile(QStringLiteral("雪纺"), QString(), QStringLiteral("80.9gsm"));
    // The weight 80.9gsm prints as 80gsm, so the fraction is cut off, not rounded. The size
    // argument is trimmed before it goes into the scale line.
    QCOMPARE(AIModel::_compile_physics_constraints(p, QStringLiteral(" 20cm×20cm ")),
             join({"物理面料画像：雪纺/薄纱，80gsm。", "- 垂坠规则：垂坠感强，边缘自然下垂。",
                   "- 挺括规则：褶皱细密自然，轮廓更柔和贴体。",
                   "- 厚薄规则：面料轻薄，阴影柔和，避免厚重体积感。",
                   "- 弹性规则：避免不合理拉伸或橡胶感形变。", "- 透感规则：允许一定轻透效果，保持真实层次。",
                   "- 尺度规则：面料实拍尺寸为20cm×20cm，图案尺度必须按此物理尺寸映射，不得放大失真。",
                   "- 必须符合真实服装工艺与物理表现，不得出现塑料感、纸片感、金属感。",
                   "- 若面料为重磅（如 >320gsm），必须呈现更强厚度感与更低飘逸度；若低克重（如 "
                   "<120gsm），必须呈现更轻薄与更高动态飘逸。"}));

    // An empty profile: every default, no weight, no size.
    const QStringList lines =
        AIModel::_compile_physics_constraints(MaterialProfile{}, QStringLiteral("  ")).split('\n');
    // A blank size still yields nine lines; the scale line switches to its generic wording instead
    // of being dropped.
    QCOMPARE(lines.size(), 9);
    // A default-constructed profile prints its fallback name and the unknown-weight wording.
    QCOMPARE(lines[0], QStringLiteral("物理面料画像：常规面料，未知克重。"));
    QCOMPARE(lines[1], QStringLiteral("- 垂坠规则：垂坠感中等，受版型影响明显。"));
    QCOMPARE(lines[2], QStringLiteral("- 挺括规则：褶皱自然中等，轮廓保持稳定。"));
    QCOMPARE(lines[3], QStringLiteral("- 厚薄规则：面料厚薄适中，阴影自然。"));
    QCOMPARE(lines[5], QStringLiteral("- 透感规则：不应出现透视效果。"));
    QCOMPARE(lines[6], QStringLiteral("- 尺度规则：图案尺度必须依据面料实拍尺寸映射，保持真实重复密度。"));
}

// Weights too large for the 64-bit range, or for a double, must print as unknown both in the
// constraint block and in the solver prompt.
void AiProfilesTest::absurd_weights_print_as_unknown() {
    AIModel model;
    model.fabric_profiles_ext = nlohmann::ordered_json::object();
    // The third value has no unit at all, so the no-unit parsing path is covered too.
    for (const QString& weight :
         {QStringLiteral("9223372036854775808gsm"), QStringLiteral("18446744073709551616 g/m2"),
          QString(400, QLatin1Char('9'))}) {
        // "棉" matches nothing on the ladder before its default, so the key is irrelevant here;
        // only the weight matters.
        const MaterialProfile p = model._resolve_material_profile(QStringLiteral("棉"), QString(), weight);
        // section('\n', 0, 0) keeps only the first line, where the weight appears.
        const QString first = AIModel::_compile_physics_constraints(p, QString()).section('\n', 0, 0);
        QVERIFY2(first.endsWith(QStringLiteral("，未知克重。")), qPrintable(first));
        // The solver reads the weight from the fabric map, so the same text goes in there.
        const QVariantMap fabric{{"name", "棉"}, {"weight", weight}};
        // The solver's first line must show the unknown marker instead of a number.
        QCOMPARE(physics_2d::compile_physics_prompt(physics_2d::solve_fabric_physics(fabric, p))
                     .section('\n', 0, 0),
                 QStringLiteral("2D物理引擎参数：未知gsm。"));
    }
}

// Each row gives a fabric map, the drape and stiffness words set on the profile, and the exact
// solver prompt. The numbers are the solver's output for those inputs, printed with two decimals.
void AiProfilesTest::solver_examples_data() {
    QTest::addColumn<QVariantMap>("fabric");
    QTest::addColumn<QString>("drape");
    QTest::addColumn<QString>("stiffness");
    QTest::addColumn<QString>("block");
    QTest::newRow("heavy denim")
        << QVariantMap{{"name", "牛仔"}, {"weight", "350gsm"}, {"size", "10cm x 10cm"}} << "低"
        << "高"
        << join({"2D物理引擎参数：350gsm。", "- 下垂强度(drape_strength)：0.22。",
                 "- 褶皱频率(wrinkle_frequency)：0.32。", "- 褶皱振幅(wrinkle_amplitude)：0.28。",
                 "- 边缘下坠(edge_falloff)：0.38。", "- 高光等级(specular_level)：0.35。",
                 "- 阴影软硬(shadow_softness)：0.42。", "- 图案物理尺度锁定：10cm x 10cm。",
                 "执行要求：严格按参数表现面料动态，禁止违背重力的悬浮褶皱。"});
    QTest::newRow("light silk")
        << QVariantMap{{"name", "真丝"}, {"weight", "80gsm"}} << "高"
        << "低"
        << join({"2D物理引擎参数：80gsm。", "- 下垂强度(drape_strength)：0.92。",
                 "- 褶皱频率(wrinkle_frequency)：0.72。", "- 褶皱振幅(wrinkle_amplitude)：0.64。",
                 "- 边缘下坠(edge_falloff)：0.78。", "- 高光等级(specular_level)：0.70。",
                 "- 阴影软硬(shadow_softness)：0.70。", "- 图案物理尺度锁定：未提供。",
                 "执行要求：严格按参数表现面料动态，禁止违背重力的悬浮褶皱。"});
    // Lowercase "high" drape and an empty stiffness; no weight means the unknown marker, and no
    // size means the not-provided scale line.
    QTest::newRow("no weight, linen and leather")
        << QVariantMap{{"name", "Linen"}, {"composition", "麻 皮"}} << "high"
        << ""
        << join({"2D物理引擎参数：未知gsm。", "- 下垂强度(drape_strength)：0.64。",
                 "- 褶皱频率(wrinkle_frequency)：0.58。", "- 褶皱振幅(wrinkle_amplitude)：0.50。",
                 "- 边缘下坠(edge_falloff)：0.68。", "- 高光等级(specular_level)：0.15。",
                 "- 阴影软硬(shadow_softness)：0.55。", "- 图案物理尺度锁定：未提供。",
                 "执行要求：严格按参数表现面料动态，禁止违背重力的悬浮褶皱。"});
}

// Only drape and stiffness are set on the profile; all other fields keep their defaults, which
// also shape the numbers.
void AiProfilesTest::solver_examples() {
    QFETCH(QVariantMap, fabric);
    QFETCH(QString, drape);
    QFETCH(QString, stiffness);
    QFETCH(QString, block);
    MaterialProfile profile;
    profile.drape = drape;
    profile.stiffness = stiffness;
    // solve_fabric_physics and compile_physics_prompt are chained exactly as the engine chains
    // them.
    QCOMPARE(physics_2d::compile_physics_prompt(physics_2d::solve_fabric_physics(fabric, profile)), block);
}

// Rows give the fabric map and the expected structure and style lines, plus "pose|mode", which are
// spliced into the fixed body and mode lines.
void AiProfilesTest::four_layer_block_data() {
    QTest::addColumn<QVariantMap>("fabric");
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("pose_and_mode");
    QTest::newRow("defaults")
        << QVariantMap{} << "结构层约束：廓形=H；直身不过分收腰，侧缝垂直，整体轮廓干净。；"
        << "风格层约束：风格基因=minimal_luxury；极简高级风：纯色或低噪纹理，线条利落，减少多余装饰。"
        << "static|single";
    // The silhouette is printed in upper case and the style gene keeps its own description.
    QTest::newRow("cocoon, neo chinese")
        << QVariantMap{{"silhouette", "cocoon"},
                       {"style_gene", "neo_chinese"},
                       {"body_pose", "walk"},
                       {"garment_mode", "split"}}
        << "结构层约束：廓形=COCOON；上/下收，中段适度鼓起，轮廓圆润但不臃肿。；"
        << "风格层约束：风格基因=neo_chinese；新中式风：立领/斜襟/盘扣语汇可点到为止，材质强调棉麻或丝感。"
        << "walk|split";
    // An unknown silhouette falls back to H. An unknown gene keeps its own name but takes the
    // minimal-luxury description.
    QTest::newRow("unknown silhouette and gene")
        << QVariantMap{{"silhouette", "Y"}, {"style_gene", "punk"}}
        << "结构层约束：廓形=H；直身不过分收腰，侧缝垂直，整体轮廓干净。；"
        << "风格层约束：风格基因=punk；极简高级风：纯色或低噪纹理，线条利落，减少多余装饰。"
        << "static|single";
}

// The four-layer block always has five lines: body, structure, physics, style and garment mode.
void AiProfilesTest::four_layer_block() {
    QFETCH(QVariantMap, fabric);
    QFETCH(QString, structure);
    QFETCH(QString, style);
    QFETCH(QString, pose_and_mode);
    // Only fabric-map keys are read; the physics line is fixed text and does not depend on the
    // map.
    const QStringList lines = AIModel::_compile_four_layer_constraints(fabric).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5);
    // pm[0] is the pose and pm[1] the garment mode.
    const QStringList pm = pose_and_mode.split(QLatin1Char('|'));
    QCOMPARE(lines[0],
             QStringLiteral("人体层约束：姿态=") + pm[0] +
                 QStringLiteral(
                     "；禁止穿模、悬浮、反关节；袖窿不得卡腋下，裙摆/下摆不得穿腿，肩线不得低于真实肩点。"));
    // The structure line always ends with the same process sentence after the silhouette part.
    QCOMPARE(lines[1], structure + QStringLiteral("门襟、省道、褶位、口袋位置需符合服装工艺与人体工学。"));
    QCOMPARE(lines[2], QStringLiteral("物理层约束：根据面料参数控制垂坠、挺括、弹性、光泽、皱褶密度；图案尺度"
                                      "必须依据客户填写的实拍物理尺寸映射，不得夸张放大。"));
    QCOMPARE(lines[3], style);
    QCOMPARE(lines[4],
             QStringLiteral("服装输入模式：") + pm[1] +
                 QStringLiteral("。若客户上传上下装，则两者款式与比例均不得改变，只允许面料替换。"));
}

// Checks which constraint lines each feature name gets, in the fixed order body, structure,
// physics, style.
void AiProfilesTest::feature_lines() {
    const QString human = QStringLiteral("人体层：姿态与重心需符合现实，禁止穿模、反关节与悬浮。");
    const QString structure = QStringLiteral("结构层：领口、袖窿、门襟、省道、口袋、下摆等结构需工艺合理。");
    const QString physics = QStringLiteral("物理层：垂坠、褶皱、光泽与厚薄需匹配面料参数和重力方向。");
    // Builds the expected style line for a given gene name.
    auto style = [](const char* gene) {
        return QStringLiteral("风格层：保持同一风格基因(%1)，避免跨风格混搭。").arg(QLatin1String(gene));
    };
    // fabric_replace gets all four lines, and the style line carries the gene from the map.
    QCOMPARE(AIModel::_feature_constraint_bundle(QStringLiteral("fabric_replace"),
                                                 {{"style_gene", "french_relaxed"}}),
             QStringList({human, structure, physics, style("french_relaxed")}).join('\n'));
    // style_remodel gets no style line even though it carries no map.
    QCOMPARE(AIModel::_feature_constraint_bundle(QStringLiteral("style_remodel")),
             QStringList({human, structure, physics}).join('\n'));
    // print_replace leaves out the body line.
    QCOMPARE(AIModel::_feature_constraint_bundle(QStringLiteral("print_replace")),
             QStringList({structure, physics}).join('\n'));
    // An empty style_gene falls back to minimal_luxury instead of printing an empty gene.
    QCOMPARE(AIModel::_feature_constraint_bundle(QStringLiteral("text_to_style"), {{"style_gene", ""}}),
             QStringList({structure, physics, style("minimal_luxury")}).join('\n'));
    // A feature without a bundle gives an empty string, not an empty line.
    QCOMPARE(AIModel::_feature_constraint_bundle(QStringLiteral("virtual_tryon")), QString());
}

// Expands to the test runner's main for this class; the moc include supplies the Q_OBJECT code.
QOVA_TEST_MAIN(AiProfilesTest)
#include "test_ai_profiles.moc"
