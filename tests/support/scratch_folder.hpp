// A folder of its own for the files one test writes, removed with everything
// in it when the test is done. Its name is unique, so tests of several
// checkouts running at once on one machine do not meet.
#pragma once

#include <filesystem>
#include <string>

namespace kav_test {

class scratch_folder {
public:
    explicit scratch_folder(const std::string& prefix);
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return mPath; }
    // The path of a file in the folder, as a string.
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    std::filesystem::path mPath;
};

} // namespace kav_test
