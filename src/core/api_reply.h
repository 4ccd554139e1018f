#pragma once

#include "core/api_client.h"

namespace http {
struct Response;
}

// One back-end reply turned into the call's outcome, with the client's status code and token updated
// as every APIClient call does. Needs no network, so the reply reading can be exercised on its own.
ApiResult read_api_reply(APIClient& client, const QString& path, const http::Response& resp,
                         const QString& fallback);
