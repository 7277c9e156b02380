// The engine's entry points are C functions: an exception from inside the
// stand-in (an allocation that fails, a file system error) must not unwind
// into a caller that knows nothing of C++, where it would end the process.
// Every exported function and load-time constructor runs its body through
// guarded(), which answers the entry point's own failure result instead and
// leaves a record in diag.log when it still can.
#pragma once

#include <exception>
#include <utility>

namespace standin {

// Logs "<entryPoint>: <what the exception says>"; never throws.
void logEscapedException(const char* entryPoint, std::exception_ptr exception) noexcept;

// `body()`, or `failure` when it throws.
template <typename Result, typename Body>
Result guarded(const char* entryPoint, Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        logEscapedException(entryPoint, std::current_exception());
        return failure;
    }
}

// The same for an entry point without a result.
template <typename Body>
void guarded(const char* entryPoint, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        logEscapedException(entryPoint, std::current_exception());
    }
}

}  // namespace standin
