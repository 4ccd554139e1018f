// A first start of the real back end ended by kill -9 at each of its steps, then started again as the
// start script does: the folder ends up seeded once, and the passwords file signs every account in.
#include "backend_client.h"
#include "backend_process.h"

#include "core/api_client.h"
#include "test_main.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace {

// The default seed and two more designers, so seeding has rows to be cut between.
QVariantMap seed_of_five() {
    QVariantMap seed = BackendProcess::default_seed();
    QVariantList accounts = seed.value(QStringLiteral("accounts")).toList();
    for (int i = 0; i < 2; ++i)
        accounts.append(
            QVariantMap{{QStringLiteral("role"), QStringLiteral("designer")},
                        {QStringLiteral("username"), QStringLiteral("extra%1").arg(i)},
                        {QStringLiteral("password"), QStringLiteral("Extra%1pass").arg(i)},
                        {QStringLiteral("phone"), QStringLiteral("1370000000%1").arg(i)},
                        {QStringLiteral("email"), QStringLiteral("extra%1@example.test").arg(i)}});
    seed.insert(QStringLiteral("accounts"), accounts);
    return seed;
}

// User name and password of each line of the passwords file; the comment line is skipped.
QList<QPair<QString, QString>> read_passwords(const QString& path) {
    QFile f(path);
    QList<QPair<QString, QString>> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        out.append({line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1)});
    }
    return out;
}

}  // namespace

class LocalBackendFirstStartTest : public QObject {
    Q_OBJECT

  private slots:
    void killed_first_start_is_finished_by_the_next_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("committed");  // whether the seed was in the folder when the kill came
        QTest::newRow("folder opened") << "opened" << false;
        QTest::newRow("passwords hashed") << "hashed" << false;
        QTest::newRow("rows written, not committed") << "seeding" << false;
        QTest::newRow("committed, no passwords file") << "committed" << true;
        QTest::newRow("passwords file not yet renamed") << "passwords" << true;
    }
    void killed_first_start_is_finished_by_the_next() {
        QFETCH(QString, step);
        QFETCH(bool, committed);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString seed_file = dir.filePath(QStringLiteral("seed.json"));
        const QString passwords = dir.filePath(QStringLiteral("seed_passwords.txt"));
        const QVariantMap seed = seed_of_five();
        QVERIFY(BackendProcess::write_seed(seed, seed_file));

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QOVA_LOCAL_BACKEND_KILL_AT"), step);
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(BackendProcess::program(),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-dir"), data,
                     QStringLiteral("--seed"), seed_file, QStringLiteral("--seed-passwords"), passwords});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        QVERIFY(!first.readAll().contains("listening"));
        QVERIFY(QFile::exists(QDir(data).filePath(QStringLiteral("backend.db"))));
        // Until the seed is in, no passwords file names accounts that do not exist.
        if (!committed)
            QVERIFY(!QFile::exists(passwords));

        // The next start, given the same seed as the start script keeps it until one succeeds.
        BackendProcess again(seed, {QStringLiteral("--seed-passwords"), passwords}, data);
        QVERIFY2(again.started(), qPrintable(again.output()));
        const auto lines = read_passwords(passwords);
        QCOMPARE(lines.size(), seed.value(QStringLiteral("accounts")).toList().size());
        std::map<QString, std::unique_ptr<APIClient>> clients;
        for (const auto& line : lines) {
            auto& client = clients[line.first] = std::make_unique<APIClient>(again.api_url());
            QVERIFY2(client->login_password(line.first, line.second).ok, qPrintable(line.first));
        }
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(passwords).permissions() & others, QFileDevice::Permissions());
        QVERIFY(!QFile::exists(passwords + QStringLiteral(".tmp")));
        // Seeded once: the seed's settings are there, each account once, each balance once.
        APIClient& admin = *clients.at(QStringLiteral("admin"));
        bool relay_key = false;
        for (const QVariant& item : admin.admin_get_settings().items())
            relay_key =
                relay_key || (item.toMap().value(QStringLiteral("key")) == "yunwu_api_key" &&
                              item.toMap().value(QStringLiteral("value")) == BackendProcess::kRelayKey);
        QVERIFY(relay_key);
        QCOMPARE(admin.admin_get_users().items().size(), 4);  // suppliers are not listed
        QCOMPARE(balance_of(*clients.at(QStringLiteral("designer"))), BackendProcess::kDesignerPoints);
    }

    // A folder that already holds accounts keeps them: another seed changes nothing and writes no
    // passwords for accounts it did not make.
    void folder_with_accounts_takes_no_other_seed() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        {
            BackendProcess first(BackendProcess::default_seed(), {}, data);
            QVERIFY(first.started());
        }
        const QString passwords = dir.filePath(QStringLiteral("seed_passwords.txt"));
        BackendProcess second(seed_of_five(), {QStringLiteral("--seed-passwords"), passwords}, data);
        QVERIFY(second.started());
        QVERIFY(!QFile::exists(passwords));
        APIClient client(second.api_url());
        QVERIFY(!client.login_password(QStringLiteral("extra0"), QStringLiteral("Extra0pass")).ok);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendFirstStartTest)
#include "test_first_start.moc"
