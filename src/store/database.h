#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

// The local store: one SQLite file per operating-system account. Holds no open connection; every
// operation opens its own, commits and closes it before returning.
class Database {
public:
    // The file app_data.db in data_dir().
    Database();
    // A store at an explicit path (tests, tools).
    explicit Database(const QString& path);

    QString db_path;

    // A new connection with the store's pragmas applied; the caller owns it.
    std::unique_ptr<SQLite::Database> get_connection() const;

    // Creates, migrates and seeds the schema; safe to run any number of times.
    void init_db();

    static QString hash_password(const QString& password);
    static bool verify_password(const QString& password, const QString& password_hash);

    // The stored value, or nullopt when the key has no row.
    std::optional<QString> find_setting(const QString& key) const;
    QString get_setting(const QString& key, const QString& default_value = QString()) const;
    void set_setting(const QString& key, const QVariant& value);

    // The store's data folder (resolved once, then created) and the default file path in it.
    static QString data_dir();
    static QString default_db_path();
    static QString resolve_data_dir_for(bool windows, const QString& appdata, const QString& home);

private:
    void seed_admin(SQLite::Database& conn);
};
