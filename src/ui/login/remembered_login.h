#pragma once

#include <QString>
#include <optional>

// The file configs/remember_login.json under the runtime folder: the remembered user name, never the
// password (that lies in the credential store). Files of earlier versions may still hold a plain one.
namespace login_ui {

struct RememberedLogin {
    bool remember = false;
    QString username;
    QString password;  // only ever read, from an earlier version's file
};

QString remembered_login_path();

// nullopt when the file is missing, unreadable, not JSON or no object.
std::optional<RememberedLogin> read_remembered_login(const QString& path = remembered_login_path());

// Writes `remember` and `username` with an empty `password`, readable by the owner only. False when the
// file could not be written.
bool write_remembered_login(bool remember, const QString& username,
                            const QString& path = remembered_login_path());

// The credential store's entry holds the password together with the name it was saved for, so a name
// remembered while the store was out of reach never meets another account's password.
QString credential_entry(const QString& username, const QString& password);
// The entry's password when it was saved for `username`; nullopt for any other name, and for an entry
// of an earlier version (a bare password, whose name can no longer be told).
std::optional<QString> password_for(const QString& entry, const QString& username);

}  // namespace login_ui
