#pragma once

#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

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

    // A table's rows read field by field: each row's values of `fields`, in that order, handed to `row`
    // as a row's map would give them (a missing field as an invalid QVariant). From the store `local`
    // reads them straight off its statement; from the back end they come off the reply's items. A
    // failure is warned as by fetch_list and gives false; rows handed before it are to be dropped.
    using RowValues = std::function<void(const std::vector<QVariant>& values)>;  // Database::RowVisitor
    bool fetch_rows(const QString& failure_prefix, const QStringList& fields,
                    const std::function<ApiResult()>& remote,
                    const std::function<void(const RowValues&)>& local, const RowValues& row) const;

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
