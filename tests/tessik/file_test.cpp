// Reading whole binary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "tsk/errors.hpp"
#include "tsk/file.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, made before its body runs and removed with its contents
// afterwards, so files left by one test never reach another.
struct file_test : testing::Test {
    fs::path folder;
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("tsk_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path write(const char* name, const std::string& bytes) {
        auto path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement; the
        // bytes are on disk before the path is handed to the loader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Turns the outcome into a string to compare. A load that succeeds yields "(no error)", which
    // matches no expected message and so fails the test readably.
    static std::string error_of(const fs::path& path) {
        try {
            tsk::load_binary_file(path.string());
        } catch (const tsk::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }
};

TEST_F(file_test, reads_every_byte) {
    // The length 6 is needed because the fifth byte is zero: built from the literal alone, the
    // string would end after 4 bytes.
    const std::string bytes("\x03\x02\x23\x07\x00\xff", 6);
    const auto data = tsk::load_binary_file(write("a.spv", bytes).string());
    ASSERT_EQ(data.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(static_cast<char>(data[i]), bytes[i]);
    }
}

TEST_F(file_test, empty_file_gives_empty_vector) {
    EXPECT_TRUE(tsk::load_binary_file(write("empty", "").string()).empty());
}

TEST_F(file_test, missing_file_and_folder_raise_the_load_error_naming_the_path) {
    const auto missing = folder / "missing.frag";
    EXPECT_EQ(error_of(missing), "Couldn't load file '" + missing.string() + "'");
    EXPECT_EQ(error_of(folder), "Couldn't load file '" + folder.string() + "'");
}

TEST_F(file_test, a_pipe_without_writer_is_refused_instead_of_waited_for) {
    // Opening a named pipe for reading waits for a writer that may never come;
    // its length cannot be known either.
    const auto pipe = folder / "pipe.spv";
    // Owner read and write permission is given, so a refusal cannot come from access rights.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(error_of(pipe), "Couldn't load file '" + pipe.string() + "'");
}

} // namespace
