#pragma once

#include "phone_codes.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The stand-in for every remote peer of the application: the REST back end under /api, the image relay,
// the two text-model paths and the update manifest, all in one process on loopback. It is the SMS push
// service too: the codes it draws are delivered on its console.
namespace backend {

using json = nlohmann::json;
// Seconds since the epoch; tests replace it to move through time windows without waiting.
using Clock = std::function<qint64()>;

// How long a hold may stay pending before it is refunded with kExpiredHoldReason: the longest run the
// engine can make (four 4K images, each with three attempts that wait out the 45 s connect and 600 s read
// time-outs, and the 3 s and 6 s back-offs between them) plus 10 minutes. 8376 s.
constexpr qint64 kHoldLifetimeSeconds = 4 * (3 * (45 + 600) + 3 + 6) + 10 * 60;
constexpr const char* kExpiredHoldReason = "超时自动退款";
// The reason of a sign-in refused without comparing its password: on the board a failure, but no guess.
constexpr const char* kHeldBackReason = "失败次数过多，已拒绝";

// Failure counts that close a door for a while; all counted over the stated windows. Every local client
// shares loopback and may take any 127.x address, so what guards an account is counted per account.
struct Limits {
    // Failed sign-ins of one account, from any address and whether its name or its phone was typed,
    // before it is slowed down: from then on it evaluates one attempt per window, the first
    // login_delay_first_seconds long and each next one twice as long, up to login_delay_max_seconds.
    // A successful sign-in ends it.
    int login_failures_per_account = 5;
    int login_delay_first_seconds = 30;
    int login_delay_max_seconds = 15 * 60;
    // A busy address is stopped only at the names it already got wrong.
    int login_failures_per_address = 20;
    int redeem_failures_per_account = 10;
    int failure_window_seconds = 15 * 60;
    // Failed registrations and password resets at one address; it is stopped only at the phones it
    // already failed with. Wrong codes are bounded by each code's own tries.
    int signup_failures_per_address = 20;
    int signup_window_seconds = 60 * 60;
    SendLimits sms;
};

struct Options {
    std::string data_dir;
    Clock clock;  // empty: the system clock
    Limits limits;
    qint64 token_lifetime_seconds = 7 * 24 * 3600;
    int bcrypt_cost = 10;
    // A seed file (accounts and settings) for a folder that holds no accounts yet; empty: none.
    std::string seed_path;
    // Where the user names and passwords of the seed's accounts are written (owner-only) once the seed
    // that filled the folder is committed; empty: nowhere.
    std::string seed_passwords_path;
    // Called at each step of opening the folder ("opened", "hashed", "seeding", "committed",
    // "passwords"), so a test can end the process at any of them.
    std::function<void(const char* step)> startup_step;
    // Delivers a drawn verification code to its phone; empty: the console line that a person running
    // the local back end reads.
    std::function<void(const std::string& phone, const std::string& code)> deliver_code;
    // The processor time one image relay request may spend decoding and drawing before it is refused.
    std::chrono::milliseconds relay_budget{5000};
};

// A refusal that reaches the caller as {"detail": text} with its status.
struct ApiError {
    int status;
    std::string detail;
};

struct Account {
    qint64 id = 0;
    std::string role;  // "admin", "designer" or "supplier"
    std::string username;
    std::string email;
    std::string phone;
    std::string company_name;
    std::string position;
    std::string contact_info;
    std::string qualification;
    std::string created_at;
    double balance = 0;
    bool is_approved = false;
    bool is_active = true;

    bool is_admin() const { return role == "admin"; }
    // The account type of sign-in and get_me replies: "user", "supplier" or "admin".
    std::string type() const;
    // The account record of sign-in and get_me replies.
    json record() const;
    // "user:7", "supplier:3": who did it, in the security events.
    std::string principal() const { return type() + ":" + std::to_string(id); }
};

class Routes;
class Storage;
struct Request;

// An account's failed sign-ins since its last success, and the second its next attempt may come.
struct SignInCount {
    qint64 failures = 0;
    qint64 opens_at = 0;
};

class LocalBackend {
  public:
    explicit LocalBackend(Options options);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    // Opens the database in the data folder, creating folder, file and schema when missing, and applies
    // the seed of the options in the same transaction as the schema when the folder holds no accounts
    // yet. A new folder whose opening fails is removed again.
    bool open(std::string* error);
    // Reads a seed file (accounts and settings) and applies it in one transaction when the open folder
    // holds no accounts yet; false with a reason, and nothing kept, when the file is not a valid seed.
    bool apply_seed(const std::string& path, std::string* error);
    // Registers every route, with the body limit of each, on the server's table.
    void install(Routes& server);

    qint64 now() const;
    // Local time text "yyyy-MM-dd HH:mm:ss" of an epoch second.
    std::string local_time(qint64 ts) const;
    Storage& storage() { return *storage_; }
    // The codes drawn for phones, which registration and reset require.
    PhoneCodes& phone_codes() { return phone_codes_; }
    const Options& options() const { return options_; }

    // The signed-in account of the request's bearer token; ApiError 401 otherwise.
    Account authenticate(const Request& req);
    // As authenticate, then ApiError 403 for any account that is not an administrator.
    Account require_admin(const Request& req);
    std::optional<Account> find_account(qint64 id);
    std::optional<std::string> setting(const std::string& key);
    // Refunds every hold pending for longer than kHoldLifetimeSeconds, each exactly once.
    void expire_holds();

    // Security events feed the administrator's board and the rate limits.
    void record_event(const std::string& source, const std::string& principal,
                      std::optional<qint64> account_id, bool success, const std::string& reason,
                      const Request& req);
    // The address has failed too often, at this name among others.
    bool login_blocked(const std::string& principal, const std::string& ip);
    // Takes the account's next evaluation of a password: counted as a failure until a success clears
    // it. Nullopt while the account is slowed down and its window is still closed. What it returns is
    // the account's count before, for give_back_sign_in.
    std::optional<SignInCount> claim_sign_in(qint64 account_id);
    // Undoes a claim whose password was not this account's (another account of the typed phone signed in).
    void give_back_sign_in(qint64 account_id, const SignInCount& before);
    void clear_sign_in_failures(qint64 account_id);
    bool redeem_blocked(const Account& account);
    bool signup_blocked(const std::string& phone, const std::string& ip);

    std::string hash_password(const std::string& password) const;
    static bool verify_password(const std::string& password, const std::string& hash);

  private:
    void install_accounts(Routes& server);
    void install_billing(Routes& server);
    void install_admin(Routes& server);
    void install_relay(Routes& server);
    void install_peers(Routes& server);
    // Brings the folder to the current schema and, in the same transaction, applies the seed file (when
    // given) if the folder holds no accounts yet; then writes the seed's passwords file when this seed is
    // the one that filled the folder. Throws with a reason.
    void prepare_folder(const std::string& seed_path);
    void step(const char* name) const;

    Options options_;
    std::unique_ptr<Storage> storage_;
    PhoneCodes phone_codes_;
    bool committed_ = false;  // the schema (and seed) transaction of opening went through
};

}  // namespace backend
