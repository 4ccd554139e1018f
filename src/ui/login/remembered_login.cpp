/*
 * Reads and writes the small JSON file that keeps the remember flag and the user name. It also
 * packs a password together with its user name into one JSON string for the credential store.
 * read_remembered_login tolerates missing or mistyped members, which read as false or empty
 * strings. It fails as a whole only when the file can't be opened, is over 1 MiB, or is not a JSON
 * object. write_remembered_login goes through QSaveFile, so the old file stays in place until
 * commit. credential_entry and password_for are inverses: an entry made for one name gives back
 * its password only when asked with that same name.
 */
#include "ui/login/remembered_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

namespace login_ui {

namespace {

// Gives an empty QString when the key is absent or its value is not a JSON string, so a number or
// null under "username" reads as no name.
QString text_member(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

QString remembered_login_path() {
    return QStringLiteral("configs/remember_login.json");
}

std::optional<RememberedLogin> read_remembered_login(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A remembered login is a few dozen bytes; anything far larger is not one.
    if (file.size() > 1024 * 1024)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The final false turns exceptions off: malformed text gives a discarded value instead of
    // throwing, and the next line checks for it.
    const auto doc = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    RememberedLogin out;
    const auto remember = doc.find("remember");
    // Only a real JSON true counts; a missing key, the string "true" or the number 1 all leave
    // remember false.
    out.remember = remember != doc.end() && remember->is_boolean() && remember->get<bool>();
    out.username = text_member(doc, "username");
    out.password = text_member(doc, "password");
    return out;
}

bool write_remembered_login(bool remember, const QString& username, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    nlohmann::ordered_json doc;
    doc["remember"] = remember;
    // With remember off the name is blanked too, so unticking the box forgets the account as well
    // as the flag.
    doc["username"] = remember ? username.toStdString() : std::string();
    doc["password"] = "";
    // Indents by 2; the replace handler swaps invalid UTF-8 for U+FFFD instead of letting dump
    // throw.
    const std::string text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner only: the file names the account that signs in on this machine.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // A short write counts as failure; cancelWriting discards the pending data so the previous
    // file is left as it was.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    // The new contents replace the old file only here; false when that final step fails.
    return file.commit();
}

QString credential_entry(const QString& username, const QString& password) {
    nlohmann::ordered_json doc;
    doc["username"] = username.toStdString();
    doc["password"] = password.toStdString();
    // Indent -1 gives the compact one-line form.
    return QString::fromStdString(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::optional<QString> password_for(const QString& entry, const QString& username) {
    const std::string text = entry.toStdString();
    const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto name = doc.find("username");
    const auto password = doc.find("password");
    // Text that parses but is no object, or an object lacking either string member, yields
    // nullopt.
    if (name == doc.end() || !name->is_string() || password == doc.end() || !password->is_string())
        return std::nullopt;
    // Names compare exactly and case-sensitively: an entry saved for "Ann" gives nothing when
    // asked for "ann".
    if (QString::fromStdString(name->get<std::string>()) != username)
        return std::nullopt;
    return QString::fromStdString(password->get<std::string>());
}

}  // namespace login_ui
