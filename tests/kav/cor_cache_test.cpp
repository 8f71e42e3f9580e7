// The center-of-rotation cache files: their byte format, reading them back,
// and reading or computing a mesh's centers in a temporary working directory.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CoR/CoRCalculator.hpp"
#include "NewModel/CoRCache.hpp"
#include "lmr/lmx_exceptions.hpp"

namespace {

namespace fs = std::filesystem;
using Centers = std::vector<glm::vec3>;
using testing::HasSubstr;
using testing::Not;

// Copies the bits with memcpy, since reading an integer through a float pointer is undefined
// behaviour. The cases use it to choose the first byte of a record: 0x3F800035 is a number just
// above 1 whose lowest byte is 0x35, the digit '5'.
float floatWithBits(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The length comes from the list, not from a terminator, so the many zero bytes of a record stay
// in the string.
std::string bytesOf(std::initializer_list<std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A file that cannot be opened gives an empty string, not an error, so a comparison with encoded
// centers then fails as unequal content.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is closed when the function returns, so the code under test can read the content
// straight away.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Compares bytes because == would not do: it takes -0.0 and 0.0 as equal, and a NaN as unequal to
// itself. The sizes are compared first, which keeps expected[v] in range in the loop.
testing::AssertionResult bitwiseEqual(const Centers& actual, const Centers& expected) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " centers instead of " << expected.size();
    }
    for (std::size_t v = 0; v < actual.size(); ++v) {
        if (std::memcmp(&actual[v], &expected[v], sizeof(glm::vec3)) != 0) {
            return testing::AssertionFailure() << "center " << v << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// --- the byte format ---

struct EncodingCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    Centers centers;
    std::string bytes;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failing row would be printed as raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class CoRCacheEncoding : public testing::TestWithParam<EncodingCase> {};

// Checks both directions against the same literal bytes. A round trip alone would also pass if the
// encoder and the decoder shared a wrong byte order.
TEST_P(CoRCacheEncoding, writes_the_count_in_digits_then_little_endian_records_and_reads_them_back) {
    const auto& c = GetParam();
    EXPECT_EQ(kav::encodeCoRCache(c.centers), c.bytes);
    const auto decoded = kav::decodeCoRCache(c.bytes);
    // Must be fatal: the next line dereferences the optional.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(bitwiseEqual(*decoded, c.centers));
}

// In "three", the x of the last center is -0.0, stored as 00 00 00 80, so a lost sign shows up.
// "none" is the digit 0 with no record after it. "digit_first_byte" has 1 + 12 = 13 bytes, which
// fits a count of 1; a count of 15 would need 2 + 180 = 182.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoRCacheEncoding,
    testing::Values(EncodingCase{"three", Centers{{1.0f, 0.5f, -2.0f}, {0.0f, 0.0f, 0.0f}, {-0.0f, 3.0f, 0.25f}},
                                 bytesOf({'3',  0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x3E})},
                    EncodingCase{"none", Centers{}, "0"},
                    // The lowest byte of the first x is '5': a reader taking digits greedily
                    // would count 15 centers.
                    EncodingCase{
                        "digit_first_byte", Centers{{floatWithBits(0x3F800035u), 2.0f, 4.0f}},
                        bytesOf({'1', 0x35, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0x40})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoRCacheEncoding, tells_a_two_digit_count_from_a_digit_record_byte_by_the_size) {
    // Twelve centers whose first byte is '7': "12" + '7'... must not read as 127.
    Centers centers(12, glm::vec3(1.0f));
    // The lowest byte 0x37 is the digit '7', and little-endian order puts it directly after the
    // count.
    centers[0].x = floatWithBits(0x3F800037u);
    const auto bytes = kav::encodeCoRCache(centers);
    // Two digits and twelve records of 12 bytes make 146 bytes. This size settles the count: 1
    // would need 13 bytes and 127 would need 3 + 1524 = 1527, so only 12 fits.
    EXPECT_EQ(bytes.size(), 2u + 12u * 12u);
    // Proves that the ambiguous beginning is really there; without it the decoding below would
    // test nothing special.
    EXPECT_EQ(bytes.substr(0, 3), "127");
    const auto decoded = kav::decodeCoRCache(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(bitwiseEqual(*decoded, centers));
}

struct MalformedCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class CoRCacheMalformed : public testing::TestWithParam<MalformedCase> {};

// Bad bytes are an expected outcome for the decoder: it answers with an empty optional, and an
// exception would fail the row.
TEST_P(CoRCacheMalformed, is_not_read_as_centers) {
    EXPECT_FALSE(kav::decodeCoRCache(GetParam().bytes).has_value());
}

// Most rows miss the size their count asks for: "short" has 50 bytes where ten centers need 122,
// and one center needs 13 bytes, not 12 or 14. "leading_zero" is different: one record does follow
// "01", so the size agrees and only the spelling of the count rules it out. The strings of zeros
// are built with a length because a literal would end at its first zero.
INSTANTIATE_TEST_SUITE_P(Cases, CoRCacheMalformed,
                         testing::Values(MalformedCase{"empty", ""}, MalformedCase{"garbage", "not a cache at all"},
                                         // Count 10 and only four records.
                                         MalformedCase{"short", "10" + std::string(48, '\0')},
                                         MalformedCase{"one_byte_short", "1" + std::string(11, '\0')},
                                         MalformedCase{"trailing_bytes", "1" + std::string(13, '\0')},
                                         MalformedCase{"leading_zero", "01" + std::string(12, '\0')},
                                         MalformedCase{"count_beyond_32_bits", "99999999999" + std::string(12, '\0')}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample numbers are exact in binary, so six decimals show them without rounding. The sign of
// -0.0 is kept in the text too.
TEST(CoRCacheText, has_the_count_then_one_line_of_six_decimals_per_center) {
    EXPECT_EQ(kav::formatCoRCacheText({{1.0f, 0.5f, -2.0f}, {0.125f, -0.0f, 1234.5f}}),
              "2\n1.000000, 0.500000, -2.000000\n0.125000, -0.000000, 1234.500000\n");
    // Unlike the binary form, which is a bare "0" for no centers, the text ends its count with a
    // line break.
    EXPECT_EQ(kav::formatCoRCacheText({}), "0\n");
}

// Letters, digits, '_', '-' and '.' pass through unchanged. The model path must not show in the
// name as long as the mesh has a usable name of its own.
TEST(CoRCacheFiles, are_named_after_the_mesh_when_its_name_is_a_safe_file_name) {
    for (const std::string name : {"Body", "goblin_body", "Mesh.001", "arm-L_2"}) {
        const auto files = kav::coRCacheFilesFor(name, "models/any.fbx");
        EXPECT_EQ(files.data, fs::path("cached_" + name + ".cors"));
        EXPECT_EQ(files.text, fs::path("cached_" + name + ".txt"));
    }
}

struct HostileNameCase {
    const char* name;
    // A std::string, not a char pointer, because the "nul" row carries a zero byte in the middle;
    // its length of 5 is passed explicitly for the same reason.
    std::string meshName;
};

void PrintTo(const HostileNameCase& c, std::ostream* out) {
    *out << c.name;
}

class CoRCacheHostileName : public testing::TestWithParam<HostileNameCase> {};

// States the rules for the result, not its exact spelling, so the way names are rewritten can
// change as long as each rule holds.
TEST_P(CoRCacheHostileName, gives_one_plain_file_name_in_the_working_directory) {
    const auto files = kav::coRCacheFilesFor(GetParam().meshName, "models/any.fbx");
    for (const auto& path : {files.data, files.text}) {
        const std::string name = path.native();
        // A path equals its own filename only if it has no separator, which excludes both parent
        // folders and absolute paths.
        EXPECT_EQ(path.filename(), path) << "no folder part: " << name;
        // The system's file calls take zero-terminated names, so a zero byte would silently cut
        // the name short.
        EXPECT_EQ(name.find('\0'), std::string::npos);
        // rfind with position 0 looks only at the start of the string, so this is a test for the
        // prefix.
        EXPECT_EQ(name.rfind("cached_", 0), 0u) << name;
        // 255 bytes is the usual limit for one name on Linux file systems. The row with 300
        // letters would break it, prefix and extension not even counted.
        EXPECT_LE(name.size(), 255u) << "longer than a file name may be";
        for (const char c : name) {
            // The cast matters for bytes above 127, as in the "not_ascii" row: isalnum is
            // undefined for negative values, and char may be signed.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')
                << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << name;
        }
    }
    // Shortening a long name must not cut into the extension, or the two files could end up with
    // one name.
    EXPECT_EQ(files.data.extension(), ".cors");
    EXPECT_EQ(files.text.extension(), ".txt");
    EXPECT_EQ(files.data.stem(), files.text.stem());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoRCacheHostileName,
    testing::Values(HostileNameCase{"parent_folder", "../../escaped"}, HostileNameCase{"absolute", "/tmp/kav_escaped"},
                    HostileNameCase{"dots_only", ".."}, HostileNameCase{"nul", std::string("Bo\0dy", 5)},
                    HostileNameCase{"reserved_characters", "a:b*c?d\"e<f>g|h\\i"},
                    HostileNameCase{"blanks_and_controls", " Body\n\t"}, HostileNameCase{"not_ascii", "K\xc3\xb6rper"},
                    HostileNameCase{"too_long", std::string(300, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// Replacing each reserved character with '_' would not be enough: "a/b", "a:b" and "a b" would all
// become "a_b", which is in the list as a name of its own. Likewise, cutting to a fixed length
// would merge the names of 300 and 301 letters.
TEST(CoRCacheFiles, keep_distinct_names_apart_after_making_them_safe) {
    const std::vector<std::string> names{
        "a/b", "a:b", "a_b", "a b", std::string(300, 'x'), std::string(301, 'x'), std::string("a\0b", 3)};
    std::vector<fs::path> files;
    for (const auto& name : names) {
        files.push_back(kav::coRCacheFilesFor(name, "models/any.fbx").data);
    }
    // adjacent_find sees only equal neighbours, so the names have to be sorted first.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end());
}

// The file name is used with its extension but without its folders: "models/wolf/Wolf.fbx" gives
// "cached_Wolf.fbx.cors". Unnamed meshes of differently named model files therefore do not share a
// cache.
TEST(CoRCacheFiles, of_a_mesh_without_a_name_are_named_after_the_model_file) {
    EXPECT_EQ(kav::coRCacheFilesFor("", "models/wolf/Wolf.fbx").data, fs::path("cached_Wolf.fbx.cors"));
    EXPECT_EQ(kav::coRCacheFilesFor("", "models/wolf/Wolf.fbx").text, fs::path("cached_Wolf.fbx.txt"));
    EXPECT_NE(kav::coRCacheFilesFor("", "models/a.dae").data, kav::coRCacheFilesFor("", "models/b.dae").data);
    // A model file's name is made safe like a mesh's.
    const auto spaced = kav::coRCacheFilesFor("", "models/city/Center City.obj").data;
    EXPECT_EQ(spaced.native().find(' '), std::string::npos) << spaced;
    EXPECT_EQ(spaced.filename(), spaced);
}

// --- dense weights for the computation ---

struct WeightsCase {
    const char* name;
    glm::uvec4 indices;
    glm::vec4 weights;
    // One weight per bone, in bone order; the test always uses three bones.
    kav::CoRWeights expected;
};
void PrintTo(const WeightsCase& c, std::ostream* os) {
    *os << c.name;
}

class CoRCacheWeights : public testing::TestWithParam<WeightsCase> {};

// Passes a single vertex with four influence slots. The outer index of the result is the vertex
// and the inner one the bone. The comparison allows a few units in the last place because
// normalising divides.
TEST_P(CoRCacheWeights, come_from_the_weighted_influences_normalised) {
    const auto& c = GetParam();
    const auto dense = kav::coRWeightsFromInfluences(3, {c.indices}, {c.weights});
    ASSERT_EQ(dense.size(), 1u);
    ASSERT_EQ(dense[0].size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(dense[0][k], c.expected[k]) << "bone " << k;
    }
}

// In the first row bone 0 is named three times, with 0.3, 0 and 0: storing each slot in turn would
// end at 0, so zero slots must add nothing. In the second, 0.3 + 0.3 = 0.6 and each weight becomes
// 0.3 / 0.6 = 0.5. In the third the sum is 0, which cannot be divided by, and bone 0 gets the full
// weight.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoRCacheWeights,
    testing::Values(
        // The unused slots (bone 0, weight 0) must not wipe out bone 0's weight.
        WeightsCase{"unused_slots_keep_bone_0", {2, 0, 0, 0}, {0.7f, 0.3f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.7f}},
        WeightsCase{"rescaled_to_sum_one", {1, 2, 0, 0}, {0.3f, 0.3f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.5f}},
        WeightsCase{"no_weight_belongs_to_bone_0", {1, 2, 0, 0}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        WeightsCase{"one_bone", {1, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// With two bones the valid slots are 0 and 1, so 2 is the smallest index that must be refused. Its
// weight is 1, so it is not an unused slot.
TEST(CoRCacheWeights, refuse_a_bone_slot_beyond_the_bone_count) {
    EXPECT_THROW(kav::coRWeightsFromInfluences(2, {glm::uvec4(2, 0, 0, 0)}, {glm::vec4(1, 0, 0, 0)}),
                 std::out_of_range);
}

// --- reading or computing, in a temporary working directory ---

// A strip of four triangles along x, bent by two bones: the vertices' weights
// move from bone 0 to bone 1 along the strip. Every vertex has fewer than four
// influences, so the unused slots point at bone 0 with weight 0.
struct StripMesh {
    std::vector<glm::vec3> positions{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    std::vector<std::uint32_t> indices{0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
    // Reads together with boneWeights, slot by slot. Vertex 2 has the slots 1 and 0 with 0.6 and
    // 0.4, so bone 1 has the larger share there; vertex 4 gives bone 1 already 0.9. The order of
    // the slots differs between vertices on purpose of no result: only the pairing counts.
    std::vector<glm::uvec4> boneIndices{{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
                                        {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    std::vector<glm::vec4> boneWeights{{1, 0, 0, 0},       {1, 0, 0, 0},       {0.6f, 0.4f, 0, 0},
                                       {0.5f, 0.5f, 0, 0}, {0.9f, 0.1f, 0, 0}, {1, 0, 0, 0}};

    // The 2 is the bone count and must agree with the one in computedDirectly. The name decides
    // the cache file, so the default leads to "cached_Strip.cors" and "cached_Strip.txt".
    kav::CoRMeshSource source(const std::string& name = "Strip") const {
        return {name, 2, positions, indices, boneIndices, boneWeights};
    }

    // Gives the reference result without touching a cache file. Tests compare it bit by bit with
    // loadOrComputeCoRs, so the inputs and the 0.1f here have to match what that function passes
    // to the calculator.
    Centers computedDirectly() const {
        kav::CoRCalculator calculator;
        const auto mesh = calculator.buildCoRMesh(positions, indices,
                                                  kav::coRWeightsFromInfluences(2, boneIndices, boneWeights), 0.1f);
        Centers result;
        // The callback writes to a local variable through a reference, so waitForCompletion must
        // come before the return: otherwise the result could be read unfinished or written after
        // its life has ended.
        calculator.calculateCoRsAsync(mesh, [&result](Centers& centers) { result = centers; });
        calculator.waitForCompletion();
        return result;
    }
};

// Cache files have relative names, so the current directory decides where they land. Each test
// gets an empty directory of its own and leaves nothing for the next one to read as a cache.
class CoRCacheInWorkingDirectory : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kav_cor_cache_XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so the pattern holds the real directory
        // name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        mPrevious = fs::current_path();
        fs::current_path(mDirectory);
    }
    void TearDown() override {
        // Leaves the directory before it is removed, and also returns from any other directory a
        // test has moved to.
        fs::current_path(mPrevious);
        std::error_code ignored;
        // A test may have taken away the write permission, and without it the entries could not be
        // deleted.
        fs::permissions(mDirectory, fs::perms::owner_all, ignored);
        fs::remove_all(mDirectory, ignored);
    }

    // Runs loadOrComputeCoRs and keeps what it printed.
    Centers loadOrCompute(const kav::CoRMeshSource& source, const std::string& modelPath = "models/strip.gltf") {
        // GoogleTest allows only one capture of stdout at a time, so each way out of this function
        // has to end it, the exception path included.
        testing::internal::CaptureStdout();
        Centers centers;
        try {
            centers = kav::loadOrComputeCoRs(source, modelPath);
        } catch (...) {
            // Ends the capture before passing the exception on, so that tests that expect an error
            // can still call this function again and read mOutput.
            mOutput = testing::internal::GetCapturedStdout();
            throw;
        }
        mOutput = testing::internal::GetCapturedStdout();
        return centers;
    }

    // Lists the current directory, not mDirectory; the two differ in tests that move elsewhere.
    // The order of a directory listing is unspecified, which is why most callers compare without
    // order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path mDirectory;
    fs::path mPrevious;
    // Holds the output of the latest loadOrCompute call only. Output of computedDirectly never
    // gets in, as it runs outside the capture.
    std::string mOutput;
    StripMesh mStrip;
};

// Serves as the sign that centers were computed: expected in the output after a computation, and
// absent when the cache was used.
constexpr const char* joinLine = "All threads of CoRs calculation joined.";

TEST_F(CoRCacheInWorkingDirectory, a_missing_cache_is_computed_written_in_both_files_and_read_back) {
    const auto expected = mStrip.computedDirectly();
    const auto centers = loadOrCompute(mStrip.source());

    EXPECT_TRUE(bitwiseEqual(centers, expected));
    EXPECT_THAT(mOutput, HasSubstr(joinLine));
    EXPECT_EQ(fileContent("cached_Strip.cors"), kav::encodeCoRCache(expected));
    EXPECT_EQ(fileContent("cached_Strip.txt"), kav::formatCoRCacheText(expected));
    // An exact listing, so a temporary file left behind by the writing would fail the test as
    // well.
    EXPECT_THAT(entries(), testing::UnorderedElementsAre("cached_Strip.cors", "cached_Strip.txt"));
    // The strip bends: its middle vertices turn about points between the bones.
    EXPECT_NE(centers[3], glm::vec3(0.0f));
}

// The stored centers differ from the computed ones, so the result itself tells which path was
// taken. They have to pass the check for stray centers: x runs from 0 to 2.5, and the strip's box
// of 2 x 1 x 0, grown by 2, allows -2 to 4.
TEST_F(CoRCacheInWorkingDirectory, a_present_cache_is_read_without_computing_or_writing) {
    Centers stored(mStrip.positions.size());
    for (std::size_t v = 0; v < stored.size(); ++v) {
        // Not the computed centers, but points near the strip, as centers are.
        stored[v] = glm::vec3(0.5f * static_cast<float>(v), -1.0f, 0.5f);
    }
    writeFile("cached_Strip.cors", kav::encodeCoRCache(stored));

    const auto centers = loadOrCompute(mStrip.source());

    EXPECT_TRUE(bitwiseEqual(centers, stored));
    EXPECT_THAT(mOutput, Not(HasSubstr(joinLine)));
    // The text file is written along with a computation; reading a cache does not create it.
    EXPECT_FALSE(fs::exists("cached_Strip.txt"));
}

// Shows the limit of the cache: with the same name and vertex count, changed positions go
// unnoticed while the stored centers are near enough. The moved strip spans y from 1 to 2, and
// grown by its longest side of 2 it accepts -1 to 4.
TEST_F(CoRCacheInWorkingDirectory, two_meshes_of_one_name_share_the_cache) {
    const auto first = loadOrCompute(mStrip.source("Shared"));
    // Moved by its own height: other positions, but the first strip's centers
    // still lie near it.
    StripMesh moved = mStrip;
    for (auto& p : moved.positions) {
        p.y += 1.0f;
    }
    const auto second = loadOrCompute(moved.source("Shared"));
    EXPECT_THAT(mOutput, Not(HasSubstr(joinLine)));
    EXPECT_TRUE(bitwiseEqual(second, first));
}

TEST_F(CoRCacheInWorkingDirectory, meshes_without_names_of_two_model_files_keep_their_own_caches) {
    const auto first = loadOrCompute(mStrip.source(""), "models/strip.gltf");
    StripMesh longer = mStrip;
    // The seventh vertex needs an entry in every per-vertex array, and a triangle that uses it.
    longer.positions.push_back({3, 0, 0});
    longer.boneIndices.push_back({1, 0, 0, 0});
    longer.boneWeights.push_back({1, 0, 0, 0});
    longer.indices.insert(longer.indices.end(), {4, 6, 5});
    const auto second = loadOrCompute(longer.source(""), "other/bent.fbx");

    EXPECT_THAT(mOutput, HasSubstr(joinLine)) << "the second model's centers are its own";
    // If both models used one file, the second would find 6 centers for 7 vertices and warn.
    // Silence shows that it found no file at all.
    EXPECT_THAT(mOutput, Not(HasSubstr("WARN: ")));
    EXPECT_TRUE(bitwiseEqual(second, longer.computedDirectly()));
    EXPECT_TRUE(bitwiseEqual(first, mStrip.computedDirectly()));
    EXPECT_THAT(entries(), testing::UnorderedElementsAre("cached_strip.gltf.cors", "cached_strip.gltf.txt",
                                                         "cached_bent.fbx.cors", "cached_bent.fbx.txt"));
}

// Works one level down so that an escape would be seen: from "inner", "../.." is the parent of
// mDirectory, which is checked at the end, and a single step up would show in the listing of
// mDirectory.
TEST_F(CoRCacheInWorkingDirectory, a_hostile_mesh_name_writes_only_inside_the_working_directory) {
    fs::create_directory("inner");
    fs::current_path("inner");
    const auto centers = loadOrCompute(mStrip.source("../../escaped/x"));
    EXPECT_TRUE(bitwiseEqual(centers, mStrip.computedDirectly()));
    const auto inside = entries();
    ASSERT_EQ(inside.size(), 2u);
    for (const auto& name : inside) {
        EXPECT_EQ(name.rfind("cached_", 0), 0u) << name;
    }
    // Needed before the next listing, as entries() reads the current directory.
    fs::current_path(mDirectory);
    EXPECT_THAT(entries(), testing::UnorderedElementsAre("inner"));
    EXPECT_FALSE(fs::exists(mDirectory.parent_path() / "escaped"));
}

struct UnusableCacheCase {
    const char* name;
    std::string content;
    // A part of the expected message, not the whole line.
    const char* warning;
};
void PrintTo(const UnusableCacheCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the parameter from WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class CoRCacheUnusable : public CoRCacheInWorkingDirectory, public testing::WithParamInterface<UnusableCacheCase> {};

TEST_P(CoRCacheUnusable, is_reported_and_computed_again) {
    writeFile("cached_Strip.cors", GetParam().content);
    const auto centers = loadOrCompute(mStrip.source());

    std::size_t warnings = 0;
    for (auto at = mOutput.find("WARN: "); at != std::string::npos; at = mOutput.find("WARN: ", at + 1)) {
        ++warnings;
    }
    // Exactly one, so that a single bad file is not reported at several stages of the reading.
    EXPECT_EQ(warnings, 1u) << mOutput;
    EXPECT_THAT(mOutput, HasSubstr(GetParam().warning));
    EXPECT_THAT(mOutput, HasSubstr(joinLine));
    const auto expected = mStrip.computedDirectly();
    EXPECT_TRUE(bitwiseEqual(centers, expected));
    // The unusable file has to be replaced, or each later start would warn and compute again.
    EXPECT_EQ(fileContent("cached_Strip.cors"), kav::encodeCoRCache(expected));
}

// The literal of "garbage" is split because E is a hexadecimal digit and would otherwise be read
// as part of the \x escape. The last two rows decode without complaint (two centers are 1 + 24 =
// 25 bytes), so only the comparison with the six vertices can reject them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoRCacheUnusable,
    testing::Values(
        // Count 10 but only four records: once read as 10 centers padded with 0.5.
        UnusableCacheCase{"short", "10" + std::string(48, '\x01'), "is not a center-of-rotation cache"},
        UnusableCacheCase{"garbage",
                          "\x7f"
                          "ELF garbage",
                          "is not a center-of-rotation cache"},
        UnusableCacheCase{"empty", "", "is not a center-of-rotation cache"},
        // A well-formed cache of another, smaller mesh: drawing it would read past its end.
        UnusableCacheCase{"fewer_centers_than_vertices", kav::encodeCoRCache(Centers(2, glm::vec3(1.0f))),
                          "holds 2 centers of rotation for 6 vertices"},
        // A well-formed cache of another, larger mesh of the same name: its centers belong to other vertices.
        UnusableCacheCase{"more_centers_than_vertices", kav::encodeCoRCache(Centers(9, glm::vec3(1.0f))),
                          "holds 9 centers of rotation for 6 vertices"}),
    [](const auto& info) { return std::string(info.param.name); });

// A cache of the right size whose numbers cannot be centers of the strip (the
// strip's six vertices, so six records).
INSTANTIATE_TEST_SUITE_P(
    StrayCenters, CoRCacheUnusable,
    testing::Values(UnusableCacheCase{"not_a_number", kav::encodeCoRCache(Centers(6, glm::vec3(NAN))),
                                      "holds the center of rotation (nan, nan, nan) for vertex 0, which is not finite"},
                    UnusableCacheCase{"infinite", kav::encodeCoRCache(Centers(6, glm::vec3(0.0f, INFINITY, 0.0f))),
                                      "holds the center of rotation (0, inf, 0) for vertex 0"},
                    UnusableCacheCase{"far_outside_the_mesh",
                                      kav::encodeCoRCache(Centers(6, glm::vec3(0.0f, 0.0f, -1.0e6f))),
                                      "lies far outside the mesh; computing the centers of 'models/strip.gltf' "
                                      "again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoRCacheStrayCenters, are_found_outside_the_box_grown_by_its_longest_side) {
    // A flat mesh: the box is 2 x 1 x 0, grown by 2 on every side.
    const Centers positions{{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.0f}};
    EXPECT_FALSE(kav::firstStrayCoR(positions, positions).has_value());
    // Both points lie exactly on the limits, x from -2 to 4, y from -2 to 3 and z from -2 to 2, so
    // the limits themselves still count as inside.
    EXPECT_FALSE(kav::firstStrayCoR({{-2.0f, 3.0f, 2.0f}, {4.0f, -2.0f, -2.0f}}, positions).has_value());
    // The answer is the index of the first stray center, here 1 because z = 2.1 exceeds 2. An
    // empty optional compares unequal to any number, so finding nothing fails too.
    EXPECT_EQ(kav::firstStrayCoR({{1.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 2.1f}}, positions), 1u);
    EXPECT_EQ(kav::firstStrayCoR({{4.1f, 0.0f, 0.0f}}, positions), 0u);
    EXPECT_EQ(kav::firstStrayCoR({{1.0f, 0.0f, 0.0f}, {1.0f, -INFINITY, 0.0f}}, positions), 1u);
}

// Whether a file can be created in the directory (root ignores permission bits).
bool canCreateFileIn(const fs::path& directory) {
    const auto probe = directory / "kav_write_probe";
    {
        // The inner block closes the probe before it is removed. Really creating a file is the
        // test here, since permission bits do not tell what root may do.
        std::ofstream out(probe);
        if (!out) {
            return false;
        }
    }
    std::error_code ignored;
    // The probe must be gone before the caller lists the directory.
    fs::remove(probe, ignored);
    return true;
}

TEST_F(CoRCacheInWorkingDirectory, an_unwritable_directory_is_a_clear_error_and_leaves_no_file) {
    // Read and execute stay on because the test still enters the directory and lists it; only
    // creating files is refused.
    fs::permissions(mDirectory, fs::perms::owner_read | fs::perms::owner_exec);
    fs::path unwritable = mDirectory;
    if (canCreateFileIn(mDirectory)) {
        // Running as root: sysfs refuses new files to everyone.
        unwritable = "/sys";
        if (!fs::is_directory(unwritable) || canCreateFileIn(unwritable)) {
            // The test ends here if neither directory refuses a new file, since no write error
            // could then be provoked.
            GTEST_SKIP() << "no directory here refuses new files";
        }
    }
    fs::current_path(unwritable);
    const auto before = entries();

    try {
        loadOrCompute(mStrip.source("KavUnwritable"));
        // FAIL records the failure and returns; it throws nothing by default, so the handler below
        // does not catch it.
        FAIL() << "no error raised";
    } catch (const lmr::runtime_error& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("Could not write the center-of-rotation cache 'cached_KavUnwritable.cors'"));
    }
    // The whole listing is compared, so a partly written file under a temporary name would be
    // noticed too.
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(fs::exists("cached_KavUnwritable.cors"));
}

TEST_F(CoRCacheInWorkingDirectory, computation_errors_reach_the_caller_with_the_model) {
    auto broken = mStrip;
    // Vertex 4 uses this slot with weight 0.9, and with two bones only 0 and 1 are valid.
    broken.boneIndices[4] = glm::uvec4(7, 0, 0, 0); // a bone the mesh does not have
    try {
        loadOrCompute(broken.source());
        FAIL() << "no error raised";
    } catch (const lmr::runtime_error& error) {
        // coRWeightsFromInfluences alone reports such a slot as std::out_of_range. Here the caller
        // must get an lmr::runtime_error that names the model, so that the message leads to the
        // broken file.
        EXPECT_THAT(error.what(), HasSubstr("models/strip.gltf"));
    }
    // A failed computation must leave no cache, or the next start would find a file without valid
    // centers.
    EXPECT_TRUE(entries().empty());
}

} // namespace
