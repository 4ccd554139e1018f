#pragma once

#include <QtGlobal>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace backend {

// A drawn code proves its phone this long.
constexpr qint64 kCodeLifetimeSeconds = 300;
// Wrong codes tried against one drawn code before it is void.
constexpr int kWrongCodesPerCode = 5;
// Codes pending at once. The send bounds keep far fewer alive; a full table refuses new sends rather
// than push out a code someone is about to type.
constexpr size_t kMaxPendingCodes = 1000;

// How often codes go out. Each window slides; only accepted sends count. Sends asked for by devices
// the phone's account signed in from are counted apart, per phone (and the pair's interval per device),
// so nobody else's sends use them up.
struct SendLimits {
    // One code per phone and purpose in this many seconds (the application's own countdown).
    int phone_purpose_interval_seconds = 60;
    int per_phone_per_hour = 5;
    int per_address_per_hour = 20;
    int global_per_minute = 30;
    int global_per_hour = 200;
};

// The codes the back end drew: for each phone and purpose the latest, good for one registration or
// reset within its lifetime, and beside it the latest that each trusted device asked for. Only a keyed
// hash of a code is held, in memory, so codes end with the process.
class PhoneCodes {
  public:
    PhoneCodes();

    // Draws a new code for the phone and purpose (replacing the pair's earlier one, or the device's
    // when `device` names one) and returns it; nullopt, with nothing changed, when a send bound is
    // reached.
    std::optional<std::string> issue(const std::string& phone, const std::string& purpose,
                                     const std::string& address, qint64 now, const SendLimits& limits,
                                     const std::string& device = {});
    // True when code is the live code of the phone and purpose: the device's own when it has one,
    // else the pair's. A wrong one counts against that code; the kWrongCodesPerCode-th makes it void.
    bool check(const std::string& phone, const std::string& purpose, const std::string& code, qint64 now,
               const std::string& device = {});
    // Whether the code is a live code of the phone and purpose, its pair's or any device's; counts and
    // changes nothing (it only chooses where a request waits).
    bool may_match(const std::string& phone, const std::string& purpose, const std::string& code, qint64 now);
    // Uses up the code given, when it is still the device's or the pair's.
    void use(const std::string& phone, const std::string& purpose, const std::string& code,
             const std::string& device = {});
    // Codes not yet expired.
    size_t pending(qint64 now);

  private:
    using Key = std::tuple<std::string, std::string, std::string>;  // phone, purpose, device ("" for none)
    struct Pending {
        std::string digest;
        qint64 expires = 0;
        int wrong = 0;
    };
    struct Sent {
        qint64 at;
        Key key;
        std::string address;
    };
    // The device's pending code when it has one, else the pair's.
    std::map<Key, Pending>::iterator find_code(const Key& pair, const std::string& device);
    std::string digest(const Key& key, const std::string& code) const;
    void forget_expired(qint64 now);
    bool within_limits(const Key& key, const std::string& address, qint64 now,
                       const SendLimits& limits) const;

    std::mutex mutex_;
    std::string pepper_;
    std::map<Key, Pending> pending_;
    // Accepted sends of the last hour, oldest first: what the bounds count.
    std::deque<Sent> sent_;
};

}  // namespace backend
