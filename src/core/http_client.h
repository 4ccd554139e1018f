#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

// One blocking HTTP call over Qt Network. The caller's thread waits in a local event loop that
// ignores user input, so windows repaint but no second action starts meanwhile.
namespace http {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole call, connecting, sending and the whole reply, ends within the sum of both. A call with
    // a body must also have its connection standing within the first.
    int connect_timeout_ms = 12000;
    int read_timeout_ms = 12000;
    // Replies larger than this (as decoded: Qt asks for gzip and inflates it) are refused, by their
    // declared length before any of the body is read, and reported as a transport failure.
    qint64 max_response_bytes = 64LL * 1024 * 1024;
};

struct Response {
    // True when no HTTP reply arrived (refused, unreachable, time-out, TLS failure, too large, a redirect
    // away from the address asked, an address that may not be used).
    bool transport_failed = false;
    QString error;           // short reason when transport_failed
    bool timed_out = false;  // no connection, or no whole reply, within its limit
    bool too_large = false;  // over max_response_bytes: asking again gets the same
    qint64 over_limit = 0;   // the max_response_bytes the reply went over; 0 when it did not
    int status = 0;
    QByteArray body;
    QByteArray content_type;
};

Response send(const Request& request);

// Why an address may not be called, or empty when it may: plain http travels readable by anyone on the
// way, so it is used for this machine only.
QString refused_address(const QUrl& url);

// Called around every blocking call made on the application's main thread (the window shows a busy
// cursor meanwhile). Either may be empty.
void set_busy_hooks(std::function<void()> begin, std::function<void()> end);

}  // namespace http
