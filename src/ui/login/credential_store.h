#pragma once

#include <QString>

// The operating system's per-user credential store, holding the one remembered sign-in password and,
// in an entry of their own, the device tokens of the accounts signed in here.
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
    // The device tokens' entry, as DeviceTokenBook writes it.
    virtual ReadResult read_device_tokens() = 0;
    virtual bool write_device_tokens(const QString& text) = 0;
};

// Backed by QtKeychain (the platform's secret service, keychain or credential manager), never its
// plain-text fallback. Each call waits for the store, at most `timeout_ms`.
class KeychainCredentialStore : public CredentialStore {
  public:
    explicit KeychainCredentialStore(const QString& service = QStringLiteral("QovaAI"),
                                     const QString& key = QStringLiteral("remember_login"),
                                     const QString& device_key = QStringLiteral("device_tokens"));

    QString service;
    QString key;
    QString device_key;
    int timeout_ms = 10000;

    ReadResult read_password() override;
    bool write_password(const QString& password) override;
    bool remove_password() override;
    ReadResult read_device_tokens() override;
    bool write_device_tokens(const QString& text) override;

  private:
    ReadResult read(const QString& entry);
    bool write(const QString& entry, const QString& text);
};

// The store the sign-in window uses: a KeychainCredentialStore unless a test installed another.
CredentialStore& credential_store();
// nullptr restores the default. The caller keeps ownership.
void set_credential_store(CredentialStore* store);

}  // namespace login_ui

class DeviceTokens;

namespace login_ui {
// The device tokens kept in whichever credential store is current at each use.
DeviceTokens& device_tokens();

}  // namespace login_ui
