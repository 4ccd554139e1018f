/*
 * Hashes passwords with bcrypt through libxcrypt and checks a password against a stored hash,
 * either bcrypt or an unsalted SHA-256 hex digest. Both checks compare through
 * constant_time_equal.
 */
#include "store/database.h"

#include <QCryptographicHash>

#include <crypt.h>

#include <cstring>
#include <string>

namespace {

// Lengths are compared first; for equal lengths every byte pair is XORed into one accumulator, so
// the time does not depend on where the strings differ.
bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString Database::hash_password(const QString& password) {
    // "$2b$" with cost 12 selects bcrypt at 2^12 rounds; an empty QString is returned when no
    // setting can be made.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // Null random bytes: libxcrypt draws the salt from the operating system.
    if (!crypt_gensalt_rn("$2b$", 12, nullptr, 0, setting, sizeof setting))
        return QString();
    crypt_data data;
    // crypt_rn is given a zeroed crypt_data.
    std::memset(&data, 0, sizeof data);
    const QByteArray phrase = password.toUtf8();
    const char* hashed = crypt_rn(phrase.constData(), setting, &data, sizeof data);
    // libxcrypt reports failure either as null or as a string starting with '*'; both give an
    // empty hash.
    if (!hashed || hashed[0] == '*')
        return QString();
    return QString::fromLatin1(hashed);
}

bool Database::verify_password(const QString& password, const QString& password_hash) {
    if (password_hash.isEmpty())
        return false;
    const QByteArray phrase = password.toUtf8();
    if (password_hash.startsWith(QLatin1String("$2a$")) || password_hash.startsWith(QLatin1String("$2b$")) ||
        password_hash.startsWith(QLatin1String("$2y$"))) {
        crypt_data data;
        std::memset(&data, 0, sizeof data);
        const std::string stored = password_hash.toStdString();
        // The stored hash serves as the setting, so crypt_rn reuses its salt and cost, and the
        // result equals it exactly when the password is right.
        const char* hashed = crypt_rn(phrase.constData(), stored.c_str(), &data, sizeof data);
        if (!hashed || hashed[0] == '*')
            return false;
        return constant_time_equal(hashed, stored);
    }
    // Older stores kept an unsalted SHA-256 hex digest.
    const QByteArray digest = QCryptographicHash::hash(phrase, QCryptographicHash::Sha256).toHex();
    return constant_time_equal(digest.toStdString(), password_hash.toStdString());
}
