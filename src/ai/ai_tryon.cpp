// The virtual try-on: outfit attribute sets derived from the designer's words, pose and scene
// templates, the garment input modes, and the operation that sends them.
#include "ai/ai_model.h"

#include <QFileInfo>

namespace {

// Key and text of one template. Keys are matched exactly against QLatin1String; texts are decoded
// as UTF-8.
struct Entry {
    const char* key;
    const char* text;
};

// Each set is built once, on first use, and returned by reference; this one is chosen when no
// keyword matches.
const TryonAttributes& default_set() {
    static const TryonAttributes set{
        QStringLiteral("简约通勤"),
        QStringLiteral("高腰直筒长裤"),
        QStringLiteral("中低饱和中性色（灰/米白/黑）"),
        QStringLiteral("梭织或细针织，质感干净"),
        QStringLiteral("简洁室内空间（展厅/工作室）"),
        QStringLiteral("柔和主光 + 轻微侧光，阴影自然"),
        QStringLiteral("50mm 人像视角，轻微景深"),
    };
    return set;
}

const TryonAttributes& sporty_set() {
    static const TryonAttributes set{
        QStringLiteral("运动休闲"),
        QStringLiteral("运动裤或牛仔直筒裤"),
        QStringLiteral("低饱和或经典对比色，避免荧光"),
        QStringLiteral("棉感针织/牛仔，偏日常"),
        QStringLiteral("城市街景或极简运动空间"),
        QStringLiteral("自然日光，方向统一"),
        QStringLiteral("35-50mm 生活方式视角"),
    };
    return set;
}

const TryonAttributes& formal_set() {
    static const TryonAttributes set{
        QStringLiteral("通勤商务"),
        QStringLiteral("西裤或中长半裙"),
        QStringLiteral("同色系或邻近色，偏冷静"),
        QStringLiteral("顺滑梭织，垂感稳定"),
        QStringLiteral("办公楼/会议室/现代室内"),
        QStringLiteral("柔和棚拍光，低反差"),
        QStringLiteral("50mm 商业人像视角"),
    };
    return set;
}

const TryonAttributes& elegant_set() {
    static const TryonAttributes set{
        QStringLiteral("优雅轻奢"),
        QStringLiteral("垂坠感半裙或修身长裤"),
        QStringLiteral("中低饱和暖灰/奶油色系"),
        QStringLiteral("缎感或细腻针织"),
        QStringLiteral("精品店/艺术展陈空间"),
        QStringLiteral("柔光主导，边缘高光克制"),
        QStringLiteral("50-85mm 质感人像视角"),
    };
    return set;
}

// True when any of the words occurs anywhere in text as a substring.
bool has_any(const QString& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

// The first entry of each table is the fallback for an unknown or empty key, through
// text_or_first.
const Entry kPoses[] = {
    {"auto", "自然放松站姿，肩颈放松，重心自然偏移，表情自然不过度夸张。"},
    {"walk", "通勤走动姿态，一脚前迈，手臂自然摆动，神态自信自然。"},
    {"lookback", "回眸半步姿态，身体微转，视线轻回头，动作柔和。"},
    {"lean", "轻倚站姿，重心微偏，手部动作自然，避免僵直站桩。"},
    {"street", "街拍抓拍微动态，步态轻快，姿态不对称且自然。"},
};

const Entry kScenes[] = {
    {"commercial", "高端女装商业宣传片，自动替换高级简约室内光影背景，柔和自然光，浅景深，色彩高级柔和。"},
    {"street", "高端时尚街拍风，自动生成真实城市街道或轻奢咖啡馆背景，自然光影，时尚杂志氛围。"},
    {"studio_white", "专业服装商业棚拍，纯白高级背景，柔和均匀影棚灯光，电商主图质感。"},
    {"indoor_luxe", "轻奢室内大片，现代展厅或艺术空间背景，柔和侧光与高级层次阴影。"},
    {"new_chinese", "新中式时尚大片，极简东方美学空间，朦胧窗景与水墨意境，电影级国风色调。"},
};

const Entry kGarmentModes[] = {
    {"full", "输入为全身单品（连衣裙/连体），不得改动该单品结构与细节。"},
    {"split", "输入为上装+下装，必须按两件原始搭配试穿，严禁改色改款改结构。"},
    {"top_only", "输入仅上装，必须保持上装完全不变，自动补齐匹配下装。"},
    {"bottom_only", "输入仅下装，必须保持下装完全不变，自动补齐匹配上装。"},
};

template <size_t N>
const Entry* find(const Entry (&table)[N], const QString& key) {
    for (const Entry& e : table)
        if (key == QLatin1String(e.key))
            return &e;
    return nullptr;
}

// The text of key, or of the table's first entry for a key outside it.
template <size_t N>
QString text_or_first(const Entry (&table)[N], const QString& key) {
    const Entry* e = find(table, key);
    return QString::fromUtf8((e ? e : &table[0])->text);
}

bool is_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace

// Checks sporty words first, then formal, then elegant, so the first group with a hit wins. For
// example, "休闲衬衫" contains 休闲 and gives the sporty set, although 衬衫 is a formal word.
TryonAttributes AIModel::_derive_tryon_attributes(const QString& user_prompt) {
    const QString text = user_prompt.toLower();
    if (has_any(text, {"运动", "休闲", "街头", "卫衣", "球鞋", "活力"}))
        return sporty_set();
    if (has_any(text, {"通勤", "商务", "西装", "衬衫", "职业", "正式"}))
        return formal_set();
    if (has_any(text, {"优雅", "轻奢", "法式", "温柔", "连衣裙", "高级"}))
        return elegant_set();
    return default_set();
}

// Maps the set's style text to a scene key. The sporty style gives street, the formal and default
// styles (both contain 通勤) give commercial, and the elegant one gives indoor_luxe.
QString AIModel::_recommend_tryon_template(const TryonAttributes& attributes) {
    const QString& style = attributes.style;
    if (has_any(style, {"运动"}))
        return QStringLiteral("street");
    if (has_any(style, {"商务", "通勤"}))
        return QStringLiteral("commercial");
    if (has_any(style, {"优雅", "轻奢"}))
        return QStringLiteral("indoor_luxe");
    return QStringLiteral("commercial");
}

// Builds the instruction text, one item per line joined with newlines. Pose and garment mode fall
// back to their table's first entry. The scene uses style_template only when it is a known key;
// otherwise it uses the one recommended from the attributes derived from the user's words.
QString AIModel::_build_tryon_prompt(const QString& user_prompt, const QString& pose_template,
                                     const QString& style_template, const QString& garment_mode) {
    const QString user_text = user_prompt.trimmed();
    const TryonAttributes a = _derive_tryon_attributes(user_text);
    const QString pose = text_or_first(kPoses, pose_template);
    const QString scene_key = find(kScenes, style_template) ? style_template : _recommend_tryon_template(a);
    const QString scene = text_or_first(kScenes, scene_key);
    // With user words, those words are passed verbatim, and the derived bottom, colour, material,
    // scene, lighting and lens are left out; only the style still reaches the prompt, through the
    // strategy line. Without words, all of those fields are spelled out.
    const QString outfit =
        !user_text.isEmpty()
            ? QStringLiteral("在以下用户要求基础上执行并保持整体调性一致：") + user_text
            : QStringLiteral(
                  "先分析上衣产品属性关键词（风格、版型、材质、色彩、正式度），再自动生成匹配下装属性：") +
                  a.bottom + QStringLiteral("；色彩策略：") + a.color + QStringLiteral("；材质策略：") +
                  a.material + QStringLiteral("；再选择匹配背景环境：") + a.scene +
                  QStringLiteral("；光线与镜头：") + a.lighting + QStringLiteral("，") + a.lens +
                  QStringLiteral("。");
    const QStringList lines{
        QStringLiteral("请执行写实模特试穿任务。"),
        QStringLiteral("输入包含服装图（可为单品或上下装组合），以及可选的模特参考图。"),
        QStringLiteral("你必须按“调性一致”流程生成："),
        QStringLiteral("A. 提取上衣属性关键词：风格、版型、材质感、色系、季节、正式度。"),
        QStringLiteral("B. 依据上衣属性推导匹配的下装，不得改动上衣的核心结构。"),
        QStringLiteral("C. 按整体搭配选择匹配的背景场景与光线。"),
        QStringLiteral("D. 生成最终试穿效果图。"),
        QStringLiteral("硬约束："),
        QStringLiteral("0. 服装输入模式要求：") + text_or_first(kGarmentModes, garment_mode),
        QStringLiteral("1. 输入服装的颜色、图案、领型、袖型、衣长、廓形与关键分割线必须保持不变。"),
        QStringLiteral("2. 人体比例与重心真实自然，不得出现破绽、悬浮或穿模。"),
        QStringLiteral("3. 自动补齐的下装或上装需服务于输入服装的风格，不得与之冲突。"),
        QStringLiteral("4. 表情自然，避免僵硬站桩与证件照式表情。"),
        QStringLiteral("5. 动作自然、符合人体工学，关节合理，面料随身体自然垂坠。"),
        QStringLiteral("场景模板：") + scene,
        QStringLiteral("自动搭配策略：") + a.style + QStringLiteral("。"),
        QStringLiteral("姿势模板：") + pose,
        QStringLiteral("场景与搭配要求：") + outfit,
        QStringLiteral("输出要求：写实商业效果图，9:16竖版，高清细节。"),
    };
    return lines.join(QLatin1Char('\n'));
}

// Encodes the garment, an optional second garment and an optional model photo as JPEG parts,
// appends the built prompt, requests 9:16 images, and returns them ranked.
GenerationResult AIModel::virtual_tryon(const QString& garment_path, const QString& model_image,
                                        const QString& user_prompt, const QString& quality,
                                        const QString& pose_template, const QString& style_template,
                                        int num_images, const QString& garment_mode,
                                        const QString& second_garment_image) const {
    // The ranking reads the results as fitted.
    const FitBeforeReturning fit_now;
    // Longer-side limits for the inputs: 1600 px for garments and 1800 px for the model at 4K,
    // otherwise 1280 and 1400.
    const bool at_4k = quality_key(quality) == QLatin1String("4k");
    const int garment_side = at_4k ? 1600 : 1280;
    const int model_side = at_4k ? 1800 : 1400;

    // The garment path is not checked first: an unreadable one throws from image_to_base64 before
    // any request is made.
    QVariantList parts{image_part(image_to_base64(garment_path, garment_side, 82))};
    // Optional images are added only when their path names an existing regular file. An empty or
    // missing path is skipped silently, together with its note.
    if (is_file(second_garment_image))
        parts << image_part(image_to_base64(second_garment_image, garment_side, 82))
              << text_part(QStringLiteral(
                     "第二张服装图已提供，请按两件原始服装进行组合试穿，禁止改变其款式与颜色。"));
    if (is_file(model_image))
        parts << image_part(image_to_base64(model_image, model_side, 84))
              << text_part(QStringLiteral("请保持参考模特身份特征与体态基线一致。"));
    // The prompt text is always the last part, after every image.
    parts << text_part(_build_tryon_prompt(user_prompt, pose_template, style_template, garment_mode));

    // The designer's own words are sent as written; only a prompt without them is rewritten.
    const bool rewrite = user_prompt.trimmed().isEmpty();
    // fit_now lives until ranking ends, so _call_flash collects its fits itself instead of handing
    // them to an enclosing scope.
    return _rank_tryon_results(
        _call_flash(parts, std::max(1, num_images), quality, QStringLiteral("9:16"), rewrite));
}
