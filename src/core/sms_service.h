#pragma once

#include <QString>

#include <utility>

class APIClient;

// Asks the back end to send a verification code to a mobile number. The back end draws the code,
// delivers it through the SMS push service and checks it when registration or reset sends it back:
// the application never draws, holds or compares a code. Used on the GUI thread only.
class SMSService {
  public:
    explicit SMSService(APIClient* api = nullptr) : api(api) {}

    // The back end that draws and checks the codes; the sign-in window sets its own client.
    APIClient* api = nullptr;

    // Purposes the back end tells codes apart by: a code serves only the purpose it was sent for.
    static constexpr const char* kRegister = "register";
    static constexpr const char* kReset = "reset";
    static constexpr const char* kLogin = "login";

    // (true, the back end's message) when it accepted the send, else (false, a message to show).
    std::pair<bool, QString> send_verification_code(const QString& phone, const QString& purpose);
};

// The process's one service object; it has no client until the sign-in window gives it one.
SMSService& sms_service();
