#pragma once

// How long a test waits for something it expects before giving up. Only a bound on the waiting loop: far
// above what any call takes on a busy two-core machine under the sanitizers, so reaching it means the thing
// never happened, not that the machine was slow.
namespace qova_test {
constexpr int kWaitMs = 120000;
}  // namespace qova_test

// Qt's own QTRY_ macros give up after 5 s.
#define QOVA_TRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, qova_test::kWaitMs)
#define QOVA_TRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, qova_test::kWaitMs)
