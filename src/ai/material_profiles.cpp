// Material profiles (built-in ladder and the optional external file) and the rule blocks compiled
// from them. Pure text building: nothing here talks to a service.
#include "ai/ai_model.h"

#include "core/installation_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <utility>
#include <vector>

namespace {

using ordered_json = nlohmann::ordered_json;

// One row of the built-in ladder as UTF-8 literals, turned into QStrings only when builtin() picks
// it.
struct BuiltinProfile {
    const char* key;
    const char* name;
    const char* drape;
    const char* stiffness;
    const char* thickness;
    const char* stretch;
    const char* sheerness;
};

// Rows are looked up by key, so their order does not matter; the "default" row must stay, since
// builtin() falls back to it for any unknown key.
const BuiltinProfile MATERIAL_PROFILES[] = {
    {"woven_light", "梭织轻薄", "高", "低", "薄", "低", "中"},
    {"woven_mid", "梭织中等", "中", "中", "中", "低", "低"},
    {"woven_heavy", "梭织厚重", "低", "高", "厚", "低", "低"},
    {"knit_light", "针织轻薄", "高", "低", "薄", "高", "中"},
    {"knit_mid", "针织中厚", "中", "低", "中", "高", "低"},
    {"denim", "牛仔/挺括", "低", "高", "厚", "低", "低"},
    {"chiffon", "雪纺/薄纱", "高", "低", "薄", "低", "高"},
    {"silk", "丝绸/缎面", "高", "低", "薄", "低", "中"},
    {"default", "常规服装面料", "中", "中", "中", "低", "低"},
};

// An unknown key gives the "default" row, still carrying the given gsm: builtin("velvet", 300)
// returns the default profile with gsm 300.
MaterialProfile builtin(const char* key, std::optional<double> gsm) {
    for (const auto& row : MATERIAL_PROFILES) {
        if (qstrcmp(row.key, key) != 0)
            continue;
        MaterialProfile p;
        p.key = QLatin1String(row.key);
        p.name = QString::fromUtf8(row.name);
        p.drape = QString::fromUtf8(row.drape);
        p.stiffness = QString::fromUtf8(row.stiffness);
        p.thickness = QString::fromUtf8(row.thickness);
        p.stretch = QString::fromUtf8(row.stretch);
        p.sheerness = QString::fromUtf8(row.sheerness);
        p.gsm = gsm;
        p.source = QStringLiteral("builtin");
        return p;
    }
    return builtin("default", gsm);
}

// Non-string values read as an empty string, which every caller here treats as missing.
QString text_of(const ordered_json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// An English level word of the external file as a Chinese level word; words outside the field's
// list take the fallback.
struct LevelField {
    const char* field;
    // The word used when the field is absent; each one is in its field's list, so a missing field
    // maps to a real level, not to the fallback.
    const char* absent;
    std::vector<std::pair<const char*, const char*>> words;
    // Taken by a word outside the list and by a present non-string value.
    const char* fallback;
};

const LevelField kDrape{
    "drape",
    "mid",
    {{"high", "高"}, {"mid_high", "中高"}, {"mid", "中"}, {"mid_low", "中低"}, {"low", "低"}},
    "中"};
// Stiffness has no mid_low, so that word falls back to 中 here, while drape maps it to 中低.
const LevelField kStiffness{
    "stiffness", "mid", {{"high", "高"}, {"mid_high", "中高"}, {"mid", "中"}, {"low", "低"}}, "中"};
const LevelField kThickness{"thickness", "mid", {{"thick", "厚"}, {"mid", "中"}, {"thin", "薄"}}, "中"};
const LevelField kStretch{"stretch", "low", {{"high", "高"}, {"mid", "中"}, {"low", "低"}}, "低"};
const LevelField kSheerness{"sheerness", "low", {{"high", "高"}, {"mid", "中"}, {"low", "低"}}, "低"};

// The value is lower-cased before the exact lookup, so "High" gives 高, but " high" with a space
// takes the fallback.
QString level_of(const ordered_json& profile, const LevelField& f) {
    const auto it = profile.find(f.field);
    const QString word = (it == profile.end() ? QString::fromLatin1(f.absent) : text_of(*it)).toLower();
    for (const auto& w : f.words)
        if (word == QLatin1String(w.first))
            return QString::fromUtf8(w.second);
    return QString::fromUtf8(f.fallback);
}

// Gives "?" for an absent or null bound, a string as written, and any other value as its JSON
// text: a profile with only gsm_max 200 gets the range "?-200".
QString bound_text(const ordered_json& profile, const char* field) {
    const auto it = profile.find(field);
    if (it == profile.end() || it->is_null())
        return QStringLiteral("?");
    return it->is_string() ? text_of(*it) : QString::fromStdString(it->dump());
}

std::optional<double> number_of(const ordered_json& profile, const char* field) {
    const auto it = profile.find(field);
    if (it == profile.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Each keyword contained in match_text adds 3, and a parsed gsm within both numeric bounds,
// inclusive, adds 2: with keywords ["cotton","poplin"] and range 100-180, the text "cotton poplin"
// at 150 gsm scores 8. A bound written as a string never scores.
int score_of(const ordered_json& profile, const QString& match_text, std::optional<double> gsm) {
    int score = 0;
    const auto keywords = profile.find("keywords");
    if (keywords != profile.end() && keywords->is_array()) {
        for (const auto& kw : *keywords) {
            const QString word = text_of(kw).trimmed().toLower();
            // An empty keyword is skipped, because every text contains the empty string.
            if (!word.isEmpty() && match_text.contains(word))
                score += 3;
        }
    }
    const auto lo = number_of(profile, "gsm_min");
    const auto hi = number_of(profile, "gsm_max");
    if (gsm && lo && hi && *lo <= *gsm && *gsm <= *hi)
        score += 2;
    return score;
}

bool contains_any(const QString& name, const QString& composition, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        const QString word = QString::fromUtf8(w);
        if (name.contains(word) || composition.contains(word))
            return true;
    }
    return false;
}

QString gsm_text(double gsm) {
    return QString::number(qint64(gsm)) + QStringLiteral("gsm");
}

QString or_default(const QString& v, const char* fallback) {
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}

}  // namespace

// Unknown keys, including non-Latin ones, give the default row with no gsm.
MaterialProfile AIModel::builtin_material_profile(const QString& key) {
    return builtin(key.toLatin1().constData(), std::nullopt);
}

QString AIModel::fabric_profiles_path() {
    return QDir(installation::program_dir()).filePath(QStringLiteral("configs/fabric_profiles.json"));
}

// A missing file is silent; an unreadable file or bad JSON is logged with its path, and all three
// give an empty object. Valid JSON that is not an object is returned as parsed, which the resolver
// guards against with is_object.
nlohmann::ordered_json AIModel::load_fabric_profiles(const QString& path,
                                                     const std::function<void(const QString&)>& log) {
    QFile file(path);
    if (!file.exists())
        return ordered_json::object();
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("加载配置失败 %1: %2").arg(path, file.errorString()));
        return ordered_json::object();
    }
    const QByteArray bytes = file.readAll();
    try {
        // ordered_json keeps the file's key order, which decides ties when a profile is resolved.
        return ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const std::exception& e) {
        log(QStringLiteral("加载配置失败 %1: %2").arg(path, QString::fromUtf8(e.what())));
        return ordered_json::object();
    }
}

// A number followed by a weight unit wins over an earlier bare number, so "2 layers 180gsm" gives
// 180; with no unit the first number is used. A unit match is final, so "12000gsm, 180" gives no
// value.
std::optional<double> AIModel::_parse_gsm(const QString& text) {
    static const QRegularExpression with_unit(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(?:gsm|g/m2|g/m²|g)"));
    static const QRegularExpression any_number(QStringLiteral("\\d+(?:\\.\\d+)?"));
    const QString lower = text.toLower();
    const QRegularExpressionMatch unit = with_unit.match(lower);
    if (unit.hasMatch())
        return plausible_gsm(unit.captured(1));
    const QRegularExpressionMatch number = any_number.match(lower);
    if (number.hasMatch())
        return plausible_gsm(number.captured(0));
    return std::nullopt;
}

// External profiles are tried first; the built-in keyword ladder runs only when none of them
// scores above zero or nothing usable was loaded.
MaterialProfile AIModel::_resolve_material_profile(const QString& name_in, const QString& composition_in,
                                                   const QString& weight) const {
    const QString name = name_in.toLower();
    const QString composition = composition_in.toLower();
    // Both parts are lower-cased to meet the lower-cased keywords; the space stops a keyword
    // without spaces from matching across the join.
    const QString match_text = (name + QLatin1Char(' ') + composition).trimmed();
    const std::optional<double> gsm = _parse_gsm(weight);

    if (fabric_profiles_ext.is_object()) {
        const ordered_json* best = nullptr;
        std::string best_key;
        int best_score = 0;
        // Non-object entries are skipped, and since best_score starts at 0, an entry scoring 0 is
        // never picked.
        for (auto it = fabric_profiles_ext.begin(); it != fabric_profiles_ext.end(); ++it) {
            if (!it->is_object())
                continue;
            const int score = score_of(*it, match_text, gsm);
            if (score > best_score) {  // strictly greater: the first in file order keeps a tie
                best_score = score;
                best = &*it;
                best_key = it.key();
            }
        }
        if (best) {
            MaterialProfile p;
            p.key = QString::fromStdString(best_key);
            // A missing, empty or non-string label falls back to the entry's JSON key.
            const QString label = best->contains("label") ? text_of((*best)["label"]) : QString();
            p.name = label.isEmpty() ? p.key : label;
            p.drape = level_of(*best, kDrape);
            p.stiffness = level_of(*best, kStiffness);
            p.thickness = level_of(*best, kThickness);
            p.stretch = level_of(*best, kStretch);
            p.sheerness = level_of(*best, kSheerness);
            // The gsm comes from the weight text, not from the profile, so an external profile can
            // carry both a gsm and a range.
            p.gsm = gsm;
            p.source = QStringLiteral("ext");
            p.gsm_range = bound_text(*best, "gsm_min") + QLatin1Char('-') + bound_text(*best, "gsm_max");
            return p;
        }
    }

    // The first hit wins in this order, so "denim silk" resolves to denim and "silk knit" to silk.
    if (contains_any(name, composition, {"牛仔", "denim"}))
        return builtin("denim", gsm);
    if (contains_any(name, composition, {"雪纺", "薄纱", "chiffon", "organza"}))
        return builtin("chiffon", gsm);
    if (contains_any(name, composition, {"真丝", "丝", "silk", "satin"}))
        return builtin("silk", gsm);
    if (contains_any(name, composition, {"针织", "knit", "毛衫", "罗纹"}))
        return builtin(gsm && *gsm >= 240 ? "knit_mid" : "knit_light", gsm);
    // Everything else is treated as woven and placed by weight: under 160 light, 260 and up heavy,
    // otherwise mid; 200 gsm or no weight gives woven_mid.
    if (gsm && *gsm < 160)
        return builtin("woven_light", gsm);
    if (gsm && *gsm >= 260)
        return builtin("woven_heavy", gsm);
    return builtin("woven_mid", gsm);
}

// Only an empty level takes its default here; a non-empty level is kept as written and, unless it
// is a word a rule names, takes that rule's last text.
QString AIModel::_compile_physics_constraints(const MaterialProfile& profile, const QString& size_text) {
    const QString drape = or_default(profile.drape, "中");
    const QString stiffness = or_default(profile.stiffness, "中");
    const QString thickness = or_default(profile.thickness, "中");
    const QString stretch = or_default(profile.stretch, "低");
    const QString sheerness = or_default(profile.sheerness, "低");

    // Precedence is the parsed gsm, then an external range such as "100-?", then the unknown
    // phrase; built-in profiles have no range.
    QString weight;
    if (profile.gsm)
        weight = gsm_text(*profile.gsm);
    else if (!profile.gsm_range.isEmpty())
        weight = QStringLiteral("建议克重区间 ") + profile.gsm_range + QStringLiteral("gsm");
    else
        weight = QStringLiteral("未知克重");

    // Only 高 and 中 have their own drape text; 中高, 中低, 低 and any other level take the last one.
    const QString drape_rule = drape == QStringLiteral("高") ? QStringLiteral("垂坠感强，边缘自然下垂")
                               : drape == QStringLiteral("中") ? QStringLiteral("垂坠感中等，受版型影响明显")
                                                               : QStringLiteral("垂坠感弱，整体更挺直");
    // Likewise only 高 and 中 stiffness have their own text, so 中高 from an external profile gets the
    // same text as 低.
    const QString stiffness_rule =
        stiffness == QStringLiteral("高")   ? QStringLiteral("褶皱较少，折线偏硬，轮廓挺括")
        : stiffness == QStringLiteral("中") ? QStringLiteral("褶皱自然中等，轮廓保持稳定")
                                            : QStringLiteral("褶皱细密自然，轮廓更柔和贴体");
    const QString thickness_rule =
        thickness == QStringLiteral("厚") ? QStringLiteral("面料厚实，阴影对比更明显，边缘厚度感更强")
        : thickness == QStringLiteral("中") ? QStringLiteral("面料厚薄适中，阴影自然")
                                            : QStringLiteral("面料轻薄，阴影柔和，避免厚重体积感");
    // Only 高 stretch permits stretching; 中 gets the same text as 低.
    const QString stretch_rule = stretch == QStringLiteral("高")
                                     ? QStringLiteral("允许适度贴体拉伸形变，但保持服装结构逻辑")
                                     : QStringLiteral("避免不合理拉伸或橡胶感形变");
    // 低, or any level other than 中 and 高, takes the no-see-through text.
    const QString sheerness_rule =
        sheerness == QStringLiteral("中") ? QStringLiteral("允许轻微透感但不得透出不合理人体细节")
        : sheerness == QStringLiteral("高") ? QStringLiteral("允许一定轻透效果，保持真实层次")
                                            : QStringLiteral("不应出现透视效果");
    // A trimmed size is quoted; an empty one gives a generic scale rule.
    const QString size = size_text.trimmed();
    const QString size_rule = size.isEmpty()
                                  ? QStringLiteral("图案尺度必须依据面料实拍尺寸映射，保持真实重复密度")
                                  : QStringLiteral("面料实拍尺寸为") + size +
                                        QStringLiteral("，图案尺度必须按此物理尺寸映射，不得放大失真");

    const QStringList lines{
        QStringLiteral("物理面料画像：") + or_default(profile.name, "常规面料") + QStringLiteral("，") +
            weight + QStringLiteral("。"),
        QStringLiteral("- 垂坠规则：") + drape_rule + QStringLiteral("。"),
        QStringLiteral("- 挺括规则：") + stiffness_rule + QStringLiteral("。"),
        QStringLiteral("- 厚薄规则：") + thickness_rule + QStringLiteral("。"),
        QStringLiteral("- 弹性规则：") + stretch_rule + QStringLiteral("。"),
        QStringLiteral("- 透感规则：") + sheerness_rule + QStringLiteral("。"),
        QStringLiteral("- 尺度规则：") + size_rule + QStringLiteral("。"),
        QStringLiteral("- 必须符合真实服装工艺与物理表现，不得出现塑料感、纸片感、金属感。"),
        QStringLiteral("- 若面料为重磅（如 >320gsm），必须呈现更强厚度感与更低飘逸度；若低克重（如 "
                       "<120gsm），必须呈现更轻薄与更高动态飘逸。"),
    };
    return lines.join(QLatin1Char('\n'));
}

// Each field is trimmed and takes its fallback when empty.
QString AIModel::_compile_four_layer_constraints(const QVariantMap& fabric_info) {
    auto field = [&](const char* key, const char* fallback) {
        const QString v = fabric_info.value(QLatin1String(key)).toString().trimmed();
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    // Upper-casing lets "a" or "cocoon" match; anything outside A, X and COCOON is rewritten to H,
    // so the printed silhouette is one of the four.
    QString silhouette = field("silhouette", "H").toUpper();
    const QString gene = field("style_gene", "minimal_luxury");
    const QString pose = field("body_pose", "static");
    const QString mode = field("garment_mode", "single");

    QString structure_rule;
    if (silhouette == QLatin1String("A")) {
        structure_rule = QStringLiteral("上身适度贴合，下摆自然外扩，腰线清晰。");
    } else if (silhouette == QLatin1String("X")) {
        structure_rule = QStringLiteral("肩腰差明确，腰部收束，比例强调女性曲线。");
    } else if (silhouette == QLatin1String("COCOON")) {
        structure_rule = QStringLiteral("上/下收，中段适度鼓起，轮廓圆润但不臃肿。");
    } else {
        silhouette = QStringLiteral("H");
        structure_rule = QStringLiteral("直身不过分收腰，侧缝垂直，整体轮廓干净。");
    }

    // An unknown gene keeps its own name in the style line but gets the minimal_luxury text set
    // here.
    QString style_rule = QStringLiteral("极简高级风：纯色或低噪纹理，线条利落，减少多余装饰。");
    if (gene == QLatin1String("french_relaxed"))
        style_rule = QStringLiteral("法式松弛风：低饱和、自然腰线、小领口、轻松不刻意。");
    else if (gene == QLatin1String("neo_chinese"))
        style_rule = QStringLiteral("新中式风：立领/斜襟/盘扣语汇可点到为止，材质强调棉麻或丝感。");
    else if (gene == QLatin1String("elegant_premium"))
        style_rule = QStringLiteral("贵气优雅风：收腰与柔和垂坠并重，光泽克制但有质感。");

    // pose and mode are inserted as written, with no check against a list.
    const QStringList lines{
        QStringLiteral("人体层约束：姿态=") + pose +
            QStringLiteral(
                "；禁止穿模、悬浮、反关节；袖窿不得卡腋下，裙摆/下摆不得穿腿，肩线不得低于真实肩点。"),
        QStringLiteral("结构层约束：廓形=") + silhouette + QStringLiteral("；") + structure_rule +
            QStringLiteral("；门襟、省道、褶位、口袋位置需符合服装工艺与人体工学。"),
        QStringLiteral("物理层约束：根据面料参数控制垂坠、挺括、弹性、光泽、皱褶密度；图案尺度必须依据客户填"
                       "写的实拍物理尺"
                       "寸映射，不得夸张放大。"),
        QStringLiteral("风格层约束：风格基因=") + gene + QStringLiteral("；") + style_rule,
        QStringLiteral("服装输入模式：") + mode +
            QStringLiteral("。若客户上传上下装，则两者款式与比例均不得改变，只允许面料替换。"),
    };
    return lines.join(QLatin1Char('\n'));
}

// A feature key not in the table gives an empty string; lines keep the fixed order human,
// structure, physics, style.
QString AIModel::_feature_constraint_bundle(const QString& feature_key, const QVariantMap& context) {
    struct Switches {
        const char* key;
        bool human, structure, physics, style;
    };
    // fabric_replace gets all four layers, style_remodel drops style, print_replace keeps only
    // structure and physics, and text_to_style drops human.
    static const Switches kTable[] = {
        {"fabric_replace", true, true, true, true},
        {"style_remodel", true, true, true, false},
        {"print_replace", false, true, true, false},
        {"text_to_style", false, true, true, true},
    };
    for (const auto& row : kTable) {
        if (feature_key != QLatin1String(row.key))
            continue;
        // Used only by the style line; unlike the four-layer block it is not trimmed, so only an
        // exactly empty value becomes minimal_luxury.
        QString gene = context.value(QStringLiteral("style_gene")).toString();
        if (gene.isEmpty())
            gene = QStringLiteral("minimal_luxury");
        QStringList lines;
        if (row.human)
            lines << QStringLiteral("人体层：姿态与重心需符合现实，禁止穿模、反关节与悬浮。");
        if (row.structure)
            lines << QStringLiteral("结构层：领口、袖窿、门襟、省道、口袋、下摆等结构需工艺合理。");
        if (row.physics)
            lines << QStringLiteral("物理层：垂坠、褶皱、光泽与厚薄需匹配面料参数和重力方向。");
        if (row.style)
            lines << QStringLiteral("风格层：保持同一风格基因(") + gene +
                         QStringLiteral(")，避免跨风格混搭。");
        return lines.join(QLatin1Char('\n'));
    }
    return QString();
}
