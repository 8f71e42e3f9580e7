// The application's model record on the device: loading small fixture files
// and the show's own models into index, vertex and storage buffers (read back
// through their mappings), the per-frame animation upload, and the centers of
// rotation from the cache, all with the validation layer watching.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoR/CoRCalculator.hpp"
#include "NewModel/CoRCache.hpp"
#include "NewModel/NewModel.hpp"
#include "buffer_contents.hpp"
#include "gpu_test.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "model_files.hpp"
#include "texture_files.hpp"
#include "tsk/buffer.hpp"
#include "tsk/errors.hpp"

namespace {

namespace fs = std::filesystem;
using kav_test::FixtureAnimation;
using kav_test::FixtureMesh;
using kav_test::FixtureModel;
using kav_test::FixtureNode;
using testing::HasSubstr;
using testing::Not;

// glm multiplies from the left, so a parent's placement goes first: translation(0, 2, 0) *
// translation(0, 0, 3) equals translation(0, 2, 3). The offsets used here are small numbers that
// float adds exactly, which lets the mesh root tests compare matrices with ==.
glm::mat4 translation(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), {x, y, z});
}

// --- fixtures ---

// Two skinned meshes of 4 and 3 vertices, placed by their own nodes, with a
// two-bone chain (hip, knee one unit above it) and a clip of 2 s that lifts
// the hip by 2 units.
FixtureModel skinnedTwoMeshes(bool withAnimation = true) {
    FixtureModel model;
    FixtureMesh body{"Body", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, 0, {"hip", "knee"}, {}};
    // One list per vertex, of pairs of an index into this mesh's own bone names and a weight.
    // Vertex 2 names the knee before the hip, yet the bone stream test expects the hip first, as
    // {0, 1, 0, 0} with 0.5 each.
    body.influences = {{{0, 1.0f}}, {{0, 0.75f}, {1, 0.25f}}, {{1, 0.5f}, {0, 0.5f}}, {{1, 1.0f}}};
    FixtureMesh arm{"Arm", {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}, {0, 1, 2}, 0, {"knee"}, {}};
    // Index 0 means the knee here, since it is the only name in the arm's list. The last vertex's
    // weight of 0.6 does not add up to 1 on purpose of the stream test, which expects 0.6 to
    // arrive unscaled.
    arm.influences = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 0.6f}}};
    model.meshes = {body, arm};
    FixtureNode knee{"knee", translation(0, 1, 0), {}, {}};
    // The knee hangs under the hip, so a clip that moves only the hip carries the knee along: with
    // the hip lifted by 1 the knee stands at y = 2.
    FixtureNode hip{"hip", glm::mat4(1.0f), {}, {knee}};
    // The body's offset of 5 along x shows whether bone matrices are taken relative to the mesh
    // root; with an identity node here the animation test could not tell. The numbers in braces
    // are indices into the mesh list above.
    model.root.children = {FixtureNode{"body", translation(5, 0, 0), {0}, {}},
                           FixtureNode{"arm", glm::mat4(1.0f), {1}, {}}, hip};
    if (withAnimation) {
        // Keys are pairs of a time and a position. Between (0, 0, 0) at 0 and (0, 2, 0) at 2, the
        // time 1.0 puts the hip at y = 1, the value that the animation test counts on.
        model.animations = {FixtureAnimation{"lift", 2.0, {{"hip", {{0.0, {0, 0, 0}}, {2.0, {0, 2, 0}}}}}}};
    }
    return model;
}

// One static quad referenced by two nodes, the second under a parent.
FixtureModel quadUnderTwoNodes() {
    FixtureModel model;
    model.meshes = {FixtureMesh{"Quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, 0, {}, {}}};
    // The node holds only its own offset (0, 0, 3); together with the parent's (0, 2, 0) the mesh
    // root has to come out at (0, 2, 3). Losing the parent on the way would show as y = 0.
    FixtureNode second{"second", translation(0, 0, 3), {0}, {}};
    model.root.children = {FixtureNode{"first", translation(1, 0, 0), {0}, {}},
                           FixtureNode{"parent", translation(0, 2, 0), {}, {second}}};
    return model;
}

// The skinned strip of the cache tests as the only mesh of a file, placed by a
// node that scales by 2 and moves by (1, 2, 3).
FixtureModel placedStrip() {
    FixtureModel model;
    FixtureMesh strip{"KavStrip",
                      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}},
                      {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5},
                      0,
                      {"lower", "upper"},
                      {}};
    // Index 0 is "lower" and 1 is "upper", and the weights of each vertex add up to 1. Vertices 2
    // and 4 list "upper" first, so the lists are not sorted by bone index.
    strip.influences = {
        {{0, 1.0f}}, {{0, 1.0f}}, {{1, 0.4f}, {0, 0.6f}}, {{0, 0.5f}, {1, 0.5f}}, {{1, 0.9f}, {0, 0.1f}}, {{1, 1.0f}}};
    model.meshes = {strip};
    FixtureNode upper{"upper", translation(1, 0, 0), {}, {}};
    // glm::scale multiplies on the right, so a point is scaled first and moved afterwards: (1, 1,
    // 1) becomes (2, 2, 2) and then (3, 4, 5).
    model.root.children = {FixtureNode{"strip", glm::scale(translation(1, 2, 3), {2, 2, 2}), {0}, {}},
                           FixtureNode{"lower", glm::mat4(1.0f), {}, {upper}}};
    // The first key repeats the offset (1, 0, 0) of the "upper" node, so the clip starts from the
    // pose in which the bones are placed.
    model.animations = {FixtureAnimation{"bend", 1.0, {{"upper", {{0.0, {1, 0, 0}}, {1.0, {1, 1, 0}}}}}}};
    return model;
}

// Truncation lets a test replace a file written earlier, as the cut-out test does with static.mtl.
// Binary mode keeps the bytes as given, and the stream closes on return, so a load that follows
// finds the complete text.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A static OBJ with two quads of their own materials: one without ambient
// colour, one with.
void writeStaticObj(const fs::path& directory) {
    // The colours differ in each material so that a swapped record would be noticed: "dark" has
    // diffuse red and a black ambient colour, "lit" has diffuse green and an ambient colour of its
    // own.
    writeText(directory / "static.mtl", "newmtl dark\nKa 0 0 0\nKd 1 0 0\n\nnewmtl lit\nKa 0.5 0.25 0\nKd 0 1 0\n");
    // OBJ indices start at 1 and count through the whole file, not per object. The second quad
    // therefore uses positions 5 to 8, while it shares texture coordinates 1 to 4 and the one
    // normal with the first.
    writeText(directory / "static.obj", "mtllib static.mtl\n"
                                        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                        "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                        "vn 0 0 1\n"
                                        "o dark\nusemtl dark\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n"
                                        "o lit\nusemtl lit\nf 5/1/1 6/2/1 7/3/1\nf 5/1/1 7/3/1 8/4/1\n");
}

// --- reading buffers back ---

using kav_test::contents;

// Compares a buffer with a list in three steps: presence, then element count and size from the
// buffer's metadata, then the bytes. The first two give a readable message and keep the byte
// comparison from running on lists of different shape. T comes from the expected list, so the
// list's element type also fixes the expected stride.
template <typename T>
testing::AssertionResult holds(tsk::owning_resource<tsk::buffer_t>& buffer, const std::vector<T>& expected) {
    // An empty resource must be caught before the dereferences below. Returning a failure lets the
    // caller's EXPECT_TRUE report it and go on with the other slots.
    if (buffer.is_empty()) {
        return testing::AssertionFailure() << "no buffer";
    }
    const auto& meta = buffer->meta_at_index(0);
    if (meta.element_count() != expected.size() || meta.element_size() != sizeof(T)) {
        return testing::AssertionFailure() << meta.element_count() << " elements of " << meta.element_size()
                                           << " bytes instead of " << expected.size() << " of " << sizeof(T);
    }
    const auto actual = contents<T>(*buffer);
    // The size is tested first, so that memcmp never reads past the shorter list. The comparison
    // is bitwise and has no tolerance: 0.0f and -0.0f count as different, which suits data that is
    // merely copied.
    if (actual.size() != expected.size() || std::memcmp(actual.data(), expected.data(), sizeof(T) * expected.size())) {
        return testing::AssertionFailure() << "the contents differ from the list";
    }
    return testing::AssertionSuccess();
}

// Gives each test an empty working directory, since the centers' cache is read from and written to
// the current one; a cache left by another test would otherwise replace a calculation. The records
// and the command buffers of their uploads belong to the fixture, so that both outlive the GPU's
// work, whatever way the test body ends.
class NewModelTest : public kav_test::gpu_test {
public:
    void SetUp() override {
        gpu_test::SetUp();
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a mutable
        // string and its data() is passed. After the call the same string holds the name of the
        // new directory.
        std::string pattern = (fs::temp_directory_path() / "kav_new_model_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        // Must be read before the directory changes: the show's models are found relative to the
        // directory in which the test was started, and TearDown returns to it.
        mRuntime = fs::current_path();
        fs::current_path(mDirectory);
    }
    void TearDown() override {
        // As in the program, models go only once the device is done with them.
        if (mRoot) {
            mRoot->device().waitIdle();
        }
        // The records go before the base class tears down, since their buffers were created on its
        // device. The wait above has to come first, because destroying a buffer that a submitted
        // command still uses is not allowed in Vulkan.
        mModels.clear();
        mKeptCommandBuffers.clear();
        // Leaves the temporary directory before it is deleted, so that the process does not stay
        // in a removed directory and the next test records a valid one.
        fs::current_path(mRuntime);
        std::error_code ignored;
        // The overload with an error code does not throw when the removal fails, so a leftover
        // directory does not fail the test.
        fs::remove_all(mDirectory, ignored);
        gpu_test::TearDown();
    }

    // A record that lives until the device is idle at the end of the test.
    kav::NewModel& newModel() { return mModels.emplace_back(); }

    // Bundles the device root with a factory for lifetime handlers. Each handler that the factory
    // returns moves the command buffer it is given into mKeptCommandBuffers, where it stays until
    // TearDown. The length of that list therefore tells how many command buffers loading has
    // handed over, which the staged test counts.
    kav::NewModelGpu gpu() {
        return {root(), [this] {
                    return tsk::command_buffer_lifetime_handler(
                        [this](tsk::owning_resource<tsk::command_buffer_t> commandBuffer) {
                            // The handler captures the fixture by pointer, so it may be called
                            // only while the fixture lives.
                            mKeptCommandBuffers.push_back(std::move(commandBuffer));
                        });
                }};
    }

    // The file lands in the test's own directory, so cases may use the same file name again
    // without meeting each other's files.
    fs::path fixture(const FixtureModel& model, const std::string& fileName) {
        const auto path = mDirectory / fileName;
        kav_test::writeFixture(model, path, "gltf2");
        return path;
    }

    // Loads into `model` and keeps what loading printed.
    void load(kav::NewModel& model, const fs::path& path, bool animated, std::int32_t maxBones = 100,
              bool centers = false) {
        // GoogleTest permits one stdout capture at a time, so the capture begun here has to end on
        // both ways out. If it stayed open after an exception, the next load would abort on
        // starting a second one.
        testing::internal::CaptureStdout();
        try {
            // The record is named "fixture" whatever the file is called; the tests compare against
            // that name.
            model.load(gpu(), path.string(), "fixture", animated, maxBones, centers);
        } catch (...) {
            // Keeps what was printed up to the failure and passes the exception on, as the refusal
            // tests catch it themselves. mOutput holds the output of the latest load alone.
            mOutput = testing::internal::GetCapturedStdout();
            throw;
        }
        mOutput = testing::internal::GetCapturedStdout();
    }

    // Every stream of every mesh is in the buffer of its slot; bone streams and
    // their slots exactly when the model has bones; no centers.
    void expectMeshBuffers(kav::NewModel& model) {
        // The checks compare the GPU copy with the record's own lists, so they show that the
        // upload is faithful, not that the lists hold the right values; the tests on particular
        // outcomes do that for some of them.
        for (std::size_t i = 0; i < model.meshes.size(); ++i) {
            SCOPED_TRACE("mesh " + std::to_string(i));
            auto& mesh = model.meshes[i];
            // Materials are expected in mesh order, one per mesh, so mesh i draws with record i of
            // the material buffer.
            EXPECT_EQ(mesh.materialIndex, static_cast<std::int32_t>(i));
            // An ASSERT returns from this helper only. The calling test goes on, but the
            // dereference on the next line is not reached for an empty buffer.
            ASSERT_FALSE(mesh.buffers[kav::indexSlot].is_empty());
            EXPECT_TRUE(mesh.buffers[kav::indexSlot]->has_meta<tsk::index_buffer_meta>());
            EXPECT_TRUE(holds(mesh.buffers[kav::indexSlot], mesh.indices));
            EXPECT_TRUE(holds(mesh.buffers[kav::positionSlot], mesh.positions));
            EXPECT_TRUE(holds(mesh.buffers[kav::normalSlot], mesh.normals));
            EXPECT_TRUE(holds(mesh.buffers[kav::textureCoordinateSlot], mesh.textureCoordinates));
            EXPECT_TRUE(holds(mesh.buffers[kav::tangentSlot], mesh.tangents));
            EXPECT_TRUE(holds(mesh.buffers[kav::bitangentSlot], mesh.bitangents));
            // The metadata decides how a buffer can be bound, so it is checked apart from the
            // contents: equal bytes under the wrong kind would pass the checks above.
            for (auto slot : {kav::positionSlot, kav::normalSlot, kav::textureCoordinateSlot, kav::tangentSlot,
                              kav::bitangentSlot}) {
                EXPECT_TRUE(mesh.buffers[slot]->has_meta<tsk::vertex_buffer_meta>()) << "slot " << slot;
            }
            const std::size_t vertices = mesh.positions.size();
            EXPECT_EQ(mesh.normals.size(), vertices);
            EXPECT_EQ(mesh.textureCoordinates.size(), vertices);
            // The choice follows the record, not the file: a file with bones that is loaded
            // without the animated flag has hasBones false, and then the slots and lists must be
            // empty.
            if (model.hasBones) {
                EXPECT_TRUE(holds(mesh.buffers[kav::boneIndexSlot], mesh.boneIndices));
                EXPECT_TRUE(holds(mesh.buffers[kav::boneWeightSlot], mesh.boneWeights));
                EXPECT_EQ(mesh.boneIndices.size(), vertices);
            } else {
                EXPECT_TRUE(mesh.buffers[kav::boneIndexSlot].is_empty());
                EXPECT_TRUE(mesh.buffers[kav::boneWeightSlot].is_empty());
                EXPECT_TRUE(mesh.boneIndices.empty());
            }
            // This makes the helper fit only for records loaded without centers of rotation.
            EXPECT_TRUE(mesh.buffers[kav::centerOfRotationSlot].is_empty());
            EXPECT_TRUE(mesh.centersOfRotation.empty());
        }
    }

    fs::path mDirectory;
    fs::path mRuntime;
    std::string mOutput;
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> mKeptCommandBuffers;
    std::deque<kav::NewModel> mModels;
};

// --- the model table ---

struct ModelCase {
    const char* name;
    // Runs inside the test, not when the table is built, because the directory it writes to exists
    // only after SetUp. It returns the path to load.
    std::function<fs::path(NewModelTest&)> write;
    // What the load is asked for; isAnimated below is what comes of it. The two differ for a file
    // with bones but no animations.
    bool animated;
    // The limit holds per mesh, not for the model: two meshes of 2 bones each load with a limit of
    // 2, although they take 4 slots together.
    std::int32_t maxBones;
    std::size_t meshes;
    bool hasBones;
    bool isAnimated;
    // Counts the animations in the file, even if the model is not loaded as animated: the boned
    // file loaded with the flag off still reports 1.
    std::uint32_t animationCount;
    // The sum of the bone matrices over the meshes. Both skinned meshes carry the two bones of the
    // file's skin, hence 2 + 2 = 4, although the arm names one bone only.
    std::size_t boneSlots;
    // Counts placements, not meshes: one quad under two nodes gives 1 mesh and 2 mesh roots.
    std::size_t meshRoots;
};
// GoogleTest finds this overload by the argument's type and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class NewModelTable : public NewModelTest, public testing::WithParamInterface<ModelCase> {};

TEST_P(NewModelTable, loads_streams_buffers_and_animation_state) {
    const auto& c = GetParam();
    const auto path = c.write(*this);
    kav::NewModel& model = newModel();
    load(model, path, c.animated, c.maxBones);

    EXPECT_EQ(model.name, "fixture");
    ASSERT_EQ(model.meshes.size(), c.meshes);
    EXPECT_EQ(model.hasBones, c.hasBones);
    EXPECT_EQ(model.animated, c.isAnimated);
    EXPECT_EQ(model.playing, c.isAnimated);
    EXPECT_EQ(model.animationCount, c.animationCount);
    EXPECT_EQ(model.meshRoots.size(), c.meshRoots);
    EXPECT_FALSE(model.useCentersOfRotation);
    expectMeshBuffers(model);

    // One GPU material per mesh, in the host-visible storage buffer, marked by
    // the application, with textures behind every index.
    ASSERT_EQ(model.materials.size(), c.meshes);
    // Compares with the record's own list, so a change to a material that was made only before or
    // only after the upload would show.
    EXPECT_TRUE(holds(model.materialBuffer, model.materials));
    EXPECT_EQ(model.materialBuffer->descriptor_type(), vk::DescriptorType::eStorageBuffer);
    for (const auto& material : model.materials) {
        EXPECT_EQ(material.mCustomData1, glm::vec4(1, 0, 0, 0));
        // Each index must point into the model's own texture list, also for a material without
        // texture files, such as those of the static OBJ.
        for (const auto index : material.mTextureIndices) {
            EXPECT_GE(index, 0);
            EXPECT_LT(static_cast<std::size_t>(index), model.textures.size());
        }
    }

    // The newline belongs to the searched text: without it, an expected 2 would also be found in
    // "Num Meshes: 21".
    EXPECT_THAT(mOutput, HasSubstr("Num Meshes: " + std::to_string(c.meshes) + "\n"));
    EXPECT_THAT(mOutput, HasSubstr("Number Of Animations: " + std::to_string(c.animationCount) + "\n"));

    ASSERT_EQ(model.boneMatrices.size(), c.boneSlots);
    ASSERT_EQ(model.dualQuaternions.size(), c.boneSlots);
    // Before the first update each slot holds the identity. glm::quat takes w first, so the real
    // part is (w 1, x 0, y 0, z 0), and a zero dual part means no translation.
    for (const auto& dq : model.dualQuaternions) {
        EXPECT_EQ(dq.real, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(dq.dual, glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (c.isAnimated) {
        EXPECT_EQ(model.clips.size(), c.animationCount);
        EXPECT_EQ(model.animations.size(), c.animationCount);
        EXPECT_EQ(model.currentClip, 0);
        ASSERT_FALSE(model.boneMatricesBuffer.is_empty());
        ASSERT_FALSE(model.dualQuaternionsBuffer.is_empty());
        // A mat4 has 16 floats, or 64 bytes, and a dual quaternion 8 floats, or 32 bytes. The
        // buffers have room for the slots of each clip: with 2 clips and 4 slots that is 512 and
        // 256 bytes.
        EXPECT_EQ(model.boneMatricesBuffer->size(), 64u * c.animationCount * c.boneSlots);
        EXPECT_EQ(model.dualQuaternionsBuffer->size(), 32u * c.animationCount * c.boneSlots);
        EXPECT_EQ(model.boneMatricesBuffer->descriptor_type(), vk::DescriptorType::eStorageBuffer);
    } else {
        // The bone lists may still be filled here: the file with bones but without animations has
        // 4 slots on the CPU side and no buffers.
        EXPECT_TRUE(model.clips.empty());
        EXPECT_TRUE(model.boneMatricesBuffer.is_empty());
        EXPECT_TRUE(model.dualQuaternionsBuffer.is_empty());
    }
}

// The values after each writer stand in the order of the struct: animated, maxBones, meshes,
// hasBones, isAnimated, animationCount, boneSlots, meshRoots. For the static OBJ, "false, 0, 2,
// false, false, 0, 0, 2" reads as not animated, no bones allowed, 2 meshes, no bones, no animation
// and 2 mesh roots.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NewModelTable,
    testing::Values(ModelCase{"static_obj",
                              [](NewModelTest& t) {
                                  writeStaticObj(t.mDirectory);
                                  return t.mDirectory / "static.obj";
                              },
                              false, 0, 2, false, false, 0, 0, 2},
                    ModelCase{"skinned_gltf_two_meshes",
                              [](NewModelTest& t) { return t.fixture(skinnedTwoMeshes(), "skinned.gltf"); }, true, 100,
                              2, true, true, 1, 4, 2},
                    ModelCase{"two_animations",
                              [](NewModelTest& t) {
                                  auto file = skinnedTwoMeshes();
                                  // The second clip moves the knee, not the hip, and starts at the
                                  // knee's own offset (0, 1, 0). It doubles the buffer sizes but
                                  // leaves the number of slots at 4.
                                  file.animations.push_back(
                                      FixtureAnimation{"bend", 1.0, {{"knee", {{0.0, {0, 1, 0}}, {1.0, {1, 1, 0}}}}}});
                                  return t.fixture(file, "two_clips.gltf");
                              },
                              true, 100, 2, true, true, 2, 4, 2},
                    ModelCase{"bone_count_at_the_limit",
                              [](NewModelTest& t) { return t.fixture(skinnedTwoMeshes(), "skinned.gltf"); }, true, 2, 2,
                              true, true, 1, 4, 2},
                    ModelCase{"animated_flag_off_on_a_boned_file",
                              [](NewModelTest& t) { return t.fixture(skinnedTwoMeshes(), "skinned.gltf"); }, false, 0,
                              2, false, false, 1, 0, 2},
                    ModelCase{"animated_file_without_animations",
                              [](NewModelTest& t) { return t.fixture(skinnedTwoMeshes(false), "still.gltf"); }, true,
                              100, 2, true, false, 0, 4, 2},
                    ModelCase{"mesh_under_two_nodes",
                              [](NewModelTest& t) { return t.fixture(quadUnderTwoNodes(), "twice.gltf"); }, false, 0, 1,
                              false, false, 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- particular outcomes of loading ---

// With memory that only the device sees, every stream is a staging copy in a
// command buffer of its own, handed to the lifetime handling.
class NewModelStagedTest : public NewModelTest {
public:
    kav_test::headless_root_options root_options() const override { return {.mExtraMemoryTypes = true}; }
};

TEST_F(NewModelStagedTest, every_stream_is_uploaded_in_a_command_buffer_of_its_own_kept_by_the_lifetime_handling) {
    kav::NewModel& model = newModel();
    load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    // Two meshes with six streams and two bone streams each, and the materials'
    // textures in one more.
    EXPECT_EQ(mKeptCommandBuffers.size(), 17u);
    // The storage buffers are written by mapping; the first frame's upload works.
    model.animationTime = 0.5f;
    // The count is taken again afterwards: an upload that went through a staging copy would raise
    // it to 18 or more.
    model.update_animation();
    EXPECT_EQ(mKeptCommandBuffers.size(), 17u);
}

TEST_F(NewModelTest, the_second_mesh_gets_the_next_part_of_the_model_wide_bone_streams) {
    kav::NewModel& model = newModel();
    load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    ASSERT_EQ(model.meshes.size(), 2u);
    ASSERT_EQ(model.meshes[1].boneWeights.size(), 3u);
    // The exporter gives every skinned mesh the file's one skin (hip, knee), so
    // the arm owns slots 2 and 3 after the body's 0 and 1; its one influence per
    // vertex leaves the other components at its first slot with weight 0.
    const auto& arm = model.meshes[1];
    // The knee is bone 1 of the skin and the arm's part begins at slot 2, so its index is 2 + 1 =
    // 3. The three unused components hold 2 + 0 = 2.
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(arm.boneIndices[v], glm::uvec4(3, 2, 2, 2)) << "vertex " << v;
    }
    EXPECT_EQ(arm.boneWeights[0], glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(arm.boneWeights[2], glm::vec4(0.6f, 0, 0, 0));
    const auto& body = model.meshes[0];
    // The body's part begins at slot 0, so indices equal bone numbers and unused components are 0.
    // Such a 0 also names the hip; only the weight of 0 keeps it out of the blend, as in the last
    // vertex {1, 0, 0, 0}.
    const std::vector<glm::uvec4> bodyIndices{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    const std::vector<glm::vec4> bodyWeights{{1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
    EXPECT_EQ(body.boneIndices, bodyIndices);
    EXPECT_EQ(body.boneWeights, bodyWeights);
}

TEST_F(NewModelTest, moving_a_record_takes_over_its_buffers_and_lists) {
    std::vector<kav::NewModel> models(1);
    load(models[0], fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    // The handles are noted before the move. Finding the same handles afterwards shows that the
    // buffers changed owner and were not created anew.
    const vk::Buffer positions = models[0].meshes[1].buffers[kav::positionSlot]->handle();
    const vk::Buffer bones = models[0].boneMatricesBuffer->handle();
    // Growing the list moves the loaded record.
    models.emplace_back();
    models.emplace_back();
    kav::NewModel& moved = models[0];
    ASSERT_EQ(moved.meshes.size(), 2u);
    EXPECT_EQ(moved.meshes[1].buffers[kav::positionSlot]->handle(), positions);
    EXPECT_EQ(moved.boneMatricesBuffer->handle(), bones);
    EXPECT_TRUE(moved.animated);
    EXPECT_EQ(moved.clips.size(), 1u);

    // Takes the record out of the list by move construction; from here on only `taken` is used, as
    // `moved` refers to a record that has given up its contents.
    kav::NewModel taken(std::move(moved));
    EXPECT_EQ(taken.meshes.at(1).buffers[kav::positionSlot]->handle(), positions);
    EXPECT_TRUE(taken.animated);
    EXPECT_EQ(taken.name, "fixture");
    // The moved record must also still work: its clips, prepared animation and mapped buffers have
    // to have come along for the update to succeed.
    taken.animationTime = 1.0f;
    taken.update_animation();
    // These records are locals and not in mModels, so they are destroyed before TearDown waits for
    // the device. The wait has to happen here.
    device().waitIdle();
}

TEST_F(NewModelTest, a_material_without_ambient_colour_reaches_the_gpu_with_a_dim_grey_one) {
    writeStaticObj(mDirectory);
    kav::NewModel& model = newModel();
    load(model, mDirectory / "static.obj", false);
    ASSERT_EQ(model.meshes.size(), 2u);
    // Reads the records back from the buffer, not from model.materials, since the replaced ambient
    // colour matters only if it reaches the GPU.
    const auto records = contents<lmr::material_gpu_data>(*model.materialBuffer);
    ASSERT_EQ(records.size(), 2u);
    // The file gives (0, 0, 0) and the record holds 0.1 in each colour channel, with the fourth
    // component left at 0. The second material's (0.5, 0.25, 0) stays, although one of its
    // channels is 0.
    EXPECT_EQ(records[0].mAmbientColor, glm::vec4(0.1f, 0.1f, 0.1f, 0.0f));
    EXPECT_EQ(records[0].mDiffuseColor, glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(records[1].mAmbientColor, glm::vec4(0.5f, 0.25f, 0.0f, 0.0f));
    EXPECT_EQ(records[1].mDiffuseColor, glm::vec4(0, 1, 0, 0));
}

// Two squares, one with a texture that has a transparent texel, one with an
// opaque texture, then the show's goblin, which has no holes.
TEST_F(NewModelTest, only_materials_whose_textures_have_transparent_texels_may_cut_out) {
    kav_test::rgba_picture leaf{2, 2, std::vector<kav_test::rgba_texel>(4, {40, 160, 40, 255})};
    kav_test::write_png((mDirectory / "opaque.png").string(), leaf);
    // One texel of four gets alpha 0, after the opaque picture has been written. The two files
    // thus differ in a single alpha value, and that has to be enough to tell the materials apart.
    leaf.mTexels[3] = {40, 160, 40, 0};
    kav_test::write_png((mDirectory / "leaf.png").string(), leaf);
    writeStaticObj(mDirectory);
    // Has to follow writeStaticObj, which writes its own static.mtl. The material names stay the
    // same, so the OBJ's usemtl lines still match.
    writeText(mDirectory / "static.mtl",
              "newmtl dark\nKd 1 1 1\nmap_Kd leaf.png\n\nnewmtl lit\nKd 1 1 1\nmap_Kd opaque.png\n");
    kav::NewModel& model = newModel();
    load(model, mDirectory / "static.obj", false);
    ASSERT_EQ(model.meshes.size(), 2u);
    EXPECT_EQ(model.materialsMayCutOut, (std::vector<bool>{true, false}));

    kav::NewModel& goblin = newModel();
    // An absolute path through mRuntime, because the current directory is the temporary one. The
    // reference `model` stays valid beside this second record.
    load(goblin, mRuntime / "models/bone_testing/goblin.dae", true);
    EXPECT_EQ(goblin.materialsMayCutOut, std::vector<bool>(goblin.materials.size(), false));
}

TEST_F(NewModelTest, mesh_roots_hold_each_node_placement_in_depth_first_order) {
    kav::NewModel& model = newModel();
    load(model, fixture(quadUnderTwoNodes(), "twice.gltf"), false);
    ASSERT_EQ(model.meshRoots.size(), 2u);
    EXPECT_EQ(model.meshRoots[0].meshIndex, 0);
    EXPECT_EQ(model.meshRoots[0].transform, translation(1, 0, 0));
    EXPECT_EQ(model.meshRoots[1].meshIndex, 0);
    // The parent's (0, 2, 0) and the child's (0, 0, 3) combined. The node "first" comes before it,
    // as it is the root's first child.
    EXPECT_EQ(model.meshRoots[1].transform, translation(0, 2, 3));
    EXPECT_EQ(model.rootTransform, glm::mat4(1.0f));
}

TEST_F(NewModelTest, one_bone_matrix_more_than_the_limit_is_refused_naming_mesh_count_and_limit) {
    kav::NewModel& model = newModel();
    try {
        load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true, 1);
        // Reached only if the load succeeds. FAIL returns from the test and throws nothing by
        // default, so the handler below does not see it.
        FAIL() << "no error raised";
    } catch (const tsk::runtime_error& error) {
        // Compares the whole text: mesh 0 needs 2 matrices and the limit is 1. The same file loads
        // with a limit of 2, so the pair pins the boundary.
        EXPECT_STREQ(error.what(), "Model mesh #0 has more bones (2) than MAX_BONES (1) !");
    }
}

TEST_F(NewModelTest, a_model_to_animate_without_bones_is_loaded_as_not_animated_with_one_warning) {
    FixtureModel file = quadUnderTwoNodes();
    // The animation moves a plain node, so the file has a clip to play but nothing to skin. That
    // separates this case from the one with bones and no clip.
    file.animations = {FixtureAnimation{"slide", 1.0, {{"first", {{0.0, {0, 0, 0}}, {1.0, {1, 0, 0}}}}}}};
    kav::NewModel& model = newModel();
    load(model, fixture(file, "boneless.gltf"), true);
    EXPECT_FALSE(model.hasBones);
    EXPECT_FALSE(model.animated);
    EXPECT_FALSE(model.playing);
    // The file's animation is still counted, so a count above 0 does not mean that the model is
    // animated; `animated` has to be asked for that.
    EXPECT_EQ(model.animationCount, 1u);
    EXPECT_TRUE(model.boneMatricesBuffer.is_empty());
    EXPECT_TRUE(model.boneMatrices.empty());
    EXPECT_THAT(mOutput, HasSubstr("is to be animated, but none of its meshes has bones"));
    // The mesh records' own boneless-mesh warnings are not asked for at all.
    EXPECT_THAT(mOutput, Not(HasSubstr("does not contain bones")));
}

struct RefusedCase {
    const char* name;
    std::function<fs::path(NewModelTest&)> write;
    bool animated;
    bool centers;
    // A part of the expected text that gives the reason; the path is checked separately, as it
    // changes with each temporary directory.
    const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class NewModelRefused : public NewModelTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(NewModelRefused, raises_a_framework_error_naming_the_file) {
    // The writer returns the path in the form that load receives, so the same string can be looked
    // for in the message.
    const auto path = GetParam().write(*this);
    kav::NewModel& model = newModel();
    try {
        load(model, path, GetParam().animated, 100, GetParam().centers);
        FAIL() << "no error raised";
    } catch (const lmr::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(path.string()));
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
    // The two-mesh file and the boneless one both have a first mesh called "Body", so a cache file
    // of that name would show that centers were worked out before the request was refused.
    EXPECT_FALSE(fs::exists(mDirectory / "cached_Body.cors"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewModelRefused,
    testing::Values(RefusedCase{"mesh_without_triangles",
                                [](NewModelTest& t) {
                                    // Two line elements and no faces: the vertices are read, but
                                    // there are no triangles to index, hence "3 vertices and 0
                                    // indices".
                                    writeText(t.mDirectory / "lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\n");
                                    return t.mDirectory / "lines.obj";
                                },
                                false, false, "has 3 vertices and 0 indices"},
                    RefusedCase{"centers_for_two_meshes",
                                [](NewModelTest& t) { return t.fixture(skinnedTwoMeshes(), "skinned.gltf"); }, true,
                                true, "it has 2 meshes"},
                    RefusedCase{"centers_without_bones",
                                [](NewModelTest& t) {
                                    FixtureModel file = quadUnderTwoNodes();
                                    // Renamed from "Quad" so that the check for cached_Body.cors
                                    // has a meaning for this case too.
                                    file.meshes[0].name = "Body";
                                    return t.fixture(file, "boneless.gltf");
                                },
                                true, true, "its mesh has no bones"},
                    RefusedCase{"centers_not_animated",
                                [](NewModelTest& t) { return t.fixture(placedStrip(), "strip.gltf"); }, false, true,
                                "it is not loaded as animated"},
                    RefusedCase{"missing_file", [](NewModelTest& t) { return t.mDirectory / "missing.gltf"; }, false,
                                false, "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the per-frame animation ---

TEST_F(NewModelTest, the_animation_upload_holds_bone_matrices_relative_to_the_mesh_root_and_their_dual_quaternions) {
    kav::NewModel& model = newModel();
    load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    ASSERT_TRUE(model.animated);
    // Half way through the clip the hip is lifted by 1, the knee one above it;
    // the body's node moves it by 5 along x, which the matrices take out.
    model.animationTime = 1.0f;
    model.update_animation();

    const auto clipTicksPerSecond = model.clips[0].mTicksPerSecond;
    // Clip times are kept in ticks, and a length in seconds is mEndTicks divided by this rate, so
    // a rate of 0 would make the times in this test meaningless.
    ASSERT_GT(clipTicksPerSecond, 0.0);
    const glm::mat4 toRoot = translation(-5, 0, 0);
    const auto matrices = contents<glm::mat4>(*model.boneMatricesBuffer);
    const auto dualQuaternions = contents<glm::dualquat>(*model.dualQuaternionsBuffer);
    ASSERT_EQ(model.boneMatrices.size(), 4u);
    // Slot 0 is the hip at (0, 1, 0) and slot 1 the knee at (0, 2, 0). Relative to the body's root
    // they become (-5, 1, 0) and (-5, 2, 0).
    const std::vector<glm::mat4> expectedBody{toRoot * translation(0, 1, 0), toRoot * translation(0, 2, 0)};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                // These values come out of interpolation and matrix products, so a small tolerance
                // is allowed; the loop below compares copies and allows none.
                EXPECT_NEAR(matrices[k][column][row], expectedBody[k][column][row], 1e-5f);
            }
        }
    }
    // Covers the arm's slots 2 and 3 as well, but only against the record's own list. The dual
    // quaternion is computed again from the same matrix, so it too must agree bit for bit.
    for (std::size_t k = 0; k < model.boneMatrices.size(); ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        EXPECT_EQ(std::memcmp(&matrices[k], &model.boneMatrices[k], sizeof(glm::mat4)), 0);
        const auto expected = kav::boneDualQuaternion(model.boneMatrices[k]);
        EXPECT_EQ(std::memcmp(&dualQuaternions[k], &expected, sizeof(glm::dualquat)), 0);
    }
    // The hip's translation (-5, 1, 0) halves into the dual part.
    EXPECT_NEAR(dualQuaternions[0].dual.x, -2.5f, 1e-5f);
    EXPECT_NEAR(dualQuaternions[0].dual.y, 0.5f, 1e-5f);
    // The bones are only moved, never turned, so the real part is the identity rotation with w =
    // 1.
    EXPECT_NEAR(dualQuaternions[0].real.w, 1.0f, 1e-6f);
}

TEST_F(NewModelTest, a_model_that_is_not_playing_keeps_its_time_bones_and_the_shared_clock) {
    kav::NewModel& model = newModel();
    load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    // The clock is shared by the models, so time left from another test is cleared first, and this
    // test clears its own at the end.
    kav::AnimationClock::reset();
    // The first advance after a reset sets the starting point and the second adds 3.5 - 3.0 = 0.5
    // to the total. The model's own time of 1.25 matches neither, so a write from the clock would
    // be noticed.
    kav::AnimationClock::advance(3.0f);
    kav::AnimationClock::advance(3.5f);
    model.playing = false;
    model.animationTime = 1.25f;
    const auto before = model.boneMatrices;

    model.update_animation_time();
    model.update_animation();

    EXPECT_EQ(model.animationTime, 1.25f);
    EXPECT_EQ(model.boneMatrices, before);
    // The total still stands at 0.5 after the two updates, and advancing to 4.0 gives 4.0 - 3.0 =
    // 1.0. Had the stopped model moved or reset the clock, one of these two values would be off.
    EXPECT_FLOAT_EQ(kav::AnimationClock::total(), 0.5f);
    EXPECT_FLOAT_EQ(kav::AnimationClock::advance(4.0f), 1.0f);
    kav::AnimationClock::reset();
}

TEST_F(NewModelTest, the_prepared_animation_is_left_as_loaded) {
    kav::NewModel& model = newModel();
    load(model, fixture(skinnedTwoMeshes(), "skinned.gltf"), true);
    // Plain auto makes a copy here, which the comparison needs; a reference would follow any
    // change and the test could not fail. Below, a reference is enough.
    const auto before = model.animations[0].animated_nodes();
    model.animationTime = 1.5f;
    model.update_animation();
    const auto& after = model.animations[0].animated_nodes();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t r = 0; r < after.size(); ++r) {
        EXPECT_EQ(after[r].mGlobalTransform, before[r].mGlobalTransform) << "record " << r;
    }
}

// --- centers of rotation ---

TEST_F(NewModelTest, cached_centers_are_placed_by_the_mesh_root_into_slot_8_of_the_first_mesh) {
    // Six centers for the strip's six vertices. They are made-up points, so finding them in the
    // record shows that they came from the file and not from a calculation.
    const std::vector<glm::vec3> stored{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {-1, 0.5f, 2}};
    // The name is built from the mesh's name, "KavStrip", and is looked up in the current
    // directory, so the file must be there before the load.
    writeText(mDirectory / "cached_KavStrip.cors", kav::encodeCoRCache(stored));

    kav::NewModel& model = newModel();
    load(model, fixture(placedStrip(), "strip.gltf"), true, 100, true);

    ASSERT_EQ(model.meshes.size(), 1u);
    const glm::mat4 placement = glm::scale(translation(1, 2, 3), {2, 2, 2});
    ASSERT_EQ(model.meshRoots.at(0).transform, placement);
    std::vector<glm::vec3> placed;
    for (const auto& c : stored) {
        // The w of 1 makes the translation count; with 0 the centers would be scaled but not
        // moved.
        placed.push_back(glm::vec3(placement * glm::vec4(c, 1.0f)));
    }
    EXPECT_EQ(model.meshes[0].centersOfRotation, placed);
    EXPECT_TRUE(holds(model.meshes[0].buffers[kav::centerOfRotationSlot], placed));
    // Worked by hand from the last stored center (-1, 0.5, 2): doubled it is (-2, 1, 4), and moved
    // by (1, 2, 3) it is (-1, 3, 7). This guards against the same mistake in the test's own
    // placement.
    EXPECT_EQ(model.meshes[0].centersOfRotation[5], glm::vec3(-1, 3, 7));
    EXPECT_THAT(mOutput, HasSubstr("USING Optimized Centers Of Rotation Skinning.\n"));
    EXPECT_THAT(mOutput, HasSubstr("\t\tNumber of Positions:6\n\t\tNumber of CORS:6\n"));
    EXPECT_THAT(mOutput, Not(HasSubstr("All threads of CoRs calculation joined.")));
    // The text file appears when centers are calculated, as the goblin test shows, so its absence
    // is a second sign that the cache was used.
    EXPECT_FALSE(fs::exists(mDirectory / "cached_KavStrip.txt"));
}

// The goblin's streams as the model record holds them, placed back into its
// own space, for computing its centers directly.
std::vector<glm::vec3> centersComputedDirectly(const kav::NewModelMeshData& mesh, std::int32_t boneCount) {
    kav::CoRCalculator calculator;
    // The weights are built from the model-wide bone indices, which match the mesh's own bone
    // numbers only because a first mesh starts at slot 0.
    const auto coRMesh =
        calculator.buildCoRMesh(mesh.positions, mesh.indices,
                                kav::coRWeightsFromInfluences(boneCount, mesh.boneIndices, mesh.boneWeights), 0.1f);
    std::vector<glm::vec3> result;
    calculator.calculateCoRsAsync(coRMesh, [&result](std::vector<glm::vec3>& centers) { result = centers; });
    // The callback writes to the local `result` by reference, so the function must not return
    // before the calculation has finished and delivered.
    calculator.waitForCompletion();
    return result;
}

TEST_F(NewModelTest, the_goblins_centers_from_the_cache_equal_those_computed_directly) {
    const auto goblin = mRuntime / "models/bone_testing/goblin.dae";
    ASSERT_TRUE(fs::exists(goblin)) << goblin;

    // The directory is empty at this point, so the first load has to calculate, and it leaves the
    // cache that the second load reads. Swapping the two would defeat the test.
    kav::NewModel& computed = newModel();
    load(computed, goblin, true, 100, true);
    EXPECT_THAT(mOutput, HasSubstr("All threads of CoRs calculation joined."));
    ASSERT_TRUE(fs::exists(mDirectory / "cached_goblin_body.cors"));
    ASSERT_TRUE(fs::exists(mDirectory / "cached_goblin_body.txt"));

    kav::NewModel& cached = newModel();
    load(cached, goblin, true, 100, true);
    EXPECT_THAT(mOutput, Not(HasSubstr("All threads of CoRs calculation joined.")));

    const auto& mesh = cached.meshes.at(0);
    // The record does not hand out a bone count per mesh here, so the file is opened once more
    // through the framework to ask for mesh 0's.
    const auto bones = static_cast<std::int32_t>(lmr::model_t::load_from_file(goblin.string())->num_bone_matrices(0));
    auto expected = centersComputedDirectly(mesh, bones);
    const glm::mat4 placement = cached.meshRoots.at(0).transform;
    // The direct calculation works on positions in the mesh's own space, while the record holds
    // placed centers, so the same placement is applied before comparing.
    for (auto& c : expected) {
        c = glm::vec3(placement * glm::vec4(c, 1.0f));
    }
    ASSERT_EQ(mesh.centersOfRotation.size(), mesh.positions.size());
    // Bit for bit: writing the centers to the cache and reading them back must not cost any
    // precision. The next check ties the calculated record to the cached one as well.
    EXPECT_EQ(std::memcmp(mesh.centersOfRotation.data(), expected.data(), sizeof(glm::vec3) * expected.size()), 0);
    EXPECT_EQ(computed.meshes.at(0).centersOfRotation, mesh.centersOfRotation);
    EXPECT_TRUE(holds(cached.meshes[0].buffers[kav::centerOfRotationSlot], expected));
}

// --- the show's own models ---

struct ShowModelCase {
    // Relative to the directory in which the tests were started.
    const char* path;
    // Serves as both request and expectation: the files marked true must have bones and a clip, or
    // the checks on hasBones and animated fail.
    bool animated;
};
void PrintTo(const ShowModelCase& c, std::ostream* os) {
    *os << c.path;
}

class NewModelShowModels : public NewModelTest, public testing::WithParamInterface<ShowModelCase> {};

TEST_P(NewModelShowModels, load_with_every_stream_in_its_buffer) {
    const auto path = mRuntime / GetParam().path;
    kav::NewModel& model = newModel();
    load(model, path, GetParam().animated, 100);
    EXPECT_FALSE(model.meshes.empty());
    EXPECT_FALSE(model.meshRoots.empty());
    EXPECT_EQ(model.hasBones, GetParam().animated);
    EXPECT_EQ(model.animated, GetParam().animated);
    expectMeshBuffers(model);
    EXPECT_EQ(model.materials.size(), model.meshes.size());
    EXPECT_TRUE(holds(model.materialBuffer, model.materials));
    EXPECT_GE(model.textures.size(), 1u);
    if (model.animated) {
        model.animationTime = 0.5f;
        model.update_animation();
        // The buffer has the size for all clips, while an update works on the bone list of a
        // single pose, so the element count is slots times clips.
        EXPECT_EQ(contents<glm::mat4>(*model.boneMatricesBuffer).size(),
                  model.boneMatrices.size() * model.animationCount);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Show, NewModelShowModels,
    testing::Values(ShowModelCase{"models/wolf/Wolf.fbx", true}, ShowModelCase{"models/bone_testing/goblin.dae", true},
                    ShowModelCase{"models/basemodel/BASEmodel.fbx", true},
                    ShowModelCase{"models/sponza/sponza_structure.obj", false},
                    ShowModelCase{"models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj", false},
                    ShowModelCase{"models/Tree/Tree.obj", false},
                    ShowModelCase{"models/glTF/damagedhelmet/DamagedHelmet.gltf", false},
                    ShowModelCase{"models/emissiveobject/emissiveobject.gltf", false},
                    ShowModelCase{"models/wallwithholes/wallwithholes.fbx", false},
                    ShowModelCase{"models/rotationcube/rotationcube.dae", false},
                    ShowModelCase{"models/infocube/infocube.gltf", false},
                    ShowModelCase{"models/pointlightsphere/pointlightsphere.obj", false}),
    [](const auto& info) {
        // The stem drops folders and extension. Stems have to stay distinct within the table,
        // because GoogleTest refuses two cases of the same name.
        std::string name = fs::path(info.param.path).stem().string();
        for (auto& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so "Center
            // City Sci-Fi small6" becomes "Center_City_Sci_Fi_small6". The cast is needed because
            // std::isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

} // namespace
