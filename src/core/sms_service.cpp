/*
 * Forwards the send to the API client with the phone trimmed. A missing client or a failed call
 * gives (false, message), and an empty reply message becomes a default success text.
 */
#include "core/sms_service.h"

#include "core/api_client.h"

std::pair<bool, QString> SMSService::send_verification_code(const QString& phone, const QString& purpose) {
    if (!api)
        return {false, QStringLiteral("未连接服务器")};
    const ApiResult result = api->sms_send(phone.trimmed(), purpose);
    if (!result.ok)
        return {false, result.message()};
    const QString message = result.map().value(QStringLiteral("message")).toString();
    return {true, message.isEmpty() ? QStringLiteral("发送成功") : message};
}

SMSService& sms_service() {
    static SMSService service;
    return service;
}
