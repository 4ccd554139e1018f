// Fitting a run's relay results to 4K beside the requests, against fitting one result, in one run with
// the two in turn (A B A B ...). The relay is a stand-in that answers with the same noisy 2400 x 4266 PNG
// after a set delay; "fitting" is the time a run takes beyond what it waits for the relay.
//   1. one reply carrying four pictures, relay instant: the four fits side by side;
//   2. one call asking for four pictures, the relay taking as long as one fit per request;
//   3. the shared worker's way: four calls of one picture under one fitting scope, same relay.
// Target: a run of four finishes its fitting within 1.3x of fitting one.
//
//   build/default/bin/bench_ai_fitting [--rounds N]
#include "ai/ai_model.h"
#include "bench_images.h"
#include "paired.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

QByteArray reply_with(const QByteArray& png, int pictures) {
    QJsonArray candidates;
    const QString data = QString::fromLatin1(png.toBase64());
    for (int i = 0; i < pictures; ++i) {
        const QJsonObject part{{QStringLiteral("inlineData"),
                                QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("image/png")},
                                            {QStringLiteral("data"), data}}}};
        candidates.append(QJsonObject{
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("parts"), QJsonArray{part}}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("candidates"), candidates}})
        .toJson(QJsonDocument::Compact);
}

// The relay stand-in: a fixed reply after `delay_ms`; counts the time callers spent waiting on it.
struct Relay {
    QByteArray reply;
    int delay_ms = 0;
    std::atomic<qint64> waited_ns{0};

    http::Response answer() {
        QElapsedTimer t;
        t.start();
        if (delay_ms > 0)
            QThread::msleep(ulong(delay_ms));
        http::Response r;
        r.status = 200;
        r.body = reply;
        r.content_type = "application/json";
        waited_ns += t.nsecsElapsed();
        return r;
    }
};

// A run's time less what it waited for the relay, in ms.
double fitting_ms(Relay& relay, const std::function<void()>& run) {
    relay.waited_ns = 0;
    QElapsedTimer t;
    t.start();
    run();
    return (t.nsecsElapsed() - relay.waited_ns.load()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Pairs per figure"), QStringLiteral("n"),
                      QStringLiteral("3")});
    parser.process(app);
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        bench::photo_like(2400, 4266).save(&buffer, "PNG");
    }
    Relay one, four;
    one.reply = reply_with(png, 1);
    four.reply = reply_with(png, 4);

    const auto engine_for = [](Relay& relay) {
        auto model = std::make_unique<AIModel>(QStringLiteral("bench-key"));
        model->relay_base_url = QStringLiteral("http://relay.invalid");
        model->log = [](const QString&) {};
        model->sleep = [](double) {};
        model->send = [&relay](const http::Request&) { return relay.answer(); };
        return model;
    };
    auto single = engine_for(one);
    auto multi = engine_for(four);
    const QVariantList parts{AIModel::text_part(QStringLiteral("图"))};
    const QString q = QStringLiteral("4k");
    const auto run_one = [&] { single->_call_flash(parts, 1, q, QStringLiteral("9:16"), false); };

    // How long one fit takes here: the relay of scenarios 2 and 3 waits that long per request.
    run_one();
    const int fit_ms = int(bench::spread({fitting_ms(one, run_one), fitting_ms(one, run_one)}).min);
    std::printf("one 4K fit of a 2400x4266 PNG: about %d ms; rounds: %d\n", fit_ms, rounds);

    bench::print_header("one (ms)", "four (ms)");
    const auto pair = [&](const char* label, Relay& relay_of_four, const std::function<void()>& four_run) {
        bench::Paired p;
        for (int r = 0; r < rounds; ++r) {
            one.delay_ms = relay_of_four.delay_ms;
            const double a = fitting_ms(one, run_one);
            const double b = fitting_ms(relay_of_four, four_run);
            p.baseline_ms.push_back(a);
            p.engine_ms.push_back(b);
            p.ratios.push_back(b / a);
        }
        bench::print_row(label, p);
        return p;
    };

    four.delay_ms = 0;
    pair("four pictures in one reply, relay instant", four,
         [&] { multi->_call_flash(parts, 1, q, QStringLiteral("9:16"), false); });

    one.delay_ms = fit_ms;
    Relay& per_request = one;
    pair("four requests in one call, relay = one fit", per_request,
         [&] { single->_call_flash(parts, 4, q, QStringLiteral("9:16"), false); });
    pair("four calls under one scope, relay = one fit", per_request, [&] {
        AIModel::FittingScope scope(*single);
        for (int i = 0; i < 4; ++i)
            single->_call_flash(parts, 1, q, QStringLiteral("9:16"), false);
        scope.finish();
    });

    // For reference: four fits one after another, as the transport did them between the requests.
    one.delay_ms = 0;
    const QStringList paths = single->_call_flash(parts, 1, q, QStringLiteral("9:16"), false).paths();
    QByteArray fitted_source = png;
    pair("four fits one after another (reference)", one, [&] {
        for (int i = 0; i < 4; ++i) {
            QFile f(paths.value(0));
            f.open(QIODevice::WriteOnly);
            f.write(fitted_source);
            f.close();
            single->_enforce_output_resolution(paths.value(0), q, QStringLiteral("9:16"));
        }
    });
    std::printf("fitting = a run's time less its waits for the relay; target: four within 1.3x of one\n");
    return 0;
}
