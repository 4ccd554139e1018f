#include "backend.h"
#include "wire.h"

#ifndef QOVA_VERSION
#define QOVA_VERSION "0.0.0"
#endif

// The update manifest. The SMS push path is not served: codes are drawn and delivered by the back end
// itself (POST /api/auth/sms/send), and nothing a caller sends makes a code valid.
namespace backend {

void LocalBackend::install_peers(Routes& server) {
    server.Get("/update/manifest.json", [](const Request&) {
        return json_reply(200, json{{"version", QOVA_VERSION},
                                    {"download_url", ""},
                                    {"notes", "本地服务：当前已是最新版本"},
                                    {"force", false}});
    });
}

}  // namespace backend
