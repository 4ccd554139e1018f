#pragma once

#include "dialog_recorder.h"
#include "recording_client.h"
#include "ui/console/admin_cards_page.h"
#include "ui/console/admin_security_page.h"
#include "ui/console/admin_settings_page.h"
#include "ui/console/admin_transactions_page.h"
#include "ui/console/admin_users_page.h"
#include "ui/console/admin_window.h"
#include "ui/console/supplier_upload_page.h"
#include "ui/console/supplier_window.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <memory>

// A console window's frame, found as a user's click would find it.
inline QStackedWidget* page_stack(const QWidget* window) {
    return window->findChild<QStackedWidget*>(QStringLiteral("page_stack"));
}
inline QPushButton* menu_button(const QWidget* window, int index) {
    return window->findChild<QPushButton*>(QStringLiteral("menu_button_%1").arg(index));
}

// The one page of a type in a window; the test fails on a null page at its first use.
template <class Page>
Page* page_of(const QWidget* window) {
    const QList<Page*> pages = window->findChildren<Page*>();
    return pages.size() == 1 ? pages.first() : nullptr;
}

// An administrator window under test and its data pages.
struct AdminUnderTest {
    explicit AdminUnderTest(Database* db, APIClient* client = nullptr)
        : window(std::make_unique<AdminWindow>(db, client)),
          settings(page_of<AdminSettingsPage>(window.get())),
          users(page_of<AdminUsersPage>(window.get())),
          transactions(page_of<AdminTransactionsPage>(window.get())),
          cards(page_of<AdminCardsPage>(window.get())),
          security(page_of<AdminSecurityPage>(window.get())) {}

    std::unique_ptr<AdminWindow> window;
    AdminSettingsPage* settings;
    AdminUsersPage* users;
    AdminTransactionsPage* transactions;
    AdminCardsPage* cards;
    AdminSecurityPage* security;

    AdminWindow* get() const { return window.get(); }
    AdminWindow* operator->() const { return window.get(); }
    QStackedWidget* stack() const { return page_stack(get()); }
    QPushButton* menu_button(int index) const { return ::menu_button(get(), index); }
    QLabel* source_label() const { return get()->findChild<QLabel*>(QStringLiteral("source_label")); }
};

// A supplier window under test and its upload page.
struct SupplierUnderTest {
    SupplierUnderTest(Database* db, const QVariantMap& supplier, APIClient* client = nullptr)
        : window(std::make_unique<SupplierWindow>(db, supplier, client)),
          upload(page_of<SupplierUploadPage>(window.get())) {}

    std::unique_ptr<SupplierWindow> window;
    SupplierUploadPage* upload;

    SupplierWindow* get() const { return window.get(); }
    SupplierWindow* operator->() const { return window.get(); }
    QStackedWidget* stack() const { return page_stack(get()); }
    QPushButton* menu_button(int index) const { return ::menu_button(get(), index); }
    QLabel* balance_label() const { return get()->findChild<QLabel*>(QStringLiteral("balance_label")); }
};

// Also records where a file dialog started and with which filter.
class FileDialogRecorder : public DialogRecorder {
  public:
    QString last_dir;
    QString last_filter;

    QString save_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        last_dir = dir;
        last_filter = filter;
        return DialogRecorder::save_file(parent, title, dir, filter);
    }
    QString open_file(QWidget* parent, const QString& title, const QString& dir,
                      const QString& filter) override {
        last_dir = dir;
        last_filter = filter;
        return DialogRecorder::open_file(parent, title, dir, filter);
    }
};

// The texts of one table row, or of one column, as the view shows them (filtered where it filters).
inline QStringList row_texts(const QTableView* table, int row) {
    const QAbstractItemModel* m = table->model();
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->index(row, c).data().toString();
    return out;
}
inline QStringList column_texts(const QTableView* table, int column) {
    const QAbstractItemModel* m = table->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}
inline int row_count(const QTableView* table) {
    return table->model()->rowCount();
}
