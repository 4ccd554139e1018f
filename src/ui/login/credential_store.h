#pragma once

#include <QString>

// The operating system's per-user credential store, holding the one remembered sign-in password.
namespace login_ui {

class CredentialStore {
  public:
    enum class Status { ok, not_found, unavailable };
    struct ReadResult {
        Status status = Status::unavailable;
        QString password;
    };

    virtual ~CredentialStore() = default;
    virtual ReadResult read_password() = 0;
    // False when the store could not be used; nothing is kept then.
    virtual bool write_password(const QString& password) = 0;
    // True when no entry is left (also when there was none).
    virtual bool remove_password() = 0;
};

// Backed by QtKeychain (the platform's secret service, keychain or credential manager), never its
// plain-text fallback. Each call waits for the store, at most `timeout_ms`.
class KeychainCredentialStore : public CredentialStore {
  public:
    explicit KeychainCredentialStore(const QString& service = QStringLiteral("QovaAI"),
                                     const QString& key = QStringLiteral("remember_login"));

    QString service;
    QString key;
    int timeout_ms = 10000;

    ReadResult read_password() override;
    bool write_password(const QString& password) override;
    bool remove_password() override;
};

// The store the sign-in window uses: a KeychainCredentialStore unless a test installed another.
CredentialStore& credential_store();
// nullptr restores the default. The caller keeps ownership.
void set_credential_store(CredentialStore* store);

}  // namespace login_ui
