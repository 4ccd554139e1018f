#include "phone_codes.h"

#include "wire.h"

#include <algorithm>

namespace backend {

void PhoneCodes::remember(const std::string& phone, const std::string& code, qint64 now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Full: the oldest code makes room (expired ones are the oldest).
    if (held_.size() >= kMaxHeldCodes && held_.count(phone) == 0)
        held_.erase(std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
            return a.second.sent < b.second.sent;
        }));
    held_[phone] = Held{code, now, 0};
}

bool PhoneCodes::check(const std::string& phone, const std::string& code, qint64 now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = held_.find(phone);
    if (it == held_.end())
        return false;
    if (now - it->second.sent > kCodeLifetimeSeconds) {
        held_.erase(it);
        return false;
    }
    if (constant_time_equal(it->second.code, code))
        return true;
    if (++it->second.wrong >= kWrongCodesPerCode)
        held_.erase(it);
    return false;
}

void PhoneCodes::use(const std::string& phone, const std::string& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = held_.find(phone);
    if (it != held_.end() && it->second.code == code)
        held_.erase(it);
}

}  // namespace backend
