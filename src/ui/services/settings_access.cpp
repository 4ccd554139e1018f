/*
 * Reads and writes one setting key at a time, preferring the back-end client and falling back to
 * the local store, and feeds the four prompt templates to the engine through read. A read falls
 * through to the store when the client call fails or its payload is not a map. A write with a
 * client never touches the store. A store exception becomes a printed line and then the default or
 * false.
 */
#include "ui/services/settings_access.h"

#include "ai/ai_model.h"
#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"

#include <QJsonDocument>
#include <QTextStream>
#include <QVariantMap>

#include <exception>

namespace settings_access {

namespace {

void print_line(const QString& line) {
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

}  // namespace

QString read(APIClient* api, Database* db, const QString& key, const QString& default_value) {
    if (api) {
        const ApiResult r = api->auth_get_setting(key);
        // Only a map payload is used; any other reply shape is treated like a failed call and the
        // store is asked instead.
        if (r.ok && r.payload.userType() == QMetaType::QVariantMap) {
            const QVariant value = r.map().value(QStringLiteral("value"));
            if (!value.isValid() || value.isNull())
                return default_value;
            // Structured values come back as compact JSON text, so a map or list setting reaches
            // the caller as one string.
            if (value.userType() == QMetaType::QVariantMap || value.userType() == QMetaType::QVariantList)
                return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
            return value.toString();
        }
    }
    if (!db)
        return default_value;
    try {
        return db->get_setting(key, default_value);
    } catch (const std::exception& e) {
        // A store that cannot be read leaves the caller with its default rather than ending the window.
        print_line(QStringLiteral("读取本地配置失败: ") + QString::fromUtf8(e.what()));
        return default_value;
    }
}

bool write(QWidget* parent, APIClient* api, Database* db, bool& expired_login_warned, const QString& key,
           const QString& value) {
    if (api) {
        if (api->auth_set_setting(key, value).ok)
            return true;
        // Only a 401 warns, and the flag the caller passes in keeps it to one dialog for as long
        // as that flag stays set.
        if (api->last_status_code == 401 && !expired_login_warned) {
            expired_login_warned = true;
            dialogs::warning(parent, QStringLiteral("登录已过期"),
                             QStringLiteral("当前登录状态已失效，请重新登录。"));
        }
        return false;
    }
    if (!db)
        return false;
    try {
        db->set_setting(key, value);
        return true;
    } catch (const std::exception& e) {
        print_line(QStringLiteral("保存本地配置失败: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void sync_prompt_templates(AIModel* ai_model, APIClient* api, Database* db) {
    if (!ai_model)
        return;
    QVariantMap templates;
    for (const char* key : {"fabric_replace_prompt", "print_replace_prompt", "text_to_style_prompt",
                            "extract_pattern_prompt"}) {
        const QString k = QString::fromLatin1(key);
        // An empty default, so a template found nowhere still reaches the engine as an empty entry
        // rather than being left out of the map.
        templates.insert(k, read(api, db, k, QString()));
    }
    ai_model->update_prompt_templates(templates);
}

}  // namespace settings_access
