#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tsk {

// Reads a whole file; raises the layer's runtime error when it cannot be opened,
// sized or read in full.
std::vector<std::byte> load_binary_file(std::string path);

} // namespace tsk
