#pragma once

#include <QVariantMap>
#include <QWidget>

class APIClient;
class Database;

// The fabric supplier's window.
class SupplierWindow : public QWidget {
    Q_OBJECT
  public:
    SupplierWindow(Database* db, const QVariantMap& supplier, APIClient* api_client = nullptr,
                   QWidget* parent = nullptr);
    ~SupplierWindow() override;

    Database* db;
    QVariantMap supplier;
    APIClient* api;

  signals:
    void logout();
};
