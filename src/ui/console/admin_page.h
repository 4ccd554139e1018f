#pragma once

#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

class APIClient;
struct ApiResult;
class Database;

// What the administrator pages work on: the store, the back-end client the window holds now (the
// controller may hand it another one) and the window's warning channel. The window owns it; its pages
// keep a reference.
class AdminSource {
  public:
    AdminSource(Database* db, APIClient* api, QWidget* window);

    Database* db;
    APIClient* api;
    // Fetch warnings stay silent while the window is being built.
    bool mute_warnings = true;

    // A warning box "提示" over the window, unless muted.
    void warn(const QString& message) const;
    // A table's rows: `remote` with a client, `local` without. A failure is sent through the warning
    // channel as `failure_prefix` and its message, and gives nullopt.
    std::optional<QVariantList> fetch_list(const QString& failure_prefix,
                                           const std::function<ApiResult()>& remote,
                                           const std::function<QVariantList()>& local) const;

  private:
    QWidget* window_;
};

// A page of the administrator window. The window calls `shown` each time the page's menu entry is
// chosen; a page that shows fetched data fetches it again there.
class AdminPage : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    virtual void shown() {}
};
