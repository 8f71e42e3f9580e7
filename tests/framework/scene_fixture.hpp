// Model files for the framework's tests (the builders of tests/support, made
// visible in this namespace) and a count of warnings in captured output.
#pragma once

#include <cstddef>
#include <string>

#include "model_files.hpp"

namespace lmr_test {

using namespace kav_test;

// Number of warning lines in captured console output.
inline int count_warnings(const std::string& output) {
    int count = 0;
    for (std::size_t at = output.find("WARN: "); at != std::string::npos; at = output.find("WARN: ", at + 1)) {
        ++count;
    }
    return count;
}

} // namespace lmr_test
