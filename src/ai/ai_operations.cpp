// The generation operations: input images encoded at each operation's own size and JPEG quality,
// images first, then the Chinese prompt built from fixed lines, option slots and the rule blocks.
#include "ai/ai_model.h"
#include "ai/physics_2d.h"

#include <QFileInfo>

namespace {

// Each entry becomes one prompt line in list order; an empty entry still leaves a blank line.
QString joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

// A missing key reads as an empty string, and surrounding whitespace is dropped, so a value of
// only spaces also comes back empty.
QString text_of(const QVariantMap& info, const char* key) {
    return info.value(QLatin1String(key)).toString().trimmed();
}

// Empty text becomes a fixed placeholder, so a labelled prompt line never ends with nothing after
// its label.
QString or_missing(const QString& text) {
    return text.isEmpty() ? QStringLiteral("未提供") : text;
}

// Used only for the log lines; an absent weight prints as a fixed word instead of a number.
QString gsm_for_log(const std::optional<double>& gsm) {
    return gsm ? QString::number(*gsm) : QStringLiteral("未知");
}

// The emphasis lines of the one retry after a failed check.
const QString kPrintEmphasis =
    QStringLiteral("再次强调：仅替换印花图案，必须保留原服装结构、光影与材质逻辑，印花比例严格按实际尺寸。");
// checked_generation appends this to the last text part of the line-art retry; it repeats the
// white background, no-texture and 16:9 front-and-back rules that _lineart_quality_check measures.
const QString kLineartEmphasis =
    QStringLiteral("再次强调：严格保证纯白背景、无面料纹理、仅服装线稿、16:9单图正反并排。");

// Blank colours get fixed hex defaults first, though only the "single" and "custom" modes print
// them. Any other mode, including an empty one, gets the automatic palette line. Example: mode
// "single" with an empty main colour yields the single-colour line naming #6750A4 as its main
// colour.
QString lineart_colour_line(const QString& mode, QString main, QString sub, QString accent) {
    if (main.isEmpty())
        main = QStringLiteral("#6750A4");
    if (sub.isEmpty())
        sub = QStringLiteral("#A78BFA");
    if (accent.isEmpty())
        accent = QStringLiteral("#F59E0B");
    if (mode == QLatin1String("bw"))
        return QStringLiteral("配色模式：保持黑白。只允许黑/白/灰层次，不允许彩色渗入。");
    if (mode == QLatin1String("single"))
        return QStringLiteral("配色模式：单色上色。主色=") + main +
               QStringLiteral("，其余区域做明暗同色系变化。");
    if (mode == QLatin1String("custom"))
        return QStringLiteral("配色模式：高级配色。主色=") + main + QStringLiteral("，辅色=") + sub +
               QStringLiteral("，点缀色=") + accent + QStringLiteral("。");
    return QStringLiteral("配色模式：自动配色（推荐），依据版型与风格基因自动生成高级配色。");
}

// Compares the type against seven fixed keys exactly, with case mattering; an unknown or empty
// type falls back to the same text as "top".
QString garment_item_text(const QString& type) {
    static const std::pair<const char*, const char*> kItems[] = {
        {"top", "上装"},   {"bottom", "下装"}, {"dress", "连身服"}, {"set", "上下套装"},
        {"shoes", "鞋子"}, {"hat", "帽子"},    {"bag", "手提包"},
    };
    for (const auto& item : kItems)
        if (type == QLatin1String(item.first))
            return QString::fromUtf8(item.second);
    return QStringLiteral("上装");
}

}  // namespace

// Builds a text-only request: the caller's prompt untrimmed, optional series and lock lines, the
// text_to_style constraint bundle with style_gene fixed to minimal_luxury, then a three-view
// layout rule. The 16:9 ratio passed to _call_flash matches that rule.
GenerationResult AIModel::text_to_image(const QString& prompt, int num_images, bool series_mode,
                                        const QString& series_theme, const QStringList& lock_items,
                                        const QString& quality) const {
    QStringList lines{prompt};
    // A blank theme still marks the request as a series, only without a named theme.
    if (series_mode)
        lines << (series_theme.trimmed().isEmpty()
                      ? QStringLiteral("系列化出款")
                      : QStringLiteral("系列化出款主题：") + series_theme.trimmed());
    // An empty lock list adds no line; items are joined with the Chinese enumeration comma.
    if (!lock_items.isEmpty())
        lines << QStringLiteral("需要保持一致的元素：") + lock_items.join(QStringLiteral("、"));
    lines << _feature_constraint_bundle(QStringLiteral("text_to_style"),
                                        {{QStringLiteral("style_gene"), QStringLiteral("minimal_luxury")}});
    lines << QStringLiteral(
        "输出要求：16:9 "
        "横版单图，必须在同一张图中同时展示服装正面、侧面、背面三视图。三视图需要同款同材质同配色，结构"
        "一致；背景简洁统一，版面清晰可用于评审。");
    return _call_flash({text_part(joined(lines))}, num_images, quality, QStringLiteral("16:9"));
}

// Sends the drawing before the text, at 1200 pixels and JPEG quality 80. palette, not color_mode,
// feeds style_gene, defaulting to minimal_luxury when blank; color_mode and the three trimmed
// colours choose the palette line through lineart_colour_line.
GenerationResult AIModel::lineart_to_style(const QString& lineart_path, const QString& color_mode,
                                           const QString& palette, const QString& main_color,
                                           const QString& sub_color, const QString& accent_color,
                                           int num_images, const QString& quality) const {
    const QVariantMap drawing = image_part(image_to_base64(lineart_path, 1200, 80));
    const QString gene = palette.trimmed().isEmpty() ? QStringLiteral("minimal_luxury") : palette.trimmed();
    const QStringList lines{
        QStringLiteral("请把输入的服装线稿转换为高质感款式图。"),
        QStringLiteral("硬约束：严格保持线稿结构，不得改动领口、袖型、分割线、门襟和衣长比例。"),
        _feature_constraint_bundle(QStringLiteral("text_to_style"), {{QStringLiteral("style_gene"), gene}}),
        lineart_colour_line(color_mode.trimmed(), main_color.trimmed(), sub_color.trimmed(),
                            accent_color.trimmed()),
        QStringLiteral("材质表现需真实：阴影层次干净、褶皱方向符合重力、避免塑料感。"),
        QStringLiteral("画面要求：商业美感、统一调性、背景简洁、9:16竖版。"),
    };
    // Image first, then text, as in every operation here; the 9:16 ratio matches the portrait line
    // of the prompt.
    return _call_flash({drawing, text_part(joined(lines))}, num_images, quality, QStringLiteral("9:16"));
}

GenerationResult AIModel::style_remodel(const QString& style_path, const QString& instruction_in,
                                        int num_images, const QString& quality,
                                        const QString& mask_path) const {
    const QString instruction = instruction_in.trimmed();
    // The instruction is checked after trimming, so one of only whitespace throws before any image
    // is read or encoded.
    if (instruction.isEmpty())
        throw EngineError(QStringLiteral("款改款缺少修改描述。"));
    // A mask path that is set but names no existing file is dropped without an error, and the
    // prompt then describes an automatic edit instead of a masked one.
    const bool use_mask = !mask_path.isEmpty() && QFileInfo(mask_path).isFile();

    QVariantList parts{image_part(image_to_base64(style_path, 1200, 76))};
    // The mask follows the style image, encoded at quality 88 against the style's 76.
    if (use_mask)
        parts << image_part(image_to_base64(mask_path, 1200, 88));

    // No fabric is known here, so the physics lines come from the built-in "default" material
    // profile.
    const QStringList lines{
        QStringLiteral("你将进行服装款改款任务。"),
        QStringLiteral("用户会提供一张款式图和一条改款指令。"),
        QStringLiteral("改款指令：") + instruction,
        use_mask ? QStringLiteral("本次为局部蒙版改款：白色区域允许修改，黑色区域必须保持不变。")
                 : QStringLiteral("本次为自动改款：尽量只改指令指定部位。"),
        QStringLiteral("必须严格执行："),
        QStringLiteral("1. 仅修改指令明确提到的部位，其余区域保持不变。"),
        QStringLiteral("2. 保持人物、姿态、面料纹理、光影、背景与构图不变。"),
        QStringLiteral("3. 改款结果必须符合真实服装结构、版型逻辑与可生产性。"),
        QStringLiteral("4. 接缝、领口、袖窿、门襟与下摆衔接自然合理。"),
        _feature_constraint_bundle(QStringLiteral("style_remodel")),
        _compile_physics_constraints(builtin_material_profile(QStringLiteral("default"))),
        QStringLiteral("输出要求：9:16 竖版服装商业效果图。"),
    };
    parts << text_part(joined(lines));
    return _call_flash(parts, num_images, quality, QStringLiteral("9:16"));
}

GenerationResult AIModel::fabric_replace(const QString& style_path, const QString& fabric_path,
                                         const QVariantMap& fabric_info, int num_images,
                                         const QString& quality) const {
    // Parts go style image, fabric image, text; the fabric is encoded smaller (1100, quality 74)
    // than the style.
    const QVariantMap style = image_part(image_to_base64(style_path, 1200, 76));
    const QVariantMap fabric = image_part(image_to_base64(fabric_path, 1100, 74));

    const QString name = text_of(fabric_info, "name");
    const QString composition = text_of(fabric_info, "composition");
    const QString weight = text_of(fabric_info, "weight");
    const QString width = text_of(fabric_info, "width");
    const QString size = text_of(fabric_info, "size");
    const QString part = text_of(fabric_info, "replace_part");
    // replace_part "upper" or "lower" narrows the area; any other value, missing included, means
    // the whole garment.
    const QString area = part == QLatin1String("upper") ? QStringLiteral("上装（上半身服装区域）")
                         : part == QLatin1String("lower") ? QStringLiteral("下装（下半身服装区域）")
                                                          : QStringLiteral("全身服装区域");
    // Missing means locked; a present false or empty value unlocks.
    const QString lock_key = QStringLiteral("lock_color");
    const bool lock_color = !fabric_info.contains(lock_key) || fabric_info.value(lock_key).toBool();

    // Name, composition and weight pick the material profile; the 2D solver then turns the whole
    // fabric_info and that profile into a physics state whose prompt lines join the others below.
    const MaterialProfile profile = _resolve_material_profile(name, composition, weight);
    const physics_2d::PhysicsState physics = physics_2d::solve_fabric_physics(fabric_info, profile);
    print(QStringLiteral("面料画像 key=%1 gsm=%2 name=%3")
              .arg(profile.key, gsm_for_log(profile.gsm), profile.name));

    // Fabric fields go in as read, so an absent one leaves its label with no text after it. The
    // real-size text feeds both this list and _compile_physics_constraints.
    const QStringList lines{
        QStringLiteral("请把款式图中的指定服装区域替换为上传面料，并保持真实可生产效果。"),
        QStringLiteral("输出要求：9:16竖版服装图。"),
        QStringLiteral("替换范围：") + area,
        QStringLiteral("面料名称：") + name,
        QStringLiteral("面料成分：") + composition,
        QStringLiteral("面料克重：") + weight,
        QStringLiteral("面料门幅：") + width,
        QStringLiteral("面料实拍尺寸：") + size,
        lock_color ? QStringLiteral("面料颜色必须严格与面料上传图一致，不允许自动偏色。")
                   : QStringLiteral("尽量保持与面料上传图接近的颜色。"),
        _feature_constraint_bundle(QStringLiteral("fabric_replace"), fabric_info),
        _compile_four_layer_constraints(fabric_info),
        _compile_physics_constraints(profile, size),
        physics_2d::compile_physics_prompt(physics),
        QStringLiteral(
            "面料实拍图（如2cm×5cm或20cm×20cm）必须按真实物理尺寸解读，小碎花与细纹理保持小尺度，不要误生成成"
            "超大花。"),
        QStringLiteral("图案比例遵循面料实拍的真实重复密度，在服装上自然、连续地循环铺排。"),
        QStringLiteral("保持人物、姿态、光影、背景与构图不变，只替换面料。"),
    };
    // The model is called once; unlike print_replace, no local check follows.
    return _call_flash({style, fabric, text_part(joined(lines))}, num_images, quality,
                       QStringLiteral("9:16"));
}

// The only operation here that decodes its style picture itself: style_picture is encoded for the
// request and also handed to the check, so the check compares against the same pixels that were
// sent. The call goes through checked_generation, which may ask the model a second time with
// kPrintEmphasis appended.
GenerationResult AIModel::print_replace(const QString& style_path, const QString& print_path,
                                        const QString& print_size, int num_images, const QString& quality,
                                        const QVariantMap& material_info) const {
    // Decoded once: the checks compare their results with the picture this request sends, read as
    // fitted.
    const FitBeforeReturning fit_now;
    const QImage style_picture = read_input(style_path);
    const QVariantMap style = image_part(image_to_base64(style_picture, 1200, 76));
    const QVariantMap print_image = image_part(image_to_base64(print_path, 1100, 74));

    const QString name = text_of(material_info, "name");
    const QString composition = text_of(material_info, "composition");
    const QString weight = text_of(material_info, "weight");
    // The profile comes from material_info, the base cloth; it shapes the physics lines and the
    // log, and no cloth image is sent.
    const MaterialProfile profile = _resolve_material_profile(name, composition, weight);
    print(QStringLiteral("印花底布画像 key=%1 gsm=%2 name=%3")
              .arg(profile.key, gsm_for_log(profile.gsm), profile.name));

    // print_size is used untrimmed in both the size line and the physics constraints; name,
    // composition and weight fall back to the placeholder when empty.
    const QStringList lines{
        QStringLiteral("请替换服装上的印花，不改变服装版型与材质真实感。"),
        QStringLiteral("印花实际尺寸：") + print_size + QStringLiteral("。"),
        QStringLiteral("输出要求：9:16竖版服装图。"),
        QStringLiteral("底布参考名称：") + or_missing(name) + QStringLiteral("。"),
        QStringLiteral("底布参考成分：") + or_missing(composition) + QStringLiteral("。"),
        QStringLiteral("底布参考克重：") + or_missing(weight) + QStringLiteral("。"),
        _feature_constraint_bundle(QStringLiteral("print_replace")),
        _compile_physics_constraints(profile, print_size),
        QStringLiteral("必须保持印花尺度与密度符合实际尺寸，不得放大或缩小失真。"),
        QStringLiteral("只替换印花图案，不改变原有服装结构、光影、褶皱方向与材质质感。"),
    };
    return checked_generation({style, print_image, text_part(joined(lines))}, num_images, quality,
                              QStringLiteral("9:16"), kPrintEmphasis, QStringLiteral("印花"),
                              [this, style_picture](const QString& result) {
                                  return _print_replace_quality_check(style_picture, result);
                              });
}

GenerationResult AIModel::extract_garment_front(const QString& style_path, const QString& garment_type,
                                                int num_images, const QString& quality) const {
    // The largest input size of these operations, 1400 at quality 80, with a square 1:1 output.
    const QVariantMap style = image_part(image_to_base64(style_path, 1400, 80));
    const QStringList lines{
        QStringLiteral("从输入款式图中提取指定服装/配饰单品，并重建为白底正面展示图。"),
        QStringLiteral("目标品类：") + garment_item_text(garment_type.trimmed()) + QStringLiteral("。"),
        QStringLiteral("输入可能是上身穿着图、平铺图、挂拍图，或存在局部遮挡。"),
        QStringLiteral("输出只保留该单品，去除人物、皮肤、背景与道具。"),
        QStringLiteral("输出要求："),
        QStringLiteral("1. 纯白背景。"),
        QStringLiteral("2. 仅展示该单品的正面视图。"),
        QStringLiteral("3. 比例与真实单品一致，领口、袖口、口袋、门襟、鞋面或包型结构保持一致。"),
        QStringLiteral(
            "4. 即使存在褶皱或遮挡，也要依据服装结构推断合理的正面形态，不得出现悬浮、穿插或错位部件。"),
        QStringLiteral("5. 符合真实物理规律：重力、受力褶皱、层次关系与缝线位置。"),
        QStringLiteral("6. 画面干净，呈现商品展示质感。"),
    };
    return _call_flash({style, text_part(joined(lines))}, num_images, quality, QStringLiteral("1:1"));
}

// extract_mode is accepted but never read.
GenerationResult AIModel::pattern_extract(const QString& style_path, int num_images,
                                          const QString& /*extract_mode*/, const QString& mask_image,
                                          const QString& quality) const {
    QVariantList parts{image_part(image_to_base64(style_path, 1200, 76))};
    // A non-empty mask path adds a second image part; the single fixed text line does not refer to
    // it.
    if (!mask_image.isEmpty())
        parts << image_part(image_to_base64(mask_image, 1100, 74));
    parts << text_part(QStringLiteral("提取图案，白底清晰输出，保留清晰纹样细节，9:16竖版输出。"));
    return _call_flash(parts, num_images, quality, QStringLiteral("9:16"));
}

GenerationResult AIModel::custom_model_generate(const QString& description_in, int num_images,
                                                const QString& quality,
                                                const QString& reference_image) const {
    const QString description = description_in.trimmed();
    // Checked after trimming, so a blank description throws before any image is encoded.
    if (description.isEmpty())
        throw EngineError(QStringLiteral("请先填写模特参数描述。"));
    QVariantList parts;
    // With a reference image the request opens with that image and its own text part, so it
    // carries two text parts; without one, only the main text is sent.
    if (!reference_image.isEmpty())
        parts << image_part(image_to_base64(reference_image, 1200, 78))
              << text_part(QStringLiteral("请在保持参考人物身份特征的前提下，结合参数进行写实重建。"));
    const QStringList lines{
        QStringLiteral("生成用于服装电商的写实全身模特照片，纯白背景，无阴影、无杂物、无道具、无场景。"),
        QStringLiteral("人体比例真实：腿长、肩宽与胸腰臀比例必须是真实人体可能存在的比例。"),
        QStringLiteral("年龄、体型、身高、体重与各部位围度之间保持一致，不得相互矛盾。"),
        QStringLiteral("着装固定为抹胸 + 贴身短裤，或用户描述的同类基础贴身服装，不穿外套。"),
        QStringLiteral("影棚写实质感，正面视角，细节清晰，可作为制版参考。"),
        QStringLiteral("用户参数与要求：") + description,
        QStringLiteral("输出要求：9:16 竖版，人物完整入镜，纯白背景。"),
    };
    parts << text_part(joined(lines));
    return _call_flash(parts, num_images, quality, QStringLiteral("9:16"));
}

// The caller's image count is ignored: one image is requested, and a failed line-art check leads
// to one more request carrying kLineartEmphasis.
GenerationResult AIModel::style_to_lineart(const QString& style_path, int /*num_images*/,
                                           const QString& body_part, const QString& quality,
                                           bool with_annotations) const {
    // The check reads the result as fitted.
    const FitBeforeReturning fit_now;
    const QVariantMap style = image_part(image_to_base64(style_path, 1200, 76));
    const QString part = body_part.trimmed();
    // "upper" and "lower" limit the drawing to that half; any other value means the whole garment.
    const QString range = part == QLatin1String("upper")   ? QStringLiteral("仅上装服装部分")
                          : part == QLatin1String("lower") ? QStringLiteral("仅下装服装部分")
                                                           : QStringLiteral("完整服装部分");
    // with_annotations switches between asking for Chinese process notes and forbidding any text,
    // arrows or labels; the quality check itself does not look for text.
    const QStringList lines{
        QStringLiteral("将输入款式图转换为服装生产线稿。"),
        QStringLiteral("范围：") + range + QStringLiteral("。"),
        QStringLiteral("只保留服装本身，不要出现人物、模特、头部、手、脚、皮肤、配饰、场景或背景。"),
        QStringLiteral("必须是纯白背景。"),
        QStringLiteral("不要面料纹理、印花、图案、针织纹理、褶皱贴图或材质明暗，只保留外轮廓、结构线、缝线、"
                       "分割线、口袋、门"
                       "襟、领口和袖口。"),
        QStringLiteral("在同一张16:9横版图中并排展示正面和背面。"),
        QStringLiteral("正面与背面必须是同一件服装、结构一致，背面不得画成第二个正面。"),
        with_annotations ? QStringLiteral("需要带中文文字说明，使用简洁专业的服装工艺标注。")
                         : QStringLiteral("不要生成任何文字说明、尺寸标注、箭头、标签、编号、水印。"),
        QStringLiteral("输出为清晰、干净、可用于生产的工业线稿，线条准确，只有服装结构。"),
    };
    return checked_generation({style, text_part(joined(lines))}, 1, quality, QStringLiteral("16:9"),
                              kLineartEmphasis, QStringLiteral("线稿"),
                              [this](const QString& result) { return _lineart_quality_check(result); });
}
