#pragma once

#include <QString>

#include <functional>
#include <optional>

// The device tokens the back end gave the accounts signed in on this machine: what tells their owner
// apart from anyone else who tries the same name. Kept only where secrets are kept (the sign-in
// window's credential store); the client asks for a token and hands new ones over, never shows or
// logs them.
class DeviceTokens {
  public:
    virtual ~DeviceTokens() = default;
    // The token of the account a sign-in with this user name or phone reaches; empty for none.
    virtual QString for_login(const QString& login) = 0;
    // The token of the account of this phone, of the account type ("user" or "supplier") when given.
    virtual QString for_phone(const QString& phone, const QString& type = QString()) = 0;
    // Keeps the token of an account, replacing the one kept for the same user name or the same phone
    // and type. An empty user name (a reset names only the phone) keeps the one known for the phone.
    virtual void keep(const QString& username, const QString& phone, const QString& type,
                      const QString& token) = 0;
};

// DeviceTokens kept as one text (JSON, the most recently used account first, a few dozen at most),
// read and written through the two functions at each use. Without anything to read from, no token is
// sent; a token that cannot be kept is dropped: sign-in works as without one.
class DeviceTokenBook : public DeviceTokens {
  public:
    using Load = std::function<std::optional<QString>()>;
    using Save = std::function<bool(const QString&)>;
    DeviceTokenBook(Load load, Save save) : load_(std::move(load)), save_(std::move(save)) {}

    static constexpr int kMaxAccounts = 32;

    QString for_login(const QString& login) override;
    QString for_phone(const QString& phone, const QString& type = QString()) override;
    void keep(const QString& username, const QString& phone, const QString& type,
              const QString& token) override;

  private:
    Load load_;
    Save save_;
};
