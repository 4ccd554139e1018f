#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// One blocking HTTP call over Qt Network. The caller's thread waits in a local event loop that
// ignores user input, so windows repaint but no second action starts meanwhile.
namespace http {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int connect_timeout_ms = 12000;
    int read_timeout_ms = 12000;
    // Replies larger than this (as decoded: Qt asks for gzip and inflates it) are cut off and reported
    // as a transport failure.
    qint64 max_response_bytes = 64LL * 1024 * 1024;
};

struct Response {
    // True when no HTTP reply arrived (refused, unreachable, time-out, TLS failure, too large).
    bool transport_failed = false;
    QString error;           // short reason when transport_failed
    bool timed_out = false;  // no connection, or no reply, within its limit
    qint64 over_limit = 0;   // the max_response_bytes the reply went over; 0 when it did not
    int status = 0;
    QByteArray body;
    QByteArray content_type;
};

Response send(const Request& request);

}  // namespace http
