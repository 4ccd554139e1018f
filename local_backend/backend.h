#pragma once

#include "phone_codes.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
// shares loopback and may take any 127.x address, so nothing here is counted per address: what guards an
// account is counted per account, and per device for the attempts that bring a device token.
struct Limits {
    // Failed sign-ins of one account (or of one device), whether its name or its phone was typed,
    // before it is slowed down: from then on it evaluates one attempt per window, the first
    // login_delay_first_seconds long and each next one twice as long, up to login_delay_max_seconds.
    // A successful sign-in ends it. Attempts with a valid device token count on that device alone.
    int login_failures_per_account = 5;
    int login_delay_first_seconds = 30;
    int login_delay_max_seconds = 15 * 60;
    int redeem_failures_per_account = 10;
    int failure_window_seconds = 15 * 60;
    // Security events older than this are trimmed.
    qint64 event_lifetime_seconds = 30LL * 24 * 3600;
    SendLimits sms;
};

struct Options {
    std::string data_dir;
    Clock clock;  // empty: the system clock
    Limits limits;
    qint64 token_lifetime_seconds = 7 * 24 * 3600;
    // A device token lives this long from its last use.
    qint64 device_lifetime_seconds = 90LL * 24 * 3600;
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

// Who sent a request, as the security events record it.
struct Caller {
    std::string ip;
    std::string user_agent;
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

// A session a thread has verified against the store, kept by the hash of its token. It stands for
// the store only while no write has gone through since it was read and the clock is in the same
// second (what expiry and overdue holds are judged by); any other call reads the store again.
struct VerifiedSession {
    Account account;
    qint64 second = 0;
    std::uint64_t writes = 0;
    std::string me_reply;  // the get_me reply's text, once built
};

// An account's (or a device's) failed sign-ins since its last success, and the second its next attempt
// may come.
struct SignInCount {
    qint64 failures = 0;
    qint64 opens_at = 0;
};

// A device an account signed in from, known by the hash of the token it was given.
struct Device {
    std::string hash;
    qint64 account_id = 0;
    std::string phone;  // the account's
};

// Whose count a sign-in attempt takes: the device's when it brought a valid token of this account,
// else the account's.
struct SignInSubject {
    qint64 account_id = 0;
    std::string device_hash;  // empty: the account's count
};

enum class SignInOutcome {
    failed,      // a wrong password: counted
    succeeded,   // the count starts afresh
    not_counted  // compared, but another account of the typed phone signed in
};

class LocalBackend;

// One evaluation of a password that a subject let in. Ended without an outcome (an exception), it
// counts nothing.
class SignInTurn {
  public:
    SignInTurn(LocalBackend* backend, SignInSubject subject)
        : backend_(backend), subject_(std::move(subject)) {}
    SignInTurn(SignInTurn&& other) noexcept : backend_(other.backend_), subject_(std::move(other.subject_)) {
        other.backend_ = nullptr;
    }
    SignInTurn(const SignInTurn&) = delete;
    SignInTurn& operator=(const SignInTurn&) = delete;
    SignInTurn& operator=(SignInTurn&&) = delete;
    ~SignInTurn();

    void end(SignInOutcome outcome);
    const SignInSubject& subject() const { return subject_; }

  private:
    LocalBackend* backend_;
    SignInSubject subject_;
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
    // As authenticate: this thread's record of the session, valid until its next call here.
    VerifiedSession& verified_session(const Request& req);
    // As authenticate, then ApiError 403 for any account that is not an administrator.
    Account require_admin(const Request& req);
    std::optional<Account> find_account(qint64 id);
    std::optional<std::string> setting(const std::string& key);
    // Refunds every hold pending for longer than kHoldLifetimeSeconds, each exactly once.
    void expire_holds();

    // Security events feed the administrator's board and the rate limits. Attempts held back without
    // comparing anything share one row per second, subject and address, which counts them; events
    // older than the limits' lifetime are trimmed.
    void record_event(const std::string& source, const std::string& principal,
                      std::optional<qint64> account_id, bool success, const std::string& reason,
                      const Request& req);
    void record_event(const std::string& source, const std::string& principal,
                      std::optional<qint64> account_id, bool success, const std::string& reason,
                      const Caller& caller);
    // Lets one more evaluation of a password in for the subject, or nullopt while it is slowed down
    // and its window is still closed. Attempts under way count as failures until they end, so of many
    // at once no more are compared than the count allows; those beyond wait for them to end (or, without
    // `wait`, are refused at once). A success gives its place back, so right passwords at once all go
    // through.
    std::optional<SignInTurn> take_sign_in_turn(const SignInSubject& subject, bool wait = true);
    void clear_sign_in_failures(qint64 account_id);

    // The device of a token as sent (nullopt for anything not a live token), its lifetime renewed.
    std::optional<Device> find_device(const std::string& token);
    // The device token of a successful sign-in or reset of the account: the one presented when it is
    // this account's (renewed), else a new one; bound to the session it came with.
    std::string keep_device(qint64 account_id, const std::optional<Device>& presented,
                            const std::string& presented_token, const std::string& session_token);
    // Lets one more card code of the account be compared: false while its failures in the window and
    // the redemptions under way reach the limit, so that of many at once no more are compared than the
    // limit allows. A place taken is given back with end_redeem.
    bool take_redeem_turn(const Account& account);
    void end_redeem(qint64 account_id);

    // The sign-in, code and reset requests: their bodies and who sent them, the reply to send.
    // `answered_late`: the request has waited a comparison's time already (an unknown name compares
    // nothing more).
    json password_sign_in(const json& body, const Caller& caller, bool answered_late = false);
    json send_phone_code(const json& body, const Caller& caller);
    json reset_password(const json& body, const Caller& caller);

    std::string hash_password(const std::string& password) const;
    static bool verify_password(const std::string& password, const std::string& hash);

  private:
    friend class SignInTurn;
    void trim_events();
    void end_sign_in(const SignInSubject& subject, std::optional<SignInOutcome> outcome);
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
    // Tells this back end's verified sessions in a thread's cache from those of one before it.
    const std::uint64_t serial_;
    std::unique_ptr<Storage> storage_;
    PhoneCodes phone_codes_;
    bool committed_ = false;  // the schema (and seed) transaction of opening went through
    // Evaluations under way per subject, in this process.
    std::mutex turns_mutex_;
    std::condition_variable turns_changed_;
    std::map<std::string, int> turns_;
    std::map<qint64, int> redeems_;  // redemptions under way per account
    std::atomic<qint64> events_trimmed_at_{0};
};

}  // namespace backend
