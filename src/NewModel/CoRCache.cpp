/*
 * Keeps the centers of rotation of a skinned mesh in a file, so that they are computed only when
 * no usable file exists. loadOrComputeCoRs drives it: it derives the file names, decodes the data
 * file and accepts the result only when there is one center per vertex and none strays from the
 * mesh's box. Otherwise computeCoRCache turns the bone influences into dense weights, lets the
 * calculator work and writes both files from the computing thread. The fresh centers are then read
 * back from the data file, not taken from memory, so both routes return what the decoder yields.
 */
#include "NewModel/CoRCache.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "CoR/CoRCalculator.hpp"
#include "CoR/CoRWeights.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace kav {

namespace {

constexpr std::size_t recordSize = 12;
// The most digits a 32-bit count has.
constexpr std::size_t maxCountDigits = 10;

// Shifting the bit pattern out lowest byte first gives the same bytes on hosts of either byte
// order: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
void appendLittleEndian(std::string& bytes, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFFu));
    }
}

// Undoes appendLittleEndian by starting at the highest byte. The cast to unsigned char matters: a
// plain char of 0x80 or more may be negative, and its sign extension would set all the higher
// bits. Four readable bytes are required.
float readLittleEndian(const char* bytes) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
    }
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Writes the content to `temporary`, checks that all of it arrived and renames it
// over `target`; throws with the target's name otherwise.
void writeThroughTemporary(const std::filesystem::path& target, const std::filesystem::path& temporary,
                           const std::string& content, std::ios::openmode mode) {
    {
        std::ofstream out(temporary, mode | std::ios::trunc);
        if (!out) {
            throw lmr::runtime_error(
                fmt::format("Could not write the center-of-rotation cache '{}': cannot create '{}'.", target.string(),
                            temporary.string()));
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes what is still buffered, so the test after it also catches a disk that
        // fills up only at the end.
        out.close();
        if (!out) {
            throw lmr::runtime_error(
                fmt::format("Could not write the center-of-rotation cache '{}': writing '{}' failed.", target.string(),
                            temporary.string()));
        }
    }
    // The overload with an error code does not throw, so a failed size query ends in the same
    // error as a short file, with the target's name in it.
    std::error_code error;
    const auto written = std::filesystem::file_size(temporary, error);
    if (error || written != content.size()) {
        throw lmr::runtime_error(fmt::format("Could not write the center-of-rotation cache '{}': '{}' holds {} of {} "
                                             "bytes.",
                                             target.string(), temporary.string(), error ? 0 : written, content.size()));
    }
}

// The suffix is appended to the whole file name, so "cached_goblin.cors" becomes
// "cached_goblin.cors.partial". The temporary therefore lies in the target's own folder, and the
// two targets, which differ in extension, get different temporaries.
std::filesystem::path temporaryFor(const std::filesystem::path& target) {
    auto name = target;
    name += ".partial";
    return name;
}

} // namespace

namespace {

constexpr std::size_t maxSafeNameBytes = 200;

bool isSafeNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' || c == '.';
}

// Names made of dots alone, such as "..", are refused although each of their bytes is allowed.
bool isSafeName(std::string_view name) {
    return !name.empty() && name.size() <= maxSafeNameBytes && std::all_of(name.begin(), name.end(), isSafeNameByte) &&
           name.find_first_not_of('.') != std::string_view::npos;
}

// 64-bit FNV-1a: enough to keep the safe forms of distinct names apart.
std::uint64_t nameHash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
        // Without the cast, a negative char would be sign-extended and flip the upper bits of the
        // hash too. The product wraps modulo 2^64, as unsigned arithmetic does.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// The name itself when it is safe, else its safe bytes with '_' for the others,
// cut to length, and the whole name's hash.
std::string safeNameFor(std::string_view name) {
    if (isSafeName(name)) {
        return std::string(name);
    }
    // 17 bytes are kept free for the '-' and the 16 hex digits, so the result has at most 183 + 17
    // = 200 bytes. "a/b" becomes "a_b-" and its hash, which differs from the plain "a_b" that a
    // mesh of that name gets.
    std::string safe(name.substr(0, maxSafeNameBytes - 17));
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return !isSafeNameByte(c); }, '_');
    return fmt::format("{}-{:016x}", safe, nameHash(name));
}

} // namespace

// An unnamed mesh falls back to the model's file name, extension included: "models/goblin.fbx"
// gives "cached_goblin.fbx.cors". Unnamed meshes from equally named files in different folders
// thus share a cache, and the checks in loadOrComputeCoRs decide whether it fits.
CoRCacheFiles coRCacheFilesFor(const std::string& meshName, std::string_view modelPath) {
    const std::string name = safeNameFor(
        meshName.empty() ? std::string_view(std::filesystem::path(modelPath).filename().native()) : meshName);
    return {std::filesystem::path("cached_" + name + ".cors"), std::filesystem::path("cached_" + name + ".txt")};
}

std::string encodeCoRCache(const std::vector<glm::vec3>& centers) {
    if (centers.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw lmr::runtime_error(
            fmt::format("{} centers of rotation are more than a cache file can count.", centers.size()));
    }
    // The count is written without a delimiter, so two centers take 1 + 24 = 25 bytes;
    // decodeCoRCache relies on exactly that size.
    std::string bytes = std::to_string(static_cast<std::uint32_t>(centers.size()));
    bytes.reserve(bytes.size() + recordSize * centers.size());
    for (const auto& center : centers) {
        appendLittleEndian(bytes, center.x);
        appendLittleEndian(bytes, center.y);
        appendLittleEndian(bytes, center.z);
    }
    return bytes;
}

std::optional<std::vector<glm::vec3>> decodeCoRCache(std::string_view bytes) {
    // The count's digits are the only prefix whose value makes the size come out
    // right; at most one prefix does, since a longer one has a count at least ten
    // times larger (counts have no leading zeros).
    for (std::size_t digits = 1; digits <= std::min(maxCountDigits, bytes.size()) && isDigit(bytes[digits - 1]);
         ++digits) {
        // A leading 0 can only be the whole count. The single byte "0" has matched at one digit
        // already and gives an empty list.
        if (digits > 1 && bytes[0] == '0') {
            break;
        }
        std::uint64_t count = 0;
        std::from_chars(bytes.data(), bytes.data() + digits, count);
        // For 12 centers the file has 2 + 144 = 146 bytes. One digit reads count 1, which would
        // need 13 bytes, so the search goes on; two digits read 12 and match. Ten digits can
        // exceed 32 bits, hence the range test; the product cannot overflow 64 bits.
        if (count > std::numeric_limits<std::uint32_t>::max() || digits + recordSize * count != bytes.size()) {
            continue;
        }
        // Memory is taken only once the size has matched, so a damaged count cannot ask for more
        // centers than the file holds.
        std::vector<glm::vec3> centers(count);
        const char* record = bytes.data() + digits;
        for (auto& center : centers) {
            center = {readLittleEndian(record), readLittleEndian(record + 4), readLittleEndian(record + 8)};
            record += recordSize;
        }
        return centers;
    }
    return std::nullopt;
}

std::string formatCoRCacheText(const std::vector<glm::vec3>& centers) {
    std::string text = std::to_string(centers.size()) + "\n";
    // Large enough for the longest line: a float prints at most 47 characters with "%f" (sign, 39
    // digits, point, 6 decimals), so three of them with separators, newline and terminator need
    // 147.
    std::array<char, 160> line{};
    for (const auto& center : centers) {
        std::snprintf(line.data(), line.size(), "%f, %f, %f\n", static_cast<double>(center.x),
                      static_cast<double>(center.y), static_cast<double>(center.z));
        text += line.data();
    }
    return text;
}

void writeCoRCache(const CoRCacheFiles& files, const std::vector<glm::vec3>& centers) {
    const auto dataTemporary = temporaryFor(files.data);
    const auto textTemporary = temporaryFor(files.text);
    try {
        // Both temporaries are complete and checked before the first rename, so an error while
        // writing leaves an existing pair of files untouched.
        writeThroughTemporary(files.data, dataTemporary, encodeCoRCache(centers), std::ios::binary);
        writeThroughTemporary(files.text, textTemporary, formatCoRCacheText(centers), {});
        // The text twin goes first: once the data file is there, the cache counts as made.
        std::filesystem::rename(textTemporary, files.text);
        std::filesystem::rename(dataTemporary, files.data);
    } catch (const std::filesystem::filesystem_error& error) {
        // The removals ignore their own errors, so that a temporary that was never made or is
        // already renamed cannot replace the error being reported.
        std::error_code ignored;
        std::filesystem::remove(dataTemporary, ignored);
        std::filesystem::remove(textTemporary, ignored);
        throw lmr::runtime_error(
            fmt::format("Could not write the center-of-rotation cache '{}': {}", files.data.string(), error.what()));
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(dataTemporary, ignored);
        std::filesystem::remove(textTemporary, ignored);
        throw;
    }
}

std::optional<std::size_t> firstStrayCoR(const std::vector<glm::vec3>& centers,
                                         const std::vector<glm::vec3>& positions) {
    // The box starts inside out, so the first position sets both corners. Without positions it
    // stays that way and the first center, if there is one, counts as stray.
    glm::vec3 low(std::numeric_limits<float>::max());
    glm::vec3 high(std::numeric_limits<float>::lowest());
    for (const auto& p : positions) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    // Every center is a weighted mean of points of the mesh, so it lies in the
    // box; the margin only keeps rounding and flat meshes (a box with a side of
    // length 0) from refusing good centers.
    const glm::vec3 extent = high - low;
    // The longest side serves all three axes. A flat mesh of 2 by 1 by 0 with its corner at the
    // origin gets a margin of 2 and accepts x from -2 to 4, y from -2 to 3 and z from -2 to 2.
    const float margin = std::max({extent.x, extent.y, extent.z});
    low -= margin;
    high += margin;
    for (std::size_t i = 0; i < centers.size(); ++i) {
        const glm::vec3& c = centers[i];
        // The test for finite values is needed on its own: comparisons with NaN are false, so a
        // NaN center would pass both box tests.
        if (!isFinite(c) || glm::any(glm::lessThan(c, low)) || glm::any(glm::greaterThan(c, high))) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<glm::vec3>> readCoRCache(const std::filesystem::path& data) {
    // A folder opens as a stream on some systems, and reading it then throws.
    std::error_code error;
    if (!std::filesystem::is_regular_file(data, error)) {
        return std::nullopt;
    }
    std::ifstream in(data, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return decodeCoRCache(bytes);
}

// Works in two steps: the influences above zero become one sparse list per vertex, which
// toDenseWeights spreads over the bones, and each dense list is then divided by its sum. Weights
// 0.6 and 0.2 end up as 0.75 and 0.25.
std::vector<CoRWeights> coRWeightsFromInfluences(std::int32_t boneCount, const std::vector<glm::uvec4>& boneIndices,
                                                 const std::vector<glm::vec4>& boneWeights) {
    if (boneIndices.size() != boneWeights.size()) {
        throw lmr::runtime_error(
            fmt::format("{} bone-index records but {} bone-weight records.", boneIndices.size(), boneWeights.size()));
    }
    std::vector<std::vector<std::int32_t>> indices(boneIndices.size());
    std::vector<std::vector<float>> weights(boneWeights.size());
    for (std::size_t v = 0; v < boneIndices.size(); ++v) {
        for (int k = 0; k < 4; ++k) {
            if (boneWeights[v][k] > 0.0f) {
                indices[v].push_back(static_cast<std::int32_t>(boneIndices[v][k]));
                weights[v].push_back(boneWeights[v][k]);
            }
        }
    }
    auto dense = toDenseWeights(boneCount, indices, weights);
    for (auto& list : dense) {
        float sum = 0.0f;
        for (const float w : list) {
            sum += w;
        }
        // The branch avoids a division by 0, which would fill the list with NaN; a list of length
        // 0 has no bone to fall back on and stays empty.
        if (sum != 0.0f) {
            for (float& w : list) {
                w /= sum;
            }
        } else if (!list.empty()) {
            list[0] = 1.0f;
        }
    }
    return dense;
}

void computeCoRCache(const CoRCacheFiles& files, const CoRMeshSource& mesh) {
    auto weights = coRWeightsFromInfluences(mesh.boneCount, mesh.boneIndices, mesh.boneWeights);
    CoRCalculator calculator;
    calculator.sigma = 0.1f;
    calculator.taskCount = 128;
    calculator.subdivide = false;
    const CoRMesh coRMesh = calculator.buildCoRMesh(mesh.positions, mesh.indices, std::move(weights), 0.1f);
    // The export step runs on the computing thread; the calculator hands anything
    // it or the computation throws to waitForCompletion.
    calculator.calculateCoRsAsync(coRMesh,
                                  [&files](std::vector<glm::vec3>& centers) { writeCoRCache(files, centers); });
    // The wait must stay in this function: the export step holds a reference to the caller's file
    // names and must have finished before they can go away.
    calculator.waitForCompletion();
    tsk::log_info("All threads of CoRs calculation joined.");
}

// An unusable cache is only worth a warning, since it can be made anew; an error is raised only
// when computing, writing or reading back fails.
std::vector<glm::vec3> loadOrComputeCoRs(const CoRMeshSource& mesh, std::string_view modelPath) {
    const auto files = coRCacheFilesFor(mesh.name, modelPath);
    if (std::filesystem::exists(files.data)) {
        auto cached = readCoRCache(files.data);
        if (!cached) {
            tsk::log_warning(fmt::format("'{}' is not a center-of-rotation cache; computing the centers of '{}' again.",
                                         files.data.string(), modelPath));
        } else if (cached->size() != mesh.positions.size()) {
            tsk::log_warning(fmt::format("'{}' holds {} centers of rotation for {} vertices; computing the centers of "
                                         "'{}' again.",
                                         files.data.string(), cached->size(), mesh.positions.size(), modelPath));
        } else if (const auto stray = firstStrayCoR(*cached, mesh.positions)) {
            const glm::vec3& c = (*cached)[*stray];
            tsk::log_warning(fmt::format("'{}' holds the center of rotation ({}, {}, {}) for vertex {}, which is not "
                                         "finite or lies far outside the mesh; computing the centers of '{}' again.",
                                         files.data.string(), c.x, c.y, c.z, *stray, modelPath));
        } else {
            return std::move(*cached);
        }
    }

    try {
        computeCoRCache(files, mesh);
    } catch (const lmr::runtime_error&) {
        throw;
    } catch (const std::exception& error) {
        throw lmr::runtime_error(
            fmt::format("Computing the centers of rotation of '{}' failed: {}", modelPath, error.what()));
    }
    if (!std::filesystem::exists(files.data)) {
        throw tsk::runtime_error("Just finished export of cors but could not locate cache file !");
    }
    auto written = readCoRCache(files.data);
    if (!written || written->size() != mesh.positions.size()) {
        throw lmr::runtime_error(fmt::format("The center-of-rotation cache '{}' of '{}' could not be read back.",
                                             files.data.string(), modelPath));
    }
    return std::move(*written);
}

} // namespace kav
