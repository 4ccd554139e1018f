#pragma once

// QOVA_ASAN is 1 under AddressSanitizer: GCC says so with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QOVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOVA_ASAN 1
#endif
#endif
#ifndef QOVA_ASAN
#define QOVA_ASAN 0
#endif
