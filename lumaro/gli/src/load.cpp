/*
 * Tells the kind of a texture by its first four bytes and passes it to load_dds or load_ktx. The
 * path overload makes the same test on the start of the file, reads the whole file only if it
 * matches, and hands the contents to the memory overload.
 */
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "byte_reading.hpp"
#include "gli/gli.hpp"

namespace gli {

namespace {

constexpr std::array<char, 4> dds_magic{'D', 'D', 'S', ' '};
constexpr std::array<unsigned char, 4> ktx_magic{0xAB, 'K', 'T', 'X'};

// Input shorter than the magic is no match and is not compared.
bool starts_with(const void* bytes, std::size_t size, const void* magic, std::size_t magic_size) {
    return size >= magic_size && std::memcmp(bytes, magic, magic_size) == 0;
}

} // namespace

texture load(const void* bytes, std::size_t size, std::string* refusal) noexcept {
    if (starts_with(bytes, size, dds_magic.data(), dds_magic.size())) {
        return load_dds(bytes, size, refusal);
    }
    if (starts_with(bytes, size, ktx_magic.data(), ktx_magic.size())) {
        return load_ktx(bytes, size, refusal);
    }
    // An unknown kind gives an empty texture and leaves refusal untouched, unlike a file that a
    // loader refuses.
    return {};
}

texture load(const std::string& path, std::string* refusal) noexcept {
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            return {};
        }
        // Files of other kinds are told by their first bytes and not read further.
        std::array<char, 4> start{};
        file.read(start.data(), start.size());
        if (!starts_with(start.data(), static_cast<std::size_t>(file.gcount()), dds_magic.data(), dds_magic.size()) &&
            !starts_with(start.data(), static_cast<std::size_t>(file.gcount()), ktx_magic.data(), ktx_magic.size())) {
            return {};
        }
        // The loaders need the magic bytes too. A file under four bytes has already returned, so
        // no failed read stands in the way.
        file.seekg(0);
        const std::vector<char> contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return load(contents.data(), contents.size(), refusal);
    } catch (const std::exception& error) {
        return detail::refuse(refusal, std::string("the file could not be read: ") + error.what());
    }
}

} // namespace gli
