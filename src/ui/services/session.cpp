/*
 * Holds the signed-in account and the handles the pages share, and routes their setting reads and
 * writes through settings_access with the session's client, store and host widget. The constructor
 * needs `user` set before it parses the id, and needs the id before it builds the per-user
 * default-picture key.
 */
#include "ui/services/session.h"

#include "core/api_client.h"
#include "ui/services/settings_access.h"
#include "ui/services/user_folders.h"

#include <QWidget>

Session::Session(QWidget* host, Database* db_, std::shared_ptr<AIModel> ai_model_, const QVariantMap& user_,
                 APIClient* api_)
    : db(db_), ai_model(std::move(ai_model_)), api(api_), user(user_), host_(host) {
    // Registered so a Feature can travel through offer_input over queued connections.
    qRegisterMetaType<Feature>("Feature");
    user_id = UserFolders::parse_user_id(user.value(QStringLiteral("id")));
    sync_prompt_templates();
    // For user id 42 the key read is user_42_default_model_image.
    default_model_image_path = _get_setting(QStringLiteral("user_") + QString::number(user_id) +
                                            QStringLiteral("_default_model_image"));
}

QString Session::_get_setting(const QString& key, const QString& default_value) const {
    return settings_access::read(api, db, key, default_value);
}

bool Session::_set_setting(const QString& key, const QString& value) {
    return settings_access::write(host_, api, db, expired_login_warned, key, value);
}

void Session::sync_prompt_templates() {
    settings_access::sync_prompt_templates(ai_model.get(), api, db);
}

bool Session::reload_account(bool designer_only) {
    if (!api)
        return true;
    const ApiResult me = api->get_me();
    if (!me.ok)
        return false;
    const QVariantMap reply = me.map();
    // A reply whose type is not user leaves the record as it was but still counts as success.
    if (designer_only && reply.value(QStringLiteral("type")).toString() != QLatin1String("user"))
        return true;
    const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
    if (!data.isEmpty())
        user = data;
    return true;
}
