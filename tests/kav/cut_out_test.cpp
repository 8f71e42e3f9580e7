// Which materials can cut holes into their surfaces: the decision that lets
// the shadow pass draw a mesh depth only. Pictures written as PNG files into a
// folder of the test's own; a wrong "cannot cut out" would lose the holes of
// leaves and fences in the shadows, so every doubtful case must say "may".
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "NewModel/CutOut.hpp"
#include "texture_files.hpp"

namespace {

namespace fs = std::filesystem;

// Writes tiny pictures to disk and checks two things on them: the smallest value of one colour
// channel, and the yes-or-no decision for a whole material. The fixture makes a folder before each
// test and deletes it afterwards. The tests get their file paths from picture(), or build paths in
// that folder for files that are missing or are no image.
class CutOut : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and the test name
        // does so for tests within one process.
        mFolder = fs::temp_directory_path() / ("kav_cut_out_" + std::to_string(getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mFolder);
    }
    // Runs after a failed check as well, so no pictures are left behind.
    void TearDown() override { fs::remove_all(mFolder); }

    // A 4x4 picture of one texel value, with texel (2, 1) set to another.
    std::string picture(const std::string& name, kav_test::rgba_texel everywhere, kav_test::rgba_texel odd_one) {
        kav_test::rgba_picture p{4, 4, std::vector<kav_test::rgba_texel>(16, everywhere)};
        // Texels are stored row by row, so (2, 1) is at 1 * 4 + 2 = 6.
        p.mTexels[1 * 4 + 2] = odd_one;
        const std::string path = (mFolder / name).string();
        kav_test::write_png(path, p);
        return path;
    }

    fs::path mFolder;
};

TEST_F(CutOut, smallest_channel_value_reads_the_files_texels_and_counts_doubtful_files_as_empty) {
    EXPECT_EQ(kav::smallestChannelValue("", 3), 1.0f) << "no file: the white texture";
    EXPECT_EQ(kav::smallestChannelValue("   ", 0), 1.0f) << "blanks only: no file either";
    const auto mixed = picture("mixed.png", {200, 100, 50, 255}, {10, 250, 250, 64});
    // Channels count from 0 for red to 3 for alpha. The minimum comes from the odd texel for red
    // (10) and alpha (64), but from the other fifteen for green (100), so looking at just one
    // texel would fail.
    EXPECT_FLOAT_EQ(kav::smallestChannelValue(mixed, 0), 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(kav::smallestChannelValue(mixed, 1), 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(kav::smallestChannelValue(mixed, 3), 64.0f / 255.0f);
    // An unreadable file counts as 0, the lowest value a channel can have, which leaves the
    // decision at "may cut out".
    EXPECT_EQ(kav::smallestChannelValue((mFolder / "missing.png").string(), 3), 0.0f);
    const std::string not_an_image = (mFolder / "leaves.dds").string();
    kav_test::write_file(not_an_image, std::vector<std::byte>(64, std::byte{0x44}));
    EXPECT_EQ(kav::smallestChannelValue(not_an_image, 3), 0.0f) << "a file the check cannot read may cut out";
}

TEST_F(CutOut, a_material_may_cut_out_when_any_texel_can_bring_its_opacity_below_the_cutoff) {
    // The black texel keeps full alpha, so a check that mixed colour into the opacity would
    // wrongly report a hole.
    const auto opaque = picture("opaque.png", {90, 90, 90, 255}, {0, 0, 0, 255});
    const auto leaf = picture("leaf.png", {40, 160, 40, 255}, {40, 160, 40, 0});
    const auto half = picture("half.png", {255, 255, 255, 140}, {255, 255, 255, 140});
    // Only red drops to 0 in the odd texel; green, blue and alpha stay full, so the hole is found
    // only if the map's red channel is looked at.
    const auto mask_with_hole = picture("mask.png", {255, 255, 255, 255}, {0, 255, 255, 255});
    // The two cases with alpha 140 bracket the cutoff: 140/255 is about 0.549 and must pass, while
    // 0.549 * 0.9 is about 0.494 and must not. Alpha and material opacity therefore have to be
    // multiplied, since neither is below the cutoff alone.
    struct Case {
        const char* name;
        std::string diffuse;
        float opacity;
        std::string opacity_map;
        bool may_cut_out;
    } const cases[] = {
        {"no textures, fully opaque", "", 1.0f, "", false},
        {"an opaque diffuse texture (black colour, full alpha)", opaque, 1.0f, "", false},
        {"one transparent texel in the diffuse texture", leaf, 1.0f, "", true},
        {"a material opacity below the cutoff", "", 0.4f, "", true},
        {"alpha 140/255 alone stays above the cutoff", half, 1.0f, "", false},
        {"alpha 140/255 with opacity 0.9 falls below it", half, 0.9f, "", true},
        {"an opacity map with one black texel", opaque, 1.0f, mask_with_hole, true},
        {"a diffuse texture that cannot be read", (mFolder / "gone.png").string(), 1.0f, "", true},
    };
    for (const auto& c : cases) {
        // A new material for each case, so no texture carries over from the one before.
        lmr::material_config material;
        material.mDiffuseTex = c.diffuse;
        material.mOpacity = c.opacity;
        material.mOpacityTex = c.opacity_map;
        EXPECT_EQ(kav::materialMayCutOut(material), c.may_cut_out) << c.name;
    }
}

} // namespace
