// The application's shared state as the scenes see it, on the framework's own
// context (validation and synchronization validation on): the camera, the
// visible names, the twelve show models by name (the characters loaded from
// small skinned files with the clips the scenes select, the others empty
// records), the three matrix lists, four lights with their buffers and the two
// effect switches. The test owns both clocks: the composition timer the scenes
// decide by and the wall clock their tracks sample, moved together by `at`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "../framework/framework_support.hpp"
#include "../framework/input_fixture.hpp"
#include "Light.hpp"
#include "NewModel/NewModel.hpp"
#include "Renderer/LightManager.hpp"
#include "Show/SceneContext.hpp"
#include "Show/WallClock.hpp"
#include "lmr/transform.hpp"
#include "model_files.hpp"
#include "tsk/buffer.hpp"

namespace kav_test {

inline double& test_wall_clock_value() {
    static double value = 0.0;
    return value;
}
inline double test_wall_clock() {
    return test_wall_clock_value();
}

// One field of a light record at its byte offset.
struct LightField {
    std::size_t offset;
    std::variant<glm::vec4, float, std::int32_t> value;
};

// Every 4-byte word of a record the test filled before a start: what no start
// writes keeps it.
inline constexpr std::uint32_t untouched_word = 0x41414141u;

inline testing::AssertionResult near_float(float actual, float expected) {
    if (std::abs(actual - expected) <= 1e-6f * std::max(1.0f, std::abs(expected))) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual << " instead of " << expected;
}

inline testing::AssertionResult near_vec(const glm::vec4& actual, const glm::vec4& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 4; ++i) {
        if (!(std::abs(actual[i] - expected[i]) <= tolerance * std::max(1.0f, std::abs(expected[i])))) {
            return testing::AssertionFailure()
                   << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w << ") instead of ("
                   << expected.x << ", " << expected.y << ", " << expected.z << ", " << expected.w << ")";
        }
    }
    return testing::AssertionSuccess();
}

inline testing::AssertionResult near_vec(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-6f) {
    return near_vec(glm::vec4(actual, 0.0f), glm::vec4(expected, 0.0f), tolerance);
}

inline testing::AssertionResult near_matrix(const glm::mat4& actual, const glm::mat4& expected,
                                            float tolerance = 1e-6f) {
    for (int c = 0; c < 4; ++c) {
        if (auto column = near_vec(actual[c], expected[c], tolerance); !column) {
            return testing::AssertionFailure() << "column " << c << ": " << column.message();
        }
    }
    return testing::AssertionSuccess();
}

// The record's fields at the listed offsets; with `rest_untouched`, every other
// word before the reserved tail still holds the fill the test put there.
inline testing::AssertionResult record_holds(const kav::Light& light, const std::vector<LightField>& fields,
                                             bool rest_untouched) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&light);
    std::vector<bool> listed(sizeof(kav::Light) / 4, false);
    for (const auto& field : fields) {
        testing::AssertionResult result = testing::AssertionSuccess();
        if (const auto* v = std::get_if<glm::vec4>(&field.value)) {
            glm::vec4 actual;
            std::memcpy(&actual, bytes + field.offset, sizeof actual);
            result = near_vec(actual, *v);
            for (std::size_t w = 0; w < 4; ++w) {
                listed[field.offset / 4 + w] = true;
            }
        } else if (const auto* f = std::get_if<float>(&field.value)) {
            float actual;
            std::memcpy(&actual, bytes + field.offset, sizeof actual);
            result = near_float(actual, *f);
            listed[field.offset / 4] = true;
        } else {
            std::int32_t actual;
            std::memcpy(&actual, bytes + field.offset, sizeof actual);
            const std::int32_t expected = std::get<std::int32_t>(field.value);
            if (actual != expected) {
                result = testing::AssertionFailure() << actual << " instead of " << expected;
            }
            listed[field.offset / 4] = true;
        }
        if (!result) {
            return testing::AssertionFailure() << "offset " << field.offset << ": " << result.message();
        }
    }
    if (rest_untouched) {
        for (std::size_t w = 0; w < 164 / 4; ++w) {
            std::uint32_t word;
            std::memcpy(&word, bytes + 4 * w, 4);
            if (!listed[w] && word != untouched_word) {
                return testing::AssertionFailure() << "offset " << 4 * w << " was written";
            }
        }
    }
    return testing::AssertionSuccess();
}

// The camera stands at `position` and looks along `direction`.
inline testing::AssertionResult camera_pose(const lmr::transform& camera, const glm::vec3& position,
                                            const glm::vec3& direction) {
    if (auto p = near_vec(camera.translation(), position, 1e-5f); !p) {
        return testing::AssertionFailure() << "position " << p.message();
    }
    if (auto p = near_vec(glm::vec3(camera.model_matrix()[3]), position, 1e-5f); !p) {
        return testing::AssertionFailure() << "model matrix position " << p.message();
    }
    const glm::vec3 forward = -glm::normalize(glm::vec3(camera.model_matrix()[2]));
    if (auto d = near_vec(forward, glm::normalize(direction), 1e-5f); !d) {
        return testing::AssertionFailure() << "looking along " << d.message();
    }
    return testing::AssertionSuccess();
}

// The tables' notation: scales, translations and rotations by radians.
inline glm::mat4 S(float s) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(s));
}
inline glm::mat4 S(float x, float y, float z) {
    return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z));
}
inline glm::mat4 T(float x, float y, float z) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}
inline glm::mat4 T(const glm::vec3& v) {
    return glm::translate(glm::mat4(1.0f), v);
}
inline glm::mat4 Rx(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(1, 0, 0));
}
inline glm::mat4 Ry(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 1, 0));
}
inline glm::mat4 Rz(float a) {
    return glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1));
}
inline const glm::vec4 white{1.0f, 1.0f, 1.0f, 1.0f};

// A triangle on one bone with `clips` translation clips of 1 s and more.
inline FixtureModel skinned_triangle(const std::string& mesh_name, std::size_t clips) {
    FixtureModel model;
    FixtureMesh body{mesh_name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0, {"bone"}, {}};
    body.influences = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
    model.meshes = {body};
    model.root.children = {FixtureNode{"body", glm::mat4(1.0f), {0}, {}}, FixtureNode{"bone", glm::mat4(1.0f), {}, {}}};
    for (std::size_t i = 0; i < clips; ++i) {
        const double length = 1.0 + static_cast<double>(i);
        model.animations.push_back(
            FixtureAnimation{"clip" + std::to_string(i), length, {{"bone", {{0.0, {0, 0, 0}}, {length, {0, 1, 0}}}}}});
    }
    return model;
}

class ShowStateTest : public testing::Test {
protected:
    // The composition clock and the wall clock at the moment a test calls `at(0)`.
    static constexpr double clock_origin = 100.0;
    static constexpr double wall_origin = 1000.0;

    static inline const std::vector<std::string> show_models{"emissive_object", "wall",       "wolf",   "goblin_cor",
                                                             "goblin_dqs",      "base_plate", "sponza", "basemodel",
                                                             "damaged_helmet",  "infocube",   "city",   "tree"};

    void SetUp() override {
        ASSERT_TRUE(lmr::context().is_glfw_initialized()) << "needs a display (run under xvfb-run)";
        lmr_test::initialize_context_once();
        std::string pattern = (std::filesystem::temp_directory_path() / "kav_scenes_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mDirectory = pattern;
        kav::set_wall_clock(&test_wall_clock);
        at(0.0);

        mModels.resize(show_models.size());
        for (std::size_t i = 0; i < show_models.size(); ++i) {
            mModels[i].name = show_models[i];
        }
        // The wolf walks, idles and runs (clips 1 to 3); the others play clip 0.
        load_character("wolf", 4);
        load_character("goblin_cor", 1);
        load_character("goblin_dqs", 1);
        load_character("basemodel", 1);
        mPlacements.assign(mModels.size(), glm::mat4(1.0f));
        mA.assign(mModels.size(), glm::mat4(1.0f));
        mB.assign(mModels.size(), glm::mat4(1.0f));

        auto& lights = mLights.emplace();
        lights.lights.assign(4, kav::Light{});
        for (auto& light : lights.lights) {
            light.enabled = 0;
        }
        lights.create_light_buffer();
        lights.upload_lights();
        lights.create_matrix_buffers();
        lights.upload_matrices();

        mContext.init(mCamera, mVisible, mModels, mPlacements, mA, mB, lights, mVolumetric, mBloom);
    }

    void TearDown() override {
        lmr::context().device().waitIdle();
        mModels.clear();
        mLights.reset();
        mKeptCommandBuffers.clear();
        kav::set_wall_clock(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(mDirectory, ignored);
        EXPECT_EQ(lmr_test::validation_error_count(), 0u);
    }

    // Both clocks `elapsed` seconds after the origin.
    void at(double elapsed) {
        mComposition.mClock.mTime = clock_origin + elapsed;
        test_wall_clock_value() = wall_origin + elapsed;
    }

    // Replaces the character `name` by one loaded from a skinned file with `clips`
    // clips (none: loaded as not animated).
    void load_character(const std::string& name, std::size_t clips) {
        const auto path = mDirectory / (name + "_" + std::to_string(clips) + ".gltf");
        writeFixture(skinned_triangle(name + "_body", clips), path, "gltf2");
        kav::NewModel& record = model(name);
        // The record's uploads must be done before its buffers go.
        lmr::context().device().waitIdle();
        record = kav::NewModel{};
        const kav::NewModelGpu gpu{lmr::context(), [this] {
                                       return tsk::command_buffer_lifetime_handler(
                                           [this](tsk::owning_resource<tsk::command_buffer_t> commandBuffer) {
                                               mKeptCommandBuffers.push_back(std::move(commandBuffer));
                                           });
                                   }};
        testing::internal::CaptureStdout();
        record.load(gpu, path.string(), name, clips > 0, 100, false);
        (void)testing::internal::GetCapturedStdout();
    }

    std::size_t index_of(std::string_view name) const {
        for (std::size_t i = 0; i < show_models.size(); ++i) {
            if (show_models[i] == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no show model " << name;
        return 0;
    }
    kav::NewModel& model(std::string_view name) { return mModels[index_of(name)]; }
    glm::mat4& placement(std::string_view name) { return mPlacements[index_of(name)]; }
    glm::mat4& a(std::string_view name) { return mA[index_of(name)]; }
    glm::mat4& b(std::string_view name) { return mB[index_of(name)]; }
    kav::Light& light(std::size_t i) { return mLights->lights.at(i); }
    std::vector<kav::Light>& lights() { return mLights->lights; }

    // Every record filled with the untouched pattern, enable words included.
    void fill_lights_untouched() {
        for (auto& l : mLights->lights) {
            std::memset(static_cast<void*>(&l), 0x41, sizeof l);
        }
    }

    // What the light buffer holds.
    std::vector<kav::Light> uploaded_lights() {
        auto& buffer = *mLights->light_buffer;
        std::vector<kav::Light> records(static_cast<std::size_t>(buffer.size()) / sizeof(kav::Light));
        tsk::scoped_mapping mapping(buffer.memory(), tsk::mapping_access::read);
        std::memcpy(static_cast<void*>(records.data()), mapping.get(), records.size() * sizeof(kav::Light));
        return records;
    }
    bool lights_uploaded() {
        const auto records = uploaded_lights();
        return records.size() == lights().size() &&
               std::memcmp(records.data(), lights().data(), records.size() * sizeof(kav::Light)) == 0;
    }

    // Marks the animation time, so an update that animates the model shows.
    void mark_animation(std::string_view name) { model(name).animationTime = -1.0f; }
    bool animated_since_mark(std::string_view name) { return model(name).animationTime != -1.0f; }

    template <typename Scene> void init(Scene& scene) {
        scene.context.init(mCamera, mVisible, mModels, mPlacements, mA, mB, *mLights, mVolumetric, mBloom);
    }

    lmr_test::input_composition mComposition;
    lmr::transform mCamera;
    std::vector<std::string> mVisible{"base_plate"};
    std::vector<kav::NewModel> mModels;
    std::vector<glm::mat4> mPlacements;
    std::vector<glm::mat4> mA;
    std::vector<glm::mat4> mB;
    std::optional<kav::LightManager> mLights;
    bool mVolumetric = false;
    bool mBloom = false;
    kav::SceneContext mContext;

private:
    std::filesystem::path mDirectory;
    std::vector<tsk::owning_resource<tsk::command_buffer_t>> mKeptCommandBuffers;
};

} // namespace kav_test
