#include "ui/console/supplier_window.h"

SupplierWindow::SupplierWindow(Database* db_, const QVariantMap& supplier_, APIClient* api_client,
                               QWidget* parent)
    : QWidget(parent), db(db_), supplier(supplier_), api(api_client) {
    setObjectName(QStringLiteral("supplier_window"));
}

SupplierWindow::~SupplierWindow() = default;
