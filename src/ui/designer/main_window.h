#pragma once

#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class AIModel;
class APIClient;
class Database;

// The designer's window: sidebar, top bar and the page stack.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    using UpdateCheckFn = std::function<QVariantMap()>;

    MainWindow(Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user_data,
               UpdateCheckFn update_check_fn = UpdateCheckFn(), APIClient* api_client = nullptr,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    Database* db;
    std::shared_ptr<AIModel> ai_model;
    APIClient* api;
    UpdateCheckFn update_check_fn;
    QVariantMap user;
    qint64 user_id = 0;

    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();
    // Refreshes the balance and transaction views.
    void refresh_account_views();

  signals:
    void logout();
};
