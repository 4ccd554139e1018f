/*
 * Builds one seeded SQLite store per fixture and hands each test a copy of it, plus helpers for
 * running SQL with QVariant arguments, seeding users and suppliers, pinning the database clock,
 * and parsing and printing UTC timestamps. The constructor sets the admin password override and
 * creates the template file, so it must run before fresh(). Every helper opens its own connection
 * from the Database it is given.
 */
#include "store_fixture.h"

#include "core/installation_settings.h"
#include "store/store_rows.h"

#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>

StoreFixture::StoreFixture() {
    // The override is set before the Database is constructed, so the seeded admin gets a known
    // password.
    installation::override_for_testing(
        {{QStringLiteral("admin_initial_password"), QString::fromLatin1(kAdminPassword)}});
    template_ = path(QStringLiteral("template.db"));
    // The Database is destroyed at the end of the constructor, leaving only the file for fresh()
    // to copy.
    Database seeded(template_);  // every connection is closed again, so the file alone holds the store
}

QString StoreFixture::path(const QString& name) const {
    return dir_.filePath(name);
}

std::unique_ptr<Database> StoreFixture::fresh() {
    // The counter makes each copy a new file, for example store_1.db and then store_2.db.
    const QString p = path(QStringLiteral("store_%1.db").arg(++copies_));
    QFile::copy(template_, p);
    return std::make_unique<Database>(p);
}

namespace {

// SQLite parameters are 1-based. A null binds NULL, a double binds a real, and int, long long or
// bool bind a 64-bit integer; anything else binds as text. For example, {"ann", 2.5, true} binds
// text, 2.5 and 1.
void bind_all(SQLite::Statement& q, const QVariantList& args) {
    int i = 1;
    for (const QVariant& a : args) {
        if (a.isNull())
            q.bind(i);
        else if (a.type() == QVariant::Double)
            q.bind(i, a.toDouble());
        else if (a.type() == QVariant::Int || a.type() == QVariant::LongLong || a.type() == QVariant::Bool)
            q.bind(i, static_cast<int64_t>(a.toLongLong()));
        else
            store_rows::bind_text(q, i, a.toString());
        ++i;
    }
}

}  // namespace

void exec_sql(const Database& db, const QString& sql, const QVariantList& args, bool foreign_keys) {
    auto conn = db.get_connection();
    if (!foreign_keys)
        conn->exec("PRAGMA foreign_keys=OFF");
    SQLite::Statement q(*conn, sql.toStdString());
    bind_all(q, args);
    q.exec();
}

QVariant scalar(const Database& db, const QString& sql, const QVariantList& args) {
    const QVariantList r = query_rows(db, sql, args);
    // An empty result gives an invalid QVariant. With several columns, QVariantMap orders by key,
    // so first() returns the alphabetically first column.
    return r.isEmpty() ? QVariant() : r.first().toMap().first();
}

QVariantList query_rows(const Database& db, const QString& sql, const QVariantList& args) {
    auto conn = db.get_connection();
    SQLite::Statement q(*conn, sql.toStdString());
    bind_all(q, args);
    return store_rows::all_rows(q);
}

qint64 add_user(const Database& db, const QString& username, double balance) {
    exec_sql(
        db,
        QStringLiteral("INSERT INTO users (username, email, password_hash, balance) VALUES (?, ?, 'x', ?)"),
        {username, username + QStringLiteral("@test"), balance});
    // The id is found by username, so the username must be unique for the right row to come back.
    return scalar(db, QStringLiteral("SELECT id FROM users WHERE username = ?"), {username}).toLongLong();
}

qint64 add_supplier(const Database& db, const QString& username, const QString& company, bool approved,
                    double balance) {
    exec_sql(
        db,
        QStringLiteral("INSERT INTO suppliers (username, email, password_hash, company_name, is_approved, "
                       "balance) VALUES (?, ?, 'x', ?, ?, ?)"),
        {username, username + QStringLiteral("@test"), company, approved ? 1 : 0, balance});
    return scalar(db, QStringLiteral("SELECT id FROM suppliers WHERE username = ?"), {username}).toLongLong();
}

void fix_clock(Database& db, const QDateTime& t) {
    db.clock = [t] { return t; };
}

QDateTime utc(const char* text) {
    // setTimeSpec relabels the parsed wall-clock fields as UTC without shifting them; text not in
    // this format gives an invalid QDateTime.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

QString utc_text(const QDateTime& t) {
    // Converting to UTC first means a local-time input prints in the same form that utc() parses.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
