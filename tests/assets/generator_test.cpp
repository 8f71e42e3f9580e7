// The generator's output is the same on every run, so the build regenerates only when the
// generator changes and the run-time folder holds exactly what the current generator writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(generator, writes_the_same_files_as_the_build_did) {
    const auto out = std::filesystem::temp_directory_path() / ("kav_assets_" + std::to_string(::getpid()));
    std::filesystem::remove_all(out);
    const std::string command = std::string("\"") + KAV_ASSETGEN + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const auto relative = std::filesystem::relative(entry.path(), out);
        SCOPED_TRACE(relative.string());
        ASSERT_TRUE(std::filesystem::exists(relative)) << "not in the run-time folder";
        EXPECT_TRUE(read(entry.path()) == read(relative)) << "differs from the run-time folder";
    }
    EXPECT_GT(files, 30);
    std::filesystem::remove_all(out);
}

} // namespace
