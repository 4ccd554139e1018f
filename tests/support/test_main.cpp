#include "test_main.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Filled by the tests' namespace-scope constants before main() runs; a function-local map is built on
// first use, so the order the test files are initialised in does not matter.
std::map<std::string, qova_test::Entry>& entries() {
    static std::map<std::string, qova_test::Entry> map;
    return map;
}

std::string current_name;

std::string name_of(const char* file) {
    std::string name(file);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

int list_tests(const char* program) {
    std::fprintf(stderr, "usage: %s TEST [QtTest arguments]\ntests:\n", program);
    for (const auto& entry : entries())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

}  // namespace

bool qova_test::add(const char* file, Entry entry) {
    const auto [_, added] = entries().emplace(name_of(file), entry);
    if (!added) {
        // Two tests of one area with the same file name: CTest could not tell them apart.
        std::fprintf(stderr, "test_main: two tests are named %s\n", name_of(file).c_str());
        std::abort();
    }
    return true;
}

QStringList qova_test::self_arguments() {
    return {QString::fromStdString(current_name)};
}

int main(int argc, char** argv) {
    if (argc < 2)
        return list_tests(argv[0]);
    const auto found = entries().find(argv[1]);
    if (found == entries().end()) {
        std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
        return list_tests(argv[0]);
    }
    current_name = found->first;
    // The test sees its own arguments only, as if it were the executable.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return found->second(count, arguments.data());
}
