// The resource layer's error types. Constructing one logs its message once.
#pragma once

#include <stdexcept>
#include <string>

namespace tsk {

// An invalid value or configuration met at run time.
class runtime_error : public std::runtime_error {
public:
    explicit runtime_error(const std::string& message);
    explicit runtime_error(const char* message);
};

// Misuse by the caller: an empty holder used, an unshared holder copied, a wrong call order.
class logic_error : public std::logic_error {
public:
    explicit logic_error(const std::string& message);
    explicit logic_error(const char* message);
};

} // namespace tsk
