#include "ui/login/login_window.h"

#include "core/api_client.h"

LoginWindow::LoginWindow(Database* db_, QWidget* parent)
    : QWidget(parent), db(db_), api(nullptr), api_owner_(std::make_unique<APIClient>()) {
    api = api_owner_.get();
    setObjectName(QStringLiteral("login_window"));
    setWindowTitle(QStringLiteral("Qova AI"));
}

LoginWindow::~LoginWindow() = default;
