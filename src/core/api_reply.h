#pragma once

#include "core/api_client.h"

namespace http {
struct Response;
}

// One back-end reply turned into the call's outcome, with the client's status code and token updated
// as every APIClient call does. Needs no network, so the reply reading can be exercised on its own.
// A `listing`'s answer object stays JSON in the payload (a QJsonObject, which map() and items() read
// alike), for ApiResult::visit_items to read without a map per row.
ApiResult read_api_reply(APIClient& client, const QString& path, const http::Response& resp,
                         const QString& fallback, bool listing = false);
