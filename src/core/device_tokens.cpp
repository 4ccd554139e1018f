/*
 * Keeps device tokens as one JSON array text with no state between calls. Each method loads the
 * text through load_, parses it into entries, and then either searches them or rewrites the list
 * and hands it to save_. The list is ordered most recently kept first, so the first match found is
 * the latest account.
 */
#include "core/device_tokens.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Entry {
    QString username, phone, type, token;
};

// No stored text, or text that is not a JSON array, gives an empty list; entries without a token
// are skipped.
QList<Entry> parse(const std::optional<QString>& text) {
    QList<Entry> out;
    if (!text)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        Entry e{o.value(QStringLiteral("username")).toString(), o.value(QStringLiteral("phone")).toString(),
                o.value(QStringLiteral("type")).toString(), o.value(QStringLiteral("token")).toString()};
        if (!e.token.isEmpty())
            out.append(e);
    }
    return out;
}

QString text_of(const QList<Entry>& entries) {
    QJsonArray list;
    for (const Entry& e : entries)
        list.append(QJsonObject{{QStringLiteral("username"), e.username},
                                {QStringLiteral("phone"), e.phone},
                                {QStringLiteral("type"), e.type},
                                {QStringLiteral("token"), e.token}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

}  // namespace

QString DeviceTokenBook::for_login(const QString& login) {
    const QList<Entry> entries = parse(load_());
    // The user name first, as the back end looks it up first; then the latest account of the phone.
    for (const Entry& e : entries)
        if (!e.username.isEmpty() && e.username == login)
            return e.token;
    for (const Entry& e : entries)
        if (!e.phone.isEmpty() && e.phone == login)
            return e.token;
    return QString();
}

QString DeviceTokenBook::for_phone(const QString& phone, const QString& type) {
    if (phone.isEmpty())
        return QString();
    // With no type given, the first entry of the phone wins, which is the one kept most recently.
    for (const Entry& e : parse(load_()))
        if (e.phone == phone && (type.isEmpty() || e.type == type))
            return e.token;
    return QString();
}

void DeviceTokenBook::keep(const QString& username, const QString& phone, const QString& type,
                           const QString& token) {
    if (token.isEmpty())
        return;
    QList<Entry> entries = parse(load_());
    Entry kept{username, phone, type, token};
    for (auto it = entries.begin(); it != entries.end();) {
        // An empty name matches nothing here, so a reset that names only the phone replaces by
        // phone and type alone.
        const bool same_name = !username.isEmpty() && it->username == username;
        // A phone holds one account of each type.
        const bool same_phone = !phone.isEmpty() && it->phone == phone && it->type == type;
        if (same_name || same_phone) {
            // A reset with no user name inherits the name of the entry it replaces, so for_login
            // still finds it by name.
            if (kept.username.isEmpty())
                kept.username = it->username;
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    entries.prepend(kept);
    // Prepending and then trimming drops the least recently kept accounts: a 33rd entry falls off
    // the end.
    while (entries.size() > kMaxAccounts)
        entries.removeLast();
    save_(text_of(entries));
}
