#include "tsk/file.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "tsk/errors.hpp"

namespace tsk {

std::vector<std::byte> load_binary_file(std::string path) {
    // Only regular files have a length to size the buffer by: a folder reports
    // garbage, and opening a named pipe waits for a writer. Refuse them before
    // opening, with the message of a file that cannot be opened.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw runtime_error("Couldn't load file '" + path + "'");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        throw runtime_error("Couldn't load file '" + path + "'");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length < 0 || !file) {
        throw runtime_error("Couldn't load file '" + path + "'");
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(length));
    file.read(reinterpret_cast<char*>(bytes.data()), length);
    if (file.gcount() != length) {
        const auto read = file.gcount();
        file.close();
        throw runtime_error(fmt::format("Couldn't read file '{}' into buffer. load_binary_file could only read {} "
                                        "bytes instead of {}",
                                        path, read, length));
    }
    return bytes;
}

} // namespace tsk
