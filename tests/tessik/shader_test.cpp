// Shader descriptions (stage from the file ending) and loading shader modules
// with the ".spv" fallback.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "gpu_test.hpp"
#include "tsk/errors.hpp"
#include "tsk/file.hpp"
#include "tsk/shader.hpp"

namespace {

using tsk::shader_type;

// One row of the description table: the path and optional stage handed to describe, and what
// should come back. When mExpectedType is empty the row expects the error, and its mExpectedPath
// is never read.
struct describe_case {
    const char* mName;
    std::string mPath;
    std::optional<shader_type> mGivenType;
    std::optional<shader_type> mExpectedType; // empty: the ending message
    std::string mExpectedPath;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const describe_case& c, std::ostream* os) {
    *os << c.mName;
}

class describe_table : public ::testing::TestWithParam<describe_case> {};

TEST_P(describe_table, infers_or_keeps_the_stage_and_trims_the_path) {
    const auto& c = GetParam();
    // The error rows must return before the checks below, because those dereference mExpectedType.
    // Only tsk::runtime_error is caught, so a different exception type fails the row too.
    if (!c.mExpectedType) {
        try {
            (void)tsk::shader_info::describe(c.mPath, "main", c.mGivenType);
            FAIL() << "described '" << c.mPath << "'";
        } catch (const tsk::runtime_error& e) {
            // The STREQ form compares the characters; EXPECT_EQ on a const char* would compare
            // addresses.
            EXPECT_STREQ(e.what(), "No shader type set and could not infer it from the file ending.");
        }
        return;
    }
    const auto info = tsk::shader_info::describe(c.mPath, "main", c.mGivenType);
    EXPECT_EQ(info.mShaderType, *c.mExpectedType);
    EXPECT_EQ(info.mPath, c.mExpectedPath);
    EXPECT_EQ(info.mEntryPoint, "main");
    // No constants were passed, so the optional itself has to be empty, not merely hold an empty
    // set.
    EXPECT_FALSE(info.mSpecializationConstants.has_value());
}

// The first fourteen rows tie one ending to each stage, the rest are edge cases. Trimming happens
// before the ending is matched: "  shaders/x.frag " still gives a fragment shader. Matching is
// case-sensitive and looks at the very end of the path, so "x.VERT" and "x.vert.spv" both raise. A
// given type skips the ending altogether, which is why even an empty path passes when a type comes
// with it.
const describe_case describe_cases[] = {
    {"vert", "a.vert", {}, shader_type::vertex, "a.vert"},
    {"tesc", "a.tesc", {}, shader_type::tessellation_control, "a.tesc"},
    {"tese", "a.tese", {}, shader_type::tessellation_evaluation, "a.tese"},
    {"geom", "a.geom", {}, shader_type::geometry, "a.geom"},
    {"frag", "a.frag", {}, shader_type::fragment, "a.frag"},
    {"comp", "a.comp", {}, shader_type::compute, "a.comp"},
    {"rgen", "a.rgen", {}, shader_type::ray_generation, "a.rgen"},
    {"rahit", "a.rahit", {}, shader_type::any_hit, "a.rahit"},
    {"rchit", "a.rchit", {}, shader_type::closest_hit, "a.rchit"},
    {"rmiss", "a.rmiss", {}, shader_type::miss, "a.rmiss"},
    {"rint", "a.rint", {}, shader_type::intersection, "a.rint"},
    {"call", "a.call", {}, shader_type::callable, "a.call"},
    {"task", "a.task", {}, shader_type::task, "a.task"},
    {"mesh", "a.mesh", {}, shader_type::mesh, "a.mesh"},
    {"blanks_trimmed_at_both_ends", "  shaders/x.frag ", {}, shader_type::fragment, "shaders/x.frag"},
    {"only_the_ending", ".frag", {}, shader_type::fragment, ".frag"},
    {"given_type_wins_over_ending", "shaders/x.vert", shader_type::fragment, shader_type::fragment, "shaders/x.vert"},
    {"given_type_needs_no_ending", " shaders/x ", shader_type::vertex, shader_type::vertex, "shaders/x"},
    {"upper_case_ending", "shaders/x.VERT", {}, {}, ""},
    {"spv_after_the_ending", "shaders/x.vert.spv", {}, {}, ""},
    {"shorter_than_any_ending", "vert", {}, {}, ""},
    {"tab_is_not_trimmed", "shaders/x.frag\t", {}, {}, ""},
    {"empty_path", "", {}, {}, ""},
    {"empty_path_with_type", "", shader_type::vertex, shader_type::vertex, ""},
};

// The row's mName becomes part of the test name, so a new row needs a unique name made of letters,
// digits and underscores only; GoogleTest refuses others.
INSTANTIATE_TEST_SUITE_P(shader_info, describe_table, ::testing::ValuesIn(describe_cases),
                         [](const auto& info) { return std::string(info.param.mName); });

// Blanks behave unlike an empty path: "" with a type is accepted in the table above, while " "
// raises std::out_of_range whether or not a type is given.
TEST(shader_info, a_path_of_blanks_only_is_refused_with_or_without_a_type) {
    for (const auto& type : {std::optional<shader_type>{}, std::optional<shader_type>{shader_type::vertex}}) {
        for (const std::string path : {" ", "   "}) {
            SCOPED_TRACE("'" + path + "'");
            try {
                (void)tsk::shader_info::describe(path, "main", type);
                // ADD_FAILURE does not return, so the remaining combinations of path and type are
                // still tried.
                ADD_FAILURE() << "described";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid string_view position");
            }
        }
    }
}

TEST(shader_info, keeps_the_entry_point_exactly_as_given) {
    // Only the path is trimmed. An entry point is a name that must match the module exactly, so
    // its blanks are kept.
    EXPECT_EQ(tsk::shader_info::describe("x.frag", " my main ").mEntryPoint, " my main ");
    // The two helpers supply the stage themselves: the ending ".glsl" is no obstacle here, and
    // "a.vert" below still becomes a fragment shader.
    const auto vertex = tsk::vertex_shader(" shaders/a.glsl", "vs");
    EXPECT_EQ(vertex.mShaderType, shader_type::vertex);
    EXPECT_EQ(vertex.mPath, "shaders/a.glsl");
    EXPECT_EQ(vertex.mEntryPoint, "vs");
    const auto fragment = tsk::fragment_shader("shaders/a.vert", "main");
    EXPECT_EQ(fragment.mShaderType, shader_type::fragment);
}

TEST(shader_binary, only_whole_words_with_the_spirv_magic_number_count) {
    // Copies the words in the byte order of the host, so the magic number is tested as the host
    // reads it.
    auto words = [](std::vector<std::uint32_t> w) {
        std::vector<std::byte> bytes(w.size() * 4);
        std::memcpy(bytes.data(), w.data(), bytes.size());
        return bytes;
    };
    // Two words are enough to pass although a SPIR-V header has five: the check covers the length
    // and the first word, not the validity of the program.
    EXPECT_TRUE(tsk::is_spirv_binary(words({0x07230203, 0x00010000})));
    // This is the magic number with its four bytes reversed; a module of the other byte order does
    // not count.
    EXPECT_FALSE(tsk::is_spirv_binary(words({0x03022307})));
    EXPECT_FALSE(tsk::is_spirv_binary({}));
    // Two words make 8 bytes, and dropping one leaves 7. The magic number is still in front, so
    // the length alone is the reason for the refusal.
    auto odd = words({0x07230203, 0});
    odd.pop_back();
    EXPECT_FALSE(tsk::is_spirv_binary(odd));
}

// Loading, from a folder of its own per test.
class shader_loading : public kav_test::gpu_test {
protected:
    void SetUp() override {
        gpu_test::SetUp();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test runs of other build trees out of this folder.
        // Parameterised test names hold "/": the folder must be one path
        // component, or removing it would leave its parent behind.
        std::string name = "kav_shader_" + std::to_string(::getpid()) + "_" + test->name();
        // For process 42, "loads_the_spv_file_and_says_so/empty_file_at_the_path" turns into the
        // single component "kav_shader_42_loads_the_spv_file_and_says_so_empty_file_at_the_path".
        std::replace(name.begin(), name.end(), '/', '_');
        mFolder = std::filesystem::temp_directory_path() / name;
        // An interrupted run may have left a folder under a reused process id. Removing a path
        // that does not exist is no error, so this is fine on a first run too.
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        // The known good module that the tests copy into their own files. The damaged-program test
        // confirms with the validator that it is intact.
        mSpirv = tsk::load_binary_file("shaders/tests/solid_color.frag");
    }
    void TearDown() override {
        std::filesystem::remove_all(mFolder);
        // Nothing of this test is left in the temporary folder.
        const auto top = std::filesystem::temp_directory_path() /
                         *mFolder.lexically_relative(std::filesystem::temp_directory_path()).begin();
        // The first path component below the temporary folder is checked instead of mFolder
        // itself: had the name held a "/", mFolder would be gone while its parent stayed.
        EXPECT_FALSE(std::filesystem::exists(top)) << top;
        gpu_test::TearDown();
    }

    std::string path(const std::string& name) const { return (mFolder / name).string(); }
    // Binary mode keeps newline bytes unchanged, and opening truncates, so a second write replaces
    // the file. The stream closes on return, which makes the content complete before a shader is
    // loaded from it.
    static void write(const std::string& file, const std::vector<std::byte>& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The terminating null is not included, so "12345678" gives exactly 8 bytes, or two whole
    // words.
    static std::vector<std::byte> text(const std::string& s) {
        std::vector<std::byte> bytes;
        bytes.reserve(s.size());
        for (const char c : s) {
            bytes.push_back(static_cast<std::byte>(c));
        }
        return bytes;
    }

    std::filesystem::path mFolder;
    std::vector<std::byte> mSpirv;
};

TEST_F(shader_loading, loads_the_path_itself_without_a_note) {
    const auto p = path("a.frag");
    write(p, mSpirv);
    // A decoy: if the loader preferred the ".spv" file, this text would be what it found.
    write(p + ".spv", text("not this one"));
    testing::internal::CaptureStdout();
    const auto shader = root().create_shader(tsk::shader_info::describe(p, "main"));
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shader.handle());
    // actual_path names the file that was really read, while info() keeps the path that was asked
    // for; they differ only after a fallback.
    EXPECT_EQ(shader.actual_path(), p);
    EXPECT_EQ(shader.info().mPath, p);
    EXPECT_EQ(output, "");
}

struct fallback_case {
    const char* mName;
    // An empty optional and an empty string are different cases: the latter creates a file of zero
    // bytes.
    std::optional<std::string> mAtPath; // file content at the path itself; empty: no file
};
void PrintTo(const fallback_case& c, std::ostream* os) {
    *os << c.mName;
}

// The parameter comes in through WithParamInterface because shader_loading already derives from
// the GoogleTest base; TestWithParam would bring in a second one.
class shader_fallback : public shader_loading, public ::testing::WithParamInterface<fallback_case> {};

TEST_P(shader_fallback, loads_the_spv_file_and_says_so) {
    const auto p = path("a.frag");
    if (GetParam().mAtPath) {
        write(p, text(*GetParam().mAtPath));
    }
    write(p + ".spv", mSpirv);
    testing::internal::CaptureStdout();
    const auto shader = root().create_shader(tsk::shader_info::describe(p, "main"));
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(shader.handle());
    EXPECT_EQ(shader.actual_path(), p + ".spv");
    EXPECT_EQ(shader.info().mPath, p);
    EXPECT_NE(output.find("Couldn't load '" + p + "' but loading '" + p +
                          ".spv' was successful => going to use the latter, fyi!"),
              std::string::npos)
        << output;
}

// Each row makes the path itself unusable in another way. The GLSL text is 28 bytes and "12345678"
// is 8, so both are whole words and fail on the magic number, not on their length.
INSTANTIATE_TEST_SUITE_P(shader_t, shader_fallback,
                         ::testing::Values(fallback_case{"no_file_at_the_path", std::nullopt},
                                           fallback_case{"glsl_text_at_the_path", "#version 450\nvoid main() {}\n"},
                                           fallback_case{"whole_words_without_magic", "12345678"},
                                           fallback_case{"empty_file_at_the_path", ""}),
                         [](const auto& info) { return std::string(info.param.mName); });

TEST_F(shader_loading, names_the_file_at_fault_when_neither_file_is_usable) {
    // The path itself when there is nothing to fall back to, else the ".spv" file
    // that was tried last.
    struct {
        const char* mName;
        std::optional<std::string> mAtPath;
        std::optional<std::string> mAtSpv;
        std::string mNamed;
    } cases[] = {
        {"both missing", std::nullopt, std::nullopt, "b.vert"},
        {"text at both", "abc", "#version 450\n", "b.vert.spv"},
        {"text at the path, nothing at .spv", "abc", std::nullopt, "b.vert"},
        {"nothing at the path, text at .spv", std::nullopt, "abc", "b.vert.spv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        const auto p = path("b.vert");
        // All rows share the same two file names, so leftovers of the previous row have to go
        // first; an absent file makes remove return false, not raise.
        std::filesystem::remove(p);
        std::filesystem::remove(p + ".spv");
        if (c.mAtPath) {
            write(p, text(*c.mAtPath));
        }
        if (c.mAtSpv) {
            write(p + ".spv", text(*c.mAtSpv));
        }
        try {
            (void)root().create_shader(tsk::shader_info::describe(p, "main"));
            FAIL() << "a shader was created";
        } catch (const tsk::runtime_error& e) {
            const std::string message = e.what();
            // The closing quote matters: without it "b.vert" would also match the start of
            // "b.vert.spv". Comparing positions requires the expected file to be the first one of
            // this folder that the message quotes.
            EXPECT_EQ(message.find("'" + path(c.mNamed) + "'"), message.find("'" + mFolder.string())) << message;
        }
    }
}

// A module that keeps its first word but is damaged further on never reaches
// the driver (where it may hang or crash): it is refused by the file's name
// with the validator's reason, and a good ".spv" file next to it is used.
TEST_F(shader_loading, a_damaged_spirv_program_is_refused_with_the_validators_reason) {
    struct damage_case {
        const char* mName;
        std::vector<std::byte> mBytes;
    };
    auto cut = mSpirv;
    // Halves the size and rounds down to whole words: 1004 bytes become 502, then 125 words, then
    // 500 bytes. An odd length would already be refused by is_spirv_binary and never reach the
    // validator.
    cut.resize(cut.size() / 2 / 4 * 4);
    auto noise = mSpirv;
    // The SPIR-V header is five words of 4 bytes, so starting at 20 leaves it intact and spoils
    // only the instructions. The formula is fixed, so every run sees the same noise; byte 20
    // becomes 0x55.
    for (std::size_t i = 20; i < noise.size(); ++i) {
        noise[i] = static_cast<std::byte>((i * 7919u) >> 3);
    }
    const damage_case cases[] = {{"cut at a word boundary", cut}, {"noise after the header", noise}};
    // The baseline: the undamaged module validates, so the failures below come from the damage.
    EXPECT_FALSE(tsk::spirv_validation_failure(mSpirv).has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // The damaged bytes must still pass the quick check, or the test would not show that the
        // validator is what refuses them.
        ASSERT_TRUE(tsk::is_spirv_binary(c.mBytes));
        const auto reason = tsk::spirv_validation_failure(c.mBytes);
        ASSERT_TRUE(reason.has_value());
        EXPECT_FALSE(reason->empty());

        const auto p = path("damaged.frag");
        // The previous round left a good ".spv" file here, and the fallback to it would hide the
        // refusal.
        std::filesystem::remove(p + ".spv");
        write(p, c.mBytes);
        try {
            (void)root().create_shader(tsk::shader_info::describe(p, "main"));
            ADD_FAILURE() << "a shader was created";
        } catch (const tsk::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Couldn't load '" + p + "' as a shader: it is not a valid SPIR-V program: " + *reason);
        }

        // The damaged file stays at the path itself, so success now can only come from the file
        // next to it.
        write(p + ".spv", mSpirv);
        EXPECT_EQ(root().create_shader(tsk::shader_info::describe(p, "main")).actual_path(), p + ".spv");
    }
}

TEST_F(shader_loading, a_directory_at_the_path_falls_back_to_the_spv_file) {
    const auto p = path("c.frag");
    // The path exists but has no file content to read, so existence alone must not stop the
    // fallback.
    std::filesystem::create_directories(p);
    write(p + ".spv", mSpirv);
    const auto shader = root().create_shader(tsk::shader_info::describe(p, "main"));
    EXPECT_EQ(shader.actual_path(), p + ".spv");
}

TEST_F(shader_loading, a_moved_shader_leaves_no_module_behind) {
    const auto p = path("d.frag");
    write(p, mSpirv);
    auto shader = root().create_shader(tsk::shader_info::describe(p, "main"));
    const vk::ShaderModule module = shader.handle();
    tsk::shader_t moved = std::move(shader);
    EXPECT_EQ(moved.handle(), module);
    // The moved-from shader is inspected on purpose: a handle left in it would make two owners of
    // one module.
    EXPECT_FALSE(shader.handle());
}

} // namespace
