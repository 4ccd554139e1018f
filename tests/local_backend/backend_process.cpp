/*
 * Runs the real back end as a child process for tests. It writes a seed file into a private
 * temporary folder, starts the program on port 0 and learns the chosen port from its console.
 * Everything the process prints is appended to one buffer, which the constructor, output(),
 * await_code() and stop() all extend, so no line is lost between them. await_code() counts codes
 * per phone, so repeated calls return successive codes. The destructor calls stop().
 */
#include "backend_process.h"
#include "waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

QVariantMap BackendProcess::default_seed() {
    auto account = [](const char* role, const char* name, const char* password, const char* phone,
                      double balance) {
        QVariantMap a{{QStringLiteral("role"), QLatin1String(role)},
                      {QStringLiteral("username"), QLatin1String(name)},
                      {QStringLiteral("password"), QLatin1String(password)},
                      {QStringLiteral("phone"), QLatin1String(phone)},
                      {QStringLiteral("email"), QStringLiteral("%1@example.test").arg(QLatin1String(name))},
                      {QStringLiteral("balance"), balance}};
        // Only the supplier account gets a company name and is marked approved.
        if (QLatin1String(role) == QLatin1String("supplier")) {
            a.insert(QStringLiteral("company_name"), QStringLiteral("测试面料公司"));
            a.insert(QStringLiteral("is_approved"), true);
        }
        return a;
    };
    return {
        {QStringLiteral("accounts"),
         QVariantList{account("admin", "admin", kAdminPassword, "13900000000", 0),
                      account("designer", "designer", kDesignerPassword, "13900000001", kDesignerPoints),
                      account("supplier", "supplier", kSupplierPassword, "13900000002", kSupplierPoints)}},
        {QStringLiteral("settings"),
         QVariantMap{{QStringLiteral("yunwu_api_key"), QLatin1String(kRelayKey)},
                     {QStringLiteral("bailian_api_key"), QLatin1String(kTextKey)}}}};
}

bool BackendProcess::write_seed(const QVariantMap& seed, const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument::fromVariant(seed).toJson()) > 0;
}

QString BackendProcess::program() {
    return QStringLiteral(QOVA_BINARY_DIR "/bin/qova-local-backend");
}

BackendProcess::BackendProcess(const QVariantMap& seed, const QStringList& extra_args,
                               const QString& data_dir)
    : data_dir_(data_dir.isEmpty() ? QDir(temp_.path()).filePath(QStringLiteral("data")) : data_dir) {
    const QString seed_path = QDir(temp_.path()).filePath(QStringLiteral("seed.json"));
    write_seed(seed, seed_path);

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the back end pick any free port, so parallel tests do not collide.
    QStringList args{QStringLiteral("--port"),     QStringLiteral("0"),
                     QStringLiteral("--data-dir"), data_dir_,
                     QStringLiteral("--seed"),     seed_path};
    args += extra_args;
    process_->start(program(), args);
    if (!process_->waitForStarted(qova_test::kWaitMs))
        return;
    // The trailing newline is required so a half-printed line such as ":51" is not taken before
    // ":51234\n" arrives.
    static const QRegularExpression line(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)\\n"));
    // The process tells its port once it accepts connections; waiting for its output is not a sleep.
    while (process_->state() == QProcess::Running) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(printed_));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            break;
        }
        // If no output comes within the wait, or the process exits, the loop ends with port_ still
        // 0 and started() false.
        if (!process_->waitForReadyRead(qova_test::kWaitMs))
            break;
        printed_ += process_->readAll();
    }
}

BackendProcess::~BackendProcess() {
    stop();
}

QString BackendProcess::output() {
    if (process_)
        printed_ += process_->readAll();
    return QString::fromUtf8(printed_);
}

QString BackendProcess::await_code(const QString& phone) {
    const QRegularExpression line(
        QStringLiteral("短信验证码 手机号=%1 验证码=(\\d{6}) 签名=").arg(QRegularExpression::escape(phone)));
    // After two earlier returns for a phone, this asks for the third matching line. Older codes
    // stay in the output and are skipped by position.
    const int wanted = codes_read_.value(phone) + 1;
    QElapsedTimer waited;
    waited.start();
    while (true) {
        QStringList codes;
        for (auto it = line.globalMatch(output()); it.hasNext();)
            codes << it.next().captured(1);
        if (codes.size() >= wanted) {
            codes_read_[phone] = wanted;
            return codes.at(wanted - 1);
        }
        // The wait budget shrinks on each pass, so the total across repeated reads stays within
        // kWaitMs.
        const int left = qova_test::kWaitMs - static_cast<int>(waited.elapsed());
        if (!process_ || left <= 0 || !process_->waitForReadyRead(left))
            return QString();
    }
}

bool BackendProcess::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning)
        return true;
    process_->terminate();
    const bool ended = process_->waitForFinished(qova_test::kWaitMs);
    if (!ended) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // Reading after the process has finished collects its last lines, so output() still shows
    // them.
    printed_ += process_->readAll();
    // Success requires that terminate alone ended the process, with a normal exit and code 0. A
    // process that had to be killed reports false.
    return ended && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}
