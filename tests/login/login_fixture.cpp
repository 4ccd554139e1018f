/*
 * Tests use an in-memory credential store and a fixture that installs it as the process-wide
 * store. The fixture opens a LoginWindow aimed at a loopback peer, with the deferrals set to zero
 * and the timers pushed an hour out, so tests drive countdowns and stages themselves. It also
 * fills the password sign-in form and reads and writes files under the runtime folder. settle
 * pumps the event loop until a condition holds.
 */
#include "login_fixture.h"
#include "named_child.h"
#include "waits.h"

#include "ui/login/captcha_widget.h"
#include "ui/login/controls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

login_ui::CredentialStore::ReadResult MemoryCredentialStore::read_password() {
    // Counted before the availability check, so failed reads are counted too.
    ++reads;
    if (!available)
        return {Status::unavailable, QString()};
    if (!entry)
        return {Status::not_found, QString()};
    return {Status::ok, *entry};
}

bool MemoryCredentialStore::write_password(const QString& password) {
    // When unavailable, the stored entry is left unchanged and failure is reported.
    if (!available)
        return false;
    entry = password;
    return true;
}

bool MemoryCredentialStore::remove_password() {
    if (!available)
        return false;
    entry.reset();
    return true;
}

login_ui::CredentialStore::ReadResult MemoryCredentialStore::read_device_tokens() {
    if (!available)
        return {Status::unavailable, QString()};
    if (!device_entry)
        return {Status::not_found, QString()};
    return {Status::ok, *device_entry};
}

bool MemoryCredentialStore::write_device_tokens(const QString& text) {
    if (!available)
        return false;
    device_entry = text;
    return true;
}

LoginFixture::LoginFixture() {
    installation::override_for_testing({});
    login_ui::set_credential_store(&store);
}

// The window goes first, so nothing can reach the store after its pointer is cleared.
LoginFixture::~LoginFixture() {
    window.reset();
    login_ui::set_credential_store(nullptr);
}

LoginWindow* LoginFixture::open() {
    window = std::make_unique<LoginWindow>(nullptr);
    login_ui::Timings quick;
    quick.login_defer_ms = 0;
    quick.send_defer_ms = 0;
    quick.form_defer_ms = 0;
    quick.countdown_tick_ms = 3600 * 1000;  // tests tick countdowns by hand
    quick.stage_tick_ms = 3600 * 1000;
    quick.stage_idle_ms = 3600 * 1000;
    window->set_timings(quick);
    window->api->base_url = peer.base_url();
    // Both timeouts come from the peer's answer timeout.
    window->api->connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
    window->api->read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
    window->show();
    return window.get();
}

void LoginFixture::fill_sign_in(const QString& username, const QString& password,
                                const std::optional<QString>& captcha) {
    named<login_ui::AppleInput>(password_page(window), "pwd_login_username")->setText(username);
    named<login_ui::AppleInput>(password_page(window), "pwd_login_password")->setText(password);
    // With no captcha given, the widget's own code is typed, so the captcha passes; pass a value
    // to test a wrong one.
    named<login_ui::AppleInput>(password_page(window), "pwd_login_captcha_input")
        ->setText(captcha.value_or(
            named<login_ui::CaptchaWidget>(password_page(window), "pwd_login_captcha")->captcha_code));
}

void LoginFixture::write_file(const QString& relative, const QByteArray& bytes) {
    const QString path = runtime.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // On failure QVERIFY records it and returns from this void function, so nothing is written.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray LoginFixture::read_file(const QString& relative) const {
    QFile f(runtime.path(relative));
    // A missing or unreadable file reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Polls up to kWaitMs, processing events for up to 10 ms at a time. It also flushes deferred
// deletes so deleteLater objects are gone before the condition is checked again. It returns false
// on timeout.
bool settle(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > qova_test::kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
