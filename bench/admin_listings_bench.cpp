// The administrator's card listing at 1,000 / 10,000 / 100,000 cards of one value, from a back end in this
// process: the reply's size plain and gzip-compressed, the time to have each whole over loopback (A:
// plain, B: gzip, in turn), and the application's client reading it whole (Qt asks for gzip and
// inflates it) into its rows.
// Usage: bench_admin_listings [rounds]
#include "core/api_client.h"
#include "paired.h"

#include <QCoreApplication>

#include <httplib.h>

#include "in_process_backend.h"  // after httplib, which it uses without including

#include <cstdio>

namespace {

size_t fetch(int port, const std::string& token, bool gzip) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_decompress(false);
    cli.set_read_timeout(std::chrono::seconds(120));
    httplib::Headers headers{{"Authorization", "Bearer " + token}};
    if (gzip)
        headers.emplace("Accept-Encoding", "gzip, deflate");
    const auto res = cli.Get("/api/admin/cards?amount=50.0", headers);
    return res && res->status == 200 ? res->body.size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    InProcessBackend backend;
    if (!backend.started()) {
        std::fprintf(stderr, "back end did not start: %s\n", backend.error.c_str());
        return 1;
    }
    APIClient client(backend.api_url());
    client.read_timeout_ms = 120000;
    if (!client.login_password(QStringLiteral("admin"), QString::fromLatin1(InProcessBackend::kAdminPassword))
             .ok)
        return 1;
    const std::string token = client.token.toStdString();
    int cards = 0;
    for (const int target : {1000, 10000, 100000}) {
        while (cards < target) {
            const int n = std::min(10000, target - cards);
            if (!client.admin_generate_cards(50.0, n).ok)
                return 1;
            cards += n;
        }
        size_t plain = 0, packed = 0;
        const bench::Paired p = bench::paired(
            rounds, [&] { plain = fetch(backend.port(), token, false); },
            [&] { packed = fetch(backend.port(), token, true); });
        std::printf("%6d cards: plain %.2f MB, gzip %.2f MB (%.1f x)\n", cards, plain / 1048576.0,
                    packed / 1048576.0, packed ? double(plain) / packed : 0.0);
        bench::print_header("plain", "gzip");
        bench::print_row("  whole reply over loopback", p);
        std::vector<double> reads;
        int rows = 0;
        for (int r = 0; r < rounds; ++r)
            reads.push_back(bench::elapsed_ms([&] { rows = client.admin_get_cards(50.0).items().size(); }));
        const bench::Spread s = bench::spread(reads);
        std::printf("  client reads %d rows: min %.1f median %.1f max %.1f ms\n", rows, s.min, s.median,
                    s.max);
    }
    return 0;
}
