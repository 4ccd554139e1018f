#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "texts.h"
#include "wire.h"

#include <cstdio>
#include <mutex>
#include <vector>

// Sign-in and sign-out, verification codes, registration, password reset and change, the account record,
// profiles and the settings that any signed-in account reads.
namespace backend {

namespace {

// New designer and supplier accounts start with these points.
constexpr double kWelcomePoints = 30.0;

const char* const kPasswordRule = "密码至少8位，需包含大小写字母和数字";
const char* const kCodeRefusal = "验证码错误或已过期";
const char* const kSignInHeldBack = "登录失败次数过多，请稍后再试";
const char* const kSendHeldBack = "发送过于频繁，请稍后再试";
const char* const kChangeHeldBack = "当前密码错误次数过多，请稍后再试";
// The sign name of every code message.
const char* const kSmsSign = "岚梭";
constexpr size_t kUserNameChars = 32;

std::string password_member(const json& body, const char* key) {
    const std::string pw = text_member(body, key, 128);
    // crypt() stops at a NUL: "ab\0cd" would sign in as "ab".
    if (pw.find('\0') != std::string::npos)
        throw ApiError{400, "密码包含无效字符"};
    return pw;
}

void check_password_rule(const std::string& pw) {
    bool upper = false, lower = false, digit = false;
    for (unsigned char c : pw) {
        upper |= c >= 'A' && c <= 'Z';
        lower |= c >= 'a' && c <= 'z';
        digit |= c >= '0' && c <= '9';
    }
    if (utf8_length(pw) < 8 || !upper || !lower || !digit)
        throw ApiError{400, kPasswordRule};
    // bcrypt reads 72 bytes; a longer password would be cut without a word.
    if (pw.size() > 72)
        throw ApiError{400, "密码过长（最多72个字节）"};
}

std::string role_from_text(const std::string& text) {
    if (text == "服装设计师")
        return "designer";
    if (text == "面料供应商")
        return "supplier";
    throw ApiError{400, "账号类型无效"};
}

// The code the back end drew for the phone and this purpose, typed by the user: without it a phone
// number alone would register or reset an account. Checked before the password is hashed, and again
// when the change is written, so that of two requests with one code only the first goes through.
std::string phone_code_member(LocalBackend& backend, const json& body, const char* purpose,
                              const std::string& phone, const Caller& caller,
                              const std::string& device = {}) {
    const std::string code = trim(text_member(body, "code", 16));
    if (!backend.phone_codes().check(phone, purpose, code, backend.now(), device)) {
        backend.record_event(purpose, phone, std::nullopt, false, kCodeRefusal, caller);
        throw ApiError{400, kCodeRefusal};
    }
    return code;
}

// The device token a request brings; anything but text is no token (a client of another version).
std::string device_token_member(const json& body) {
    const auto it = body.find("device_token");
    return it != body.end() && it->is_string() && it->get_ref<const std::string&>().size() <= 128
               ? it->get<std::string>()
               : std::string();
}

bool is_code_purpose(const std::string& purpose) {
    return purpose == "register" || purpose == "reset" || purpose == "login";
}

// Whether a name that reads the same (other width, case or accents, or invisible characters) is
// taken; names stored before this check are compared the same way.
bool name_taken(Connection& db, const std::string& username) {
    const std::string key = user_name_key(username);
    Prepared q(db, "SELECT username FROM accounts");
    while (q.executeStep())
        if (user_name_key(q.getColumn(0).getString()) == key)
            return true;
    return false;
}

// A hash to compare against when the user name is unknown, so both cases take the same time.
const std::string& dummy_hash(const LocalBackend& backend) {
    static std::once_flag once;
    static std::string hash;
    std::call_once(once, [&] { hash = backend.hash_password(random_hex(16)); });
    return hash;
}

std::string issue_token(LocalBackend& backend, qint64 account_id) {
    const std::string token = random_hex(32);
    const qint64 t = backend.now();
    backend.storage().run([&](Connection& db) {
        Prepared purge(db, "DELETE FROM tokens WHERE expires_ts <= ?");
        bind_values(purge, static_cast<int64_t>(t));
        purge.exec();
        Prepared q(db,
                   "INSERT INTO tokens (token_hash, account_id, created_ts, expires_ts) VALUES (?, ?, ?, ?)");
        bind_values(q, sha256_hex(token), static_cast<int64_t>(account_id), static_cast<int64_t>(t),
                    static_cast<int64_t>(t + backend.options().token_lifetime_seconds));
        q.exec();
    });
    return token;
}

// Drops the account's tokens and device tokens, all of them or all but the session in use and the
// device it signed in from.
void revoke_tokens(Connection& db, qint64 account_id, const std::string& keep_token = std::string()) {
    const std::string kept = keep_token.empty() ? std::string() : sha256_hex(keep_token);
    Prepared sessions(db, "DELETE FROM tokens WHERE account_id = ? AND token_hash <> ?");
    bind_values(sessions, account_id, kept);
    sessions.exec();
    Prepared devices(db, "DELETE FROM device_tokens WHERE account_id = ? AND (session_hash <> ? OR ? = '')");
    bind_values(devices, account_id, kept, kept);
    devices.exec();
}

void update_password_hash(Connection& db, qint64 account_id, const std::string& hash) {
    Prepared q(db, "UPDATE accounts SET password_hash = ? WHERE id = ?");
    bind_values(q, hash, static_cast<int64_t>(account_id));
    q.exec();
}

// Where a sign-in waits (see Routes::Admission), from a quick look that writes nothing: a name that no
// account has waits on a timer for its 401 and never takes a hashing thread; one that brings a device
// token of the account takes the device's share; any other the account's (or the phone's accounts').
Routes::Admission sign_in_admission(LocalBackend& backend, const Request& req) {
    const json body = parse_object(req);
    const std::string login = trim(text_member(body, "username", 64));
    const std::string stored_form = compatibility_form(login);
    const std::string token = device_token_member(body);
    const std::string device =
        token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos
            ? sha256_hex(token)
            : std::string();
    const qint64 t = backend.now();
    return backend.storage().read([&](Connection& db) -> Routes::Admission {
        Prepared q(db,
                   "SELECT id, EXISTS (SELECT 1 FROM device_tokens WHERE token_hash = ? AND account_id = "
                   "accounts.id AND expires_ts > ?) FROM accounts WHERE username IN (?, ?) "
                   "OR (phone = ? AND phone <> '') ORDER BY id");
        bind_values(q, device, t, login, stored_form, login);
        std::string key;
        while (q.executeStep()) {
            if (q.getColumn(1).getInt() != 0)
                return {Routes::Lane::sign_in, "d:" + device, false};
            key += "a:" + std::to_string(q.getColumn(0).getInt64());
        }
        if (key.empty())
            return {Routes::Lane::workers, {}, true};
        return {Routes::Lane::sign_in, key, false};
    });
}

// Registration and reset hash a password once their code is right: a request whose code cannot be
// right is answered on the workers, which count the wrong code, and takes no place on the hashing lane.
// Those that may be right take turns by phone.
Routes::Admission code_admission(LocalBackend& backend, const Request& req, const char* purpose) {
    const json body = parse_object(req);
    const std::string phone = trim(text_member(body, "phone", 20));
    const std::string code = trim(text_member(body, "code", 16));
    if (!backend.phone_codes().may_match(phone, purpose, code, backend.now()))
        return {Routes::Lane::workers, "p:" + phone, false};
    return {Routes::Lane::passwords, "p:" + phone, false};
}

}  // namespace

void LocalBackend::install_accounts(Routes& server) {
    server
        .Post("/api/auth/login/password", kSignInTerms, api_route([this](const Request& req) {
                  return password_sign_in(parse_object(req), caller_of(req), req.answered_late);
              }))
        .admitted_by([this](const Request& req) { return sign_in_admission(*this, req); });

    server.Post("/api/auth/logout", api_route([this](const Request& req) {
                    authenticate(req);
                    const std::string hash = sha256_hex(bearer_token(req));
                    storage_->run([&](Connection& db) {
                        Prepared q(db, "DELETE FROM tokens WHERE token_hash = ?");
                        bind_values(q, hash);
                        q.exec();
                    });
                    return json{{"message", "已退出登录"}};
                }));

    server.Post("/api/auth/sms/send", kCodeTerms, api_route([this](const Request& req) {
                    return send_phone_code(parse_object(req), caller_of(req));
                }));

    server
        .Post(
            "/api/auth/register", kAccountTerms, api_route([this](const Request& req) {
                const json body = parse_object(req);
                const std::string role = role_from_text(text_member(body, "role", 16, true));
                // As typed and as stored: the compatibility form of a name may be longer.
                const std::string username =
                    new_user_name(trim(text_member(body, "username", kUserNameChars)), kUserNameChars);
                const std::string phone = trim(text_member(body, "phone", 20));
                const std::string email = trim(plain_text_member(body, "email", 128));
                const std::string password = password_member(body, "password");
                if (!is_valid_phone(phone))
                    throw ApiError{400, "手机号格式不正确"};
                const size_t at = email.find('@');
                if (at == std::string::npos || at == 0 || at + 1 >= email.size() || has_control_chars(email))
                    throw ApiError{400, "邮箱格式不正确"};
                check_password_rule(password);
                const std::string code = phone_code_member(*this, body, "register", phone, caller_of(req));
                const std::string hash = hash_password(password);
                const qint64 t = now();
                std::string refusal;
                qint64 id = 0;
                storage_->run([&](Connection& db) {
                    WriteTransaction tx(db);
                    if (!phone_codes_.check(phone, "register", code, t)) {
                        refusal = kCodeRefusal;
                        return;
                    }
                    auto exists = [&](const char* sql, const std::string& a, const std::string& b) {
                        Prepared q(db, sql);
                        bind_values(q, a, b);
                        return q.executeStep();
                    };
                    if (name_taken(db, username))
                        refusal = "用户名已存在";
                    else if (exists("SELECT 1 FROM accounts WHERE phone = ? AND role = ?", phone, role))
                        refusal = "该手机号已注册";
                    else if (exists("SELECT 1 FROM accounts WHERE email = ? AND role = ?", email, role))
                        refusal = "该邮箱已注册";
                    if (!refusal.empty())
                        return;
                    Prepared q(db,
                               "INSERT INTO accounts (role, username, email, phone, password_hash, balance, "
                               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
                    bind_values(q, role, username, email, phone, hash, kWelcomePoints, local_time(t));
                    q.exec();
                    id = db.getLastInsertRowid();
                    add_transaction(db, id, "recharge", kWelcomePoints, "新用户赠送点数", local_time(t));
                    tx.commit();
                    phone_codes_.use(phone, "register", code);
                });
                record_event("register", phone, id ? std::optional<qint64>(id) : std::nullopt,
                             refusal.empty(), refusal.empty() ? "注册成功" : refusal, req);
                if (!refusal.empty())
                    throw ApiError{400, refusal};
                return json{{"message", "注册成功，请登录"}};
            }))
        .admitted_by([this](const Request& req) { return code_admission(*this, req, "register"); });

    server
        .Post("/api/auth/password/reset", kAccountTerms, api_route([this](const Request& req) {
                  return reset_password(parse_object(req), caller_of(req));
              }))
        .admitted_by([this](const Request& req) { return code_admission(*this, req, "reset"); });

    server.Get("/api/auth/me", api_text_route([this](const Request& req) {
                   VerifiedSession& session = verified_session(req);
                   // Written once per verified session: its next calls send the same text.
                   if (session.me_reply.empty()) {
                       // Assigned, not listed: a braced list would copy the record once more.
                       json reply;
                       reply["type"] = session.account.type();
                       reply["data"] = session.account.record();
                       session.me_reply = json_text(reply);
                   }
                   return session.me_reply;
               }));

    server.Post(
        "/api/auth/profile/user", api_route([this](const Request& req) {
            const Account a = authenticate(req);
            const json body = parse_object(req);
            const std::string company = plain_text_member(body, "company_name", 100);
            const std::string position = plain_text_member(body, "position", 100);
            const std::string contact = plain_text_member(body, "contact_info", 200);
            if (a.role == "supplier")
                throw ApiError{400, "账号类型不匹配：请保存供应商资料"};
            storage_->run([&](Connection& db) {
                Prepared q(
                    db, "UPDATE accounts SET company_name = ?, position = ?, contact_info = ? WHERE id = ?");
                bind_values(q, company, position, contact, static_cast<int64_t>(a.id));
                q.exec();
            });
            return json{{"message", "资料已保存"}, {"data", find_account(a.id)->record()}};
        }));

    server.Post(
        "/api/auth/profile/supplier", api_route([this](const Request& req) {
            const Account a = authenticate(req);
            const json body = parse_object(req);
            const std::string company = trim(plain_text_member(body, "company_name", 100));
            const std::string contact = plain_text_member(body, "contact_info", 200);
            const std::string qualification = plain_text_member(body, "qualification", 500);
            if (a.role != "supplier")
                throw ApiError{400, "账号类型不匹配：仅供应商可保存供应商资料"};
            if (company.empty())
                throw ApiError{400, "供应商公司名称不能为空"};
            storage_->run([&](Connection& db) {
                Prepared q(
                    db,
                    "UPDATE accounts SET company_name = ?, contact_info = ?, qualification = ? WHERE id = ?");
                bind_values(q, company, contact, qualification, static_cast<int64_t>(a.id));
                q.exec();
            });
            return json{{"message", "资料已保存"}, {"data", find_account(a.id)->record()}};
        }));

    server.Post("/api/auth/password/change", kHashingTerms, api_route([this](const Request& req) {
                    const Account a = authenticate(req);
                    const json body = parse_object(req);
                    const std::string old_pw = password_member(body, "old_password");
                    const std::string new_pw = password_member(body, "new_password");
                    const std::string stored = storage_->run([&](Connection& db) {
                        Prepared q(db, "SELECT password_hash FROM accounts WHERE id = ?");
                        bind_values(q, static_cast<int64_t>(a.id));
                        return q.executeStep() ? q.getColumn(0).getString() : std::string();
                    });
                    // The old password is the account's password: a session alone must not be a way to
                    // guess it beside the sign-in's count. Guesses here count with the sign-ins by name,
                    // and one held back compares nothing and waits for nothing.
                    auto turn = take_sign_in_turn(SignInSubject{a.id, {}}, false);
                    if (!turn) {
                        record_event("password_change", a.username, a.id, false, kHeldBackReason, req);
                        throw ApiError{429, kChangeHeldBack};
                    }
                    if (!verify_password(old_pw, stored)) {
                        turn->end(SignInOutcome::failed);
                        record_event("password_change", a.username, a.id, false, "当前密码错误", req);
                        throw ApiError{400, "当前密码错误"};
                    }
                    turn->end(SignInOutcome::succeeded);
                    check_password_rule(new_pw);
                    const std::string hash = hash_password(new_pw);
                    const std::string token = bearer_token(req);
                    storage_->run([&](Connection& db) {
                        WriteTransaction tx(db);
                        update_password_hash(db, a.id, hash);
                        // Other sign-ins end; the one that changed the password goes on.
                        revoke_tokens(db, a.id, token);
                        tx.commit();
                    });
                    return json{{"message", "密码修改成功"}};
                }));

    server.Get("/api/auth/settings/{rest}", api_route([this](const Request& req) {
                   const Account a = authenticate(req);
                   const std::string key = req.matches[1];
                   if (key.size() > 512)
                       throw ApiError{400, "配置项名称无效"};
                   const auto owner = per_user_key_owner(key);
                   if (owner && *owner != a.id && !a.is_admin())
                       throw ApiError{403, "无权限读取该配置"};
                   if (is_secret_setting(key) && !a.is_admin() && a.role != "designer")
                       throw ApiError{403, "无权限读取该配置"};
                   const auto value = setting(key);
                   return json{{"key", key}, {"value", value ? json(*value) : json(nullptr)}};
               }));

    server.Post("/api/auth/settings", api_route([this](const Request& req) {
                    const Account a = authenticate(req);
                    const json body = parse_object(req);
                    const std::string key = setting_key_member(body);
                    const std::string value = plain_text_member(body, "value", 20000);
                    // Keys, prices and templates are the administrator's; a designer writes only the rollout
                    // share (its automatic rollback) and its own default model picture.
                    const auto owner = per_user_key_owner(key);
                    const bool allowed =
                        a.is_admin() || key == "strategy_rollout_ratio_v2" || (owner && *owner == a.id);
                    if (!allowed)
                        throw ApiError{403, "无权限修改该配置"};
                    return json{{"key", key}, {"value", write_setting(*storage_, a, key, value)}};
                }));
}

json LocalBackend::password_sign_in(const json& body, const Caller& caller, bool answered_late) {
    // The sign-in field takes the user name or the phone number.
    const std::string login = trim(text_member(body, "username", 64));
    const std::string password = password_member(body, "password");
    const std::string device_token = device_token_member(body);
    if (login.empty() || password.empty())
        throw ApiError{400, "请输入用户名和密码"};
    struct Found {
        Account account;
        std::string hash;
    };
    // The account of that name first (as typed, then in its compatibility form, which new names are
    // stored in), then those of that phone (one per role at most), so a user name that looks like
    // someone's phone cannot shut that person out.
    const std::string stored_form = compatibility_form(login);
    const auto candidates = storage_->run([&](Connection& db) {
        Prepared q(db, std::string("SELECT ") + kAccountColumns +
                           ", password_hash FROM accounts WHERE username IN (?, ?) "
                           "OR (phone = ? AND phone <> '') "
                           "ORDER BY username = ? DESC, username = ? DESC, id");
        bind_values(q, login, stored_form, login, login, stored_form);
        std::vector<Found> found;
        while (q.executeStep())
            found.push_back(Found{read_account(q), q.getColumn(13).getString()});
        return found;
    });
    // Events name the account whether its name or its phone was typed.
    const std::string principal = candidates.size() == 1 ? candidates.front().account.username : login;
    const auto single_id =
        candidates.size() == 1 ? std::optional<qint64>(candidates.front().account.id) : std::nullopt;
    // A device the account signed in from before is counted on its own.
    const std::optional<Device> device = find_device(device_token);
    // Each account's password is compared only when the account (or the device) lets one more
    // attempt in; one that is slowed down is not even asked, so a right guess inside its window tells
    // nothing. The failures are counted once the comparisons are over.
    const Found* found = nullptr;
    bool held_back = false;
    std::vector<SignInTurn> compared;
    for (const Found& c : candidates) {
        const bool own_device = device && device->account_id == c.account.id;
        auto turn = take_sign_in_turn(SignInSubject{c.account.id, own_device ? device->hash : std::string()});
        if (!turn) {
            held_back = true;
            continue;
        }
        if (verify_password(password, c.hash)) {
            turn->end(SignInOutcome::succeeded);
            found = &c;
            break;
        }
        compared.push_back(std::move(*turn));
    }
    // The same time as a wrong password: waited already on a timer, or spent here.
    if (candidates.empty() && !answered_late)
        verify_password(password, dummy_hash(*this));
    // The password was one account's: the others of the typed phone were not guessed at.
    for (SignInTurn& turn : compared)
        turn.end(found ? SignInOutcome::not_counted : SignInOutcome::failed);
    if (!found) {
        record_event("login", principal, single_id, false, held_back ? kHeldBackReason : "用户名或密码错误",
                     caller);
        if (held_back)
            throw ApiError{429, kSignInHeldBack};
        throw ApiError{401, "用户名或密码错误"};
    }
    const Account& account = found->account;
    if (!account.is_active) {
        record_event("login", account.username, account.id, false, "账号已停用", caller);
        throw ApiError{403, "账号已停用"};
    }
    const std::string token = issue_token(*this, account.id);
    const std::string device_kept = keep_device(account.id, device, device_token, token);
    record_event("login", account.username, account.id, true, "登录成功", caller);
    return json{{"type", account.type()},
                {"token", token},
                {"data", account.record()},
                {"device_token", device_kept}};
}

json LocalBackend::send_phone_code(const json& body, const Caller& caller) {
    const std::string phone = trim(text_member(body, "phone", 20));
    const std::string purpose = text_member(body, "purpose", 16, true);
    if (!is_valid_phone(phone))
        throw ApiError{400, "手机号格式不正确"};
    if (!is_code_purpose(purpose))
        throw ApiError{400, "验证码用途无效"};
    // A device the phone's account signed in from has sends, and codes, of its own; a registration is
    // no account's yet.
    std::string device;
    if (purpose != "register")
        if (const auto d = find_device(device_token_member(body)); d && d->phone == phone)
            device = d->hash;
    const auto code = phone_codes_.issue(phone, purpose, caller.ip, now(), options_.limits.sms, device);
    if (!code)
        throw ApiError{429, kSendHeldBack};
    if (options_.deliver_code) {
        options_.deliver_code(phone, *code);
    } else {
        // No message goes out from here: whoever runs the local back end reads the code on this
        // console.
        std::printf("短信验证码 手机号=%s 验证码=%s 签名=%s\n", phone.c_str(), code->c_str(), kSmsSign);
        std::fflush(stdout);
    }
    return json{{"message", "发送成功"}};
}

json LocalBackend::reset_password(const json& body, const Caller& caller) {
    const std::string role = role_from_text(text_member(body, "role", 16, true));
    const std::string phone = trim(text_member(body, "phone", 20));
    const std::string password = password_member(body, "new_password");
    if (!is_valid_phone(phone))
        throw ApiError{400, "手机号格式不正确"};
    check_password_rule(password);
    std::string device;
    if (const auto d = find_device(device_token_member(body)); d && d->phone == phone)
        device = d->hash;
    const std::string code = phone_code_member(*this, body, "reset", phone, caller, device);
    const std::string hash = hash_password(password);
    std::string refusal, reason;
    const auto id = storage_->run([&](Connection& db) -> std::optional<qint64> {
        WriteTransaction tx(db);
        if (!phone_codes_.check(phone, "reset", code, now(), device)) {
            refusal = reason = kCodeRefusal;
            return std::nullopt;
        }
        Prepared q(db, "SELECT id FROM accounts WHERE phone = ? AND role = ?");
        bind_values(q, phone, role);
        if (!q.executeStep()) {
            refusal = "该手机号未注册";
            reason = "手机号未注册";
            return std::nullopt;
        }
        const qint64 found = q.getColumn(0).getInt64();
        update_password_hash(db, found, hash);
        // A reset means the old password may be known to someone else: its sessions and devices go.
        revoke_tokens(db, found);
        tx.commit();
        phone_codes_.use(phone, "reset", code, device);
        return found;
    });
    record_event("reset", phone, id, id.has_value(), id ? "密码已重置" : reason, caller);
    if (!id)
        throw ApiError{400, refusal};
    // The owner proved the phone: the new password is not held back by guesses at the old.
    clear_sign_in_failures(*id);
    return json{{"message", "密码重置成功，请登录"},
                {"device_token", keep_device(*id, std::nullopt, {}, {})}};
}

}  // namespace backend
