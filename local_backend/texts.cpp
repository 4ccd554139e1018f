#include "texts.h"

#include "wire.h"

#include <QSet>
#include <QString>
#include <QVector>

#include <map>

namespace backend {

std::string field_label(const std::string& key) {
    static const std::map<std::string, std::string> labels = {
        {"username", "用户名"},        {"password", "密码"},
        {"new_password", "新密码"},    {"old_password", "当前密码"},
        {"phone", "手机号"},           {"email", "邮箱"},
        {"role", "账号类型"},          {"code", "验证码"},
        {"purpose", "验证码用途"},     {"company_name", "公司名称"},
        {"position", "职位"},          {"contact_info", "联系方式"},
        {"qualification", "资质证明"}, {"name", "面料名称"},
        {"fabric_no", "面料编号"},     {"image_path", "面料图片"},
        {"composition", "面料成分"},   {"weight", "面料克重"},
        {"width", "面料幅宽"},         {"size", "面料尺寸"},
        {"description", "充值说明"},   {"key", "配置项名称"},
        {"value", "配置内容"},         {"scene", "扣费场景"},
        {"request_id", "请求编号"},    {"reason", "原因"},
        {"card_code", "卡密"},         {"amount", "点数"},
        {"billing_id", "扣费编号"},    {"success", "结算结果"},
        {"count", "生成数量"},         {"limit", "数量上限"},
        {"minutes", "时间范围"},       {"keyword", "搜索内容"},
    };
    const auto it = labels.find(key);
    return it == labels.end() ? key : it->second;
}

std::string plain_text_member(const json& body, const char* key, size_t max_chars) {
    const std::string text = text_member(body, key, max_chars);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 and DEL; C1 is U+0080 to U+009F, in UTF-8 0xC2 followed by 0x80 to 0x9F.
        const bool c0 = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c0 || c1)
            throw ApiError{400, field_label(key) + "不能包含控制字符"};
    }
    return text;
}

namespace {

const char* const kInvisible = "用户名不能包含控制字符、不可见字符或特殊空白";

// Characters that show nothing, or nothing of their own, though they are neither controls nor
// formats: fillers, the combining grapheme joiner, variation selectors, the blank braille pattern.
bool is_invisible(uint c) {
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || c == 0x2800 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFFA0 || (c >= 0xE0100 && c <= 0xE01EF);
}

bool is_refused_in_name(uint c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:  // zero-width characters, direction overrides, byte-order mark, soft hyphen
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        case QChar::Separator_Space:  // no-break space, ideographic space and the other wide ones
            return c != 0x20;
        default:
            return is_invisible(c);
    }
}

// Letters of one script, or of the scripts East Asian names mix with Latin; Latin beside Cyrillic or
// Greek is how a name passes for another.
bool scripts_go_together(const QString& name) {
    static const QSet<int> east_asian = {QChar::Script_Latin,    QChar::Script_Han,
                                         QChar::Script_Hiragana, QChar::Script_Katakana,
                                         QChar::Script_Bopomofo, QChar::Script_Hangul};
    QSet<int> scripts;
    for (uint c : name.toUcs4()) {
        const QChar::Script s = QChar::script(c);
        if (s != QChar::Script_Common && s != QChar::Script_Inherited)
            scripts.insert(s);
    }
    if (scripts.size() <= 1)
        return true;
    for (int s : scripts)
        if (!east_asian.contains(s))
            return false;
    return true;
}

}  // namespace

std::string compatibility_form(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_KC).toStdString();
}

std::string new_user_name(const std::string& typed, size_t max_chars) {
    if (typed.empty())
        throw ApiError{400, "用户名不能为空"};
    // The UTF-8 decoder drops a byte-order mark at the start instead of handing it over.
    if (typed.find("\xEF\xBB\xBF") != std::string::npos)
        throw ApiError{400, kInvisible};
    // Looked at as typed and as stored: compatibility forms turn a no-break space into a plain one.
    const QString raw = QString::fromStdString(typed);
    const QString name = raw.normalized(QString::NormalizationForm_KC);
    for (const QString& form : {raw, name})
        for (uint c : form.toUcs4())
            if (is_refused_in_name(c))
                throw ApiError{400, kInvisible};
    if (static_cast<size_t>(name.toUcs4().size()) > max_chars)
        throw ApiError{400, "用户名过长（最多 " + std::to_string(max_chars) + " 个字符）"};
    if (!scripts_go_together(name))
        throw ApiError{400, "用户名不能混用不同文字的字母"};
    return name.toStdString();
}

std::string user_name_key(const std::string& name) {
    const QString decomposed = QString::fromStdString(name).normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (uint c : decomposed.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || is_refused_in_name(c))
            continue;
        bare.append(QString::fromUcs4(&c, 1));
    }
    return bare.toCaseFolded().normalized(QString::NormalizationForm_KC).toStdString();
}

}  // namespace backend
