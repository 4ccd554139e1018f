/*
 * Registers the administrator's routes and two supplier routes on a Routes table. Each handler
 * first checks its caller through require_admin or authenticate, then reads or writes storage.
 * Listings stream rows into a ListingWriter inside storage_->read. The top-up, card generation and
 * fabric upload run in storage_->run under a WriteTransaction that commits only after every step
 * succeeds, so a thrown ApiError leaves nothing written. The security routes count events in
 * security_events over a window of minutes ending at now().
 */
#include "backend.h"
#include "ledger.h"
#include "listing.h"
#include "storage.h"
#include "texts.h"
#include "wire.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// Administrator routes: accounts and manual top-up, the whole ledger, recharge cards, settings and the
// security board; and the supplier's fabric catalogue.
namespace backend {

// Gives a new card code for the amount. The generating route does not check codes itself: INSERT
// OR IGNORE skips a row that breaks a table constraint, and that row is not counted.
std::string new_card_code(double amount);

namespace {

// The minutes in a year of 366 days (527040). It bounds the security routes' minutes parameter, so
// multiplying by 60 stays far inside qint64.
constexpr qint64 kMaxMinutes = 366LL * 24 * 60;

// Steps q to its end and writes one listing entry per row. The statement must select id,
// created_at, username, type, amount and description in that order, as the transaction listing
// does.
void add_transaction_rows(SQLite::Statement& q, ListingWriter& out) {
    while (q.executeStep())
        out.add({{"id", q.getColumn(0).getInt64()},
                 {"created_at", q.getColumn(1).getString()},
                 {"username", q.getColumn(2).getString()},
                 {"type", q.getColumn(3).getString()},
                 {"amount", q.getColumn(4).getDouble()},
                 {"description", q.getColumn(5).getString()}});
}

// SQL NULL becomes JSON null and an integer column stays an integer; any other column type is
// returned as its text. The card listing uses this for the used_* columns, which hold NULL on
// unused cards.
json column_or_null(const SQLite::Column& c) {
    if (c.isNull())
        return nullptr;
    if (c.isInteger())
        return c.getInt64();
    return c.getString();
}

// What the supplier window's upload writes: "fabrics", a separator of either platform, and the copy's
// name, a version-4 UUID in its canonical form and the source's extension. Nothing else is a picture
// of the application: not a path out of the runtime folder, an absolute or a network path, nor a
// stream or device name that a Windows client would open.
bool is_fabric_picture_path(const std::string& path) {
    constexpr size_t kFolder = 8;  // "fabrics" and its separator
    constexpr size_t kUuid = 36;
    // At least 44 characters, the first seven "fabrics" and the eighth either slash, e.g.
    // "fabrics/" followed by 36 UUID characters.
    if (path.size() < kFolder + kUuid || path.compare(0, 7, "fabrics") != 0 ||
        (path[7] != '/' && path[7] != '\\'))
        return false;
    // Positions 8, 13, 18 and 23 of the UUID must be dashes and every other position a lowercase
    // hex digit, so an uppercase UUID is refused.
    for (size_t i = 0; i < kUuid; ++i) {
        const char c = path[kFolder + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const size_t ext = kFolder + kUuid;
    // A name without any extension (exactly 44 characters) is accepted.
    if (ext == path.size())
        return true;
    // Anything after the UUID must begin with a dot. An extension that is only that dot passes,
    // because none_of over nothing is true.
    if (path[ext] != '.')
        return false;
    // The extension: none of the characters that separate, name a stream or device, or are controls.
    return std::none_of(path.begin() + ext + 1, path.end(), [](char c) {
        // The cast keeps bytes of 0x80 and above from comparing as negative, so UTF-8 letters in
        // the extension pass.
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || std::strchr("./\\:*?\"<>|", c) != nullptr;
    });
}

}  // namespace

void LocalBackend::install_admin(Routes& server) {
    // Lists every account except suppliers, newest id first. is_admin is 1 only for the role
    // "admin".
    server.Get("/api/admin/users", kLongTerms, listing_route([this](const Request& req, ListingWriter& out) {
                   require_admin(req);
                   storage_->read([&](Connection& db) {
                       Prepared q(
                           db,
                           "SELECT id, username, email, phone, balance, role, created_at FROM accounts "
                           "WHERE role <> 'supplier' ORDER BY id DESC");
                       while (q.executeStep())
                           out.add({{"id", q.getColumn(0).getInt64()},
                                    {"username", q.getColumn(1).getString()},
                                    {"email", q.getColumn(2).getString()},
                                    {"phone", q.getColumn(3).getString()},
                                    {"balance", q.getColumn(4).getDouble()},
                                    {"is_admin", q.getColumn(5).getString() == "admin" ? 1 : 0},
                                    {"created_at", q.getColumn(6).getString()}});
                   });
               }));

    // The path's digits are the account id. amount_member validates the amount, and a blank or
    // missing description falls back to a fixed text.
    server.Post("/api/admin/users/{digits:18}/topup", api_route([this](const Request& req) {
                    require_admin(req);
                    const qint64 user_id = std::stoll(req.matches[1]);
                    const json body = parse_object(req);
                    const double amount = amount_member(body, "amount", "充值点数");
                    std::string description = trim(plain_text_member(body, "description", 200));
                    if (description.empty())
                        description = "管理员手动充值";
                    // The time is read once, before the transaction, and stamps the ledger row.
                    const qint64 t = now();
                    return storage_->run([&](Connection& db) {
                        WriteTransaction tx(db);
                        // The account is checked inside the transaction, so it cannot disappear
                        // between the check and the update. The 404 rolls everything back.
                        if (!load_account(db, user_id))
                            throw ApiError{404, "用户不存在"};
                        // change_balance rounds the new balance to two decimals (5 + 0.333 stores
                        // 5.33). Reading the account back returns that stored value, not a sum
                        // computed here.
                        change_balance(db, user_id, amount);
                        add_transaction(db, user_id, "recharge", amount, description, local_time(t));
                        const double balance = load_account(db, user_id)->balance;
                        tx.commit();
                        return json{{"user_id", user_id}, {"amount", amount}, {"balance", balance}};
                    });
                }));

    // Every ledger row with its account's username, newest first.
    server.Get("/api/admin/transactions", kLongTerms,
               listing_route([this](const Request& req, ListingWriter& out) {
                   require_admin(req);
                   // A limit parameter, when given, must lie in 1..100000.
                   const qint64 limit = query_integer(req, "limit", -1, 1, 100000);
                   storage_->read([&](Connection& db) {
                       // SQLite reads a negative limit as none.
                       Prepared q(db,
                                  "SELECT t.id, t.created_at, a.username, t.type, t.amount, t.description "
                                  "FROM transactions t JOIN accounts a ON a.id = t.account_id "
                                  "ORDER BY t.id DESC LIMIT ?");
                       // The parsed value is bound only when the parameter is present; otherwise
                       // -1 lists every row.
                       bind_values(q, req.has_param("limit") ? limit : qint64(-1));
                       add_transaction_rows(q, out);
                   });
               }));

    // Lists recharge cards, newest first, optionally filtered by exact amount and by a code
    // substring.
    server.Get("/api/admin/cards", kLongTerms, listing_route([this](const Request& req, ListingWriter& out) {
                   require_admin(req);
                   std::optional<double> amount;
                   if (req.has_param("amount")) {
                       // After trimming, the whole text must parse as a finite number: "12.5x",
                       // "inf", an empty value and a leading "+" (which from_chars refuses) all
                       // give 400.
                       const std::string text = trim(req.get_param_value("amount"));
                       double v = 0;
                       const char* end = text.data() + text.size();
                       const auto r = std::from_chars(text.data(), end, v);
                       if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
                           throw ApiError{400, "面额格式错误"};
                       amount = v;
                   }
                   const std::string keyword = trim(req.get_param_value("keyword"));
                   // The keyword's length is counted by utf8_length, not in bytes.
                   if (utf8_length(keyword) > 64)
                       throw ApiError{400, "搜索内容过长"};
                   storage_->read([&](Connection& db) {
                       // instr() takes the keyword literally: % and _ are plain characters here.
                       Prepared q(
                           db,
                           "SELECT card_code, amount, status, used_at, created_at, used_by_account_type, "
                           "used_by_account_id FROM recharge_cards WHERE (? = 0 OR amount = ?) "
                           "AND (? = '' OR instr(upper(card_code), upper(?)) > 0) ORDER BY id DESC");
                       // The leading 1 or 0 switches the amount filter on or off, and an empty
                       // keyword switches the code filter off. For ?amount=50 the statement gets
                       // 1, 50.0. upper() makes the match case-insensitive for ASCII letters.
                       bind_values(q, amount ? 1 : 0, amount.value_or(0.0), keyword, keyword);
                       while (q.executeStep())
                           out.add({{"card_code", q.getColumn(0).getString()},
                                    {"amount", q.getColumn(1).getDouble()},
                                    {"status", q.getColumn(2).getString()},
                                    {"used_at", column_or_null(q.getColumn(3))},
                                    {"created_at", q.getColumn(4).getString()},
                                    {"used_by_account_type", column_or_null(q.getColumn(5))},
                                    {"used_by_account_id", column_or_null(q.getColumn(6))}});
                   });
               }));

    // Creates 1 to 10000 unused cards of one amount. amount_member is given 100000.0 for this
    // route.
    server.Post("/api/admin/cards/generate", kLongTerms, api_route([this](const Request& req) {
                    require_admin(req);
                    const json body = parse_object(req);
                    const double amount = amount_member(body, "amount", "面额", 100000.0);
                    const auto count = integer_member(body, "count");
                    if (!count || *count < 1 || *count > 10000)
                        throw ApiError{400, "生成数量必须在1到10000之间"};
                    const qint64 t = now();
                    return storage_->run([&](Connection& db) {
                        WriteTransaction tx(db);
                        Prepared q(
                            db,
                            "INSERT OR IGNORE INTO recharge_cards (card_code, amount, status, created_at) "
                            "VALUES (?, ?, 'unused', ?)");
                        // exec() returns 0 for a row that OR IGNORE skipped, so created can be
                        // less than count. All cards of one call share the same created_at.
                        int created = 0;
                        for (qint64 i = 0; i < *count; ++i) {
                            bind_values(q, new_card_code(amount), amount, local_time(t));
                            created += q.exec();
                            // Resetting lets the same statement be bound and run again for the
                            // next card.
                            q.reset();
                        }
                        tx.commit();
                        return json{{"created", created}};
                    });
                }));

    // Returns every setting row, unfiltered, sorted by key.
    server.Get("/api/admin/settings", api_route([this](const Request& req) {
                   require_admin(req);
                   return storage_->read([&](Connection& db) {
                       Prepared q(db, "SELECT key, value FROM settings ORDER BY key");
                       json items = json::array();
                       while (q.executeStep())
                           items.push_back(
                               {{"key", q.getColumn(0).getString()}, {"value", q.getColumn(1).getString()}});
                       return json{{"items", items}};
                   });
               }));

    // The administrator account is passed on to write_setting's checks. The response carries the
    // stored value, which can differ from the one sent: the rollout ratio is stored in its
    // shortest form.
    server.Post("/api/admin/settings", api_route([this](const Request& req) {
                    const Account admin = require_admin(req);
                    const json body = parse_object(req);
                    const std::string key = setting_key_member(body);
                    const std::string value = plain_text_member(body, "value", 20000);
                    return json{{"key", key}, {"value", write_setting(*storage_, admin, key, value)}};
                }));

    // Sums login and redeem attempts, with their failures, over the last minutes. The window is
    // never under one minute, but the response echoes minutes as given: minutes=-5 counts 60
    // seconds and reports -5.
    server.Get("/api/admin/security/overview", api_route([this](const Request& req) {
                   require_admin(req);
                   const qint64 minutes = query_integer(req, "minutes", 60, -kMaxMinutes, kMaxMinutes);
                   const qint64 since = now() - std::max<qint64>(1, minutes) * 60;
                   return storage_->read([&](Connection& db) {
                       // Each boolean comparison is 0 or 1, so multiplying it by attempts counts
                       // only matching rows. An aggregate always yields one row, and COALESCE
                       // turns an empty window's NULL sums into 0.
                       Prepared q(db,
                                  "SELECT COALESCE(SUM((source = 'login') * attempts), 0), "
                                  "COALESCE(SUM((source = 'login' AND success = 0) * attempts), 0), "
                                  "COALESCE(SUM((source = 'redeem') * attempts), 0), "
                                  "COALESCE(SUM((source = 'redeem' AND success = 0) * attempts), 0) "
                                  "FROM security_events WHERE ts >= ? AND source IN ('login', 'redeem')");
                       bind_values(q, since);
                       q.executeStep();
                       return json{{"data",
                                    {{"minutes", minutes},
                                     {"login_total", q.getColumn(0).getInt64()},
                                     {"login_failed", q.getColumn(1).getInt64()},
                                     {"redeem_total", q.getColumn(2).getInt64()},
                                     {"redeem_failed", q.getColumn(3).getInt64()}}}};
                   });
               }));

    server.Get(
        "/api/admin/security/top-ips", api_route([this](const Request& req) {
            require_admin(req);
            const qint64 minutes = query_integer(req, "minutes", 60, -kMaxMinutes, kMaxMinutes);
            // A missing or zero limit means 10, and a negative one becomes 1 (limit=-3 lists one
            // address).
            qint64 limit = query_integer(req, "limit", 10, -1000, 1000);
            limit = limit == 0 ? 10 : std::max<qint64>(1, limit);
            const qint64 since = now() - std::max<qint64>(1, minutes) * 60;
            return storage_->read([&](Connection& db) {
                // Only failed attempts from a known address are counted. Ties in count are ordered
                // by ip, so the order stays stable.
                Prepared q(
                    db,
                    "SELECT ip, SUM(attempts) AS cnt FROM security_events WHERE ts >= ? AND success = 0 "
                    "AND ip <> '' AND source IN ('login', 'redeem') GROUP BY ip "
                    "ORDER BY cnt DESC, ip LIMIT ?");
                bind_values(q, since, limit);
                json items = json::array();
                while (q.executeStep())
                    items.push_back({{"ip", q.getColumn(0).getString()}, {"cnt", q.getColumn(1).getInt64()}});
                return json{{"items", items}};
            });
        }));

    server.Get("/api/admin/security/events", kLongTerms, api_route([this](const Request& req) {
                   require_admin(req);
                   const qint64 minutes = query_integer(req, "minutes", 60, -kMaxMinutes, kMaxMinutes);
                   // Same mapping as the top-ips route, with a default of 100.
                   qint64 limit = query_integer(req, "limit", 100, -10000, 10000);
                   limit = limit == 0 ? 100 : std::max<qint64>(1, limit);
                   const qint64 since = now() - std::max<qint64>(1, minutes) * 60;
                   return storage_->read([&](Connection& db) {
                       Prepared q(
                           db,
                           "SELECT created_at, source, principal, success, reason, ip, user_agent, attempts "
                           "FROM security_events WHERE ts >= ? AND source IN ('login', 'redeem') "
                           "ORDER BY ts DESC, id DESC LIMIT ?");
                       bind_values(q, since, limit);
                       json items = json::array();
                       // A row of held-back attempts lists each of them, as a row each would.
                       while (static_cast<qint64>(items.size()) < limit && q.executeStep()) {
                           const std::string source = q.getColumn(1).getString();
                           const json item = {{"created_at", q.getColumn(0).getString()},
                                              {"source", source},
                                              {"principal", q.getColumn(2).getString()},
                                              {"event_type", source},
                                              {"success", q.getColumn(3).getInt()},
                                              {"reason", q.getColumn(4).getString()},
                                              {"ip", q.getColumn(5).getString()},
                                              {"user_agent", q.getColumn(6).getString()}};
                           for (qint64 n = q.getColumn(7).getInt64();
                                n > 0 && static_cast<qint64>(items.size()) < limit; --n)
                               items.push_back(item);
                       }
                       return json{{"items", items}};
                   });
               }));

    // Any signed-in account may call this; it sees only rows whose supplier_id is its own id,
    // newest first.
    server.Get("/api/supplier/fabrics/my", kLongTerms, api_route([this](const Request& req) {
                   const Account a = authenticate(req);
                   return storage_->read([&](Connection& db) {
                       Prepared q(
                           db,
                           "SELECT id, name, fabric_no, composition, weight, width, size, image_path, "
                           "is_approved, created_at FROM fabrics WHERE supplier_id = ? ORDER BY id DESC");
                       bind_values(q, a.id);
                       json items = json::array();
                       while (q.executeStep())
                           items.push_back({{"id", q.getColumn(0).getInt64()},
                                            {"name", q.getColumn(1).getString()},
                                            {"fabric_no", q.getColumn(2).getString()},
                                            {"composition", q.getColumn(3).getString()},
                                            {"weight", q.getColumn(4).getString()},
                                            {"width", q.getColumn(5).getString()},
                                            {"size", q.getColumn(6).getString()},
                                            {"image_path", q.getColumn(7).getString()},
                                            {"is_approved", q.getColumn(8).getInt()},
                                            {"created_at", q.getColumn(9).getString()}});
                       return json{{"items", items}};
                   });
               }));

    // Only suppliers may upload. name and fabric_no are trimmed, and name may end up empty.
    // image_path is read without plain_text_member and must pass is_fabric_picture_path instead.
    server.Post(
        "/api/supplier/fabrics", api_route([this](const Request& req) {
            const Account a = authenticate(req);
            if (a.role != "supplier")
                throw ApiError{403, "仅供应商账号可以上传面料"};
            const json body = parse_object(req);
            const std::string name = trim(plain_text_member(body, "name", 100));
            const std::string fabric_no = trim(plain_text_member(body, "fabric_no", 64));
            const std::string image_path = text_member(body, "image_path", 260);
            const std::string composition = plain_text_member(body, "composition", 200);
            const std::string weight = plain_text_member(body, "weight", 50);
            const std::string width = plain_text_member(body, "width", 50);
            const std::string size = plain_text_member(body, "size", 50);
            if (fabric_no.empty())
                throw ApiError{400, "面料编号不能为空"};
            if (!is_fabric_picture_path(image_path))
                throw ApiError{400, "面料图片路径无效"};
            const qint64 t = now();
            return storage_->run([&](Connection& db) {
                // The number's check and the insert in one transaction: two back ends on the folder could
                // otherwise both pass the check.
                WriteTransaction tx(db);
                // A fabric number is unique per supplier only; other suppliers may use the same
                // number.
                Prepared dup(db, "SELECT 1 FROM fabrics WHERE supplier_id = ? AND fabric_no = ?");
                bind_values(dup, a.id, fabric_no);
                if (dup.executeStep())
                    throw ApiError{400, "该面料编号已存在"};
                Prepared q(
                    db,
                    "INSERT INTO fabrics (supplier_id, name, fabric_no, composition, weight, width, "
                    "size, image_path, is_approved, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)");
                bind_values(q, a.id, name, fabric_no, composition, weight, width, size, image_path,
                            local_time(t));
                q.exec();
                // The row id is read on the same connection before commit, so it is this insert's
                // id.
                const qint64 id = db.getLastInsertRowid();
                tx.commit();
                return json{{"id", id}, {"message", "上传成功，已自动通过审核"}};
            });
        }));
}

}  // namespace backend
