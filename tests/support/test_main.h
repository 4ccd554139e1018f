#pragma once
// The tests of an area link into one executable, so the Qt headers and the libraries are compiled and
// linked once per area instead of once per test. A test registers its entry under its source file's name
// ("test_billing"); the executable runs the test its first argument names, which is what CTest passes.

#include <QStringList>
#include <QTest>

namespace qova_test {

using Entry = int (*)(int argc, char** argv);

// Records `entry` under `file`'s name without folder and extension. Returns true so a namespace-scope
// constant can call it.
bool add(const char* file, Entry entry);

// What to put before a test's own arguments when it starts its own executable again (a worker process).
QStringList self_arguments();

}  // namespace qova_test

#define QOVA_TEST_ENTRY(function) \
    [[maybe_unused]] static const bool qova_test_added_##function = qova_test::add(__FILE__, &function);

// QTEST_MAIN and QTEST_GUILESS_MAIN, registered instead of defining main().
#define QOVA_TEST_MAIN(TestObject)         \
    static int qova_test_run_##TestObject( \
        int argc, char** argv){QTEST_MAIN_IMPL(TestObject)} QOVA_TEST_ENTRY(qova_test_run_##TestObject)

#define QOVA_TEST_GUILESS_MAIN(TestObject)                         \
    static int qova_test_run_##TestObject(int argc, char** argv) { \
        QCoreApplication app(argc, argv);                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                   \
        TestObject tc;                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                 \
        return QTest::qExec(&tc, argc, argv);                      \
    }                                                              \
    QOVA_TEST_ENTRY(qova_test_run_##TestObject)
