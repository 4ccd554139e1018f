#pragma once

#include <QHash>
#include <QString>
#include <QUrlQuery>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class DeviceTokens;

// Outcome of one back-end call: ok with the parsed JSON reply, or not ok with a message to show.
struct ApiResult {
    bool ok = false;
    QVariant payload;

    QString message() const { return payload.toString(); }
    QVariantMap map() const { return payload.toMap(); }
    QVariantList items() const { return payload.toMap().value(QStringLiteral("items")).toList(); }
    // Each item's values of `fields`, in that order, as its map in items() would give them (a missing
    // field as an invalid QVariant). A listing's reply is kept as JSON and read so, with no map per item.
    void visit_items(const QStringList& fields,
                     const std::function<void(const std::vector<QVariant>& values)>& visit) const;
};

// The only way to the back-end REST server. Used on the GUI thread; each call blocks until its reply.
// The operations are virtual so windows can be tested against a recording client.
class APIClient {
  public:
    explicit APIClient(const QString& base_url = QString());
    virtual ~APIClient() = default;

    QString base_url;
    QString token;
    int last_status_code = 200;

    // Limits of one call; tests shorten them.
    int connect_timeout_ms = 12000;
    int read_timeout_ms = 12000;
    // Largest listing (users, ledger, cards) read whole, as decoded. The ledger of a studio of twenty
    // grows by up to ~490,000 rows a year at ~137 bytes each; this holds ten years of it and more.
    qint64 listing_reply_bytes = 768LL * 1024 * 1024;

    void set_token(const QString& value) { token = value; }

    // Where the device tokens of the accounts signed in here are kept; none: none are sent or kept.
    // Sign-ins, code requests and resets send the account's token as `device_token`, and a successful
    // sign-in or reset hands the one returned back to be kept.
    DeviceTokens* device_tokens = nullptr;

    virtual ApiResult login_password(const QString& username, const QString& password);
    virtual ApiResult redeem_card(const QString& card_code);
    virtual ApiResult get_me();
    virtual ApiResult get_my_transactions(int limit = 50);
    // `request_id`: the id of a hold asked for before whose answer never came, so the back end answers
    // with that hold rather than making a second; empty: a new one.
    virtual ApiResult billing_precharge(const QString& scene, double amount,
                                        const QString& request_id = QString());
    virtual ApiResult billing_finalize(qint64 billing_id, bool success = true,
                                       const QString& reason = QString());
    virtual ApiResult admin_get_users();
    virtual ApiResult admin_topup_user(qint64 user_id, double amount,
                                       const QString& description = QStringLiteral("管理员手动充值"));
    virtual ApiResult admin_get_transactions(std::optional<int> limit = std::nullopt);
    virtual ApiResult admin_get_cards(std::optional<double> amount = std::nullopt,
                                      const QString& keyword = QString());
    virtual ApiResult admin_generate_cards(double amount, int count);
    virtual ApiResult admin_get_settings();
    virtual ApiResult admin_set_setting(const QVariant& key, const QVariant& value);
    virtual ApiResult admin_security_overview(int minutes = 60);
    virtual ApiResult admin_security_top_ips(int minutes = 60, int limit = 10);
    virtual ApiResult admin_security_events(int minutes = 60, int limit = 100);
    // Has the back end draw a verification code for the phone and deliver it; `purpose` is "register",
    // "reset" or "login", and the code serves that purpose only.
    virtual ApiResult sms_send(const QString& phone, const QString& purpose);
    // Ends the session of the bearer token on the server, then forgets the token whatever the answer:
    // a back end without the operation (404) or out of reach does not keep anyone signed in here.
    virtual ApiResult logout();
    // `code`: the verification code the user typed, which proves the phone to the back end.
    virtual ApiResult register_account(const QString& role, const QVariant& username, const QVariant& phone,
                                       const QVariant& email, const QVariant& password,
                                       const QVariant& code = QVariant());
    virtual ApiResult reset_password(const QString& role, const QVariant& phone, const QVariant& new_password,
                                     const QVariant& code = QVariant());
    virtual ApiResult supplier_get_my_fabrics();
    virtual ApiResult supplier_add_fabric(const QVariant& name, const QVariant& fabric_no,
                                          const QVariant& image_path,
                                          const QVariant& composition = QVariant(),
                                          const QVariant& weight = QVariant(),
                                          const QVariant& width = QVariant(),
                                          const QVariant& size = QVariant());
    virtual ApiResult update_user_profile(const QVariant& company_name = QVariant(),
                                          const QVariant& position = QVariant(),
                                          const QVariant& contact_info = QVariant());
    virtual ApiResult update_supplier_profile(const QVariant& company_name = QVariant(),
                                              const QVariant& contact_info = QVariant(),
                                              const QVariant& qualification = QVariant());
    virtual ApiResult change_password(const QVariant& old_password, const QVariant& new_password);
    virtual ApiResult auth_get_setting(const QString& key);
    virtual ApiResult auth_set_setting(const QVariant& key, const QVariant& value);

    // While one lives (one user action, such as a sign-in and the window it opens), a GET asked again
    // with no other call between that could change its answer is answered with the first reply.
    class ReadOnce {
      public:
        explicit ReadOnce(APIClient* client);
        ~ReadOnce();
        ReadOnce(const ReadOnce&) = delete;
        ReadOnce& operator=(const ReadOnce&) = delete;

      private:
        APIClient* client_;
    };

    // The `role` texts of register and reset_password.
    static QString role_text(bool supplier);

    // Turns a successful sign-in reply body into the login_data record; also stores the token found.
    QVariantMap normalise_login(const QVariant& body);

  private:
    struct Kept {
        ApiResult result;
        int status = 0;
    };
    int read_once_ = 0;
    QHash<QString, Kept> kept_reads_;

    // `max_reply_bytes`: 0 for the transport's own limit.
    ApiResult request(const QByteArray& method, const QString& path, const QString& fallback,
                      const QVariantMap& body = QVariantMap(), const QUrlQuery& query = QUrlQuery(),
                      qint64 max_reply_bytes = 0);
};
