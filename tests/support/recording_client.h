/*
 * Overrides each back-end operation of APIClient shown here to append a Call holding the operation
 * name and its arguments as QVariants, then return a scripted ApiResult through answer(). The
 * script holds a list of results per operation: a result is removed on use while others follow, so
 * the last one repeats, and an operation with no script succeeds with an empty body.
 * billing_precharge also keeps its request id apart, in request_ids. Tests read back calls, ops()
 * or calls_of() to check which operations a window made, in what order and with which arguments.
 */
#pragma once

#include "core/api_client.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantList>

// A back-end client that answers from a script and records every operation with its arguments, so a test
// can pin the exact calls a window makes. Unscripted operations succeed with an empty record (so `items`
// is an empty list).
class RecordingClient : public APIClient {
  public:
    // The args follow the override's parameters in order; an unset optional parameter appears as
    // an invalid QVariant.
    struct Call {
        QString op;
        QVariantList args;
    };

    RecordingClient() : APIClient(QStringLiteral("http://recording.test/api")) {}

    QList<Call> calls;
    // The request id each precharge was given (empty: a new one).
    QStringList request_ids;
    // Replies per operation, taken in turn; the last one repeats.
    QMap<QString, QList<ApiResult>> script;

    static ApiResult ok(const QVariantMap& body = {}) { return {true, body}; }
    // Wraps the list under the "items" key of the body.
    static ApiResult items(const QVariantList& list) { return {true, QVariantMap{{"items", list}}}; }
    static ApiResult fail(const QString& message) { return {false, message}; }

    // Replaces any earlier script for op with this one result, which then repeats for every later
    // call.
    void reply(const QString& op, const ApiResult& r) { script[op] = {r}; }
    QStringList ops() const {
        QStringList out;
        for (const Call& c : calls)
            out << c.op;
        return out;
    }
    QList<Call> calls_of(const QString& op) const {
        QList<Call> out;
        for (const Call& c : calls)
            if (c.op == op)
                out << c;
        return out;
    }
    // Only the recorded calls are cleared; request_ids and script are kept.
    void clear() { calls.clear(); }

    ApiResult redeem_card(const QString& code) override { return answer("redeem_card", {code}); }
    ApiResult get_me() override { return answer("get_me", {}); }
    ApiResult get_my_transactions(int limit) override { return answer("get_my_transactions", {limit}); }
    // The request id is left out of args, so calls_of("billing_precharge") gives {scene, amount};
    // an empty id is still appended here.
    ApiResult billing_precharge(const QString& scene, double amount, const QString& request_id) override {
        request_ids << request_id;
        return answer("billing_precharge", {scene, amount});
    }
    ApiResult billing_finalize(qint64 billing_id, bool success, const QString& reason) override {
        return answer("billing_finalize", {billing_id, success, reason});
    }
    ApiResult auth_get_setting(const QString& key) override { return answer("auth_get_setting", {key}); }
    ApiResult auth_set_setting(const QVariant& key, const QVariant& value) override {
        return answer("auth_set_setting", {key, value});
    }
    ApiResult admin_get_users() override { return answer("admin_get_users", {}); }
    ApiResult admin_topup_user(qint64 id, double amount, const QString& description) override {
        return answer("admin_topup_user", {id, amount, description});
    }
    ApiResult admin_get_transactions(std::optional<int> limit) override {
        // An unset limit becomes an invalid QVariant, so a test can tell it from a limit of 0.
        return answer("admin_get_transactions", {limit ? QVariant(*limit) : QVariant()});
    }
    ApiResult admin_get_cards(std::optional<double> amount, const QString& keyword) override {
        return answer("admin_get_cards", {amount ? QVariant(*amount) : QVariant(), keyword});
    }
    ApiResult admin_generate_cards(double amount, int count) override {
        return answer("admin_generate_cards", {amount, count});
    }
    ApiResult admin_get_settings() override { return answer("admin_get_settings", {}); }
    ApiResult admin_set_setting(const QVariant& key, const QVariant& value) override {
        return answer("admin_set_setting", {key, value});
    }
    ApiResult admin_security_overview(int minutes) override {
        return answer("admin_security_overview", {minutes});
    }
    ApiResult admin_security_top_ips(int minutes, int limit) override {
        return answer("admin_security_top_ips", {minutes, limit});
    }
    ApiResult admin_security_events(int minutes, int limit) override {
        return answer("admin_security_events", {minutes, limit});
    }
    ApiResult supplier_get_my_fabrics() override { return answer("supplier_get_my_fabrics", {}); }
    ApiResult supplier_add_fabric(const QVariant& name, const QVariant& fabric_no, const QVariant& image_path,
                                  const QVariant& composition, const QVariant& weight, const QVariant& width,
                                  const QVariant& size) override {
        return answer("supplier_add_fabric", {name, fabric_no, image_path, composition, weight, width, size});
    }

  private:
    // The call is recorded before a result is chosen, so it is recorded even when nothing is
    // scripted. script[op] inserts an empty list for an unscripted op, and that empty list still
    // answers ok().
    ApiResult answer(const QString& op, const QVariantList& args) {
        calls.append({op, args});
        QList<ApiResult>& queue = script[op];
        if (queue.isEmpty())
            return ok();
        // With {A, B} scripted, calls return A (taken), then B, B and so on, because the last
        // result is read but never removed.
        return queue.size() > 1 ? queue.takeFirst() : queue.first();
    }
};
