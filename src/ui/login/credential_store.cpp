/*
 * Implements the keychain-backed credential store by running each QtKeychain job synchronously.
 * read, write and remove_password build a job for one entry of `service`; run_job waits for it in
 * a local event loop bounded by timeout_ms, and release either frees it or leaves it to delete
 * itself. credential_store() returns the installed override when there is one, else a
 * function-local default store. device_tokens() builds one DeviceTokenBook whose read and write
 * callbacks go through credential_store() on every call, so a store installed later is still the
 * one used.
 */
#include "ui/login/credential_store.h"

#include "core/device_tokens.h"

#include <QEventLoop>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace login_ui {

namespace {

// Not owned here; only set_credential_store changes it, and nullptr means the default store.
CredentialStore* g_override = nullptr;

// Runs a job to its end in a local loop that takes no user input; false when it did not end in time.
bool run_job(QKeychain::Job* job, int timeout_ms) {
    // Auto-deletion is turned off so the job outlives its finished signal and the caller can still
    // read error() and textData() before release.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    // The timer is tied to `loop`, so it dies with it; when it fires first, `finished` stays false
    // and the call reports a timeout.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    job->start();
    // The job may already have finished inside start(); exec is then skipped so the call does not
    // wait out the whole timeout.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

// A job that timed out may still finish later; it deletes itself then.
void release(QKeychain::Job* job, bool finished) {
    if (finished) {
        delete job;
    } else {
        // Drops every connection of the late job, so its eventual finished reaches nothing of this
        // call; auto-deletion then frees it.
        QObject::disconnect(job, nullptr, nullptr, nullptr);
        job->setAutoDelete(true);
    }
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& service_, const QString& key_,
                                                 const QString& device_key_)
    : service(service_), key(key_), device_key(device_key_) {}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& entry) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(entry);
    const bool finished = run_job(job, timeout_ms);
    ReadResult out;
    // A timeout or any error other than EntryNotFound leaves the default status, unavailable, with
    // an empty password.
    if (finished && job->error() == QKeychain::NoError) {
        out = {Status::ok, job->textData()};
    } else if (finished && job->error() == QKeychain::EntryNotFound) {
        out.status = Status::not_found;
    }
    release(job, finished);
    return out;
}

bool KeychainCredentialStore::write(const QString& entry, const QString& text) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(entry);
    job->setTextData(text);
    const bool finished = run_job(job, timeout_ms);
    const bool ok = finished && job->error() == QKeychain::NoError;
    release(job, finished);
    return ok;
}

CredentialStore::ReadResult KeychainCredentialStore::read_password() {
    return read(key);
}

bool KeychainCredentialStore::write_password(const QString& password) {
    return write(key, password);
}

bool KeychainCredentialStore::remove_password() {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const bool finished = run_job(job, timeout_ms);
    // A missing entry counts as removed, so removing twice still returns true.
    const bool ok =
        finished && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    release(job, finished);
    return ok;
}

CredentialStore::ReadResult KeychainCredentialStore::read_device_tokens() {
    return read(device_key);
}

bool KeychainCredentialStore::write_device_tokens(const QString& text) {
    return write(device_key, text);
}

CredentialStore& credential_store() {
    if (g_override)
        return *g_override;
    // Built on first use with the constructor's default service and entry names.
    static KeychainCredentialStore store;
    return store;
}

void set_credential_store(CredentialStore* store) {
    g_override = store;
}

DeviceTokens& device_tokens() {
    static DeviceTokenBook book(
        []() -> std::optional<QString> {
            // not_found and unavailable both become nullopt, so the book cannot tell an empty
            // store from one it could not reach.
            const CredentialStore::ReadResult r = credential_store().read_device_tokens();
            if (r.status != CredentialStore::Status::ok)
                return std::nullopt;
            return r.password;
        },
        [](const QString& text) { return credential_store().write_device_tokens(text); });
    return book;
}

}  // namespace login_ui
