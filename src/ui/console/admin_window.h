#pragma once

#include <QWidget>

class APIClient;
class Database;

// The administrator's console.
class AdminWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AdminWindow(Database* db, APIClient* api_client = nullptr, QWidget* parent = nullptr);
    ~AdminWindow() override;

    Database* db;
    APIClient* api;

    void set_api_client(APIClient* api_client);

  signals:
    void logout();
};
