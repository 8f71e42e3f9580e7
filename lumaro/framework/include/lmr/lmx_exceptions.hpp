// The framework's error types. Constructing one logs its message once, in the
// inverted red style.
#pragma once

#include <stdexcept>
#include <string>

namespace lmr {

class runtime_error : public std::runtime_error {
public:
    explicit runtime_error(const std::string& message);
    explicit runtime_error(const char* message);
};

class logic_error : public std::logic_error {
public:
    explicit logic_error(const std::string& message);
    explicit logic_error(const char* message);
};

} // namespace lmr
