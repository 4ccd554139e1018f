#include "ui/designer/main_window.h"

#include "ai/ai_model.h"

MainWindow::MainWindow(Database* db_, std::shared_ptr<AIModel> ai_model_, const QVariantMap& user_data,
                       UpdateCheckFn update_check_fn_, APIClient* api_client, QWidget* parent)
    : QWidget(parent),
      db(db_),
      ai_model(std::move(ai_model_)),
      api(api_client),
      update_check_fn(std::move(update_check_fn_)),
      user(user_data) {
    bool ok = false;
    const qint64 id = user.value(QStringLiteral("id")).toLongLong(&ok);
    user_id = ok ? id : 0;
    setObjectName(QStringLiteral("main_window"));
    setWindowTitle(QStringLiteral("Qova AI - ") + user.value(QStringLiteral("username")).toString());
}

MainWindow::~MainWindow() = default;

void MainWindow::sync_prompt_templates() {}

void MainWindow::refresh_account_views() {}
