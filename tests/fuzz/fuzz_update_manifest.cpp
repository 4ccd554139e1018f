// Update manifests and version texts. Input: status choice, the local version up to a newline, then the
// manifest body.
#include "fuzz_support.h"

#include "core/http_client.h"
#include "core/updater.h"

#include <iterator>

namespace {

const int kStatuses[] = {200, 204, 301, 404, 500};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    http::Response resp;
    // An empty input gives byte 0, which picks status 200.
    resp.status = kStatuses[in.byte() % std::size(kStatuses)];
    // Without a newline the whole rest becomes the local version and the manifest body is empty.
    const QString local = QString::fromUtf8(in.until('\n'));
    resp.body = in.rest();

    const QVariantMap result = read_update_manifest(local, resp);
    const bool ok = result.value(QStringLiteral("ok")).toBool();
    if (!ok && result.value(QStringLiteral("reason")).toString().isEmpty())
        fuzz::fail("a failed check without a reason");
    if (ok) {
        const QString remote = result.value(QStringLiteral("remote_version")).toString();
        if (remote.isEmpty())
            fuzz::fail("an update without a version");
        // Two versions can never each be newer than the other.
        if (is_newer_version(remote, local) && is_newer_version(local, remote))
            fuzz::fail("two versions each newer than the other");
        // has_update must match comparing the remote version with the local one.
        if (result.value(QStringLiteral("has_update")).toBool() != is_newer_version(remote, local))
            fuzz::fail("has_update disagrees with the comparison");
    }
    // Run on every local text, whether or not the check succeeded; its result is not used.
    _normalize_version(local);
    return 0;
}
