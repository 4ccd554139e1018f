#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <functional>

// A proxy on 127.0.0.1 in front of a local server that cuts the link where a test says: before a
// request reaches the server, or after the server did its work and before its reply gets back. Served
// by the event loop of the thread that made it (the blocking HTTP wrapper keeps it running).
class CuttingProxy : public QTcpServer {
  public:
    enum class Cut { none, request, reply };
    // Asked for every whole request; `path` without its query.
    using Rule = std::function<Cut(const QByteArray& method, const QByteArray& path)>;

    explicit CuttingProxy(quint16 upstream_port);

    Rule rule;
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    quint16 upstream_port_;
};
