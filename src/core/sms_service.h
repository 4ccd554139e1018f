#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <functional>
#include <utility>

// Draws six-digit verification codes, sends each through the SMS push service and remembers them in
// memory so that the sign-in window can check what the user types. Codes never leave this process
// except in the push request. Used on the GUI thread only.
class SMSService {
  public:
    struct CodeRecord {
        QString code;
        QDateTime created_at;
        QDateTime expires_at;
    };

    explicit SMSService(const QString& template_id = QString(), const QString& api_key = QString());

    QString template_id;
    // Accepted and held; the push service needs none.
    QString api_key;
    // Phone number (trimmed) -> the code last sent to it.
    QMap<QString, CodeRecord> verification_codes;
    int code_expire_seconds = 300;

    // Local time; tests replace it to move past an expiry without waiting.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    int connect_timeout_ms = 10000;
    int read_timeout_ms = 10000;

    QString generate_code(int length = 6) const;
    void store_code(const QString& phone, const QString& code);
    bool verify_code(const QString& phone, const QString& code) const;
    // (true, the code) when the push service answered 200, else (false, a message to show).
    std::pair<bool, QString> send_verification_code(const QString& phone,
                                                    const QString& app_name = QStringLiteral("岚梭"));
};

// The process's one service object; its template id starts empty until the sign-in window sets it.
SMSService& sms_service();
