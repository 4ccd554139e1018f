#pragma once

#include <QVariant>
#include <QWidget>
#include <memory>

class APIClient;
class Database;

// The first window: signs an account in against the back end and emits login_success with the
// login_data record. Owns the process's one back-end client.
class LoginWindow : public QWidget {
    Q_OBJECT
  public:
    explicit LoginWindow(Database* db, QWidget* parent = nullptr);
    ~LoginWindow() override;

    Database* db;
    APIClient* api;

  signals:
    void login_success(const QVariant& login_data);

  private:
    std::unique_ptr<APIClient> api_owner_;
};
