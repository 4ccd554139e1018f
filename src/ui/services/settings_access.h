#pragma once

#include <QString>

class AIModel;
class APIClient;
class Database;
class QWidget;

// Where the designer's settings live: every key is read from the back end first when there is a
// client, and then written to the back end alone; the local store serves without a client or when the
// read fails.
namespace settings_access {

QString read(APIClient* api, Database* db, const QString& key, const QString& default_value);
// A refused write with an expired sign-in warns once (`expired_login_warned`), parented to `parent`.
bool write(QWidget* parent, APIClient* api, Database* db, bool& expired_login_warned, const QString& key,
           const QString& value);
// Hands the four prompt templates to the engine; nothing without one.
void sync_prompt_templates(AIModel* ai_model, APIClient* api, Database* db);

}  // namespace settings_access
