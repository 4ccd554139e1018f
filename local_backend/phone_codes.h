#pragma once

#include <QtGlobal>

#include <map>
#include <mutex>
#include <string>

namespace backend {

// A delivered code proves its phone this long, as long as the application itself accepts it.
constexpr qint64 kCodeLifetimeSeconds = 300;
// Wrong codes tried against one delivered code before it is void.
constexpr int kWrongCodesPerCode = 5;
// Phones held at once: deliveries to made-up phones must not grow the book without end.
constexpr size_t kMaxHeldCodes = 10000;

// The codes the push route delivered: the latest for each phone, good for one registration or reset
// within its lifetime. Held in memory only, so they end with the process as the application's do.
class PhoneCodes {
  public:
    // A new delivery replaces the phone's earlier code.
    void remember(const std::string& phone, const std::string& code, qint64 now);
    // True when code is the phone's live code. A wrong one counts against the live code; the
    // kWrongCodesPerCode-th makes it void.
    bool check(const std::string& phone, const std::string& code, qint64 now);
    // Uses up the phone's code, when it is still the one given.
    void use(const std::string& phone, const std::string& code);

  private:
    struct Held {
        std::string code;
        qint64 sent = 0;
        int wrong = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Held> held_;
};

}  // namespace backend
