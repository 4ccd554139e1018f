/*
 * Holds one static table of the features, each row giving its enum value, key strings, a title,
 * two flags and two more strings that stay empty on rows with no card, and answers lookups against
 * it. Every lookup is a linear scan of features(), so the first matching row wins and results keep
 * table order. by_page_name and by_feature_key each filter on one flag before comparing the key,
 * and home_cards gathers the rows whose card flag is set. The references and pointers handed out
 * point into the function-local static, so they stay valid for the rest of the program.
 */
#include "ui/services/feature_catalogue.h"

namespace feature_catalogue {

// The table is built once, on the first call; C++ makes that initialisation thread-safe. The order
// of its rows is the order home_cards returns, so moving a row moves its card.
const std::vector<FeatureInfo>& features() {
    // `pattern_extract` has no drawing of its own; LineIcon falls back to the rounded square.
    static const std::vector<FeatureInfo> table = {
        {Feature::home,
         QStringLiteral("home"),
         QStringLiteral("home_page"),
         QStringLiteral("工作台"),
         true,
         false,
         {},
         {}},
        {Feature::my,
         QStringLiteral("my"),
         QStringLiteral("my_page"),
         QStringLiteral("我的"),
         true,
         false,
         {},
         {}},
        {Feature::fabric_replace, QStringLiteral("fabric_replace"), QStringLiteral("fabric_replace_page"),
         QStringLiteral("款式替换面料"), false, true, QStringLiteral("fabric_replace"),
         QStringLiteral("上传款式图和面料图，AI智能替换面料，保留纹理细节。")},
        {Feature::pattern_replace, QStringLiteral("pattern_replace"), QStringLiteral("pattern_replace_page"),
         QStringLiteral("款式替换印花"), false, true, QStringLiteral("pattern_replace"),
         QStringLiteral("上传款式图和印花图，AI智能替换印花图案。")},
        {Feature::text_to_style, QStringLiteral("text_to_style"), QStringLiteral("text_to_style_page"),
         QStringLiteral("文本生款式图"), false, true, QStringLiteral("text_to_style"),
         QStringLiteral("输入描述，AI一键生成服装款式设计图。")},
        {Feature::pattern_extract, QStringLiteral("pattern_extract"), QStringLiteral("pattern_extract_page"),
         QStringLiteral("衣服图案提取"), false, true, QStringLiteral("pattern_extract"),
         QStringLiteral("提取衣服图案细节，方便二次设计创作。")},
        {Feature::garment_extract, QStringLiteral("garment_extract"), QStringLiteral("garment_extract_page"),
         QStringLiteral("款式图提取服装"), false, true, QStringLiteral("style_to_lineart"),
         QStringLiteral("按品类提取单品，输出白底正面图。")},
        {Feature::style_to_lineart, QStringLiteral("style_to_lineart"), QStringLiteral("style_lineart_page"),
         QStringLiteral("款式图转线稿"), false, true, QStringLiteral("style_to_lineart"),
         QStringLiteral("上传任意款式图，自动生成4K工业线条图。")},
        {Feature::lineart_to_style, QStringLiteral("lineart_to_style"),
         QStringLiteral("lineart_to_style_page"), QStringLiteral("线稿转款式图"), false, true,
         QStringLiteral("text_to_style"), QStringLiteral("上传线稿，一键智能上色并生成有调性的款式图。")},
        {Feature::pattern_export, QStringLiteral("pattern_export"), QStringLiteral("pattern_export_page"),
         QStringLiteral("工业版图导出"), false, true, QStringLiteral("pattern_export"),
         QStringLiteral("输入模特参数与尺码，导出 DXF 分层版图和校核表。")},
        {Feature::realtime_design, QStringLiteral("realtime_design"), QStringLiteral("realtime_design_page"),
         QStringLiteral("实时设计"), false, true, QStringLiteral("pattern_export"),
         QStringLiteral("Procreate投屏到电脑后，框选截图并一键保存到线稿区。")},
        {Feature::style_remodel, QStringLiteral("style_remodel"), QStringLiteral("style_remodel_page"),
         QStringLiteral("款改款"), false, true, QStringLiteral("fabric_replace"),
         QStringLiteral("上传款式图并输入改款说明，仅修改指定部位，支持2K/4K。")},
        // The sidebar and their cards reach these two alike.
        {Feature::custom_model, QStringLiteral("custom_model"), QStringLiteral("custom_model_page"),
         QStringLiteral("自定义模特"), true, true, QStringLiteral("text_to_style"),
         QStringLiteral("文本参数或上传照片+身体参数，生成写实白底模特图。")},
        {Feature::virtual_tryon, QStringLiteral("virtual_tryon"), QStringLiteral("virtual_tryon_page"),
         QStringLiteral("模特试穿"), true, true, QStringLiteral("fabric_replace"),
         QStringLiteral("上传款式图自动试穿，可选搭配/姿势/背景描述。")},
        {Feature::library,
         QStringLiteral("library"),
         QStringLiteral("library_page"),
         QStringLiteral("生产图库"),
         true,
         false,
         {},
         {}},
        {Feature::pattern_library,
         QStringLiteral("pattern_library"),
         QStringLiteral("pattern_library_page"),
         QStringLiteral("图案库"),
         true,
         false,
         {},
         {}},
        {Feature::lineart_library,
         QStringLiteral("lineart_library"),
         QStringLiteral("lineart_library_page"),
         QStringLiteral("线稿库"),
         true,
         false,
         {},
         {}},
    };
    return table;
}

const FeatureInfo& info(Feature feature) {
    // A feature with no row falls through the loop to Q_UNREACHABLE, which is undefined behaviour
    // in release builds, so each enumerator must have a row before info is called with it.
    for (const FeatureInfo& f : features())
        if (f.feature == feature)
            return f;
    // Every enumerator has its row; the table test holds that.
    Q_UNREACHABLE();
}

const FeatureInfo* by_page_name(const QString& page_name) {
    // Compares the argument with the row's key, not with its second string, and only among rows
    // whose by_page_name flag is set; an unknown or empty name gives nullptr.
    for (const FeatureInfo& f : features())
        if (f.by_page_name && f.key == page_name)
            return &f;
    return nullptr;
}

const FeatureInfo* by_feature_key(const QString& feature_key) {
    // Same scan, but only over rows with home_card set. A key is found both here and by
    // by_page_name only on rows with both flags true, such as custom_model and virtual_tryon.
    for (const FeatureInfo& f : features())
        if (f.home_card && f.key == feature_key)
            return &f;
    return nullptr;
}

std::vector<const FeatureInfo*> home_cards() {
    // Built afresh on each call; the pointers in it are stable, but the vector itself is a new
    // copy every time.
    std::vector<const FeatureInfo*> out;
    for (const FeatureInfo& f : features())
        if (f.home_card)
            out.push_back(&f);
    return out;
}

}  // namespace feature_catalogue
