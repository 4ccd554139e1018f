#include "ui/console/admin_window.h"

AdminWindow::AdminWindow(Database* db_, APIClient* api_client, QWidget* parent)
    : QWidget(parent), db(db_), api(api_client) {
    setObjectName(QStringLiteral("admin_window"));
}

AdminWindow::~AdminWindow() = default;

void AdminWindow::set_api_client(APIClient* api_client) {
    api = api_client;
}
