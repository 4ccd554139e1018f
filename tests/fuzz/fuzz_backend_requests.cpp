// Requests to the local back end, end to end over loopback: every route with any body, query and
// signed-in role; and its seed file. Input: a route byte (0xff: the rest is a seed file), a role byte,
// the query up to a newline, then the body.
#include "fuzz_support.h"

#include "backend.h"
#include "http_server.h"
#include "routes.h"

#include <httplib.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

struct Route {
    bool post;
    const char* path;
};

const Route kRoutes[] = {
    {true, "/api/auth/login/password"},
    {true, "/api/auth/register"},
    {true, "/api/auth/password/reset"},
    {true, "/api/auth/password/change"},
    {true, "/api/auth/profile/user"},
    {true, "/api/auth/profile/supplier"},
    {true, "/api/auth/settings"},
    {false, "/api/auth/settings/notice"},
    {false, "/api/auth/me"},
    {true, "/api/billing/precharge"},
    {true, "/api/billing/finalize"},
    {true, "/api/recharge/redeem"},
    {false, "/api/transactions/my"},
    {false, "/api/admin/users"},
    {true, "/api/admin/users/2/topup"},
    {false, "/api/admin/transactions"},
    {false, "/api/admin/cards"},
    {true, "/api/admin/cards/generate"},
    {false, "/api/admin/settings"},
    {true, "/api/admin/settings"},
    {false, "/api/admin/security/overview"},
    {false, "/api/admin/security/top-ips"},
    {false, "/api/admin/security/events"},
    {false, "/api/supplier/fabrics/my"},
    {true, "/api/supplier/fabrics"},
    {true, "/apps/anthropic/v1/messages"},
    {true, "/compatible-mode/v1/chat/completions"},
    {true, "/v1beta/models/fuzz-image:generateContent"},
    {false, "/update/manifest.json"},
};

const char kSeed[] = R"({"accounts": [
  {"role": "admin", "username": "admin", "password": "Admin1234", "phone": "13800000000", "email": "a@x.test"},
  {"role": "designer", "username": "designer", "password": "Design1234", "phone": "13800000001",
   "email": "d@x.test", "balance": 1000},
  {"role": "supplier", "username": "supplier", "password": "Supply1234", "phone": "13800000002",
   "email": "s@x.test", "company_name": "面料", "is_approved": true}]})";

struct Peer {
    std::unique_ptr<backend::LocalBackend> service;
    backend::HttpServer server;
    std::unique_ptr<httplib::Client> client;
    std::string tokens[4];  // none, admin, designer, supplier

    Peer() {
        backend::Options options;
        options.data_dir = (fuzz::scratch_dir() + QStringLiteral("/backend")).toStdString();
        options.bcrypt_cost = 4;  // hashing is not what is fuzzed
        service = std::make_unique<backend::LocalBackend>(options);
        std::string error;
        if (!service->open(&error) ||
            !service->apply_seed(fuzz::write_scratch(QStringLiteral("seed.json"), kSeed).toStdString(),
                                 &error))
            fuzz::fail(error.c_str());
        service->install(server.routes());
        const int port = server.listen("127.0.0.1", 0);
        server.start();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        const char* names[] = {"admin", "designer", "supplier"};
        const char* passwords[] = {"Admin1234", "Design1234", "Supply1234"};
        for (int i = 0; i < 3; ++i) {
            const backend::json body{{"username", names[i]}, {"password", passwords[i]}};
            const auto res = client->Post("/api/auth/login/password", body.dump(), "application/json");
            if (!res || res->status != 200)
                fuzz::fail("the seeded accounts cannot sign in");
            tokens[i + 1] = backend::json::parse(res->body).value("token", std::string());
        }
    }
};

// Keeps the separators of a query and escapes everything else, so keys and values arrive as sent.
std::string query_text(const QByteArray& raw) {
    std::string out;
    for (const char c : raw) {
        if (std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("=&_.-", c))) {
            out += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[static_cast<unsigned char>(c) >> 4];
            out += hex[static_cast<unsigned char>(c) & 15];
        }
    }
    return out;
}

Peer& peer() {
    static Peer* p = new Peer;
    return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Peer& p = peer();
    const uint8_t choice = in.byte();
    if (choice == 0xff) {
        std::string error;
        const QString path = fuzz::write_scratch(QStringLiteral("fuzzed_seed.json"), in.rest());
        if (!p.service->apply_seed(path.toStdString(), &error) && error.empty())
            fuzz::fail("a refused seed file without a reason");
        return 0;
    }
    const Route& route = kRoutes[choice % std::size(kRoutes)];
    const std::string& token = p.tokens[in.byte() % 4];
    const QByteArray query = in.until('\n');
    const QByteArray body = in.rest();

    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    std::string target = route.path;
    if (!query.isEmpty())
        target += '?' + query_text(query);
    const auto send = [&] {
        return route.post ? p.client->Post(target.c_str(), headers, body.toStdString(), "application/json")
                          : p.client->Get(target.c_str(), headers);
    };
    httplib::Result res = send();
    // A kept-alive connection the server has just closed fails once; a second failure is the server's.
    if (!res)
        res = send();
    if (!res)
        fuzz::fail(("the back end gave no reply: " + httplib::to_string(res.error())).c_str());
    // An uncaught exception or a slip in a handler shows as 500; every bad request must be refused
    // with its own status.
    if (res->status == 500)
        fuzz::fail("the back end failed on a request");
    return 0;
}
