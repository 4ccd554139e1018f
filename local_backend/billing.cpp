/*
 * Charges for generation in two steps, keeps the account's ledger and redeems recharge cards. A
 * precharge takes the points at once, writes a "preconsume" ledger row and a pending hold keyed by
 * the caller's request_id. Finalize then either settles the hold, turning that ledger row into
 * "consume", or refunds it with a ledger row of its own. expire_holds refunds holds left pending
 * too long. Every change runs inside a WriteTransaction on storage_->run, and close_hold's guard
 * on status 'pending' lets each hold close only once. Redemption first takes a per-account turn,
 * then gives it back through a scope guard.
 */
#include "backend.h"
#include "ledger.h"
#include "storage.h"
#include "texts.h"
#include "wire.h"

#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

// Holds and their settlement, the account's own ledger and card redemption.
namespace backend {

namespace {

// One billing_holds row; transaction_id is the id of the hold's preconsume ledger row, read as 0
// when the column is null.
struct Hold {
    qint64 id = 0;
    qint64 account_id = 0;
    std::string scene;
    double amount = 0;
    std::string status;
    qint64 transaction_id = 0;
    std::string reason;
};

// The column order here must match the indexes 0 to 6 in read_hold. The text ends in FROM so that
// callers can append their WHERE clause.
constexpr const char* kHoldColumns =
    "id, account_id, scene, amount, status, COALESCE(transaction_id, 0), reason FROM billing_holds";

Hold read_hold(SQLite::Statement& q) {
    return Hold{q.getColumn(0).getInt64(),  q.getColumn(1).getInt64(),  q.getColumn(2).getString(),
                q.getColumn(3).getDouble(), q.getColumn(4).getString(), q.getColumn(5).getInt64(),
                q.getColumn(6).getString()};
}

// `where` adds one condition whose single placeholder is bound to `key`. The account_id condition
// limits the search to the caller's own holds, so another account's billing id finds nothing and
// finalize answers 404.
std::optional<Hold> find_hold(Connection& db, const char* where, qint64 account_id, const std::string& key) {
    Prepared q(db, std::string("SELECT ") + kHoldColumns + " WHERE account_id = ? AND " + where);
    bind_values(q, account_id, key);
    if (!q.executeStep())
        return std::nullopt;
    return read_hold(q);
}

// Turns a pending hold into its outcome; false when it is no longer pending (another back end on the
// same folder got there first). A refund gives the points back with a ledger row of its own.
bool close_hold(Connection& db, const Hold& hold, bool settle, const std::string& reason,
                const std::string& at) {
    // The status = 'pending' condition turns the update into a no-op for a closed hold, and exec
    // then reports 0 changed rows.
    Prepared mark(db,
                  "UPDATE billing_holds SET status = ?, reason = ?, settled_at = ? "
                  "WHERE id = ? AND status = 'pending'");
    bind_values(mark, settle ? "settled" : "refunded", reason, at, hold.id);
    // Returning before any balance or ledger change means a hold is never refunded twice, nor both
    // settled and refunded.
    if (mark.exec() != 1)
        return false;
    if (settle) {
        // The hold becomes the charge: its ledger row turns from preconsume into consume.
        Prepared q(db, "UPDATE transactions SET type = 'consume', description = ? WHERE id = ?");
        bind_values(q, "消费：" + hold.scene, hold.transaction_id);
        q.exec();
    } else {
        // A refund credits the amount back. For example, a hold of 12.5 on scene "x" with reason
        // "r" adds 12.5 to the balance and writes a +12.5 "refund" row, with the reason appended
        // in full-width parentheses only when it is non-empty.
        change_balance(db, hold.account_id, hold.amount);
        add_transaction(db, hold.account_id, "refund", hold.amount,
                        "退款：" + hold.scene + (reason.empty() ? "" : "（" + reason + "）"), at);
    }
    return true;
}

// Gives 0 when the account row is missing.
double balance_of(Connection& db, qint64 account_id) {
    Prepared q(db, "SELECT balance FROM accounts WHERE id = ?");
    bind_values(q, account_id);
    return q.executeStep() ? q.getColumn(0).getDouble() : 0.0;
}

}  // namespace

// The code inside a pasted input: a well-formed code anywhere in it, else the first comma field.
std::string card_code_from_input(const std::string& input) {
    // Trimming and upper-casing let lowercase pasted codes match. For example, " foo
    // qova-100-abcdef123456, x" becomes "FOO QOVA-100-ABCDEF123456, X". The code is found at 4,
    // the digits end at 12 on '-', and the 12 characters after the dash qualify, so the result is
    // "QOVA-100-ABCDEF123456".
    std::string upper = trim(input);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first "QOVA-", digits, "-" and 12 of A-Z 0-9. A run of digits ends at the first character
    // that is none, so each part of the input is looked at a bounded number of times.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_code_char = [&](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z'); };
    for (size_t at = upper.find("QOVA-"); at != std::string::npos; at = upper.find("QOVA-", at + 1)) {
        size_t end = at + 5;
        while (end < upper.size() && is_digit(upper[end]))
            ++end;
        // The candidate is skipped when it has no digits, no dash after them, or fewer than 12
        // characters after the dash. The subtraction cannot underflow, because end < size() is
        // checked first.
        if (end == at + 5 || end >= upper.size() || upper[end] != '-' || upper.size() - end - 1 < 12)
            continue;
        // Only the first 12 characters after the dash are checked. Anything that follows them is
        // left out of the returned code.
        if (std::all_of(upper.begin() + end + 1, upper.begin() + end + 13, is_code_char))
            return upper.substr(at, end + 13 - at);
    }
    // The fallback is the trimmed text before the first comma, or the whole trimmed input when
    // there is no comma. For example, "abc,def" gives "ABC".
    return trim(upper.substr(0, upper.find(',')));
}

// "QOVA-" + the value's decimal text without its point + "-" + 12 random hexadecimal digits.
std::string new_card_code(double amount) {
    std::string value = decimal_text(amount);
    value.erase(std::remove(value.begin(), value.end(), '.'), value.end());
    // The Id128 form is 32 hexadecimal digits with no braces or dashes. Once upper-cased, its
    // first 12 digits are all in the A-Z 0-9 alphabet that card_code_from_input accepts.
    const QString uuid = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    return "QOVA-" + value + "-" + uuid.left(12).toStdString();
}

void LocalBackend::expire_holds() {
    // One clock reading serves as both the cutoff and the settled_at text of every refund in this
    // call. For example, a hold created at 1000 is due once now() reaches 1000 + 8376 = 9376.
    const qint64 t = now();
    const auto due = [&](SQLite::Statement& q) {
        bind_values(q, t - kHoldLifetimeSeconds);
        return q.executeStep();
    };
    // Nearly every call finds nothing due; that look needs neither the write connection nor its lock.
    const bool any_due = storage_->read([&](Connection& db) {
        Prepared any(db, "SELECT 1 FROM billing_holds WHERE status = 'pending' AND created_ts <= ? LIMIT 1");
        return due(any);
    });
    if (!any_due)
        return;
    // The holds are selected again under the write transaction, because another back end on the
    // folder may have closed some of them since the read.
    storage_->run([&](Connection& db) {
        WriteTransaction tx(db);
        Prepared q(db, std::string("SELECT ") + kHoldColumns +
                           " WHERE status = 'pending' AND created_ts <= ? ORDER BY id");
        std::vector<Hold> holds;
        // `due` binds the cutoff and takes the first step, and each later step reads the next due
        // hold in id order.
        for (bool row = due(q); row; row = q.executeStep())
            holds.push_back(read_hold(q));
        // The return value is ignored, since a hold someone else already closed needs nothing
        // more.
        for (const Hold& hold : holds)
            close_hold(db, hold, false, kExpiredHoldReason, local_time(t));
        tx.commit();
    });
}

void LocalBackend::install_billing(Routes& server) {
    server.Post(
        "/api/billing/precharge", api_route([this](const Request& req) {
            const Account a = authenticate(req);
            const json body = parse_object(req);
            const std::string scene = plain_text_member(body, "scene", 200);
            const double amount = amount_member(body, "amount", "扣费点数");
            const std::string request_id = trim(plain_text_member(body, "request_id", 64));
            // request_id is mandatory because it is what makes a retried precharge find its first
            // hold instead of charging twice.
            if (request_id.empty())
                throw ApiError{400, "缺少" + field_label("request_id")};
            const qint64 t = now();
            return storage_->run([&](Connection& db) {
                WriteTransaction tx(db);
                // The same request sent again (a retry after a lost reply) gets the hold it already made.
                if (const auto held = find_hold(db, "request_id = ?", a.id, request_id)) {
                    // A reused id must carry the same scene and the same amount, compared in cents
                    // rather than as raw doubles. Otherwise it is a different charge under a used
                    // id.
                    if (held->scene != scene || to_cents(held->amount) != to_cents(amount))
                        throw ApiError{409, "请求编号已用于另一笔扣费"};
                    // A replay reports the hold's current status, which may already be settled or
                    // refunded, and the current balance, without charging again.
                    return json{{"billing_id", held->id},
                                {"amount", held->amount},
                                {"status", held->status},
                                {"balance", balance_of(db, a.id)}};
                }
                const double balance = balance_of(db, a.id);
                // An amount equal to the balance passes and leaves 0. With a balance of 5, an
                // amount of 5.01 is refused with 400.
                if (to_cents(amount) > to_cents(balance))
                    throw ApiError{400, "余额不足：当前余额 " + points_text(balance) + " 点，需要 " +
                                            points_text(amount) + " 点"};
                // The order matters: the deduction and the ledger row come first, so that the hold
                // can store that row's id for settlement to rewrite.
                change_balance(db, a.id, -amount);
                const qint64 tx_id =
                    add_transaction(db, a.id, "preconsume", -amount, "预扣费：" + scene, local_time(t));
                Prepared q(db,
                           "INSERT INTO billing_holds (account_id, request_id, scene, amount, status, "
                           "transaction_id, created_at, created_ts) VALUES (?, ?, ?, ?, 'pending', ?, ?, ?)");
                bind_values(q, a.id, request_id, scene, amount, tx_id, local_time(t), t);
                q.exec();
                const qint64 id = db.getLastInsertRowid();
                // The balance is read before the commit, inside the same transaction, so the reply
                // shows this charge's result.
                const double after = balance_of(db, a.id);
                tx.commit();
                return json{
                    {"billing_id", id}, {"amount", amount}, {"status", "pending"}, {"balance", after}};
            });
        }));

    server.Post("/api/billing/finalize", api_route([this](const Request& req) {
                    const Account a = authenticate(req);
                    const json body = parse_object(req);
                    const auto billing_id = integer_member(body, "billing_id");
                    if (!billing_id || *billing_id <= 0)
                        throw ApiError{400, "缺少有效的扣费编号"};
                    // A missing "success" settles the hold; only an explicit false refunds it.
                    const bool success = bool_member(body, "success").value_or(true);
                    const std::string reason = plain_text_member(body, "reason", 200);
                    const qint64 t = now();
                    return storage_->run([&](Connection& db) {
                        WriteTransaction tx(db);
                        const auto hold = find_hold(db, "id = ?", a.id, std::to_string(*billing_id));
                        if (!hold)
                            throw ApiError{404, "扣费记录不存在"};
                        const std::string wanted = success ? "settled" : "refunded";
                        // Finalizing again with the same outcome is answered with
                        // already_finalized and changes nothing. The opposite outcome gets 409,
                        // and the text tells an expiry refund apart from a requested one.
                        if (hold->status != "pending") {
                            // Sent twice: the outcome already applied stands and nothing is applied again.
                            if (hold->status != wanted) {
                                if (hold->status == "settled")
                                    throw ApiError{409, "该笔扣费已结算，不能退款"};
                                throw ApiError{409, hold->reason == kExpiredHoldReason
                                                        ? "该笔扣费已超时自动退款，不能结算"
                                                        : "该笔扣费已退款，不能结算"};
                            }
                            return json{{"billing_id", hold->id},
                                        {"status", hold->status},
                                        {"already_finalized", true},
                                        {"balance", balance_of(db, a.id)}};
                        }
                        // The hold was just read as pending under the write transaction, so a
                        // failed close throws, and the transaction is left without its commit.
                        if (!close_hold(db, *hold, success, reason, local_time(t)))
                            throw std::runtime_error("hold changed under the write lock");
                        const double after = balance_of(db, a.id);
                        tx.commit();
                        return json{{"billing_id", hold->id}, {"status", wanted}, {"balance", after}};
                    });
                }));

    server.Get("/api/transactions/my", kLongTerms, api_route([this](const Request& req) {
                   const Account a = authenticate(req);
                   // The limit defaults to 50, with 1 and 1000 passed as its bounds. The rows come
                   // newest first by id.
                   const qint64 limit = query_integer(req, "limit", 50, 1, 1000);
                   return storage_->read([&](Connection& db) {
                       Prepared q(db,
                                  "SELECT id, type, amount, description, created_at FROM transactions "
                                  "WHERE account_id = ? ORDER BY id DESC LIMIT ?");
                       bind_values(q, a.id, limit);
                       json items = json::array();
                       while (q.executeStep())
                           items.push_back({{"id", q.getColumn(0).getInt64()},
                                            {"type", q.getColumn(1).getString()},
                                            {"amount", q.getColumn(2).getDouble()},
                                            {"description", q.getColumn(3).getString()},
                                            {"created_at", q.getColumn(4).getString()}});
                       return json{{"items", items}};
                   });
               }));

    server.Post("/api/recharge/redeem", api_route([this](const Request& req) {
                    const Account a = authenticate(req);
                    const json body = parse_object(req);
                    const std::string code = card_code_from_input(text_member(body, "card_code", 256));
                    // A refused turn compares no card. It is still recorded as a failed redeem
                    // with kHeldBackReason and answered with 429.
                    if (!take_redeem_turn(a)) {
                        record_event("redeem", a.principal(), a.id, false, kHeldBackReason, req);
                        throw ApiError{429, "充值失败次数过多，请稍后再试"};
                    }
                    // The place goes back once the attempt is recorded, however it ends.
                    struct GiveBack {
                        LocalBackend& backend;
                        qint64 account_id;
                        ~GiveBack() { backend.end_redeem(account_id); }
                    } give_back{*this, a.id};
                    const qint64 t = now();
                    std::string failure;
                    double value = 0;
                    double balance = 0;
                    // An empty or over-long code is not looked up, but it is still recorded below
                    // as a failure.
                    if (code.empty() || code.size() > 64) {
                        failure = "卡密为空或格式错误";
                    } else {
                        storage_->run([&](Connection& db) {
                            WriteTransaction tx(db);
                            Prepared find(db, "SELECT id, amount FROM recharge_cards WHERE card_code = ?");
                            bind_values(find, code);
                            // Returning without tx.commit() leaves nothing of this transaction
                            // committed.
                            if (!find.executeStep()) {
                                failure = "卡密不存在";
                                return;
                            }
                            const qint64 card_id = find.getColumn(0).getInt64();
                            value = find.getColumn(1).getDouble();
                            // Only the request that flips the card from unused changes anything.
                            Prepared use(
                                db,
                                "UPDATE recharge_cards SET status = 'used', used_by_account_type = ?, "
                                "used_by_account_id = ?, used_at = ? WHERE id = ? AND status = 'unused'");
                            bind_values(use, a.type(), a.id, local_time(t), card_id);
                            // When two requests race for one card, only the update that finds it
                            // 'unused' changes a row; the other sees 0 rows and records "already
                            // used".
                            if (use.exec() != 1) {
                                failure = "卡密已被使用";
                                return;
                            }
                            change_balance(db, a.id, value);
                            add_transaction(db, a.id, "recharge", value, "卡密充值：" + code, local_time(t));
                            balance = balance_of(db, a.id);
                            tx.commit();
                        });
                    }
                    // Every attempt that got a turn is recorded, successes with the redeemed code.
                    // These events feed the redeem limit's failure count.
                    record_event("redeem", a.principal(), a.id, failure.empty(),
                                 failure.empty() ? "充值成功：" + code : failure, req);
                    if (!failure.empty())
                        throw ApiError{400, "卡密无效或不可用"};
                    return json{{"amount", value}, {"balance", balance}, {"message", "充值成功"}};
                }));
}

}  // namespace backend
