/*
 * Holds the codes drawn for phones in memory, each only as a keyed hash under its phone, purpose
 * and device, and keeps a log of accepted sends against which the sliding send bounds are counted.
 * issue prunes expired entries, checks the bounds and stores the new code; check, may_match and
 * use then look it up, the device's own code first and else the pair's. Every public method takes
 * the one mutex, which guards pending_ and sent_ shared by all callers. Callers pass the current
 * time in seconds; nothing here reads a clock.
 */
#include "phone_codes.h"

#include "wire.h"

#include <QRandomGenerator>

#include <cstdio>

namespace backend {

namespace {

constexpr qint64 kHour = 3600;

}  // namespace

// Drawn once per process, so a digest made under it means nothing to another process.
PhoneCodes::PhoneCodes() : pepper_(random_hex(32)) {}

std::string PhoneCodes::digest(const Key& key, const std::string& code) const {
    // Keyed by a secret of this process: six digits are too few for a plain hash to hide them.
    const auto& [phone, purpose, device] = key;
    // The separators keep fields from running together: phone "12" with purpose "3" digests
    // differently from phone "1" with purpose "23".
    return sha256_hex(pepper_ + '\n' + phone + '\n' + purpose + '\n' + device + '\n' + code);
}

void PhoneCodes::forget_expired(qint64 now) {
    // A code whose expiry equals now is kept, matching check, which voids it only once now is past
    // the expiry.
    for (auto it = pending_.begin(); it != pending_.end();)
        it = it->second.expires < now ? pending_.erase(it) : std::next(it);
    // A send exactly an hour old is dropped: at now 7200, a send at 3600 no longer counts.
    while (!sent_.empty() && sent_.front().at <= now - kHour)
        sent_.pop_front();
}

bool PhoneCodes::within_limits(const Key& key, const std::string& address, qint64 now,
                               const SendLimits& limits) const {
    const std::string& device = std::get<2>(key);
    int same_pair = 0, same_phone = 0, same_address = 0, last_minute = 0, last_hour = 0;
    for (const Sent& s : sent_) {
        // Counted for the exact key, device included, before the device-class filter; with a
        // 60-second interval and a send at 100, it blocks at now 159 but not at 160.
        same_pair += s.key == key && s.at > now - limits.phone_purpose_interval_seconds;
        // Sends for trusted devices are bounded per phone among themselves; the others' apart.
        const bool counted = device.empty() == std::get<2>(s.key).empty();
        if (!counted)
            continue;
        same_phone += std::get<0>(s.key) == std::get<0>(key);
        same_address += s.address == address;
        last_minute += s.at > now - 60;
        ++last_hour;
    }
    // Trusted-device sends are bound only by the interval and the per-phone count; the others also
    // by address and the global windows.
    if (same_pair != 0 || same_phone >= limits.per_phone_per_hour)
        return false;
    return !device.empty() || (same_address < limits.per_address_per_hour &&
                               last_minute < limits.global_per_minute && last_hour < limits.global_per_hour);
}

std::optional<std::string> PhoneCodes::issue(const std::string& phone, const std::string& purpose,
                                             const std::string& address, qint64 now, const SendLimits& limits,
                                             const std::string& device) {
    const Key key{phone, purpose, device};
    std::lock_guard<std::mutex> lock(mutex_);
    forget_expired(now);
    if (!within_limits(key, address, now, limits))
        return std::nullopt;
    // Replacing a key already pending is allowed at the cap, since the map does not grow.
    if (pending_.size() >= kMaxPendingCodes && pending_.count(key) == 0)
        return std::nullopt;
    char code[8];
    // bounded gives 0 to 999999 and %06u pads it, so 42 becomes "000042"; six digits and the
    // terminator fit in eight bytes.
    std::snprintf(code, sizeof code, "%06u", QRandomGenerator::system()->bounded(1000000u));
    // A replaced code starts again with no wrong tries.
    pending_[key] = Pending{digest(key, code), now + kCodeLifetimeSeconds, 0};
    sent_.push_back(Sent{now, key, address});
    return std::string(code);
}

std::map<PhoneCodes::Key, PhoneCodes::Pending>::iterator PhoneCodes::find_code(const Key& pair,
                                                                               const std::string& device) {
    if (!device.empty()) {
        const auto own = pending_.find(Key{std::get<0>(pair), std::get<1>(pair), device});
        if (own != pending_.end())
            return own;
    }
    return pending_.find(pair);
}

bool PhoneCodes::check(const std::string& phone, const std::string& purpose, const std::string& code,
                       qint64 now, const std::string& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = find_code(Key{phone, purpose, {}}, device);
    if (it == pending_.end())
        return false;
    if (now > it->second.expires) {
        pending_.erase(it);
        return false;
    }
    // A match leaves the code in place; use consumes it.
    if (constant_time_equal(it->second.digest, digest(it->first, code)))
        return true;
    // With five allowed, the fifth wrong code erases the entry.
    if (++it->second.wrong >= kWrongCodesPerCode)
        pending_.erase(it);
    return false;
}

bool PhoneCodes::may_match(const std::string& phone, const std::string& purpose, const std::string& code,
                           qint64 now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty device sorts first, so this starts at the pair's own code and walks every device's
    // code of the same phone and purpose.
    for (auto it = pending_.lower_bound(Key{phone, purpose, {}});
         it != pending_.end() && std::get<0>(it->first) == phone && std::get<1>(it->first) == purpose; ++it)
        if (now <= it->second.expires && constant_time_equal(it->second.digest, digest(it->first, code)))
            return true;
    return false;
}

void PhoneCodes::use(const std::string& phone, const std::string& purpose, const std::string& code,
                     const std::string& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = find_code(Key{phone, purpose, {}}, device);
    // Erases only when the code given is still the current one, so a newer code issued meanwhile
    // survives.
    if (it != pending_.end() && it->second.digest == digest(it->first, code))
        pending_.erase(it);
}

size_t PhoneCodes::pending(qint64 now) {
    std::lock_guard<std::mutex> lock(mutex_);
    forget_expired(now);
    return pending_.size();
}

}  // namespace backend
