#pragma once

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

// Durations of one kind of call, judged only against the same call measured beside it in the same test.
// The suite runs on busy and small machines and under sanitizers, where a fixed number of milliseconds
// says nothing about the code; a call that is held up (queued behind an attacker, waiting for a deadline
// to free a thread) is slower than itself by orders of magnitude, not by the machine's load.
class CallTimes {
  public:
    void add(qint64 ns) {
        ns_.push_back(ns);
        std::sort(ns_.begin(), ns_.end());
    }
    // Times `call`; what it returns is passed on, so a failed call can end the measuring loop.
    template <class Call>
    auto time(Call&& call) {
        QElapsedTimer t;
        t.start();
        auto result = call();
        add(t.nsecsElapsed());
        return result;
    }

    int count() const { return static_cast<int>(ns_.size()); }
    qint64 median_ns() const { return ns_.empty() ? 0 : ns_[ns_.size() / 2]; }
    qint64 max_ns() const { return ns_.empty() ? 0 : ns_.back(); }
    QString text() const {
        return QStringLiteral("median %1 ms, max %2 ms over %3 calls")
            .arg(median_ns() / 1e6, 0, 'f', 2)
            .arg(max_ns() / 1e6, 0, 'f', 2)
            .arg(count());
    }

    // Whether these calls were held up beside `baseline`: a median more than `room` times the
    // baseline's and above `floor`. The floor keeps a baseline of a few microseconds from turning
    // scheduling noise into a failure; it sits far below what a held-up call waits (a deadline, a queue).
    bool held_up_beside(const CallTimes& baseline, double room = 10,
                        std::chrono::milliseconds floor = std::chrono::milliseconds(250)) const {
        const double bound = std::max(room * static_cast<double>(baseline.median_ns()),
                                      static_cast<double>(std::chrono::nanoseconds(floor).count()));
        return static_cast<double>(median_ns()) > bound;
    }
    QString beside(const CallTimes& baseline) const {
        return QStringLiteral("%1, against %2 alone").arg(text(), baseline.text());
    }

  private:
    std::vector<qint64> ns_;
};
