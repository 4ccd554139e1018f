#pragma once

#include "store/database.h"

#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// Stores in a temporary folder. The seeded administrator costs a bcrypt hash (~0.25 s), so one store is
// seeded per fixture and every fresh() store is a copy of it: a new file in every respect but that.
class StoreFixture {
  public:
    static constexpr const char* kAdminPassword = "Adm1nPw8";

    StoreFixture();

    std::unique_ptr<Database> fresh();
    QString path(const QString& name) const;

  private:
    QTemporaryDir dir_;
    QString template_;
    int copies_ = 0;
};

// Direct SQL for what the store's interface does not write (accounts, audit rows, dates) and for checks.
// Foreign keys stay on unless said otherwise.
void exec_sql(const Database& db, const QString& sql, const QVariantList& args = {},
              bool foreign_keys = true);
QVariant scalar(const Database& db, const QString& sql, const QVariantList& args = {});
QVariantList query_rows(const Database& db, const QString& sql, const QVariantList& args = {});

qint64 add_user(const Database& db, const QString& username, double balance = 0.0);
qint64 add_supplier(const Database& db, const QString& username, const QString& company, bool approved = true,
                    double balance = 0.0);

// A clock stuck at one UTC time.
void fix_clock(Database& db, const QDateTime& utc);
QDateTime utc(const char* text);  // "yyyy-MM-dd HH:mm:ss"
QString utc_text(const QDateTime& t);
