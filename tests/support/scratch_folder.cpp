/*
 * Makes a uniquely named folder under the system's temporary directory and removes the whole tree
 * on destruction.
 */
#include "scratch_folder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kav_test {

scratch_folder::scratch_folder(const std::string& prefix) {
    const std::string name = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("could not make a scratch folder from " + name);
    }
    mPath = pattern.data();
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(mPath, ignored);
}

} // namespace kav_test
