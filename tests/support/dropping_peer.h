#pragma once

#include <QString>
#include <QTcpServer>

// A peer on 127.0.0.1 that reads each request in full and then drops the connection without a reply:
// a relay that did the work and went away. Served by the event loop of the thread that made it, which
// the blocking HTTP wrapper keeps running while it waits.
class DroppingPeer {
  public:
    DroppingPeer();

    int port() const { return server_.serverPort(); }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    // Requests read in full, headers and body.
    int requests() const { return requests_; }

  private:
    QTcpServer server_;
    int requests_ = 0;
};
