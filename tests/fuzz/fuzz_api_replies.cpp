// Replies of the back end as the client reads them: sign-in records of every shape, lists, holds and
// error bodies. Input: status choice, path choice, then the reply body.
#include "fuzz_support.h"

#include "core/api_reply.h"
#include "core/http_client.h"

#include <iterator>

namespace {

const int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 413, 422, 429, 500, 502, 503};
const char* const kPaths[] = {"/auth/login/password", "/auth/me",     "/billing/precharge",
                              "/billing/finalize",    "/admin/cards", "/transactions/my",
                              "/recharge/redeem",     "/admin/users", "/admin/security/overview",
                              "/auth/settings/notice"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    http::Response resp;
    const uint8_t status = in.byte();
    resp.transport_failed = status == 0xff;
    resp.status = kStatuses[status % std::size(kStatuses)];
    const QString path = QLatin1String(kPaths[in.byte() % std::size(kPaths)]);
    resp.body = in.rest();

    APIClient client(QStringLiteral("http://127.0.0.1:9/api"));
    client.set_token(QStringLiteral("t"));
    const ApiResult r = read_api_reply(client, path, resp, QStringLiteral("请求失败"));
    if (!r.ok) {
        // An empty detail comes through as it is; the windows put their own text in its place.
        r.message();
        return 0;
    }
    if (resp.transport_failed || resp.status >= 400)
        fuzz::fail("an error reply read as success");

    // What the callers go on to read.
    if (path == QLatin1String("/auth/login/password")) {
        const QVariantMap login = client.normalise_login(r.payload);
        const QString type = login.value(QStringLiteral("type")).toString();
        if (type.isEmpty())
            fuzz::fail("a sign-in record without a type");
    }
    for (const QVariant& item : r.items())
        item.toMap().value(QStringLiteral("id")).toLongLong();
    r.map().value(QStringLiteral("billing_id")).toLongLong();
    r.map().value(QStringLiteral("balance")).toDouble();
    return 0;
}
