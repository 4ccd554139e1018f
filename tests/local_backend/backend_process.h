#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// The real qova-local-backend, started on port 0 with a data folder and a seed of its own. Stopped
// (SIGTERM, then kill) when the object goes.
class BackendProcess {
  public:
    // Known accounts of the default seed.
    static constexpr const char* kAdminPassword = "Admin1234";
    static constexpr const char* kDesignerPassword = "Design1234";
    static constexpr const char* kSupplierPassword = "Supply1234";
    static constexpr const char* kRelayKey = "relay-test-key";
    static constexpr const char* kTextKey = "text-test-key";
    static constexpr double kDesignerPoints = 100.0;
    static constexpr double kSupplierPoints = 20.0;

    // A seed with "admin", "designer" and "supplier" and the two model keys.
    static QVariantMap default_seed();
    // Writes a seed file as every BackendProcess does, so equal seeds give equal files.
    static bool write_seed(const QVariantMap& seed, const QString& path);
    // The back end's executable.
    static QString program();

    explicit BackendProcess(const QVariantMap& seed = default_seed(), const QStringList& extra_args = {},
                            const QString& data_dir = QString());
    ~BackendProcess();

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QString api_url() const { return origin() + QStringLiteral("/api"); }
    QString data_dir() const { return data_dir_; }
    qint64 pid() const { return process_ ? process_->processId() : 0; }
    // Everything the process printed so far.
    QString output();
    // The code of the next console line for the phone that no earlier call returned, as a person
    // running the back end reads it; waits for the process's output (never a fixed sleep) up to 10 s,
    // empty when none came.
    QString await_code(const QString& phone);
    // Stops the process; true when it ended by itself within the wait.
    bool stop();

  private:
    QTemporaryDir temp_;
    QString data_dir_;
    std::unique_ptr<QProcess> process_;
    QByteArray printed_;
    QMap<QString, int> codes_read_;
    int port_ = 0;
};
