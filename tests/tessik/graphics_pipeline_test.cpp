// Graphics pipelines: the checks of creation, the state it derives (seen
// through the alter-config function), the builder's sorting of its arguments,
// and real draws on the device whose pixels are read back.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu_test.hpp"
#include "offscreen_render.hpp"
#include "tsk/attachment.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/errors.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/graphics_pipeline_config.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/input_description.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/shader.hpp"

namespace {

using kav_test::gpu_test;
using kav_test::rgba8;
using testing::HasSubstr;

// UNORM stores a channel as its value times 255 with no transfer curve, which is what lets
// to_rgba8 predict the bytes read back. An sRGB format here would shift the middle values, 0.5 for
// instance, and break the colour checks.
constexpr auto color_format = vk::Format::eR8G8B8A8Unorm;
constexpr auto depth_format = vk::Format::eD32Sfloat;
// The viewport and the read-back image both use this size, so clip space -1 to 1 spans pixels 0 to
// 16 and the centre pixel is (8, 8).
constexpr std::uint32_t target_size = 16;
const std::string position_vert = "shaders/tests/position_passthrough.vert";
const std::string solid_color_frag = "shaders/tests/solid_color.frag";
const std::string specialized_colour_frag = "shaders/tests/specialized_colour.frag";

// --- the builder rejects foreign argument kinds at compile time ---

template <typename... Args>
concept builder_accepts = requires(tsk::root& r, Args... args) {
    // Only the well-formedness of the call is tested and nothing runs. A refusal therefore has to
    // come from the function's declaration, such as a constraint: an error inside its body would
    // stop the build instead of making the concept false.
    r.create_graphics_pipeline_for(args...);
};

// Two shader_info arguments in one call show that a kind may repeat. The list mixes kinds freely,
// since arguments are told apart by type and not by position.
static_assert(builder_accepts<tsk::shader_info, tsk::shader_info, tsk::vertex_input_location, tsk::front_face,
                              tsk::culling_mode, tsk::depth_test, tsk::viewport_depth_scissors_config, tsk::attachment,
                              tsk::push_constant_binding_data, tsk::binding_data>);
static_assert(builder_accepts<const char*, std::string>, "shader paths as text");
// Leaving everything out compiles, because a missing part is a matter for run time: a call without
// attachments throws, as the_render_pass_comes_from_exactly_one_source checks.
static_assert(builder_accepts<>);
static_assert(!builder_accepts<int>);
// One foreign argument is enough to refuse the whole call, even beside a valid one.
static_assert(!builder_accepts<tsk::shader_info, vk::Format>);
static_assert(!builder_accepts<tsk::vertex_input_binding>, "an unfinished vertex input chain");
// Blending is set through the configuration's mColorBlendingPerAttachment instead, as the
// alpha_blending draw case does.
static_assert(!builder_accepts<tsk::color_blending_config>);
// Attachments go in one by one as separate arguments. A ready-made list is what provide_renderpass
// takes.
static_assert(!builder_accepts<std::vector<tsk::attachment>>);
// The topology too has to be set on the configuration, in mPrimitiveTopology.
static_assert(!builder_accepts<tsk::primitive_topology>);

// --- helpers ---

tsk::attachment color_attachment(std::int32_t location = 0,
                                 vk::SampleCountFlagBits samples = vk::SampleCountFlagBits::e1) {
    // The result must be stored, because the draws copy the image out after the pass has ended.
    // Clearing on load gives the pixels outside the triangles a known value to compare with.
    auto a = tsk::attachment::declare(color_format, tsk::attachment_load_operation::clear, tsk::color(location),
                                      tsk::attachment_store_operation::store);
    // Set after declare, which is given no sample count here. The sample-count test passes four
    // samples to see the pipeline follow its attachments.
    a.mSampleCount = samples;
    a.mColorClearValue = {0.0f, 0.0f, 1.0f, 1.0f}; // opaque blue where nothing is drawn
    return a;
}

// Depth matters only while the pass runs and nothing reads it afterwards, so its contents may be
// dropped at the end. The clear on load is still needed, as the first triangle is compared with
// the cleared value.
tsk::attachment depth_attachment(vk::SampleCountFlagBits samples = vk::SampleCountFlagBits::e1) {
    auto a = tsk::attachment::declare(depth_format, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                      tsk::attachment_store_operation::dont_care);
    a.mSampleCount = samples;
    return a;
}

// Twelve bytes are three floats of four bytes, the layout of the std::array<float, 3> elements in
// the triangle lists. Binding 0 is also where draw() binds its vertex buffers, so the two must
// change together.
tsk::vertex_input_location position_input() {
    return tsk::from_buffer_binding(0).stream_per_vertex(vk::Format::eR32G32B32Sfloat, 12).to_location(0);
}

// Sixteen bytes hold one colour of four floats. draw() pushes with the same stage, offset and
// size, and Vulkan requires a push to name the stages of the range it touches, so a change here
// needs the same change there.
const tsk::push_constant_binding_data colour_push_constant{
    .mShaderStages = tsk::shader_type::fragment, .mOffset = 0, .mSize = 16};

// Clip-space triangles covering the centre of the target. In Vulkan's
// framebuffer coordinates (y down) the first is wound clockwise.
const std::vector<std::array<float, 3>> clockwise_triangle{{-1.f, -1.f, 0.5f}, {1.f, -1.f, 0.5f}, {0.f, 1.f, 0.5f}};
// The same three points with the last two swapped, which reverses the winding. This is the
// front-facing triangle under the default settings, so the default culling keeps it and drops the
// clockwise one.
const std::vector<std::array<float, 3>> counter_clockwise_triangle{
    {-1.f, -1.f, 0.5f}, {0.f, 1.f, 0.5f}, {1.f, -1.f, 0.5f}};

// The triangle comes in by value, so the shared constants keep their depth of 0.5 and one triangle
// can be placed at several depths within a single case.
std::vector<std::array<float, 3>> at_depth(std::vector<std::array<float, 3>> triangle, float z) {
    for (auto& v : triangle) {
        v[2] = z;
    }
    return triangle;
}

rgba8 to_rgba8(const std::array<float, 4>& c) {
    // Expects values from 0 to 1, as a larger one would wrap in the cast to a byte. lround takes
    // halves away from zero: 0.25 gives 63.75 and so 64, 0.5 gives 127.5 and so 128, 0.75 gives
    // 191.25 and so 191.
    auto u = [](float f) { return static_cast<std::uint8_t>(std::lround(f * 255.0f)); };
    return {u(c[0]), u(c[1]), u(c[2]), u(c[3])};
}

// Allows one step either way per channel, because a value such as 0.5 falls between 127 and 128
// and the device may round it to either.
testing::Matcher<rgba8> near_colour(rgba8 expected) {
    // The byte is promoted to int before the arithmetic, so 255 + 1 is 256 and does not wrap to 0.
    // For an expected 0 the lower bound stays 0 and the accepted values are 0 and 1.
    auto close = [](std::uint8_t e) { return testing::AllOf(testing::Ge(e > 0 ? e - 1 : 0), testing::Le(e + 1)); };
    return testing::ElementsAre(close(expected[0]), close(expected[1]), close(expected[2]), close(expected[3]));
}

// The byte form of the clear value set in color_attachment; the two must agree, since the cases
// use this to tell that nothing was drawn at a pixel.
const rgba8 clear_blue{0, 0, 255, 255};

// Fixture for the tests that need a device. It supplies a configuration known to create, a draw
// with read-back and a holder for the pipeline under test, so that a test states only what it
// changes.
class pipeline_test : public gpu_test {
protected:
    void TearDown() override {
        // The pipeline has to go before the base class tears the device down. Left to the member's
        // destructor it would outlive the device, because gtest destroys the fixture only after
        // TearDown.
        mPipeline = {};
        gpu_test::TearDown();
    }

public:
    // Open to the tables of cases, which build their pipelines with these.
    using gpu_test::root;

    // Public so that an error case can swap in a render pass with other attachments, made on the
    // same root as the rest of its configuration.
    tsk::owning_resource<tsk::renderpass_t> renderpass(std::vector<tsk::attachment> attachments) {
        return root().create_renderpass(std::move(attachments));
    }

    // A configuration that creates: two shaders, one position input, one
    // viewport, a push-constant colour and a render pass with one colour attachment.
    tsk::graphics_pipeline_config base_config(std::vector<tsk::attachment> attachments = {color_attachment()}) {
        tsk::graphics_pipeline_config config;
        // The order matters to the tests: index 0 is the vertex shader and index 1 the fragment
        // shader, and several cases replace or inspect mShaderInfos[1] and mShaders[1].
        config.mShaderInfos = {tsk::vertex_shader(position_vert), tsk::fragment_shader(solid_color_frag)};
        config.mInputBindingLocations = {position_input()};
        config.mViewportDepthConfig = {tsk::viewport_depth_scissors_config::from_extent(target_size, target_size)};
        config.mPushConstantsBindings = {colour_push_constant};
        // The pair is the subpass index followed by the render pass. Every call makes a new render
        // pass, so two configurations from this function share none and one can be consumed
        // without affecting the other.
        config.mRenderPassSubpass.emplace(0u, renderpass(std::move(attachments)));
        return config;
    }

    // Draws the triangles, each with its own push-constant colour, and reads the target back.
    kav_test::read_back_image draw(const tsk::graphics_pipeline_t& pipeline,
                                   const std::vector<std::vector<std::array<float, 3>>>& triangles,
                                   const std::vector<std::array<float, 4>>& colours) {
        // The buffers live outside the callback because recording stores only their handles. They
        // must exist until the submitted work is done, which is when render_and_read_back can
        // return the pixels.
        std::vector<kav_test::host_buffer> buffers;
        for (const auto& t : triangles) {
            buffers.push_back(kav_test::make_vertex_buffer(root(), t));
        }
        return kav_test::render_and_read_back(root(), pipeline, target_size, target_size, [&](vk::CommandBuffer cmd) {
            for (std::size_t i = 0; i < triangles.size(); ++i) {
                // A push applies to the draws recorded after it, so it comes before each draw and
                // gives every triangle its own colour. at() throws if there are fewer colours than
                // triangles, which is why tests whose shader ignores the push constant still pass
                // one.
                cmd.pushConstants(pipeline.layout_handle(), vk::ShaderStageFlagBits::eFragment, 0, 16,
                                  colours.at(i).data());
                cmd.bindVertexBuffers(0, *buffers[i].mBuffer, vk::DeviceSize{0});
                // Three vertices are drawn whatever the buffer holds, so each entry of the list
                // has to be one triangle.
                cmd.draw(3, 1, 0, 0);
            }
        });
    }

    // At pixel (8, 8) the sample point is (8.5, 8.5). In that row both triangle constants span x
    // from 4.25 to 11.75, so the point is well inside and no edge rule decides the result.
    rgba8 centre(const kav_test::read_back_image& image) { return image.at(target_size / 2, target_size / 2); }

protected:
    // Tests put their pipeline here rather than in a local so that TearDown releases it at the
    // right moment, also after a failed assertion.
    tsk::owning_resource<tsk::graphics_pipeline_t> mPipeline;
};

// --- checks of creation ---

enum class error_kind { runtime, logic, invalid_argument, bad_optional_access };

// One way to break a configuration. The change is applied to base_config, which creates on its
// own, so the expected error can come only from what the case altered.
struct creation_error_case {
    const char* mName;
    // Receives the fixture as well as the configuration, because some cases need a render pass of
    // their own and only the root can make one.
    std::function<void(tsk::graphics_pipeline_config&, pipeline_test&)> mChange;
    error_kind mKind;
    std::string mMessage; // exact text; empty: not compared
};
// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the output
// would be the raw bytes of the struct.
void PrintTo(const creation_error_case& c, std::ostream* os) {
    *os << c.mName;
}

class creation_errors : public pipeline_test, public testing::WithParamInterface<creation_error_case> {};

// Creates a good pipeline first, then lets the case spoil a second configuration and assigns the
// failing creation to the same holder. This checks the kind of error, its text, and that the old
// pipeline is still held.
TEST_P(creation_errors, fail_with_their_own_error_and_text) {
    const auto& c = GetParam();
    // The holder the failed creation is assigned to keeps the pipeline it had.
    mPipeline = root().create_graphics_pipeline(base_config());
    // Remembered before the failing call, for the comparison at the end.
    const vk::Pipeline held = mPipeline->handle();
    auto config = base_config();
    c.mChange(config, *this);
    // The right-hand side is evaluated before the assignment, so a throw leaves mPipeline
    // untouched. The configuration is moved in and must not be used after this call.
    auto create = [&] { mPipeline = root().create_graphics_pipeline(std::move(config)); };
    // The kind is checked inside the handlers, so an error of the wrong kind is reported with its
    // text rather than just as a mismatch. An exception that fits no handler leaves the body, and
    // gtest counts that as a failure.
    try {
        create();
        // FAIL returns from the test, so the checks on the old handle are skipped when creation
        // succeeds; they would be meaningless with a new pipeline in the holder.
        FAIL() << "the pipeline was created";
    } catch (const tsk::runtime_error& e) {
        EXPECT_EQ(c.mKind, error_kind::runtime) << e.what();
        // mMessage is a std::string, so this compares characters and not pointers. The same holds
        // in the handlers below.
        EXPECT_EQ(e.what(), c.mMessage);
    } catch (const tsk::logic_error& e) {
        EXPECT_EQ(c.mKind, error_kind::logic) << e.what();
        EXPECT_EQ(e.what(), c.mMessage);
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(c.mKind, error_kind::invalid_argument) << e.what();
        EXPECT_EQ(e.what(), c.mMessage);
    } catch (const std::bad_optional_access&) {
        // The text belongs to the standard library and varies, so only the type is checked. This
        // is the no_render_pass case: create_graphics_pipeline reports a missing pass this way,
        // while create_graphics_pipeline_for has a message of its own.
        EXPECT_EQ(c.mKind, error_kind::bad_optional_access);
    }
    // Fatal, because the next line reaches through the holder.
    ASSERT_FALSE(mPipeline.is_empty());
    EXPECT_EQ(mPipeline->handle(), held);
}

// The cast checks nothing, so the number arrives in the configuration as it is and the refusal
// must come from pipeline creation.
template <typename E> E invalid(std::uint32_t value) {
    return static_cast<E>(value);
}

// Fills the structure directly, without the from_buffer_binding chain, so that stride and rate can
// be chosen freely. Offset and format are fixed: two locations on one binding then disagree only
// in what the case passes.
tsk::vertex_input_location location_of(std::uint32_t binding, std::uint64_t stride, std::uint32_t location,
                                       vk::VertexInputRate rate = vk::VertexInputRate::eVertex) {
    return {.mBinding = binding,
            .mStride = stride,
            .mInputRate = rate,
            .mOffset = 0,
            .mFormat = vk::Format::eR32G32B32Sfloat,
            .mLocation = location};
}

// Compared in full with the thrown text, so it has to follow the library's wording letter for
// letter. For binding 3 it begins with "The input binding #3 is defined".
std::string binding_message(std::uint32_t binding) {
    return "The input binding #" + std::to_string(binding) +
           " is defined in multiple times in different ways. Make sure to define it uniformly across different "
           "bindings/attribute descriptions!";
}

// Shared by the two cases that give more than one universal configuration, one with a colour
// attachment in the render pass and one without.
const std::string universal_message =
    "Ambiguous 'universal' color blending configurations. Either provide only one 'universal' config (which is not "
    "attached to a specific color target) or assign them to specific color target attachment ids.";

// The table is built during static initialisation, in order of definition within this file.
// universal_message is copied into it there and so must stay above. The changes themselves run
// later, inside a test. The first field becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores.
const creation_error_case creation_error_cases[] = {
    {"binding_with_two_strides",
     [](auto& c, auto&) {
         // The locations differ, so the one contradiction is that binding 0 is given a stride of
         // 12 and then of 16.
         c.mInputBindingLocations = {location_of(0, 12, 0), location_of(0, 16, 1)};
     },
     error_kind::runtime, binding_message(0)},
    {"binding_with_two_input_rates",
     [](auto& c, auto&) {
         // Binding 0 is consistent here and binding 3 is read per vertex and per instance. The
         // expected text names 3, which shows that the message reports the offending binding and
         // not simply the first.
         c.mInputBindingLocations = {location_of(0, 12, 0), location_of(3, 12, 1),
                                     location_of(3, 12, 2, vk::VertexInputRate::eInstance)};
     },
     error_kind::runtime, binding_message(3)},
    {"vertex_input_rate",
     [](auto& c, auto&) { c.mInputBindingLocations[0].mInputRate = invalid<vk::VertexInputRate>(2); },
     error_kind::invalid_argument, "Invalid vertex input rate"},
    {"primitive_topology", [](auto& c, auto&) { c.mPrimitiveTopology = invalid<tsk::primitive_topology>(11); },
     error_kind::invalid_argument, "Invalid primitive topology"},
    {"polygon_drawing_mode",
     [](auto& c, auto&) { c.mPolygonDrawing.mDrawingMode = invalid<tsk::polygon_drawing_mode>(3); },
     error_kind::invalid_argument, "Invalid polygon drawing mode."},
    {"culling_mode", [](auto& c, auto&) { c.mCullingMode = invalid<tsk::culling_mode>(4); },
     error_kind::invalid_argument, "Invalid culling mode."},
    {"front_face", [](auto& c, auto&) { c.mFrontFaceWindingOrder = invalid<tsk::front_face>(2); },
     error_kind::invalid_argument, "Invalid front face winding order."},
    {"compare_operation", [](auto& c, auto&) { c.mDepthTest.mCompareOperation = invalid<tsk::compare_operation>(8); },
     error_kind::invalid_argument, "Invalid compare operation."},
    {"color_channel_red_and_blue",
     [](auto& c, auto&) {
         // The mix of channels has no enumerator of its own and is refused, unlike red_green,
         // which a later test uses. This case goes through a universal configuration and the next
         // one through a configuration for attachment 0, so both are covered.
         c.mColorBlendingPerAttachment = {
             {.mTargetAttachment = std::nullopt, .mAffectedColorChannels = invalid<tsk::color_channel>(5)}};
     },
     error_kind::invalid_argument, "Invalid color channel value."},
    {"color_channel_blue_and_alpha",
     [](auto& c, auto&) {
         c.mColorBlendingPerAttachment = {
             {.mTargetAttachment = 0, .mAffectedColorChannels = invalid<tsk::color_channel>(12)}};
     },
     error_kind::invalid_argument, "Invalid color channel value."},
    {"alpha_blending_operation",
     [](auto& c, auto&) {
         // mEnabled is left at its default, which is off, so the operation is checked even though
         // this configuration does not blend.
         c.mColorBlendingPerAttachment = {
             {.mTargetAttachment = std::nullopt, .mAlphaOperation = invalid<tsk::color_blending_operation>(5)}};
     },
     error_kind::invalid_argument, "Invalid color blending operation."},
    {"blend_factor",
     [](auto& c, auto&) {
         // As above, the factor is refused although blending is off; an invalid value is not
         // excused by being unused.
         c.mColorBlendingPerAttachment = {
             {.mTargetAttachment = std::nullopt, .mExistingColorFactor = invalid<tsk::blending_factor>(15)}};
     },
     error_kind::invalid_argument, "Invalid blend factor value."},
    {"logic_operation",
     [](auto& c, auto&) { c.mColorBlendingSettings.mLogicOperation = invalid<tsk::blending_logic_operation>(16); },
     error_kind::invalid_argument, "Invalid blending logic operation."},
    {"second_fragment_shader", [](auto& c, auto&) { c.mShaderInfos.push_back(tsk::fragment_shader(solid_color_frag)); },
     error_kind::runtime,
     "There's already a { Fragment }-type shader contained in this graphics pipeline. Can not add another one of "
     "the same type."},
    {"second_vertex_shader_by_its_ending",
     [](auto& c, auto&) { c.mShaderInfos.push_back(tsk::shader_info::describe(position_vert, "main")); },
     error_kind::runtime,
     "There's already a { Vertex }-type shader contained in this graphics pipeline. Can not add another one of "
     "the same type."},
    {"two_universal_blending_configs",
     [](auto& c, auto&) {
         // An empty initialiser has no target attachment and is therefore universal as well, so
         // this list holds two universal entries that differ in mEnabled.
         c.mColorBlendingPerAttachment = {{}, {.mTargetAttachment = std::nullopt, .mEnabled = true}};
     },
     error_kind::runtime, universal_message},
    {"two_universal_blending_configs_without_colour_attachments",
     [](auto& c, pipeline_test& t) {
         // emplace replaces the pass from base_config with one that has only depth. No blend state
         // is derived then, yet the ambiguity must still be reported.
         c.mRenderPassSubpass.emplace(0u, t.renderpass({depth_attachment()}));
         c.mColorBlendingPerAttachment = {{}, {}};
     },
     error_kind::runtime, universal_message},
    {"two_blending_configs_for_one_attachment",
     [](auto& c, pipeline_test& t) {
         // Two colour attachments make both target indices valid, so the only thing wrong is that
         // index 1 is configured twice. Index 0 appears once, and the message must name #1.
         c.mRenderPassSubpass.emplace(0u, t.renderpass({color_attachment(0), color_attachment(1)}));
         c.mColorBlendingPerAttachment = {
             {.mTargetAttachment = 0}, {.mTargetAttachment = 1}, {.mTargetAttachment = 1, .mEnabled = true}};
     },
     error_kind::runtime,
     "Ambiguous color blending configuration for color attachment at index #1. Provide only one config per color "
     "attachment!"},
    {"subpass_index_out_of_range", [](auto& c, auto&) { c.mRenderPassSubpass->first = 1; }, error_kind::runtime,
     "There are fewer subpasses in the renderpass (1) than the subpass index (1) indicates. I.e. the subpass index "
     "is out of bounds."},
    {"no_render_pass", [](auto& c, auto&) { c.mRenderPassSubpass.reset(); }, error_kind::bad_optional_access, ""},
    {"empty_render_pass_holder", [](auto& c, auto&) { c.mRenderPassSubpass->second = {}; }, error_kind::logic,
     tsk::uninitialized_message},
    {"missing_shader_file",
     [](auto& c, auto&) { c.mShaderInfos[1] = tsk::fragment_shader("shaders/tests/no_such_shader.frag"); },
     error_kind::runtime,
     "Couldn't load the shader 'shaders/tests/no_such_shader.frag': there is no such file, nor "
     "'shaders/tests/no_such_shader.frag.spv' (working directory '" KAV_RUNTIME_DIR "')."},
};

INSTANTIATE_TEST_SUITE_P(graphics_pipeline, creation_errors, testing::ValuesIn(creation_error_cases),
                         [](const auto& info) { return std::string(info.param.mName); });

// A device on which a pipeline can be asked to fail rather than compile.
class compile_required : public pipeline_test {
protected:
    // The feature behind this option has to be enabled when the device is created; it cannot be
    // switched on later. Without it the create flag used in the test below would itself be invalid
    // usage.
    kav_test::headless_root_options root_options() const override { return {.mPipelineCreationCacheControl = true}; }
};

TEST_F(compile_required, leaves_no_pipeline_and_is_an_error) {
    // Gives the holder a pipeline first, so that the test can tell afterwards whether the failed
    // creation disturbed it.
    mPipeline = root().create_graphics_pipeline(base_config());
    const vk::Pipeline held = mPipeline->handle();
    try {
        mPipeline = root().create_graphics_pipeline(base_config(), [](tsk::graphics_pipeline_t& p) {
            // The flag asks the driver to return a status instead of compiling. In Vulkan that
            // status is a success code, so vulkan.hpp does not throw for it, and the wrapper has
            // to turn it into an error itself. The flag is added with |= to keep those already
            // derived.
            p.mPipelineCreateFlags |= vk::PipelineCreateFlagBits::eFailOnPipelineCompileRequired;
        });
        FAIL() << "creation reported success";
    } catch (const tsk::runtime_error& e) {
        // The text must name both the call and the result code. The code is rendered with
        // vk::to_string, so the test does not depend on how the header spells it.
        EXPECT_THAT(e.what(), HasSubstr("vk::Device::createGraphicsPipelineUnique"));
        EXPECT_THAT(e.what(), HasSubstr(vk::to_string(vk::Result::ePipelineCompileRequired)));
    }
    // The holder keeps its pipeline. A layout or pipeline the failed creation
    // left alive is reported by the validation layer when the fixture destroys
    // the device, which fails the test.
    ASSERT_FALSE(mPipeline.is_empty());
    EXPECT_EQ(mPipeline->handle(), held);
}

// --- derived state, seen by the alter-config function ---

struct seen_state {
    // These are copies in the order the pipeline holds them, so tests can compare by position and
    // are not affected by later changes to the pipeline.
    std::vector<vk::VertexInputBindingDescription> mBindings;
    std::vector<vk::VertexInputAttributeDescription> mAttributes;
    std::vector<vk::Rect2D> mScissors;
    std::vector<vk::DynamicState> mDynamicStates;
    std::vector<vk::PipelineColorBlendAttachmentState> mBlendStates;
    vk::SampleCountFlagBits mSamples = vk::SampleCountFlagBits::e1;
    std::uint32_t mSetLayoutCount = 0;
    std::vector<vk::PushConstantRange> mPushConstantRanges;
};

// Fixture for tests that look at what creation computed from a configuration. Most of that is
// visible in the alter function, which runs after the state is derived and before the Vulkan
// pipeline is made.
class derived_state : public pipeline_test {
protected:
    // Creates the pipeline and returns what the alter function saw.
    seen_state create(tsk::graphics_pipeline_config config,
                      std::function<void(tsk::graphics_pipeline_t&)> also = nullptr) {
        seen_state seen;
        // Capturing by reference is enough, because the function is called before
        // create_graphics_pipeline returns.
        mPipeline = root().create_graphics_pipeline(std::move(config), [&](tsk::graphics_pipeline_t& p) {
            seen = {p.mVertexBindingDescriptions,
                    p.mVertexAttributeDescriptions,
                    p.mScissors,
                    p.mDynamicStates,
                    p.mBlendingAttachmentStates,
                    p.mMultisampleState.rasterizationSamples,
                    p.mPipelineLayoutCreateInfo.setLayoutCount,
                    p.mPushConstantRanges};
            // Runs after the copy was taken, so the returned state is what creation derived and
            // not what the test's own function made of it.
            if (also) {
                also(p);
            }
        });
        // Checked for every configuration that goes through here: the derived state must also be
        // accepted by the driver, not merely look right.
        EXPECT_TRUE(mPipeline->handle());
        EXPECT_TRUE(mPipeline->layout_handle());
        return seen;
    }
};

// The locations use bindings 2, 0, 1, 0 in that order. The expected result is three bindings 0, 1,
// 2 but four attributes, still in the given order with locations 0 to 3.
TEST_F(derived_state, bindings_are_kept_once_and_sorted_and_attributes_keep_their_order) {
    auto config = base_config();
    // Eight bytes are two floats, so binding 0 is described twice in the same way. That is
    // allowed; a second description with another stride would be an error.
    auto vec2_at = [](std::uint32_t binding, std::uint32_t location) {
        return tsk::from_buffer_binding(binding).stream_per_vertex(vk::Format::eR32G32Sfloat, 8).to_location(location);
    };
    config.mInputBindingLocations = {
        tsk::from_buffer_binding(2).stream_per_vertex(vk::Format::eR32G32B32Sfloat, 12).to_location(0), vec2_at(0, 1),
        vec2_at(1, 2), vec2_at(0, 3)};
    const auto seen = create(std::move(config));

    ASSERT_EQ(seen.mBindings.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen.mBindings[i].binding, i);
    }
    // Only binding 2 has a stride of 12, so this shows that sorting moved the whole description
    // and not just its number.
    EXPECT_EQ(seen.mBindings[2].stride, 12u);
    EXPECT_EQ(seen.mBindings[0].stride, 8u);
    ASSERT_EQ(seen.mAttributes.size(), 4u);
    // The binding expected for each attribute, by location; binding 0 appears twice because
    // duplicates are merged only in the binding list.
    const std::array<std::uint32_t, 4> bindings_in_order{2, 0, 1, 0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen.mAttributes[i].location, i);
        EXPECT_EQ(seen.mAttributes[i].binding, bindings_in_order[i]);
    }
}

TEST_F(derived_state, scissors_are_the_viewports_in_whole_pixels) {
    struct {
        // Each value is cut to whole pixels by itself. For a viewport at 0.5 with width 99.9 the
        // scissor is 99 wide, from the width alone, although the right edge lies at 100.4. The
        // flipped one starts at 16 + (-16) = 0 with height 16, and the one at -4 with width 20
        // ends at 16, so 16 pixels remain.
        tsk::viewport_depth_scissors_config mViewport;
        vk::Rect2D mScissor;
    } cases[] = {
        {{.mPositionX = 0.5f, .mPositionY = 0.5f, .mWidth = 99.9f, .mHeight = 50.7f}, {{0, 0}, {99, 50}}},
        {{.mPositionX = 3.0f, .mPositionY = 2.9f, .mWidth = 8.0f, .mHeight = 4.0f}, {{3, 2}, {8, 4}}},
        // A viewport flipped upside down covers the rows above its origin.
        {{.mPositionX = 0.0f, .mPositionY = 16.0f, .mWidth = 16.0f, .mHeight = -16.0f}, {{0, 0}, {16, 16}}},
        // Scissor offsets cannot be negative: the part left of 0 is cut off.
        {{.mPositionX = -4.0f, .mPositionY = 0.0f, .mWidth = 20.0f, .mHeight = 16.0f}, {{0, 0}, {16, 16}}},
    };
    auto config = base_config();
    // Removes the viewport from base_config, so that index i in the results belongs to case i.
    config.mViewportDepthConfig.clear();
    for (const auto& c : cases) {
        config.mViewportDepthConfig.push_back(c.mViewport);
    }
    const auto seen = create(std::move(config));
    // The counts must match before the loop indexes both lists.
    ASSERT_EQ(seen.mScissors.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.mScissors[i], cases[i].mScissor);
    }
}

// Vulkan forbids naming a dynamic state twice, while the flags sit on every viewport. The cases
// check that several flagged viewports give one entry and that the order does not follow the order
// of setting.
TEST_F(derived_state, dynamic_states_are_listed_once_in_a_fixed_order) {
    struct {
        const char* mName;
        std::function<void(tsk::graphics_pipeline_config&)> mChange;
        std::vector<vk::DynamicState> mExpected;
    } cases[] = {
        {"nothing dynamic", [](auto&) {}, {}},
        {"two dynamic viewports",
         [](auto& c) {
             c.mViewportDepthConfig[0].mDynamicViewport = true;
             // The argument refers to an element of the same vector, which push_back allows even
             // when it has to grow.
             c.mViewportDepthConfig.push_back(c.mViewportDepthConfig[0]);
         },
         {vk::DynamicState::eViewport}},
        {"every dynamic flag",
         [](auto& c) {
             // The scissor flag is set first and only the second viewport is flagged as dynamic,
             // yet eViewport is expected in front. One flagged viewport is enough to make the
             // state dynamic for the whole pipeline.
             c.mViewportDepthConfig[0].mDynamicScissor = true;
             c.mViewportDepthConfig.push_back(c.mViewportDepthConfig[0]);
             c.mViewportDepthConfig[1].mDynamicViewport = true;
             c.mPolygonDrawing.mDynamicLineWidth = true;
             c.mDepthClampBias.mDynamicDepthBias = true;
             c.mDepthBounds.mDynamic = true;
             // The stencil test is off but marked dynamic, and that alone must list its three
             // states.
             c.mStencilTest = tsk::stencil_test{.mEnabled = false, .mDynamic = true};
         },
         {vk::DynamicState::eViewport, vk::DynamicState::eScissor, vk::DynamicState::eLineWidth,
          vk::DynamicState::eDepthBias, vk::DynamicState::eDepthBounds, vk::DynamicState::eStencilCompareMask,
          vk::DynamicState::eStencilReference, vk::DynamicState::eStencilWriteMask}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        // A fresh configuration for each case, since the change edits it in place and creation
        // then consumes it.
        auto config = base_config({color_attachment(), depth_attachment()});
        c.mChange(config);
        EXPECT_EQ(create(std::move(config)).mDynamicStates, c.mExpected);
    }
}

TEST_F(derived_state, colour_attachments_without_a_configuration_get_blending_off_and_all_channels) {
    // Blending off with factors one and zero, and all four channels written: the source replaces
    // the target. The mask matters, since an empty one would drop every write.
    const vk::PipelineColorBlendAttachmentState off{
        .blendEnable = VK_FALSE,
        .srcColorBlendFactor = vk::BlendFactor::eOne,
        .dstColorBlendFactor = vk::BlendFactor::eZero,
        .colorBlendOp = vk::BlendOp::eAdd,
        .srcAlphaBlendFactor = vk::BlendFactor::eOne,
        .dstAlphaBlendFactor = vk::BlendFactor::eZero,
        .alphaBlendOp = vk::BlendOp::eAdd,
        .colorWriteMask = vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
                          vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA,
    };
    {
        SCOPED_TRACE("two colour attachments, a configuration for a fifth one");
        auto config = base_config({color_attachment(0), color_attachment(1)});
        // Index 5 matches neither attachment, so this entry has no effect and is not an error. Its
        // red-only mask would show at once if it leaked into attachment 0 or 1.
        config.mColorBlendingPerAttachment = {
            {.mTargetAttachment = 5, .mEnabled = true, .mAffectedColorChannels = tsk::color_channel::red}};
        EXPECT_THAT(create(std::move(config)).mBlendStates, testing::ElementsAre(off, off));
    }
    {
        SCOPED_TRACE("a universal configuration and one for attachment 1");
        auto config = base_config({color_attachment(0), color_attachment(1)});
        auto alpha = tsk::color_blending_config::enable_alpha_blending_for_all_attachments();
        // The specific entry stands before the universal one, so the expected result cannot come
        // from the last entry winning: attachment 1 keeps its own configuration and the universal
        // one fills in for attachment 0.
        config.mColorBlendingPerAttachment = {
            {.mTargetAttachment = 1, .mAffectedColorChannels = tsk::color_channel::red_green}, alpha};
        const auto seen = create(std::move(config));
        ASSERT_EQ(seen.mBlendStates.size(), 2u);
        EXPECT_TRUE(seen.mBlendStates[0].blendEnable);
        EXPECT_EQ(seen.mBlendStates[0].srcColorBlendFactor, vk::BlendFactor::eSrcAlpha);
        EXPECT_EQ(seen.mBlendStates[0].dstColorBlendFactor, vk::BlendFactor::eOneMinusSrcAlpha);
        // The entry for attachment 1 does not set mEnabled and so stays without blending, but its
        // channel mask still applies.
        EXPECT_FALSE(seen.mBlendStates[1].blendEnable);
        EXPECT_EQ(seen.mBlendStates[1].colorWriteMask, vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG);
    }
    {
        SCOPED_TRACE("depth only");
        auto config = base_config({depth_attachment()});
        // There is one blend state per colour attachment, so a pass with depth alone has none.
        EXPECT_TRUE(create(std::move(config)).mBlendStates.empty());
    }
}

// Rasterisation samples have to match those of the subpass attachments. The depth-only case shows
// that the count is also found when there is no colour attachment to take it from.
TEST_F(derived_state, the_sample_count_follows_the_subpass_attachments) {
    struct {
        const char* mName;
        std::vector<tsk::attachment> mAttachments;
        vk::SampleCountFlagBits mExpected;
    } cases[] = {
        {"one sample", {color_attachment()}, vk::SampleCountFlagBits::e1},
        {"four colour samples", {color_attachment(0, vk::SampleCountFlagBits::e4)}, vk::SampleCountFlagBits::e4},
        {"four depth samples", {depth_attachment(vk::SampleCountFlagBits::e4)}, vk::SampleCountFlagBits::e4},
    };
    // Not const, so that the attachments can be moved out of the table; each case is used once.
    for (auto& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(create(base_config(std::move(c.mAttachments))).mSamples, c.mExpected);
    }
}

TEST_F(derived_state, the_layout_has_one_set_per_index_up_to_the_largest_and_the_push_constant_ranges) {
    auto config = base_config();
    // Only sets 2 and 0 are bound, given in descending order. Set numbers are positions in the
    // layout's array, so index 1 needs an entry too and the count is 2 + 1 = 3.
    config.mResourceBindings = {tsk::descriptor_binding(2), tsk::descriptor_binding(0)};
    // Starts at byte 16, right behind the fragment colour of base_config, and ends at 80. That
    // stays below the 128 bytes of push constants every Vulkan device offers.
    config.mPushConstantsBindings.push_back({.mShaderStages = tsk::shader_type::vertex, .mOffset = 16, .mSize = 64});
    const auto seen = create(std::move(config));
    EXPECT_EQ(seen.mSetLayoutCount, 3u);
    ASSERT_EQ(seen.mPushConstantRanges.size(), 2u);
    EXPECT_EQ(seen.mPushConstantRanges[1].stageFlags, vk::ShaderStageFlagBits::eVertex);
    EXPECT_EQ(seen.mPushConstantRanges[1].offset, 16u);
    EXPECT_EQ(seen.mPushConstantRanges[1].size, 64u);
    EXPECT_EQ(mPipeline->mDescriptorSetLayouts.number_of_sets(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The unused set 1 must have a real layout handle as well, an empty layout rather than a
        // null one.
        EXPECT_TRUE(mPipeline->mDescriptorSetLayouts.set_at(i).handle());
    }
}

TEST_F(derived_state, scalar_settings_reach_their_create_info_structures) {
    // The two masks and the reference differ from zero and from one another, so a field that is
    // dropped or swapped shows in the comparison.
    const vk::StencilOpState replace_where_equal{.failOp = vk::StencilOp::eKeep,
                                                 .passOp = vk::StencilOp::eReplace,
                                                 .depthFailOp = vk::StencilOp::eKeep,
                                                 .compareOp = vk::CompareOp::eEqual,
                                                 .compareMask = 0xF0,
                                                 .writeMask = 0x0F,
                                                 .reference = 7};
    struct {
        const char* mName;
        std::function<void(tsk::graphics_pipeline_config&)> mChange;
        std::function<void(const tsk::graphics_pipeline_t&)> mCheck;
    } cases[] = {
        {"only the setting bit 4 is read",
         [](auto& c) { c.mPipelineSettings = ~tsk::pipeline_setting_disable_optimization; },
         [](const auto& p) { EXPECT_EQ(p.mPipelineCreateFlags, vk::PipelineCreateFlags{}); }},
        {"bit 4 disables optimisation",
         [](auto& c) { c.mPipelineSettings = tsk::pipeline_setting_disable_optimization | 0x1u; },
         [](const auto& p) {
             EXPECT_EQ(p.mPipelineCreateFlags,
                       vk::PipelineCreateFlags{vk::PipelineCreateFlagBits::eDisableOptimization});
         }},
        {"a stencil test that is present but off has zero states",
         [&](auto& c) {
             // Both faces get real actions here although the test is off, so the zero states
             // checked below show that they were not copied.
             c.mStencilTest = tsk::stencil_test{.mEnabled = false,
                                                .mFrontStencilTestActions = replace_where_equal,
                                                .mBackStencilTestActions = replace_where_equal};
         },
         [](const auto& p) {
             EXPECT_FALSE(p.mDepthStencilState.stencilTestEnable);
             EXPECT_EQ(p.mDepthStencilState.front, vk::StencilOpState{});
             EXPECT_EQ(p.mDepthStencilState.back, vk::StencilOpState{});
         }},
        {"an enabled stencil test takes its states over",
         [&](auto& c) {
             // Only the back face is configured. The front must stay zero, which also shows that
             // the two faces are not mixed up.
             c.mStencilTest = tsk::stencil_test{.mEnabled = true, .mBackStencilTestActions = replace_where_equal};
         },
         [&](const auto& p) {
             EXPECT_TRUE(p.mDepthStencilState.stencilTestEnable);
             EXPECT_EQ(p.mDepthStencilState.front, vk::StencilOpState{});
             EXPECT_EQ(p.mDepthStencilState.back, replace_where_equal);
         }},
        {"depth write, bias and blend constants",
         [](auto& c) {
             // Turns off writing only; the check expects the depth test itself to remain enabled.
             c.mDepthWrite = false;
             c.mDepthClampBias.mEnableDepthBias = true;
             c.mDepthClampBias.mDepthBiasConstantFactor = 1.5f;
             c.mDepthClampBias.mDepthBiasSlopeFactor = 2.0f;
             c.mColorBlendingSettings.mBlendConstants = {0.1f, 0.2f, 0.3f, 0.4f};
         },
         [](const auto& p) {
             EXPECT_FALSE(p.mDepthStencilState.depthWriteEnable);
             EXPECT_TRUE(p.mDepthStencilState.depthTestEnable);
             EXPECT_TRUE(p.mRasterizationState.depthBiasEnable);
             EXPECT_EQ(p.mRasterizationState.depthBiasConstantFactor, 1.5f);
             EXPECT_EQ(p.mRasterizationState.depthBiasSlopeFactor, 2.0f);
             EXPECT_EQ(p.mRasterizationState.lineWidth, 1.0f);
             EXPECT_EQ(p.mColorBlendState.blendConstants, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
             EXPECT_FALSE(p.mColorBlendState.logicOpEnable);
             // With no logic operation configured the operation is off and eNoOp is filled in.
             EXPECT_EQ(p.mColorBlendState.logicOp, vk::LogicOp::eNoOp);
         }},
        {"a patch control point count gives a tessellation state", [](auto& c) { c.mTessellationControlPoints = 3u; },
         [](const auto& p) {
             // The assertion is fatal because the next line reads the optional. Inside a lambda it
             // leaves only the lambda, and the loop goes on to the next case.
             ASSERT_TRUE(p.mTessellationState.has_value());
             EXPECT_EQ(p.mTessellationState->patchControlPoints, 3u);
         }},
        {"sample shading as configured, else off with the whole fraction",
         [](auto& c) { c.mPerSampleShading = tsk::per_sample_shading_config{.mMinFractionOfSamplesShaded = 0.25f}; },
         [](const auto& p) {
             // Giving a fraction does not switch sample shading on; the value is carried over and
             // the feature stays off.
             EXPECT_FALSE(p.mMultisampleState.sampleShadingEnable);
             EXPECT_EQ(p.mMultisampleState.minSampleShading, 0.25f);
         }},
        {"defaults", [](auto&) {},
         [](const auto& p) {
             EXPECT_FALSE(p.mTessellationState.has_value());
             EXPECT_EQ(p.mMultisampleState.minSampleShading, 1.0f);
             EXPECT_TRUE(p.mDepthStencilState.depthWriteEnable);
             EXPECT_EQ(p.mDepthStencilState.depthCompareOp, vk::CompareOp::eLess);
             EXPECT_EQ(p.mRasterizationState.cullMode, vk::CullModeFlags{vk::CullModeFlagBits::eBack});
             EXPECT_EQ(p.mRasterizationState.frontFace, vk::FrontFace::eCounterClockwise);
             EXPECT_EQ(p.mInputAssemblyState.topology, vk::PrimitiveTopology::eTriangleList);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        auto config = base_config({color_attachment(), depth_attachment()});
        c.mChange(config);
        create(std::move(config));
        // Looks at the finished pipeline after creation, so these values also survived whatever
        // creation does after the alter function.
        c.mCheck(*mPipeline);
    }
}

// The create-info structures hold raw pointers and counts. This checks that they refer to the
// lists inside the pipeline object and not to the configuration, which is gone after creation.
TEST_F(derived_state, the_alter_function_sees_every_structure_filled_over_its_lists) {
    auto config = base_config({color_attachment(0), color_attachment(1)});
    config.mViewportDepthConfig[0].mDynamicScissor = true;
    config.mResourceBindings = {tsk::descriptor_binding(1)};
    // The expectations live inside the callback and would pass unnoticed if it were not called, so
    // the call itself is recorded and checked at the end.
    bool called = false;
    create(std::move(config), [&](tsk::graphics_pipeline_t& p) {
        called = true;
        const auto& vertex = p.mVertexInputState;
        EXPECT_EQ(vertex.vertexBindingDescriptionCount, 1u);
        EXPECT_EQ(vertex.pVertexBindingDescriptions, p.mVertexBindingDescriptions.data());
        EXPECT_EQ(vertex.vertexAttributeDescriptionCount, 1u);
        EXPECT_EQ(vertex.pVertexAttributeDescriptions, p.mVertexAttributeDescriptions.data());
        ASSERT_EQ(p.mShaderStageCreateInfos.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(p.mShaderStageCreateInfos[i].module, p.mShaders[i].handle());
            // pName points into the string that the pipeline's own shader keeps, so that string
            // must live as long as the stage info is used.
            EXPECT_EQ(p.mShaderStageCreateInfos[i].pName, p.mShaders[i].info().mEntryPoint.c_str());
        }
        EXPECT_EQ(p.mViewportState.viewportCount, 1u);
        EXPECT_EQ(p.mViewportState.pViewports, p.mViewports.data());
        EXPECT_EQ(p.mViewportState.scissorCount, 1u);
        EXPECT_EQ(p.mViewportState.pScissors, p.mScissors.data());
        EXPECT_EQ(p.mColorBlendState.attachmentCount, 2u);
        EXPECT_EQ(p.mColorBlendState.pAttachments, p.mBlendingAttachmentStates.data());
        EXPECT_EQ(p.mDynamicStateCreateInfo.dynamicStateCount, 1u);
        EXPECT_EQ(p.mDynamicStateCreateInfo.pDynamicStates, p.mDynamicStates.data());
        // The only binding is in set 1, so the layout has sets 0 and 1.
        EXPECT_EQ(p.mPipelineLayoutCreateInfo.setLayoutCount, 2u);
        ASSERT_NE(p.mPipelineLayoutCreateInfo.pSetLayouts, nullptr);
        EXPECT_EQ(p.mPipelineLayoutCreateInfo.pSetLayouts[1], p.mDescriptorSetLayouts.set_at(1).handle());
        EXPECT_EQ(p.mPipelineLayoutCreateInfo.pushConstantRangeCount, 1u);
        EXPECT_EQ(p.mPipelineLayoutCreateInfo.pPushConstantRanges, p.mPushConstantRanges.data());
    });
    EXPECT_TRUE(called);
}

TEST_F(derived_state, specialization_data_reaches_its_stage_from_the_pipelines_own_copy) {
    auto config = base_config();
    // This fragment shader takes its colour from specialization constants: the drawn tests show id
    // 7 feeding red and id 3 feeding green.
    config.mShaderInfos[1] = tsk::fragment_shader(specialized_colour_frag);
    const float value = 0.5f;
    tsk::specialization_constants constants{
        .mMapEntries = {vk::SpecializationMapEntry{.constantID = 7, .offset = 0, .size = sizeof(float)}},
        .mData = std::vector<std::byte>(sizeof(float))};
    // mData is plain bytes described by the map entry: four bytes from offset 0 make up the float.
    std::memcpy(constants.mData.data(), &value, sizeof(float));
    // A copy goes into the configuration, so the pointer checks below can tell the pipeline's own
    // data from this local.
    config.mShaderInfos[1].mSpecializationConstants = constants;
    // The alter function grows the specialization list past its room, so the
    // stage infos must be pointed at the list again before creation.
    create(std::move(config),
           [](tsk::graphics_pipeline_t& p) { p.mSpecializationInfos.resize(p.mSpecializationInfos.capacity() + 1); });

    const auto& stages = mPipeline->mShaderStageCreateInfos;
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].pSpecializationInfo, nullptr);
    // There is one entry per shader, also for one without constants. The vertex shader's entry is
    // empty and its stage points at nothing.
    EXPECT_EQ(mPipeline->mSpecializationInfos[0], vk::SpecializationInfo{});
    // Growing the list past its capacity moved the elements. A pointer set before the alter
    // function would now refer to freed memory, so it has to equal the address of the present
    // element.
    ASSERT_EQ(stages[1].pSpecializationInfo, &mPipeline->mSpecializationInfos[1]);
    const auto& own = *mPipeline->mShaders[1].info().mSpecializationConstants;
    const auto& info = *stages[1].pSpecializationInfo;
    EXPECT_EQ(info.mapEntryCount, 1u);
    EXPECT_EQ(info.pMapEntries, own.mMapEntries.data());
    EXPECT_EQ(info.dataSize, sizeof(float));
    EXPECT_EQ(info.pData, own.mData.data());
    EXPECT_EQ(info.pMapEntries[0].constantID, 7u);
    // The shader really got the value: red 0.5 instead of its default 0.
    EXPECT_THAT(centre(draw(*mPipeline, {counter_clockwise_triangle}, {{0.f, 0.f, 0.f, 0.f}})),
                near_colour({128, 0, 0, 255}));
}

TEST_F(derived_state, stages_point_only_at_specialization_data_their_shaders_still_hold) {
    // What the alter function does to the shaders' data or to the list of
    // specialization infos; afterwards no stage may point at storage that is gone.
    struct {
        const char* mName;
        std::function<void(tsk::graphics_pipeline_t&)> mChange;
        // Tells whether the shader still has its constants after the change. That decides both the
        // expected colour and which pointers must be set.
        bool mKeepsConstants;
    } cases[] = {
        {"the shader's constants removed",
         [](tsk::graphics_pipeline_t& p) { p.mShaders[1].mInfo.mSpecializationConstants.reset(); }, false},
        {"the specialization list emptied",
         [](tsk::graphics_pipeline_t& p) {
             // Only the derived list is thrown away and the shader keeps its constants, so
             // creation has to build the list again from the shaders.
             p.mSpecializationInfos.clear();
             p.mSpecializationInfos.shrink_to_fit();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        auto config = base_config();
        config.mShaderInfos[1] = tsk::fragment_shader(specialized_colour_frag);
        const float green = 1.0f;
        config.mShaderInfos[1].mSpecializationConstants = tsk::specialization_constants{
            .mMapEntries = {vk::SpecializationMapEntry{.constantID = 3, .offset = 0, .size = sizeof(float)}},
            .mData = std::vector<std::byte>(sizeof(float))};
        std::memcpy(config.mShaderInfos[1].mSpecializationConstants->mData.data(), &green, sizeof(float));
        create(std::move(config), c.mChange);
        // Drawn, the pipeline shows whether the shader was specialized: green 1,
        // or its default 0 once the constants are gone.
        const rgba8 expected = c.mKeepsConstants ? rgba8{0, 255, 0, 255} : rgba8{0, 0, 0, 255};
        // Drawing tests what the driver received, and the pointer checks below test what the
        // object still refers to; either could be right without the other.
        EXPECT_THAT(centre(draw(*mPipeline, {counter_clockwise_triangle}, {{0.f, 0.f, 0.f, 0.f}})),
                    near_colour(expected));

        const auto& p = *mPipeline;
        ASSERT_EQ(p.mShaderStageCreateInfos.size(), 2u);
        ASSERT_EQ(p.mSpecializationInfos.size(), 2u) << "one specialization info per shader";
        EXPECT_EQ(p.mShaderStageCreateInfos[0].pSpecializationInfo, nullptr);
        if (!c.mKeepsConstants) {
            EXPECT_EQ(p.mShaderStageCreateInfos[1].pSpecializationInfo, nullptr);
            EXPECT_EQ(p.mSpecializationInfos[1], vk::SpecializationInfo{});
            // The checks that follow dereference the shader's constants, which this case has
            // removed.
            continue;
        }
        ASSERT_EQ(p.mShaderStageCreateInfos[1].pSpecializationInfo, &p.mSpecializationInfos[1]);
        const auto& own = *p.mShaders[1].info().mSpecializationConstants;
        EXPECT_EQ(p.mSpecializationInfos[1].pMapEntries, own.mMapEntries.data());
        EXPECT_EQ(p.mSpecializationInfos[1].pData, own.mData.data());
    }
}

TEST_F(derived_state, lists_the_alter_function_shortens_are_counted_again) {
    // Two viewports need two scissors; the alter function drops the second
    // pair, and creation must count the lists again rather than trust the
    // counts filled before.
    auto config = base_config();
    config.mViewportDepthConfig.push_back(config.mViewportDepthConfig[0]);
    create(std::move(config), [](tsk::graphics_pipeline_t& p) {
        p.mViewports.pop_back();
        p.mScissors.pop_back();
        // Asks the vector to give up the spare room, which usually moves its elements. The
        // pointers filled before then go stale along with the counts.
        p.mViewports.shrink_to_fit();
        p.mScissors.shrink_to_fit();
    });
    // One viewport is left of the two in the configuration, and both the count and the address
    // must follow the list as it is now.
    EXPECT_EQ(mPipeline->mViewportState.viewportCount, 1u);
    EXPECT_EQ(mPipeline->mViewportState.pViewports, mPipeline->mViewports.data());
    EXPECT_EQ(mPipeline->mShaderStageCreateInfos.size(), 2u);
    // Compares the text, so it also reads through pName after creation and needs the pointer to be
    // still valid.
    EXPECT_STREQ(mPipeline->mShaderStageCreateInfos[1].pName, mPipeline->mShaders[1].info().mEntryPoint.c_str());
}

// --- the builder ---

TEST(graphics_pipeline_builder, sorts_each_argument_into_its_member) {
    // add_config has three outputs: most arguments go into the configuration, attachments into the
    // list, and an alter function into the third. It creates nothing on a device, so this test
    // needs no fixture.
    tsk::graphics_pipeline_config config;
    std::vector<tsk::attachment> attachments;
    tsk::graphics_pipeline_config::alter_function alter;
    config.add_config(attachments, alter, tsk::fragment_shader(solid_color_frag), "shaders/x.frag",
                      std::string(" shaders/y.vert"), tsk::culling_mode::cull_front_faces, color_attachment(0),
                      position_input(), tsk::culling_mode::disabled, tsk::front_face::clockwise,
                      tsk::depth_test::disabled(), color_attachment(1), colour_push_constant,
                      tsk::viewport_depth_scissors_config::from_extent(4, 3), tsk::descriptor_binding(1));

    // Shaders keep the order in which they were given, with text and shader_info mixed.
    ASSERT_EQ(config.mShaderInfos.size(), 3u);
    EXPECT_EQ(config.mShaderInfos[0].mPath, solid_color_frag);
    // Given as plain text, so the stage comes from the .frag ending and the entry point defaults
    // to main.
    EXPECT_EQ(config.mShaderInfos[1].mShaderType, tsk::shader_type::fragment);
    EXPECT_EQ(config.mShaderInfos[1].mEntryPoint, "main");
    EXPECT_EQ(config.mShaderInfos[2].mShaderType, tsk::shader_type::vertex);
    // The argument began with a space, which must not become part of the path.
    EXPECT_EQ(config.mShaderInfos[2].mPath, "shaders/y.vert");
    // Two culling modes were given, front faces first; a single-valued setting keeps the last.
    EXPECT_EQ(config.mCullingMode, tsk::culling_mode::disabled);
    EXPECT_EQ(config.mFrontFaceWindingOrder, tsk::front_face::clockwise);
    EXPECT_FALSE(config.mDepthTest.mEnabled);
    ASSERT_EQ(attachments.size(), 2u);
    // The attachments were separated by other arguments. Location 1 in second place shows that
    // their relative order is kept.
    EXPECT_EQ(attachments[1].mSubpassUsages.mEntries.at(0).mColorLocation, 1);
    EXPECT_EQ(config.mInputBindingLocations.size(), 1u);
    EXPECT_EQ(config.mPushConstantsBindings.size(), 1u);
    ASSERT_EQ(config.mViewportDepthConfig.size(), 1u);
    EXPECT_EQ(config.mViewportDepthConfig[0].mHeight, 3.0f);
    ASSERT_EQ(config.mResourceBindings.size(), 1u);
    EXPECT_EQ(config.mResourceBindings[0].mSetIndex, 1u);
    // Sorting only collects the attachments; provide_renderpass makes the render pass from them in
    // a later step.
    EXPECT_FALSE(config.mRenderPassSubpass.has_value());
    EXPECT_FALSE(alter);
    // The ending .glsl names no stage, so a path given as text cannot be accepted.
    EXPECT_THROW(config.add_config(attachments, alter, "shaders/x.glsl"), tsk::runtime_error);
}

TEST(graphics_pipeline_config, defaults_describe_a_plain_opaque_pipeline) {
    const tsk::graphics_pipeline_config config;
    EXPECT_EQ(config.mPipelineSettings, 0u);
    EXPECT_FALSE(config.mRenderPassSubpass.has_value());
    EXPECT_EQ(config.mPrimitiveTopology, tsk::primitive_topology::triangles);
    EXPECT_EQ(config.mRasterizerGeometryMode, 0u);
    EXPECT_EQ(config.mPolygonDrawing.mDrawingMode, tsk::polygon_drawing_mode::fill);
    EXPECT_EQ(config.mPolygonDrawing.mLineWidth, 1.0f);
    EXPECT_EQ(config.mCullingMode, tsk::culling_mode::cull_back_faces);
    EXPECT_EQ(config.mFrontFaceWindingOrder, tsk::front_face::counter_clockwise);
    EXPECT_FALSE(config.mDepthClampBias.mClampDepthToFrustum || config.mDepthClampBias.mEnableDepthBias);
    EXPECT_TRUE(config.mDepthTest.mEnabled);
    EXPECT_EQ(config.mDepthTest.mCompareOperation, tsk::compare_operation::less);
    EXPECT_TRUE(config.mDepthWrite);
    EXPECT_FALSE(config.mDepthBounds.mEnabled);
    EXPECT_EQ(config.mDepthBounds.mMaxBounds, 1.0f);
    EXPECT_TRUE(config.mColorBlendingPerAttachment.empty());
    EXPECT_FALSE(config.mColorBlendingSettings.mLogicOperation.has_value());
    EXPECT_EQ(config.mColorBlendingSettings.mBlendConstants, (std::array<float, 4>{0, 0, 0, 0}));
    // These are optionals, so the test is for presence: a count of zero that had been set would
    // still count as set and fail here.
    EXPECT_FALSE(config.mTessellationControlPoints || config.mPerSampleShading || config.mStencilTest);
    EXPECT_TRUE(config.mShaderInfos.empty() && config.mInputBindingLocations.empty() &&
                config.mViewportDepthConfig.empty() && config.mResourceBindings.empty() &&
                config.mPushConstantsBindings.empty());
}

TEST_F(pipeline_test, the_render_pass_comes_from_exactly_one_source) {
    // Failures are recorded without leaving the test, so the remaining scopes still run. The
    // action is called inside the try block, and an error of another type passes through and fails
    // the test.
    auto expect_runtime_error = [](auto action, const std::string& message) {
        try {
            action();
            ADD_FAILURE() << "no error";
        } catch (const tsk::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    {
        SCOPED_TRACE("neither");
        expect_runtime_error(
            [&] {
                // There are shaders, a viewport and a descriptor binding, but no attachment, and
                // the builder cannot be handed a render pass, so there is nothing to make one
                // from.
                mPipeline = root().create_graphics_pipeline_for(
                    tsk::vertex_shader(position_vert), tsk::fragment_shader(solid_color_frag),
                    tsk::viewport_depth_scissors_config::from_extent(4, 4), tsk::descriptor_binding(0));
            },
            "No renderpass config provided! Please provide a renderpass or attachments!");
    }
    {
        SCOPED_TRACE("both");
        auto config = base_config();
        // base_config already holds a render pass, so attachments on top of it leave two sources.
        expect_runtime_error([&] { tsk::provide_renderpass(root(), config, {color_attachment()}); },
                             "Ambiguous renderpass config! Either set a renderpass XOR provide attachments!");
    }
    {
        SCOPED_TRACE("an empty holder");
        tsk::graphics_pipeline_config config;
        // The optional has a value but the holder in it is empty. That must be reported as an
        // uninitialised holder, not as a missing render pass or as two sources, although
        // attachments are given as well.
        config.mRenderPassSubpass.emplace(0u, tsk::owning_resource<tsk::renderpass_t>{});
        try {
            tsk::provide_renderpass(root(), config, {color_attachment()});
            ADD_FAILURE() << "no error";
        } catch (const tsk::logic_error& e) {
            EXPECT_STREQ(e.what(), tsk::uninitialized_message);
        }
    }
    {
        SCOPED_TRACE("a render pass of its own is kept");
        auto config = base_config();
        const vk::RenderPass given = config.mRenderPassSubpass->second->handle();
        // With a render pass present and no attachments this call must change nothing, which the
        // equal handle shows.
        tsk::provide_renderpass(root(), config, {});
        EXPECT_EQ(config.mRenderPassSubpass->second->handle(), given);
    }
    {
        SCOPED_TRACE("attachments make one render pass for subpass 0");
        mPipeline = root().create_graphics_pipeline_for(tsk::vertex_shader(position_vert),
                                                        tsk::fragment_shader(solid_color_frag), position_input(),
                                                        tsk::viewport_depth_scissors_config::from_extent(4, 4),
                                                        color_attachment(0), depth_attachment(), colour_push_constant);
        EXPECT_EQ(mPipeline->subpass_id(), 0u);
        const auto& descriptions = mPipeline->renderpass()->attachment_descriptions();
        // The descriptions follow the order of the attachment arguments, colour then depth,
        // although the push constant and other kinds are sorted out from among them.
        ASSERT_EQ(descriptions.size(), 2u);
        EXPECT_EQ(descriptions[0].format, color_format);
        EXPECT_EQ(descriptions[1].format, depth_format);
    }
}

TEST_F(pipeline_test, a_moved_configuration_or_pipeline_hands_its_objects_over) {
    auto config = base_config();
    const vk::RenderPass renderpass = config.mRenderPassSubpass->second->handle();
    tsk::graphics_pipeline_config moved = std::move(config);
    // The moved-from configuration is read on purpose. Its optional stays engaged after the move
    // and only the holder inside is emptied, which is why the next line may reach through it.
    EXPECT_TRUE(config.mShaderInfos.empty());
    EXPECT_TRUE(config.mRenderPassSubpass->second.is_empty());
    EXPECT_EQ(moved.mRenderPassSubpass->second->handle(), renderpass);

    auto first = root().create_graphics_pipeline(std::move(moved));
    const vk::Pipeline handle = first->handle();
    // Moves the pipeline out of its holder. The holder keeps an object, but one whose handles are
    // null, so destroying both does not destroy the Vulkan pipeline twice.
    tsk::graphics_pipeline_t taken = std::move(first.get());
    EXPECT_FALSE(first->handle());
    EXPECT_FALSE(first->layout_handle());
    EXPECT_EQ(taken.handle(), handle);
    // The render pass travels with the pipeline, so it lives as long as the object that was made
    // for it.
    EXPECT_EQ(taken.renderpass()->handle(), renderpass);
    // Move assignment releases what the destination held.
    taken = std::move(root().create_graphics_pipeline(base_config()).get());
    EXPECT_TRUE(taken.handle());
}

TEST_F(pipeline_test, a_viewport_from_a_framebuffer_covers_it_whole) {
    auto view =
        root().create_image_view(root().create_image(1920, 1080, color_format, tsk::image_usage::color_attachment));
    // Done before the view is copied into the list below, so that the framebuffer and this
    // variable can refer to one and the same view.
    view.enable_shared_ownership();
    auto color = tsk::attachment::declare_for(view, tsk::color(0));
    std::vector<tsk::owning_resource<tsk::image_view_t>> views{view};
    auto framebuffer = root().create_framebuffer({color}, std::move(views));

    // Width and height differ, so a swap of the two would show in the checks.
    const auto viewport = tsk::viewport_depth_scissors_config::from_framebuffer(framebuffer);
    EXPECT_EQ(viewport.mPositionX, 0.0f);
    EXPECT_EQ(viewport.mPositionY, 0.0f);
    EXPECT_EQ(viewport.mWidth, 1920.0f);
    EXPECT_EQ(viewport.mHeight, 1080.0f);
    EXPECT_EQ(viewport.mMinDepth, 0.0f);
    EXPECT_EQ(viewport.mMaxDepth, 1.0f);
    EXPECT_EQ(viewport.mScissorOffsetX, 0);
    EXPECT_EQ(viewport.mScissorOffsetY, 0);
    // The scissor is given explicitly here, in whole pixels, next to the floating-point size of
    // the viewport.
    EXPECT_EQ(viewport.mScissorWidth, 1920u);
    EXPECT_EQ(viewport.mScissorHeight, 1080u);
    EXPECT_FALSE(viewport.mDynamicViewport || viewport.mDynamicScissor);

    // A pipeline for the framebuffer, as the passes make theirs.
    mPipeline = root().create_graphics_pipeline_for(position_input(), tsk::vertex_shader(position_vert),
                                                    tsk::fragment_shader(solid_color_frag), viewport, color,
                                                    colour_push_constant);
    // The scissor derived by creation must cover the framebuffer as well, or the draws would be
    // cut.
    EXPECT_EQ(mPipeline->mScissors.at(0).extent, (vk::Extent2D{1920, 1080}));
}

// --- real draws ---

TEST_F(pipeline_test, draws_a_vertex_coloured_triangle_from_the_programs_shaders) {
    // Shaders of the program, compiled by the build into the run-time tree and
    // named by bare paths, so their endings decide the stages.
    mPipeline = root().create_graphics_pipeline_for(
        "shaders/vertex_colour.vert", "shaders/vertex_colour.frag",
        tsk::from_buffer_binding(0).stream_per_vertex<std::array<float, 3>>().to_location(0),
        tsk::from_buffer_binding(1).stream_per_vertex<std::array<float, 3>>().to_location(1),
        tsk::culling_mode::disabled, tsk::viewport_depth_scissors_config::from_extent(target_size, target_size),
        color_attachment());
    // The points at 3 lie outside clip space, so this one triangle covers the square target
    // without a seam. Its winding is clockwise on screen and the default culling would drop it,
    // hence the disabled culling above.
    const std::vector<std::array<float, 3>> positions{{-1.f, -1.f, 0.5f}, {3.f, -1.f, 0.5f}, {-1.f, 3.f, 0.5f}};
    const std::vector<std::array<float, 3>> colours{{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    auto position_buffer = kav_test::make_vertex_buffer(root(), positions);
    auto colour_buffer = kav_test::make_vertex_buffer(root(), colours);
    const auto image =
        kav_test::render_and_read_back(root(), *mPipeline, target_size, target_size, [&](vk::CommandBuffer cmd) {
            // Binds both buffers in one call, from binding 0 upwards: positions at 0 and colours
            // at 1, as the two input locations above expect.
            cmd.bindVertexBuffers(0, {*position_buffer.mBuffer, *colour_buffer.mBuffer}, {0, 0});
            cmd.draw(3, 1, 0, 0);
        });
    // The triangle covers the target: red grows towards the top left, green
    // to the right, blue downwards.
    const auto top_left = image.at(0, 0);
    // Pixel centres lie half a pixel in, so the last column is at 0.9375 in clip space. Green
    // there is (0.9375 + 1) / 4 = 0.484, about 123, and blue is 0.0625 / 4 = 0.016, about 4. At
    // the top left red is 1 - 2 * 0.016 = 0.969, about 247. The limits below leave room around
    // these.
    const auto top_right = image.at(target_size - 1, 0);
    const auto bottom_left = image.at(0, target_size - 1);
    EXPECT_GT(top_left[0], 230);
    EXPECT_GT(top_right[1], 100);
    EXPECT_GT(bottom_left[2], 100);
    EXPECT_LT(top_right[2], 20);
    EXPECT_LT(bottom_left[1], 20);
    for (const auto& pixel : image.mPixels) {
        EXPECT_EQ(pixel[3], 255);
        // The three weights of interpolation add up to one, so the channels add up to 255. Each is
        // rounded to a byte on its own, which the tolerance of 3 allows for.
        EXPECT_NEAR(pixel[0] + pixel[1] + pixel[2], 255, 3);
    }
}

// One way to make a pipeline, with what to draw through it and the colour expected in the middle.
// The triangles are drawn in order, which decides the result where they overlap.
struct draw_case {
    const char* mName;
    // A function rather than a pipeline, because the table is built before there is a device; the
    // test calls it with its fixture.
    std::function<tsk::owning_resource<tsk::graphics_pipeline_t>(pipeline_test&)> mMake;
    std::vector<std::vector<std::array<float, 3>>> mTriangles;
    // One colour per triangle, matched by position.
    std::vector<std::array<float, 4>> mColours;
    rgba8 mCentre;
};
void PrintTo(const draw_case& c, std::ostream* os) {
    *os << c.mName;
}

class draw_settings : public pipeline_test, public testing::WithParamInterface<draw_case> {};

TEST_P(draw_settings, change_the_pixels_drawn) {
    const auto& c = GetParam();
    // Kept in the fixture's holder, so TearDown releases it before the device.
    mPipeline = c.mMake(*this);
    const auto image = draw(*mPipeline, c.mTriangles, c.mColours);
    EXPECT_THAT(centre(image), near_colour(c.mCentre));
    // In the bottom row, at y = 15.5, the left edge of the triangles is at x = 7.75, so the pixel
    // at x = 0 lies outside and must keep the clear colour. This also catches a draw that fills
    // the whole target.
    EXPECT_THAT(image.at(0, target_size - 1), near_colour(clear_blue)) << "a corner outside every triangle";
}

// The builder with the arguments every case shares, plus the case's own.
template <typename... Args> auto builder_with(Args... args) {
    // Captures the arguments by value, because the function is called long after builder_with has
    // returned.
    return [=](pipeline_test& t) {
        // The case's own arguments come last. They can therefore override a single-valued setting,
        // and a depth attachment follows the colour one.
        return t.root().create_graphics_pipeline_for(
            tsk::vertex_shader(position_vert), tsk::fragment_shader(solid_color_frag), position_input(),
            tsk::viewport_depth_scissors_config::from_extent(target_size, target_size), colour_push_constant,
            color_attachment(), args...);
    };
}

const std::array<float, 4> red{1.f, 0.f, 0.f, 1.f};
const std::array<float, 4> green{0.f, 1.f, 0.f, 1.f};
// The three channels differ, 64, 128 and 191 as bytes, so channels in the wrong order would show.
const std::array<float, 4> some_colour{0.25f, 0.5f, 0.75f, 1.f};

// Built during static initialisation, so the triangles, colours and paths must be defined above
// it. Building it needs no device: attachments and settings are plain values here, and pipelines
// are made only when a test calls mMake.
const draw_case draw_cases[] = {
    {"push_constant_colour", builder_with(), {counter_clockwise_triangle}, {some_colour}, to_rgba8(some_colour)},
    {"back_faces_are_culled_by_default", builder_with(), {clockwise_triangle}, {red}, clear_blue},
    {"clockwise_front_faces", builder_with(tsk::front_face::clockwise), {clockwise_triangle}, {red}, to_rgba8(red)},
    {"front_face_culling",
     builder_with(tsk::culling_mode::cull_front_faces),
     {counter_clockwise_triangle},
     {red},
     clear_blue},
    {"no_culling", builder_with(tsk::culling_mode::disabled), {clockwise_triangle}, {red}, to_rgba8(red)},
    {"the_last_culling_mode_wins",
     builder_with(tsk::culling_mode::cull_front_and_back_faces, tsk::culling_mode::disabled),
     {clockwise_triangle},
     {red},
     to_rgba8(red)},
    {"depth_test_keeps_the_nearer_triangle",
     builder_with(depth_attachment()),
     {at_depth(counter_clockwise_triangle, 0.2f), at_depth(counter_clockwise_triangle, 0.8f)},
     {red, green},
     to_rgba8(red)},
    {"without_depth_test_the_last_triangle_wins",
     builder_with(depth_attachment(), tsk::depth_test::disabled()),
     {at_depth(counter_clockwise_triangle, 0.2f), at_depth(counter_clockwise_triangle, 0.8f)},
     {red, green},
     to_rgba8(green)},
    {"greater_depth_comparison",
     builder_with(depth_attachment(), tsk::depth_test::enabled(tsk::compare_operation::greater)),
     {at_depth(counter_clockwise_triangle, 0.2f), at_depth(counter_clockwise_triangle, 0.8f)},
     {red, green},
     // Cleared to 1.0, nothing is greater.
     clear_blue},
    {"fragment_shader_given_first",
     [](pipeline_test& t) {
         // The fragment shader comes first and the vertex shader last, the reverse of the other
         // cases, so the stages must be found by kind and not by position.
         return t.root().create_graphics_pipeline_for(
             tsk::fragment_shader(solid_color_frag), color_attachment(), colour_push_constant, position_input(),
             tsk::viewport_depth_scissors_config::from_extent(target_size, target_size),
             tsk::vertex_shader(position_vert));
     },
     {counter_clockwise_triangle},
     {green},
     to_rgba8(green)},
    {"alpha_blending",
     [](pipeline_test& t) {
         auto config = t.base_config();
         // Blending is no builder argument, so this case goes through the configuration. The entry
         // is universal and applies to the one colour attachment.
         config.mColorBlendingPerAttachment = {tsk::color_blending_config::enable_alpha_blending_for_all_attachments()};
         return t.root().create_graphics_pipeline(std::move(config));
     },
     {counter_clockwise_triangle},
     {{1.f, 0.f, 0.f, 0.5f}},
     // Half red over opaque blue; alpha: 0.5 * 1 + 1 * (1 - 0.5).
     rgba8{128, 0, 128, 255}},
    {"an_alter_function_change_takes_effect",
     [](pipeline_test& t) {
         return t.root().create_graphics_pipeline(t.base_config(), [](tsk::graphics_pipeline_t& p) {
             // This front-facing triangle would be drawn under the derived state. The clear colour
             // in the middle shows that the change reached the pipeline and not just the
             // structure.
             p.mRasterizationState.cullMode = vk::CullModeFlagBits::eFrontAndBack;
         });
     },
     {counter_clockwise_triangle},
     {red},
     clear_blue},
    {"discarded_primitives",
     [](pipeline_test& t) {
         auto config = t.base_config();
         // The default of 0 lets primitives through to the rasteriser, as the other cases show;
         // with 1 nothing may reach the target.
         config.mRasterizerGeometryMode = 1;
         return t.root().create_graphics_pipeline(std::move(config));
     },
     {counter_clockwise_triangle},
     {red},
     clear_blue},
};

INSTANTIATE_TEST_SUITE_P(graphics_pipeline, draw_settings, testing::ValuesIn(draw_cases),
                         [](const auto& info) { return std::string(info.param.mName); });

} // namespace
