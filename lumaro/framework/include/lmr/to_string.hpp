// Text forms of vectors and matrices for console dumps.
#pragma once

#include <string>

#include <glm/glm.hpp>

namespace lmr {

// "(x, y, z)" with two decimals each; a negative zero keeps its sign ("-0.00").
std::string to_string(const glm::vec3& v);

// Four lines, one per column in column order, each four values as "\t%.3f",
// every line ended by a line break.
std::string to_string(const glm::mat4& m);

} // namespace lmr
