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

}  // namespace login_ui
