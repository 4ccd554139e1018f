// The virtual try-on request: its image parts and fixed texts, the prompt built from the designer's
// words and the templates, and when the prompt is rewritten.
#include "engine_harness.h"
#include "image_fixtures.h"
#include "relay_parts.h"
#include "test_main.h"

#include <QFile>
#include <QTest>

using namespace relay_replies;

namespace {

// Fill colour of every input picture the tests write with wide_picture. Requests are checked by
// part shapes, not pixels, so the colour only has to be the same for all pictures.
const QColor kTryonColour(60, 90, 140);

// Text part that the request carries right after the second garment image. It is written with the
// text: prefix because it is compared against part_shapes output, as in the rows with a second
// garment.
const QString kSecondText =
    QStringLiteral("text:第二张服装图已提供，请按两件原始服装进行组合试穿，禁止改变其款式与颜色。");
// Text part that follows the model reference image in the parts list, just before the prompt.
const QString kModelText = QStringLiteral("text:请保持参考模特身份特征与体态基线一致。");

// Pose, scene and mode lines are whole prompt lines. missing_in_order looks for them in the order
// the expected list gives, so their relative order in the prompt matters too.
const QString kPoseAuto =
    QStringLiteral("姿势模板：自然放松站姿，肩颈放松，重心自然偏移，表情自然不过度夸张。");
const QString kPoseWalk = QStringLiteral("姿势模板：通勤走动姿态，一脚前迈，手臂自然摆动，神态自信自然。");
const QString kSceneCommercial = QStringLiteral(
    "场景模板：高端女装商业宣传片，自动替换高级简约室内光影背景，柔和自然光，浅景深，色彩高级柔和。");
const QString kSceneStreet = QStringLiteral(
    "场景模板：高端时尚街拍风，自动生成真实城市街道或轻奢咖啡馆背景，自然光影，时尚杂志氛围。");
const QString kSceneStudio =
    QStringLiteral("场景模板：专业服装商业棚拍，纯白高级背景，柔和均匀影棚灯光，电商主图质感。");
const QString kSceneLuxe =
    QStringLiteral("场景模板：轻奢室内大片，现代展厅或艺术空间背景，柔和侧光与高级层次阴影。");
// Mode lines start with 0 because each is rule 0 of the fixed frame of the prompt. Exactly one of
// them appears, chosen by the mode argument.
const QString kModeFull =
    QStringLiteral("0. 服装输入模式要求：输入为全身单品（连衣裙/连体），不得改动该单品结构与细节。");
const QString kModeSplit =
    QStringLiteral("0. 服装输入模式要求：输入为上装+下装，必须按两件原始搭配试穿，严禁改色改款改结构。");
const QString kModeTop =
    QStringLiteral("0. 服装输入模式要求：输入仅上装，必须保持上装完全不变，自动补齐匹配下装。");

// Outfit line used when the designer gives no words. When there are words, the prompt instead has
// a line that quotes the trimmed text, as the second request row expects.
const QString kDefaultOutfit = QStringLiteral(
    "场景与搭配要求：先分析上衣产品属性关键词（风格、版型、材质、色彩、正式度），再自动生成匹配下装属性：高腰"
    "直筒长裤；色"
    "彩策略：中低饱和中性色（灰/米白/"
    "黑）；材质策略：梭织或细针织，质感干净；再选择匹配背景环境：简洁室内空间（展厅/工作室）"
    "；光线与镜头：柔和主光 + 轻微侧光，阴影自然，50mm 人像视角，轻微景深。");

}  // namespace

// Data-driven tests of the try-on request, the static helpers that derive attributes and recommend
// a scene template, and the order in which several results are returned.
class AiTryonTest : public QObject {
    Q_OBJECT
  private slots:
    void request_data();
    void request();
    void attribute_sets_and_scene_templates_data();
    void attribute_sets_and_scene_templates();
    void results_come_best_first();
};

// Each row gives the virtual_tryon inputs, the expected shape of every request part in order, and
// a subset of prompt lines expected in that order. It also gives whether the text model was asked
// to rewrite. In these rows that happens exactly when the designer's words are empty.
void AiTryonTest::request_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pose");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("second");  // "none", "exists", "missing"
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("rewritten");

    // The garment shape every 2k row expects. The 4K row expects larger shapes for the same
    // pictures.
    const QString garment = jpeg_shape(1280, 82);
    // Empty words with automatic pose and scene give the full default prompt: the commercial
    // scene, the simple commuter style and the default outfit line. They also trigger a rewrite
    // attempt.
    QTest::newRow("no text, automatic templates")
        << ""
        << "auto"
        << "auto"
        << "full"
        << "none"
        << "none"
        << "2k" << QStringList{garment, "prompt"}
        << QStringList{QStringLiteral("请执行写实模特试穿任务。"),
                       QStringLiteral("输入包含服装图（可为单品或上下装组合），以及可选的模特参考图。"),
                       QStringLiteral("你必须按“调性一致”流程生成："),
                       QStringLiteral("硬约束："),
                       kModeFull,
                       kSceneCommercial,
                       QStringLiteral("自动搭配策略：简约通勤。"),
                       kPoseAuto,
                       kDefaultOutfit,
                       QStringLiteral("输出要求：写实商业效果图，9:16竖版，高清细节。")}
        << true;
    // The surrounding spaces are trimmed before the words are quoted in the last expected line.
    // The sporty style and the street scene follow from the words. The walk pose and split mode
    // pick their own template lines.
    QTest::newRow("designer's words: sporty wins, no rewriting")
        << "  通勤运动风 "
        << "walk"
        << "auto"
        << "split"
        << "none"
        << "none"
        << "2k" << QStringList{garment, "prompt"}
        << QStringList{kModeSplit, kSceneStreet, QStringLiteral("自动搭配策略：运动休闲。"), kPoseWalk,
                       QStringLiteral(
                           "场景与搭配要求：在以下用户要求基础上执行并保持整体调性一致：通勤运动风")}
        << false;
    // The words alone give the elegant style. An explicit studio_white scene is still used instead
    // of the template the attributes would recommend.
    QTest::newRow("chosen scene beats the recommendation")
        << "法式优雅连衣裙"
        << "auto"
        << "studio_white"
        << "top_only"
        << "none"
        << "none"
        << "2k" << QStringList{garment, "prompt"}
        << QStringList{kModeTop, kSceneStudio, QStringLiteral("自动搭配策略：优雅轻奢。"), kPoseAuto}
        << false;
    // Names the code does not know fall back to the full-garment mode, the commercial scene and
    // the automatic pose rather than failing.
    QTest::newRow("unknown pose, scene and mode")
        << ""
        << "dance"
        << "space"
        << "layered"
        << "none"
        << "none"
        << "2k" << QStringList{garment, "prompt"} << QStringList{kModeFull, kSceneCommercial, kPoseAuto}
        << true;
    // With both optional pictures present the request has six parts: garment, second garment, its
    // text, the model picture (a different shape), the model text, then the prompt.
    QTest::newRow("second garment and model")
        << ""
        << "auto"
        << "auto"
        << "split"
        << "exists"
        << "exists"
        << "2k" << QStringList{garment, garment, kSecondText, jpeg_shape(1400, 84), kModelText, "prompt"}
        << QStringList{kModeSplit} << true;
    // Files that were written and then deleted are dropped together with their text parts. The
    // request still goes out with just the garment and the prompt.
    QTest::newRow("missing second garment and model are left out")
        << ""
        << "auto"
        << "auto"
        << "full"
        << "missing"
        << "missing"
        << "2k" << QStringList{garment, "prompt"} << QStringList{kModeFull} << true;
    // The upper-case 4K quality is accepted. Every picture, model included, is sent at the larger
    // shapes.
    QTest::newRow("4K sizes") << ""
                              << "auto"
                              << "auto"
                              << "split"
                              << "exists"
                              << "exists"
                              << "4K" << QStringList{jpeg_shape(1600, 82), jpeg_shape(1600, 82), kSecondText,
                                                     jpeg_shape(1800, 84), kModelText,           "prompt"}
                              << QStringList{kSceneCommercial} << true;
}

// Runs one request row against a scripted relay and a text model that never answers. It then
// checks the parts, aspect ratio, prompt and rewrite flag of the first image request.
void AiTryonTest::request() {
    QFETCH(QString, user);
    QFETCH(QString, pose);
    QFETCH(QString, scene);
    QFETCH(QString, mode);
    QFETCH(QString, second);
    QFETCH(QString, model);
    QFETCH(QString, quality);
    QFETCH(QStringList, shapes);
    QFETCH(QStringList, expected);
    QFETCH(bool, rewritten);
    // The text model is down: rewriting, when on, falls back to the trimmed text and leaves requests.
    EngineHarness h(QStringLiteral("img-key"), QStringLiteral("txt-key"));
    // Every image call gets one image back, so asking for two results takes two relay calls, as
    // checked below.
    h.relay.fallback([](const LoopbackPeer::Request&) { return one_image(); });
    const QString garment = wide_picture(QStringLiteral("garment.png"), kTryonColour);
    // none gives an empty path, so virtual_tryon gets no picture. missing writes the picture and
    // then removes it, so the path names a file that is gone.
    auto optional_picture = [&](const QString& kind, const QString& name) {
        if (kind == QLatin1String("none"))
            return QString();
        const QString path = wide_picture(name, kTryonColour);
        if (kind == QLatin1String("missing"))
            QFile::remove(path);
        return path;
    };
    const QString second_path = optional_picture(second, QStringLiteral("second.png"));
    const QString model_path = optional_picture(model, QStringLiteral("model.png"));

    // The 2 asks for two results. The mode and the second garment come after the count in the
    // argument order.
    const QStringList paths =
        h.model->virtual_tryon(garment, model_path, user, quality, pose, scene, 2, mode, second_path).paths();
    QCOMPARE(paths.size(), 2);
    QCOMPARE(h.relay.count(), size_t(2));
    // Only the first of the two image requests is inspected.
    const LoopbackPeer::Request sent = h.relay.requests().at(0);
    QCOMPARE(part_shapes(sent), shapes);
    // The 9:16 aspect ratio is fixed for every row, whatever the pose, scene or quality.
    QCOMPARE(sent.json().toMap().value("generationConfig").toMap().value("aspectRatio").toString(),
             QStringLiteral("9:16"));
    const QStringList lines = prompt_lines(sent);
    // The prompt sent equals the static builder's output for the same inputs. Even when a rewrite
    // was attempted, the failed text model leaves the built prompt in place.
    QCOMPARE(prompt_of(sent), AIModel::_build_tryon_prompt(user, pose, scene, mode));
    // missing_in_order returns an empty string when every expected line is found in order.
    // Otherwise it returns a description that becomes the failure message.
    const QString missing = missing_in_order(lines, expected);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(lines.size(), 19);  // the fixed frame: lettered steps A-D and rules 0-5 included
    // The rewrite flag is compared with whether the text model saw any call at all.
    QCOMPARE(h.text.count() > 0, rewritten);
}

// Each row maps the designer's words to a style, a matching bottom and the scene key the
// recommendation picks from those attributes.
void AiTryonTest::attribute_sets_and_scene_templates_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("bottom");
    QTest::addColumn<QString>("scene");
    QTest::newRow("nothing") << ""
                             << "简约通勤"
                             << "高腰直筒长裤"
                             << "commercial";
    QTest::newRow("sporty") << "卫衣配球鞋"
                            << "运动休闲"
                            << "运动裤或牛仔直筒裤"
                            << "street";
    QTest::newRow("formal") << "职业衬衫"
                            << "通勤商务"
                            << "西裤或中长半裙"
                            << "commercial";
    QTest::newRow("elegant") << "温柔连衣裙"
                             << "优雅轻奢"
                             << "垂坠感半裙或修身长裤"
                             << "indoor_luxe";
    // As the row names say, when words of two sets appear, the formal set wins over the elegant
    // one. The next row shows the sporty set winning over the formal one.
    QTest::newRow("formal before elegant") << "高级商务"
                                           << "通勤商务"
                                           << "西裤或中长半裙"
                                           << "commercial";
    QTest::newRow("sporty before formal") << "正式场合也能活力"
                                          << "运动休闲"
                                          << "运动裤或牛仔直筒裤"
                                          << "street";
}

void AiTryonTest::attribute_sets_and_scene_templates() {
    QFETCH(QString, user);
    QFETCH(QString, style);
    QFETCH(QString, bottom);
    QFETCH(QString, scene);
    // Both helpers are static and need no harness or network. The recommendation depends only on
    // the derived attributes: sporty gives street, elegant gives indoor_luxe, and the other rows
    // give commercial.
    const TryonAttributes a = AIModel::_derive_tryon_attributes(user);
    QCOMPARE(a.style, style);
    QCOMPARE(a.bottom, bottom);
    QCOMPARE(AIModel::_recommend_tryon_template(a), scene);
}

// Three generated images must come back ranked by quality, not in the order the relay sent them. A
// quality report must mark the first stage as passed.
void AiTryonTest::results_come_best_first() {
    // Three results: a flat one (score 20), then two of equal score told apart by their colours.
    EngineHarness h;
    // One flat colour over the whole image, the lowest-scoring of the three.
    QImage flat(384, 640, QImage::Format_RGB32);
    flat.fill(QColor(145, 145, 145));
    auto halves = [](QColor left, QColor right) { return fixtures::halves({384, 640}, left, right); };
    // Both half-and-half images have the same mean channel brightness. For example, the tinted
    // left half averages (83+93+103)/3 = 93, like the grey one. Their order is therefore settled
    // by colour alone, with grey first.
    const QImage grey = halves(QColor(93, 93, 93), QColor(197, 197, 197));
    const QImage tinted = halves(QColor(83, 93, 103), QColor(187, 197, 207));  // same brightness
    // Replies arrive flat, grey, tinted. The expected order grey, tinted, flat shows that the
    // results are sorted rather than kept in arrival order.
    h.relay.reply_sequence(
        "POST", kFlashPath,
        {candidates({{image(fixtures::png(flat))}}), candidates({{image(fixtures::png(grey))}}),
         candidates({{image(fixtures::png(tinted))}})});
    // Three results with no model picture and short words. The mode and second garment are left to
    // their defaults.
    const GenerationResult result = h.model->virtual_tryon(
        wide_picture(QStringLiteral("garment.png"), kTryonColour), QString(), QStringLiteral("简约"),
        QStringLiteral("2k"), QStringLiteral("auto"), QStringLiteral("auto"), 3);
    const QStringList paths = result.paths();
    QCOMPARE(paths.size(), 3);
    QList<QRgb> order;
    for (const QString& path : paths)
        order << QImage(path).pixel(0, 0);
    QCOMPARE(order, (QList<QRgb>{qRgb(93, 93, 93), qRgb(83, 93, 103), qRgb(145, 145, 145)}));
    QVERIFY(result.quality);
    QCOMPARE(result.quality->passed, true);
    QCOMPARE(result.quality->stage, QStringLiteral("first"));
}

QOVA_TEST_MAIN(AiTryonTest)
#include "test_ai_tryon.moc"
