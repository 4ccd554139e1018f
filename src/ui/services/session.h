#pragma once

#include "ai/ai_model.h"
#include "ui/services/feature_catalogue.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class APIClient;
class Database;
class QWidget;

// The signed-in designer as the pages see it: the store, the engine, the back-end client and the
// account, settings access and the way home. The window owns it.
class Session : public QObject {
    Q_OBJECT
  public:
    // `host` is the widget the pages and their dialogs live under. Reads the account's id, hands the
    // prompt templates to the engine and reads the default model picture.
    Session(QWidget* host, Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user,
            APIClient* api = nullptr);

    QWidget* host() const { return host_; }

    Database* db;
    std::shared_ptr<AIModel> ai_model;
    APIClient* api;
    QVariantMap user;
    qint64 user_id = 0;
    // Set once the expired-login warning has been shown.
    bool expired_login_warned = false;
    // Path of the try-on page's default model picture, relative to the runtime folder; empty when unset.
    QString default_model_image_path;

    // The back end first when there is a client, else the local store.
    QString _get_setting(const QString& key, const QString& default_value = QString()) const;
    bool _set_setting(const QString& key, const QString& value);
    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();
    // Takes the account record of a get_me reply when the call succeeds and, if asked, names a designer
    // account; an empty record keeps the old one. False only when there is a client and the call failed.
    bool reload_account(bool designer_only = true);

    // Back to the home page; bound by the window.
    std::function<void()> go_home;

  signals:
    // A picture one page hands to another as an input (`slot` names which); the page of `feature`
    // takes it, no other page is called.
    void offer_input(Feature feature, const QString& slot, const QString& path);

  private:
    QWidget* host_;
};
