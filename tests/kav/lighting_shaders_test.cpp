// The materials fragment shader, the light-sphere shaders and the shadow
// shaders, run for real: a lit plate seen from above by an orthographic
// camera, with light records, hand-made shadow maps and material records.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Light.hpp"
#include "shader_test.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/input_description.hpp"

namespace {

// The materials and shadow fragment shaders read the push block too.
constexpr tsk::shader_type both_stages = tsk::shader_type::vertex | tsk::shader_type::fragment;
// The same two stages as both_stages, in Vulkan's own type for recording. vkCmdPushConstants must
// name the stages the pipeline layout's push range declares for those bytes, so the two constants
// have to change together.
constexpr vk::ShaderStageFlags both_stage_flags = vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment;

using kav::Light;
using kav_test::buffer_from;
using kav_test::pixel_rgba8;
using kav_test::sampled_image;

// The GPU material record the shaders index (432 bytes).
struct MaterialRecord {
    glm::vec4 diffuse{1.0f};
    glm::vec4 ambient{1.0f};
    // Black by default, so a plain plate shows no highlight and its expected colour is just light
    // times the white diffuse. The highlight case sets its own value.
    glm::vec4 specular{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 emissive{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 transparent{0.0f};
    glm::vec4 reflective{0.0f};
    glm::vec4 seventh{0.0f};
    float opacity = 1.0f;
    float bump_scaling = 1.0f;
    float shininess = 32.0f;
    float shininess_strength = 1.0f;
    float refraction_index = 1.0f;
    float reflectivity = 0.0f;
    // Fills the run of scalars up to twelve floats, 48 bytes, so the next vec4 starts at byte 160,
    // a multiple of 16. Dropping or adding one shifts everything after it.
    float further[6]{};
    glm::vec4 free_vector_0{0.0f};
    glm::vec4 free_vector_1{1.0f, 0.0f, 0.0f, 0.0f};
    // White (texture 0) everywhere but the normal map: the flat normal (texture 1).
    std::int32_t texture_index[12]{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    glm::vec4 uv_transform[12]{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1},
                               {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
};
// Seven vec4 (112 bytes), twelve floats (48), two vec4 (32), twelve integers (48) and twelve vec4
// (192) make 432 without padding. The record is copied to a storage buffer byte for byte, so a
// change here needs the same change in the shaders.
static_assert(sizeof(MaterialRecord) == 432);
// 112 bytes of colours, 48 of scalars and 32 of free vectors come first.
static_assert(offsetof(MaterialRecord, texture_index) == 192);
// 192 plus twelve 4-byte indices. 240 is a multiple of 16, so a shader-side vec4 array can start
// here without a gap.
static_assert(offsetof(MaterialRecord, uv_transform) == 240);

// Push constants of the materials pipeline: the matrix at byte 0, the camera at 64, the material
// index at 80 and the light count at 84. The shadow shaders use a shorter block with the material
// index at 64, so the two are not interchangeable.
struct MeshConstants {
    glm::mat4 model;
    glm::vec4 camera_position;
    std::int32_t material_index;
    std::int32_t light_count;
};
// 64 + 16 + 4 + 4 bytes. The pipeline's push range is declared with this size and the whole struct
// is pushed in one go, so padding would shift what the shaders read.
static_assert(sizeof(MeshConstants) == 88);

// Odd, so the middle pixel's centre is the plate's centre.
constexpr std::uint32_t size = 63;
// 63 / 2 rounds down to 31, and world_at(31) = 31.5 / 31.5 - 1 = 0, exactly the centre. With an
// even size no pixel centre would lie there.
constexpr std::uint32_t middle = size / 2;

// World x (or z) at the centre of pixel column (or row) p.
float world_at(std::uint32_t p) {
    // The half steps to the pixel's centre, and dividing by half the image width gives 0 to 2
    // before the shift to -1 to 1. Column 45 gives 45.5 / 31.5 - 1, about 0.444; column 0 gives
    // about -0.984, not -1.
    return (static_cast<float>(p) + 0.5f) / (size / 2.0f) - 1.0f;
}

// Looks straight down on the plate y = 0: world x to clip x, world z to clip
// y, every point of the plate at depth 0.5. Shadow maps use the same mapping.
glm::mat4 top_view() {
    // Starts from zero, not identity: column 1 stays empty, so a point's height has no effect on
    // where it lands or on its depth.
    glm::mat4 m(0.0f);
    m[0] = {1, 0, 0, 0};
    m[2] = {0, 1, 0, 0};
    // The constant column supplies depth 0.5 and w = 1 whatever the point. A shadow map texel of 0
    // is therefore in front of the plate and one of 1 behind it.
    m[3] = {0, 0, 0.5f, 1};
    return m;
}

// A light reduced to its direct part, so a test can add highlight, fill, ambient or shadow one at
// a time and know what each contributes. It stays enabled and casts no shadow, which are the
// record's defaults. Point and spot tests start from it too and then change the type.
Light directional(glm::vec3 direction, glm::vec3 colour) {
    Light light;
    light.type = Light::directional;
    light.direction = glm::vec4(direction, 1.0f);
    light.color = glm::vec4(colour, 1.0f);
    // The three colour components drive the highlight and the fourth the soft fill, so clearing
    // all four removes both.
    light.second_color = glm::vec4(0.0f);
    // The ambient part is this colour times its fourth component. Left at a default it could add
    // to the expected colours.
    light.third_color = glm::vec4(0.0f);
    return light;
}

// Converts an expected colour the way an 8-bit normalised target stores it: clamped to 0 to 1,
// then rounded. 0.5 becomes 127.5 and then 128, and 1.5 becomes 255, so an expectation above 1
// compares as saturated.
std::uint8_t unorm(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

::testing::AssertionResult near_rgb(pixel_rgba8 actual, glm::vec3 expected, int tolerance = 2) {
    // Compares red, green and blue separately, in steps of 1/255. Alpha is left out, so a test
    // that cares about it has to check it on its own.
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(actual[c]) - int(unorm(expected[c]))) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << "), expected ("
                   << int(unorm(expected.r)) << ", " << int(unorm(expected.g)) << ", " << int(unorm(expected.b)) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// An unweighted mean of the three channels on the 0 to 255 scale, enough for the grey lights it is
// used with. The bytes are added as int, so the sum cannot wrap.
float luminance(pixel_rgba8 p) {
    return static_cast<float>(p[0] + p[1] + p[2]) / 3.0f;
}

// Gives the tests one path from a scene description to read-back pixels: they fill a Scene,
// render_plate turns it into buffers, textures and a single draw, and the test looks at target 0
// (colour) and target 1 (bright). The sphere and shadow-pass tests use other shaders and build
// their own pipelines.
class lighting_shaders : public kav_test::shader_test {
protected:
    // Tests fill this with positional braces in the order lights, material, shadow maps,
    // normal-map texel. Reordering the members would break those calls or change their meaning.
    struct Scene {
        std::vector<Light> lights;
        MaterialRecord material;
        // One per light; empty: a far (unoccluding) map.
        std::vector<std::vector<float>> shadow_maps;
        // Uploaded as texture 2, which the default material does not refer to. It counts only when
        // a texture index is set to 2, and it then serves whichever slot points at it: the normal
        // map in one case, the colour texture in another.
        std::vector<std::uint8_t> normal_map_texel{127, 127, 255, 0};
    };

    // Draws the plate once with the scene's lights and returns the targets. The light buffer, the
    // light-space buffer, the shadow-map array and the light count in the push constants all take
    // their size from scene.lights, so they agree; the callers pass at least one light.
    kav_test::rendered_targets render_plate(const Scene& scene) {
        const std::vector<glm::vec3> positions{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        const std::vector<glm::vec2> uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const std::vector<glm::vec3> normals(4, {0, 1, 0});
        const std::vector<glm::vec3> tangents(4, {1, 0, 0});
        const std::vector<glm::vec3> bitangents(4, {0, 0, 1});
        // The position in this vector is the vertex buffer binding, 0 to 4, and the pipeline maps
        // it to the same shader location. The vector also owns the buffers while the draw is
        // recorded and run.
        std::vector<tsk::owning_resource<tsk::buffer_t>> streams;
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), positions));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), uvs));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), normals));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), tangents));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), bitangents));
        // Two triangles sharing the diagonal from corner 0 to corner 2, which passes through the
        // middle pixel. All corners have the same normal and tangents, so the diagonal leaves no
        // seam.
        auto indices = buffer_from<tsk::index_buffer_meta>(root(), std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3});

        // Serves as the camera matrix and again as the light-space matrix of all lights, so a
        // plate pixel and its shadow-map sample point lie at the same relative place in both
        // images.
        const glm::mat4 view_projection = top_view();
        auto camera = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                           tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
        (void)camera->fill(&view_projection, 0, tsk::sync::not_required());
        // The order fixes what a material's texture_index means: 0 is white, 1 the flat normal, 2
        // the scene's own texel. A new texture belongs at the end, or the default indices point at
        // the wrong image.
        std::vector<tsk::owning_resource<tsk::image_sampler_t>> textures;
        textures.push_back(sampled_image(root(), 1, 1, vk::Format::eR8G8B8A8Unorm, std::vector<std::uint8_t>(4, 255)));
        textures.push_back(
            sampled_image(root(), 1, 1, vk::Format::eR8G8B8A8Unorm, std::vector<std::uint8_t>{127, 127, 255, 0}));
        textures.push_back(sampled_image(root(), 1, 1, vk::Format::eR8G8B8A8Unorm, scene.normal_map_texel));
        auto materials = buffer_from<tsk::storage_buffer_meta>(root(), std::vector{scene.material});
        auto lights = buffer_from<tsk::storage_buffer_meta>(root(), scene.lights);
        // One copy per light, in place of the matrix the light record would compute. This keeps
        // the shadow tests independent of Light's matrices, which have tests of their own.
        auto light_space =
            buffer_from<tsk::storage_buffer_meta>(root(), std::vector<glm::mat4>(scene.lights.size(), view_projection));
        // Holds a map for each light, also for those that cast no shadow, so a light's index is
        // also valid as an index into this array.
        std::vector<tsk::owning_resource<tsk::image_sampler_t>> shadow_maps;
        for (std::size_t i = 0; i < scene.lights.size(); ++i) {
            // The index is checked before the element is read, because a scene may list fewer maps
            // than lights or none. A missing or an empty map is replaced by one of depth 1, which
            // lies behind the plate's 0.5 and blocks nothing. A given map has to hold 64 x 64
            // values.
            const bool given = i < scene.shadow_maps.size() && !scene.shadow_maps[i].empty();
            shadow_maps.push_back(sampled_image(root(), 64, 64, vk::Format::eD32Sfloat,
                                                given ? scene.shadow_maps[i] : std::vector<float>(64 * 64, 1.0f)));
        }

        using tsk::attachment;
        using tsk::from_buffer_binding;
        // One list feeds both the pipeline's layout and the descriptor sets, so the two match in
        // number and type. The pipeline call below takes the elements one by one; an entry added
        // here has to be passed there as well.
        const auto bindings = std::vector<tsk::binding_data>{
            tsk::descriptor_binding(0, camera),      tsk::descriptor_binding(3, std::span(textures)),
            tsk::descriptor_binding(4, materials),   tsk::descriptor_binding(5, lights),
            tsk::descriptor_binding(6, light_space), tsk::descriptor_binding(7, std::span(shadow_maps))};
        // Culling is off, so the plate is drawn whichever way its corners wind in the image. The
        // declared colour outputs 0 and 1 are the targets that result.color(0, ...) and
        // result.color(1, ...) read.
        auto pipeline = root().create_graphics_pipeline_for(
            tsk::vertex_shader("shaders/materials_static.vert"),
            tsk::fragment_shader("shaders/materials_skinning.frag"),
            from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
            from_buffer_binding(1).stream_per_vertex<glm::vec2>().to_location(1),
            from_buffer_binding(2).stream_per_vertex<glm::vec3>().to_location(2),
            from_buffer_binding(3).stream_per_vertex<glm::vec3>().to_location(3),
            from_buffer_binding(4).stream_per_vertex<glm::vec3>().to_location(4),
            tsk::viewport_depth_scissors_config::from_extent(size, size), tsk::culling_mode::disabled,
            attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(0),
                                tsk::attachment_store_operation::store),
            attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(1),
                                tsk::attachment_store_operation::store),
            attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                                tsk::attachment_store_operation::store),
            tsk::push_constant_binding_data{both_stages, 0, sizeof(MeshConstants)}, bindings[0], bindings[1],
            bindings[2], bindings[3], bindings[4], bindings[5]);
        auto cache = root().create_descriptor_cache("lighting");
        const auto sets = cache.get_or_create_descriptor_sets(bindings);
        // The identity model leaves the plate at y = 0, and the camera sits 10 above its centre,
        // where a highlight from a light straight above is strongest. Material 0 is the single
        // record uploaded.
        const MeshConstants constants{
            glm::mat4(1.0f), {0.0f, 10.0f, 0.0f, 1.0f}, 0, static_cast<std::int32_t>(scene.lights.size())};
        return kav_test::render_into_targets(root(), *pipeline, size, size, [&](vk::CommandBuffer cmd) {
            kav_test::bind_sets(cmd, *pipeline, sets);
            cmd.pushConstants(pipeline->layout_handle(), both_stage_flags, 0, sizeof(constants), &constants);
            std::array<vk::Buffer, 5> handles;
            for (std::size_t i = 0; i < handles.size(); ++i)
                handles[i] = streams[i]->handle();
            // Empty braces zero all five offsets: each stream starts at the beginning of its own
            // buffer.
            const std::array<vk::DeviceSize, 5> offsets{};
            cmd.bindVertexBuffers(0, handles, offsets);
            cmd.bindIndexBuffer(indices->handle(), 0, vk::IndexType::eUint32);
            cmd.drawIndexed(6, 1, 0, 0, 0);
        });
    }
};

// One lighting situation and what the middle pixel must show in both targets. The name goes to
// SCOPED_TRACE, so a failure inside the loop says which case it was.
struct PlateCase {
    std::string name;
    std::vector<Light> lights;
    MaterialRecord material;
    std::vector<std::uint8_t> normal_map_texel;
    glm::vec3 colour; // at the plate's centre
    // What the bright target must hold at the same pixel. Cases that leave it as {} expect black
    // there.
    glm::vec3 bright;
};

// Each case isolates one term of the lighting sum, with values small enough to stay below 1 except
// where saturation is the point. Expected colours are worked out by hand from the light record and
// the material, not taken from a rendering.
std::vector<PlateCase> plate_cases() {
    const glm::vec3 warm{0.5f, 0.4f, 0.3f};
    std::vector<PlateCase> cases;
    const std::vector<std::uint8_t> flat{127, 127, 255, 0};
    cases.push_back({"directional light from straight above", {directional({0, -1, 0}, warm)}, {}, flat, warm, {}});
    // The direction is (0.866, -0.5, 0), so the cosine to the plate's normal is 0.5 and the plate
    // shows (0.25, 0.2, 0.15).
    cases.push_back({"directional light at 60 degrees from the normal",
                     {directional({std::sin(glm::radians(60.0f)), -std::cos(glm::radians(60.0f)), 0}, warm)},
                     {},
                     flat,
                     0.5f * warm,
                     {}});
    {
        Light below = directional({0, 1, 0}, warm);
        // Ambient is the colour times the fourth component: (0.2, 0.4, 0.6) * 0.5 = (0.1, 0.2,
        // 0.3). The light shines on the plate's back, so the direct part is zero.
        below.third_color = {0.2f, 0.4f, 0.6f, 0.5f};
        cases.push_back({"a light from below adds only its ambient part", {below}, {}, flat, {0.1f, 0.2f, 0.3f}, {}});
    }
    {
        Light off = directional({0, -1, 0}, warm);
        // Full ambient on purpose: if the switch were ignored for any part, the plate would turn
        // white instead of staying black.
        off.third_color = {1.0f, 1.0f, 1.0f, 1.0f};
        off.enabled = 0;
        cases.push_back({"a switched-off light adds nothing", {off}, {}, flat, {0, 0, 0}, {}});
    }
    cases.push_back({"two lights add up",
                     {directional({0, -1, 0}, warm), directional({0, -1, 0}, {0.2f, 0.2f, 0.2f})},
                     {},
                     flat,
                     warm + glm::vec3(0.2f),
                     {}});
    {
        // The light's own colour is black, which removes its direct part and also its fill, since
        // the fill is a share of that colour. What remains is second colour times specular. Light
        // and camera are both straight above the centre, so the half vector equals the normal and
        // the highlight is at full strength.
        Light highlight = directional({0, -1, 0}, {0, 0, 0});
        highlight.second_color = {1, 1, 1, 1};
        MaterialRecord shiny;
        shiny.specular = {0.2f, 0.3f, 0.4f, 1.0f};
        cases.push_back(
            {"a highlight where the half vector meets the normal", {highlight}, shiny, flat, {0.2f, 0.3f, 0.4f}, {}});
    }
    {
        // Tilted 45 degrees towards +x in tangent space; the light comes from there, 45 degrees off the plate's normal.
        const float s = std::sqrt(0.5f);
        // The texel (218, 128, 218) decodes by 2 * v / 255 - 1 to about (0.71, 0, 0.71). With the
        // tangent along x and the normal along y that is the world direction (0.71, 0.71, 0),
        // straight at the light, so the full colour is expected.
        MaterialRecord mapped;
        mapped.texture_index[5] = 2; // the case's own normal-map texel
        cases.push_back({"the normal map turns the surface to face the light",
                         {directional({-s, -s, 0}, warm)},
                         mapped,
                         {218, 128, 218, 0},
                         warm,
                         {}});
        // The counterpart: with the flat normal the same light meets the plate at 45 degrees and
        // gives 0.707 of its colour, about (0.35, 0.28, 0.21). Together the two cases show that
        // the map, not the light, makes the difference.
        cases.push_back({"without the normal map the same light is weaker",
                         {directional({-s, -s, 0}, warm)},
                         {},
                         flat,
                         s * warm,
                         {}});
    }
    {
        // Switched off so that what is seen can come only from the material.
        Light off = directional({0, -1, 0}, warm);
        off.enabled = 0;
        MaterialRecord glowing;
        // All components are below 1, so nothing spills over by brightness; the same colour in the
        // bright target shows that emission is sent there by itself.
        glowing.emissive = {0.8f, 0.2f, 0.1f, 1.0f};
        cases.push_back({"an emissive material shows and glows unlit",
                         {off},
                         glowing,
                         flat,
                         {0.8f, 0.2f, 0.1f},
                         {0.8f, 0.2f, 0.1f}});
    }
    {
        // The show's lights carry 1 in their second colour's fourth component.
        Light below = directional({0, 1, 0}, warm);
        // Zero in the first three components rules out a highlight, so the fourth acts alone: the
        // fill is 0.3 of the light's colour, here (0.15, 0.12, 0.09).
        below.second_color = {0.0f, 0.0f, 0.0f, 1.0f};
        cases.push_back(
            {"a light the surface does not face still fills it softly from above", {below}, {}, flat, 0.3f * warm, {}});
        // The case above already holds its own copy of the light, so changing it here affects only
        // the next one. Half the component gives half the fill, 0.3 * 0.5 = 0.15.
        below.second_color.w = 0.5f;
        cases.push_back({"the fill follows the second colour's fourth component", {below}, {}, flat, 0.15f * warm, {}});
        // Direct light at cosine 1 plus a fill of 0.3 makes 1.3 times the colour, (0.65, 0.52,
        // 0.39), still below saturation.
        Light above = directional({0, -1, 0}, warm);
        above.second_color = {0.0f, 0.0f, 0.0f, 1.0f};
        cases.push_back(
            {"a light the surface faces adds its fill to the direct light", {above}, {}, flat, 1.3f * warm, {}});
    }
    {
        // A mid-grey colour texture holds display-encoded values: 128 is about 0.216 in linear light.
        MaterialRecord grey;
        // Points the colour slot at the case's own texel. The texture is in a plain Unorm format,
        // so the sampler returns 128 / 255 = 0.502 unchanged and the shader has to decode it:
        // ((0.502 + 0.055) / 1.055) ^ 2.4 is about 0.216. Undecoded, the pixel would read 128
        // instead of 55.
        grey.texture_index[0] = 2;
        cases.push_back({"the colour texture is decoded to linear light",
                         {directional({0, -1, 0}, {1, 1, 1})},
                         grey,
                         {128, 128, 128, 255},
                         glm::vec3(0.2159f),
                         {}});
    }
    // Per channel the colour target keeps what fits below 1 and the bright target gets the excess:
    // 1.5 splits into 1 and 0.5, 1.2 into 1 and 0.2, while 0.5 leaves nothing over.
    cases.push_back({"light beyond what the colour target holds spills into the bright target",
                     {directional({0, -1, 0}, {1.5f, 1.2f, 0.5f})},
                     {},
                     flat,
                     {1.0f, 1.0f, 0.5f},
                     {0.5f, 0.2f, 0.0f}});
    return cases;
}

TEST_F(lighting_shaders, the_plate_is_lit_by_the_light_records) {
    for (const auto& c : plate_cases()) {
        SCOPED_TRACE(c.name);
        // The third member is left empty, so each light gets a far shadow map.
        const auto result = render_plate({c.lights, c.material, {}, c.normal_map_texel});
        EXPECT_TRUE(near_rgb(result.color(0, middle, middle), c.colour));
        // near_rgb ignores alpha, so it is checked here: the plate must be written as opaque.
        EXPECT_EQ(result.color(0, middle, middle)[3], 255);
        EXPECT_TRUE(near_rgb(result.color(1, middle, middle), c.bright));
    }
}

// The spot lights of the show's dark hall, all far from the plate and none
// aiming at it, each with the fill the scenes give (second colour 1, 1, 1, 1):
// outside their cones they bring nothing but their ambient parts.
TEST_F(lighting_shaders, spot_lights_aiming_elsewhere_leave_only_their_ambient_parts) {
    // The lights as readable angles and colours; the loop below turns them into records, with
    // cosines in place of degrees.
    struct SpotDef {
        glm::vec3 position, direction;
        glm::vec4 colour, ambient;
        float inner_degrees, outer_degrees, linear;
        std::int32_t enabled;
    };
    const std::vector<SpotDef> hall{
        {{-9.5f, 3.2f, -21.0f},
         {0.25f, -0.6f, 8.0f},
         {0.14f, 0.14f, 0.385f, 0.35f},
         {0.0055f, 0.0055f, 0.011f, 2.2f},
         20,
         28,
         0.01f,
         1},
        {{2.0f, 4.0f, 2.0f}, {-1.0f, -0.1f, -0.05f}, {0.12f, 0.116f, 0.116f, 0.2f}, {0, 0, 0, 1}, 42, 46, 0.01f, 0},
        {{-8.0f, 6.5f, 19.0f}, {0.1f, -2.0f, -0.8f}, {0.175f, 0.07f, 0.07f, 0.35f}, {0, 0, 0, 1}, 52, 56, 0.01f, 1},
        {{0.1f, 8.0f, -15.0f},
         {0.01f, -1.0f, 0.2f},
         {0.55f, 0.45f, 0.45f, 0.5f},
         {0.0025f, 0.0025f, 0.0025f, 0.25f},
         10,
         15,
         0.025f,
         1}};
    std::vector<Light> lights;
    for (const SpotDef& d : hall) {
        Light spot;
        spot.type = Light::spot;
        spot.position = glm::vec4(d.position, 1.0f);
        spot.direction = glm::vec4(d.direction, 1.0f);
        spot.color = d.colour;
        spot.second_color = {1.0f, 1.0f, 1.0f, 1.0f};
        spot.third_color = d.ambient;
        // The record holds cosines, which fall as the angle grows, so the inner value is the
        // larger of the two.
        spot.spot_cos_inner = std::cos(glm::radians(d.inner_degrees));
        spot.spot_cos_outer = std::cos(glm::radians(d.outer_degrees));
        spot.attenuation_linear = d.linear;
        spot.attenuation_quadratic = 0.0001f;
        spot.enabled = d.enabled;
        lights.push_back(spot);
    }
    const auto result = render_plate({lights, {}, {}, {127, 127, 255, 0}});
    // Sums colour times fourth component over the enabled lights, with no weakening by distance.
    // The first light gives (0.0121, 0.0121, 0.0242) and the last 0.0006 per channel, together
    // about (3, 3, 6) of 255.
    glm::vec3 ambient(0.0f);
    for (const Light& light : lights) {
        if (light.enabled != 0) {
            ambient += glm::vec3(light.third_color) * light.third_color.w;
        }
    }
    // The tolerance is 1 instead of the usual 2, because the expected values are only a few steps
    // above black and a small leak of direct light or fill has to show.
    EXPECT_TRUE(near_rgb(result.color(0, middle, middle), ambient, 1));
}

TEST_F(lighting_shaders, a_point_light_weakens_with_distance_and_slant) {
    // The direction is left over from the helper; the expected values below use the position
    // alone.
    Light point = directional({0, -1, 0}, {1, 1, 1});
    point.type = Light::point;
    point.position = {0, 1, 0, 1};
    point.attenuation_constant = 1.0f;
    point.attenuation_linear = 1.0f;
    const auto result = render_plate({{point}, {}, {}, {127, 127, 255, 0}});
    // Three columns along the middle row: directly under the light, then x of about 0.44 and 0.92,
    // where distance and slant both grow.
    for (const std::uint32_t x : {middle, 45u, 60u}) {
        const glm::vec3 to_light = glm::vec3(0, 1, 0) - glm::vec3(world_at(x), 0, 0);
        const float d = glm::length(to_light);
        // The cosine to the normal over constant plus linear attenuation. Under the light d = 1
        // gives 1 / 2 = 0.5; at column 45 d is about 1.094 and the result 0.914 / 2.094 = 0.436;
        // at column 60 it falls to about 0.31.
        const float expected = (to_light.y / d) / (1.0f + d);
        EXPECT_TRUE(near_rgb(result.color(0, x, middle), glm::vec3(expected))) << "column " << x;
    }
}

// The cone bounds all of a spot light's light, its soft fill included (the
// scenes give every light a fill, second colour 1, 1, 1, 1): above the plate
// it lights the disc of its cone, below the plate (the plate's back turned to
// it) the cone's disc gets only the fill; outside the cone nothing either way.
TEST_F(lighting_shaders, a_spot_light_lights_its_cone_with_a_soft_edge_and_nothing_outside) {
    struct SpotCase {
        std::string name;
        // Negative means below the plate. The direction's sign follows it, so the light aims at
        // the plate's centre from either side.
        float height;                          // of the light above the plate, aiming at its centre
        float fill;                            // fourth component of the second colour
        float inside_at_least, inside_at_most; // brightness, 0 to 255
    };
    // A light of half strength, so nothing saturates: 0.5 of 255 where it
    // shines straight down, its fill 0.3 of that (all of it on a plate facing up).
    const std::vector<SpotCase> cases{
        {"above the plate, without fill", 2.0f, 0.0f, 122.0f, 129.0f},
        {"above the plate, with fill", 2.0f, 1.0f, 160.0f, 167.0f},
        {"below the plate, only the fill", -2.0f, 1.0f, 36.0f, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ambient stays zero from the helper, which is why pixels outside the cone can be required
        // to be exactly black.
        Light spot = directional({0, c.height > 0 ? -1.0f : 1.0f, 0}, {0.5f, 0.5f, 0.5f});
        spot.type = Light::spot;
        spot.position = {0, c.height, 0, 1};
        spot.second_color = {0.0f, 0.0f, 0.0f, c.fill};
        // Cones opening 40 and 60 degrees: 20 and 30 degrees from the axis.
        spot.spot_cos_inner = std::cos(glm::radians(40.0f));
        // The record takes the cosine of the whole opening angle, not of the half angle measured
        // from the axis. Passing the cosines of 20 and 30 degrees here would halve the cone.
        spot.spot_cos_outer = std::cos(glm::radians(60.0f));
        const auto result = render_plate({{spot}, {}, {}, {127, 127, 255, 0}});
        // The angle between the light's axis and the line to the pixel: the distance from the
        // plate's centre over the light's height. At pixel (0, 0) that is atan(1.392 / 2), about
        // 35 degrees, so the corners lie outside the cone, while the plate's sides reach only
        // about 26 degrees at their middle.
        const auto angle_at = [&](std::uint32_t x, std::uint32_t y) {
            return glm::degrees(std::atan(std::hypot(world_at(x), world_at(y)) / std::abs(c.height)));
        };
        // Counts the pixels judged in each band, so that the checks at the end fail if a change of
        // size or height leaves a band empty and its expectations untested.
        int inside = 0, edge = 0, outside = 0;
        for (std::uint32_t y = 0; y < size; y += 3) {
            for (std::uint32_t x = 0; x < size; x += 3) {
                const float angle = angle_at(x, y);
                const float l = luminance(result.color(0, x, y));
                // Well inside the inner cone, where slant hardly matters: cos 10 degrees is 0.985.
                // The bounds surround 0.5 * 255 = 127.5, 1.3 times that (165.75) with the fill,
                // and 0.3 of it (38.25) from below.
                if (angle < 10.0f) {
                    EXPECT_GE(l, c.inside_at_least) << x << ", " << y;
                    EXPECT_LE(l, c.inside_at_most) << x << ", " << y;
                    ++inside;
                } else if (angle > 31.0f) {
                    EXPECT_EQ(l, 0.0f) << x << ", " << y;
                    ++outside;
                } else if (angle > 23.0f && angle < 27.0f) {
                    // Around 25 degrees, halfway between the cones, the light must be partly
                    // faded: neither gone nor at full strength. Angles from 10 to 23 and from 27
                    // to 31 are not judged, which keeps the test clear of the exact places where
                    // the fade starts and ends.
                    EXPECT_GT(l, 5.0f) << x << ", " << y;
                    EXPECT_LT(l, c.inside_at_least) << x << ", " << y;
                    ++edge;
                }
            }
        }
        EXPECT_GT(inside, 0);
        EXPECT_GT(edge, 0);
        EXPECT_GT(outside, 0);
    }
}

// A light from straight above with an ambient part of 0.1 and a direct part
// of 0.6, and in the last case also the fill the scenes give every light
// (0.3 of its colour on a plate facing up: 0.18). In the shadow the fill keeps
// a tenth of itself, so the shadowed plate gets at most 3 % of the light's
// colour besides the ambient part.
TEST_F(lighting_shaders, the_shadow_map_darkens_what_it_occludes_with_a_filtered_edge) {
    // Local to this test; the ShadowCase further down in the namespace is a different type, for
    // the shadow pass.
    struct ShadowCase {
        std::string name;
        std::int32_t casts;
        float fill;
        // Expected grey in the shadowed left part and in the lit right part of the plate.
        glm::vec3 under, beside;
    };
    // Lit without fill is 0.1 + 0.6 = 0.7, and with it 0.1 + 0.6 + 0.18 = 0.88. In the shadow the
    // direct 0.6 goes and a tenth of the fill stays: 0.1 + 0.018 = 0.118. The second case has the
    // same blocking map as the others, so a lit left half proves that the map is ignored.
    const std::vector<ShadowCase> cases{
        {"the light casts shadows", 1, 0.0f, glm::vec3(0.1f), glm::vec3(0.7f)},
        {"the light casts no shadow, its map is not read", 0, 0.0f, glm::vec3(0.7f), glm::vec3(0.7f)},
        {"the shadow keeps a tenth of the fill", 1, 1.0f, glm::vec3(0.1f + 0.1f * 0.18f), glm::vec3(0.88f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Light sun = directional({0, -1, 0}, {0.6f, 0.6f, 0.6f});
        sun.third_color = {0.1f, 0.1f, 0.1f, 1.0f};
        sun.second_color = {0.0f, 0.0f, 0.0f, c.fill};
        sun.shadow_bias = 0.001f;
        sun.casts_shadow = c.casts;
        const auto result = render_plate({{sun}, {}, {kav_test::left_half_blocked_shadow_map()}, {127, 127, 255, 0}});
        // Column 5 is at x of about -0.83 and column 58 at about 0.86, both far from the shadow's
        // edge in the middle, so the filter does not reach either.
        EXPECT_TRUE(near_rgb(result.color(0, 5, middle), c.under)) << "under the occluder";
        EXPECT_TRUE(near_rgb(result.color(0, size - 5, middle), c.beside)) << "beside it";
        if (c.casts) {
            // The map's edge lies at the middle column: filtering spreads it over a
            // few pixels instead of one hard step.
            int between = 0;
            for (std::uint32_t x = middle - 4; x <= middle + 4; ++x) {
                const float l = luminance(result.color(0, x, middle));
                between += l > 30.0f && l < 225.0f ? 1 : 0;
            }
            EXPECT_GE(between, 2);
        }
    }
}

// The filtered shadow test at every pixel against the footprint it must
// average: the 4x4 texels around the sample point, columns weighted
// (1 - fx, 1, 1, fx) and rows (1 - fy, 1, 1, fy), f being the point's place
// between texel centres, over a total weight of 9. A map of scattered blocked
// texels makes every weight count, in both directions.
TEST_F(lighting_shaders, the_filtered_shadow_averages_its_footprint_with_the_weights_of_the_sample_point) {
    // Has to equal the size render_plate uploads shadow maps with.
    constexpr int map_size = 64;
    // A fixed pattern without chance, so a failure can be repeated. For example (0, 0) gives 0 and
    // is blocked, (1, 0) gives 7 % 5 = 2 and is open, and (0, 1) gives 13 % 5 = 3 and is open. The
    // product term breaks up the regular diagonals.
    const auto blocked = [](int x, int y) { return (x * 7 + y * 13 + (x * y) % 3) % 5 < 2; };
    std::vector<float> map(map_size * map_size);
    for (int y = 0; y < map_size; ++y) {
        for (int x = 0; x < map_size; ++x)
            map[static_cast<std::size_t>(y * map_size + x)] = blocked(x, y) ? 0.0f : 1.0f;
    }
    // Together with the ambient 0.1 a fully lit pixel reaches 0.9, so no lit fraction is hidden by
    // saturation.
    Light sun = directional({0, -1, 0}, {0.8f, 0.8f, 0.8f});
    sun.third_color = {0.1f, 0.1f, 0.1f, 1.0f};
    sun.shadow_bias = 0.001f;
    sun.casts_shadow = 1;
    const auto result = render_plate({{sun}, {}, {map}, {127, 127, 255, 0}});

    // The plate's pixel centres in the map (the light sees it as the camera does),
    // clamped to the edge as the sampler does.
    const auto passes = [&](int x, int y) {
        // 1 where light gets through. Clamping the coordinates repeats the border texels, which
        // the footprint needs at the rim: pixel 0 reads texels -1 to 2 and pixel 62 reads 61 to
        // 64.
        return blocked(std::clamp(x, 0, map_size - 1), std::clamp(y, 0, map_size - 1)) ? 0.0 : 1.0;
    };
    int wrong = 0;
    for (std::uint32_t py = 0; py < size; ++py) {
        for (std::uint32_t px = 0; px < size; ++px) {
            // From the pixel's centre to texel units, less a half so that whole numbers fall on
            // texel centres. 63 pixels over 64 texels step by 64 / 63, so the fraction creeps from
            // about 0.008 at pixel 0 through 0.5 at pixel 31 to 0.992 at pixel 62, and the test
            // passes through the whole range of weights.
            const double tx = (px + 0.5) / size * map_size - 0.5, ty = (py + 0.5) / size * map_size - 0.5;
            const int bx = static_cast<int>(std::floor(tx)), by = static_cast<int>(std::floor(ty));
            const double fx = tx - bx, fy = ty - by;
            // Each set of four sums to 3 whatever the fraction, since 1 - f and f add up to 1. The
            // products of both sets therefore total 9, the divisor below.
            const std::array<double, 4> wx{1.0 - fx, 1.0, 1.0, fx}, wy{1.0 - fy, 1.0, 1.0, fy};
            double lit = 0.0;
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i)
                    lit += wx[static_cast<std::size_t>(i)] * wy[static_cast<std::size_t>(j)] *
                           passes(bx - 1 + i, by - 1 + j);
            }
            lit /= 9.0;
            const auto expected = glm::vec3(static_cast<float>(0.1 + 0.8 * lit));
            const auto check = near_rgb(result.color(0, px, py), expected);
            // The counter goes up only for a pixel that is off, and just the first five are
            // described; a broken filter would otherwise print thousands of messages. The total is
            // checked after the loop.
            if (!check && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << px << ", " << py << "), lit fraction " << lit << ": " << check.message();
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off the footprint's average";
}

// The shader reads the first four lights by constant indices and any further
// ones in a loop: on both paths each light must read its own record and map.
TEST_F(lighting_shaders, every_light_index_reads_its_own_record_and_shadow_map) {
    // Same colour as the shadowed light but disabled and without a shadow. If the shader took the
    // wrong record for the light under test, the plate would be black on both sides.
    Light off = directional({0, -1, 0}, {0.8f, 0.8f, 0.8f});
    off.enabled = 0;
    Light sun = directional({0, -1, 0}, {0.8f, 0.8f, 0.8f});
    sun.third_color = {0.1f, 0.1f, 0.1f, 1.0f};
    sun.shadow_bias = 0.001f;
    sun.casts_shadow = 1;
    const glm::vec3 lit(0.9f), shadowed(0.1f);
    // Indices 0 to 3 go through the constant-index path, 4 and 5 through the loop.
    for (const std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("the shadowed light at index " + std::to_string(k));
        std::vector<Light> lights(6, off);
        lights[k] = sun;
        std::vector<std::vector<float>> maps(6); // empty: far, occluding nothing
        // Only this light's map has an occluder. Reading a neighbour's map would leave the left
        // side at 0.9 instead of 0.1.
        maps[k] = kav_test::left_half_blocked_shadow_map();
        const auto result = render_plate({lights, {}, maps, {127, 127, 255, 0}});
        EXPECT_TRUE(near_rgb(result.color(0, 5, middle), shadowed)) << "under the occluder";
        EXPECT_TRUE(near_rgb(result.color(0, size - 5, middle), lit)) << "beside it";
    }
    // All six are on at once: 6 * 0.1 = 0.6. A light skipped or counted twice where the two paths
    // meet would shift the sum by 0.1, about 25 steps of 255, far beyond the tolerance.
    const std::vector<Light> six_lights(6, directional({0, -1, 0}, glm::vec3(0.1f)));
    const auto six = render_plate({six_lights, {}, {}, {127, 127, 255, 0}});
    EXPECT_TRUE(near_rgb(six.color(0, middle, middle), glm::vec3(0.6f))) << "six lights add up";
}

TEST_F(lighting_shaders, a_light_sphere_is_drawn_in_its_colour_into_both_targets) {
    const std::vector<glm::vec3> triangle{{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    auto positions = buffer_from<tsk::vertex_buffer_meta>(root(), triangle);
    // With an identity camera the triangle's coordinates, after the model matrix, are clip
    // coordinates directly.
    const glm::mat4 identity(1.0f);
    auto camera = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                       tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
    (void)camera->fill(&identity, 0, tsk::sync::not_required());
    using tsk::attachment;
    // The push range is declared for the vertex stage alone, so the fragment shader cannot read
    // the colour itself and has to receive it from the vertex shader. The recorded push below
    // names the same single stage.
    auto pipeline = root().create_graphics_pipeline_for(
        tsk::vertex_shader("shaders/simple_light_mesh.vert"), tsk::fragment_shader("shaders/simple_light_mesh.frag"),
        tsk::from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
        tsk::viewport_depth_scissors_config::from_extent(size, size), tsk::culling_mode::disabled,
        attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(0),
                            tsk::attachment_store_operation::store),
        attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(1),
                            tsk::attachment_store_operation::store),
        attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear, tsk::depth_stencil(),
                            tsk::attachment_store_operation::store),
        tsk::push_constant_binding_data{tsk::shader_type::vertex, 0, 80}, tsk::descriptor_binding(0, camera));
    auto cache = root().create_descriptor_cache("spheres");
    const auto sets = cache.get_or_create_descriptor_sets({tsk::descriptor_binding(0, camera)});
    struct {
        glm::mat4 model;
        glm::vec4 colour;
    } constants{glm::translate(glm::mat4(1.0f), {0.2f, 0.0f, 0.0f}), {0.9f, 0.5f, 0.2f, 1.0f}};
    // 64 bytes of matrix and 16 of colour, the size given as a number in the push range above.
    static_assert(sizeof(constants) == 80);
    const auto result = kav_test::render_into_targets(root(), *pipeline, size, size, [&](vk::CommandBuffer cmd) {
        kav_test::bind_sets(cmd, *pipeline, sets);
        cmd.pushConstants(pipeline->layout_handle(), vk::ShaderStageFlagBits::eVertex, 0, sizeof(constants),
                          &constants);
        cmd.bindVertexBuffers(0, positions->handle(), vk::DeviceSize{0});
        cmd.draw(3, 1, 0, 0);
    });
    // The triangle is centred 0.2 to the right: about 6 pixels.
    for (const std::size_t target : {0u, 1u}) {
        // Column 37 is at x of about 0.19. On the middle row the moved triangle spans -0.05 to
        // 0.45, so the pixel is well inside it, and a missing model matrix would still show at the
        // edges only.
        EXPECT_TRUE(near_rgb(result.color(target, middle + 6, middle), {0.9f, 0.5f, 0.2f})) << "target " << target;
        // A pixel near the corner, away from the triangle, must keep the clear value, alpha
        // included.
        EXPECT_EQ(result.color(target, 2, 2), (pixel_rgba8{0, 0, 0, 0})) << "target " << target;
    }
}

// One run of the shadow pass: which vertex shader is used, how opaque the material is, and the
// depth left in the map.
struct ShadowCase {
    std::string name;
    bool skinned;
    float opacity;
    // An occluder that is drawn leaves its own depth; one that is cut out leaves the clear value
    // 1.
    float expected_depth; // under the occluder
};

TEST_F(lighting_shaders, the_shadow_shaders_write_the_occluders_depth_and_skip_cut_outs) {
    // An occluder over the left half at depth 0.3; the skinned one is moved
    // 0.2 further by its only bone.
    const std::vector<glm::vec3> quad{{-1, -1, 0.3f}, {0, -1, 0.3f}, {0, 1, 0.3f}, {-1, 1, 0.3f}};
    const std::vector<glm::vec2> uvs{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // All the weight is on the second influence, which refers to bone 1. A shader that read just
    // the first influence would get weight 0.
    const std::vector<glm::vec4> weights(4, {0.0f, 1.0f, 0.0f, 0.0f});
    const std::vector<glm::uvec4> bone_indices(4, {0, 1, 0, 0});
    // Bone 0 is a zero matrix, so using it by mistake would collapse the quad instead of passing
    // unnoticed. Bone 1 moves the depth from 0.3 to 0.5.
    const std::vector<glm::mat4> bones{glm::mat4(0.0f), glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 0.2f})};
    auto positions = buffer_from<tsk::vertex_buffer_meta>(root(), quad);
    auto uv_stream = buffer_from<tsk::vertex_buffer_meta>(root(), uvs);
    auto weight_stream = buffer_from<tsk::vertex_buffer_meta>(root(), weights);
    auto index_stream = buffer_from<tsk::vertex_buffer_meta>(root(), bone_indices);
    auto indices = buffer_from<tsk::index_buffer_meta>(root(), std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3});
    auto bone_buffer = buffer_from<tsk::storage_buffer_meta>(root(), bones);
    // As the light matrix it leaves positions alone, so the z given for the quad is the depth
    // expected in the map.
    const glm::mat4 identity(1.0f);
    auto light_matrix = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                             tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
    (void)light_matrix->fill(&identity, 0, tsk::sync::not_required());
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> textures;
    textures.push_back(sampled_image(root(), 1, 1, vk::Format::eR8G8B8A8Unorm, std::vector<std::uint8_t>(4, 255)));
    textures.push_back(
        sampled_image(root(), 1, 1, vk::Format::eR8G8B8A8Unorm, std::vector<std::uint8_t>{127, 127, 255, 0}));

    // Opacity 1 must write depth and 0.2 must not, with either vertex shader, since both share one
    // fragment shader. The cut-out threshold itself is not pinned down, only that it lies between
    // the two.
    const std::vector<ShadowCase> cases{{"static occluder", false, 1.0f, 0.3f},
                                        {"skinned occluder", true, 1.0f, 0.5f},
                                        {"cut-out material", false, 0.2f, 1.0f},
                                        {"skinned cut-out material", true, 0.2f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRecord material;
        material.opacity = c.opacity;
        // Two equal records, because the push constants select material 1, which has to exist in
        // the buffer.
        auto materials = buffer_from<tsk::storage_buffer_meta>(root(), std::vector{material, material});
        using tsk::from_buffer_binding;
        // The pass has no colour attachment; the fragment shader matters only for discarding
        // cut-out pixels.
        const auto depth = tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear,
                                                    tsk::depth_stencil(), tsk::attachment_store_operation::store);
        // A 64-byte matrix and a 4-byte material index. The fragment shader needs the index for
        // the opacity, hence both stages.
        const tsk::push_constant_binding_data push{both_stages, 0, 68};
        auto pipeline =
            c.skinned
                ? root().create_graphics_pipeline_for(
                      tsk::vertex_shader("shaders/shadow_skinning.vert"), tsk::fragment_shader("shaders/shadow.frag"),
                      from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
                      from_buffer_binding(1).stream_per_vertex<glm::vec2>().to_location(1),
                      from_buffer_binding(2).stream_per_vertex<glm::vec4>().to_location(2),
                      from_buffer_binding(3).stream_per_vertex<glm::uvec4>().to_location(3),
                      tsk::viewport_depth_scissors_config::from_extent(size, size), tsk::culling_mode::disabled, depth,
                      push, tsk::descriptor_binding(0, light_matrix), tsk::descriptor_binding(2, bone_buffer),
                      tsk::descriptor_binding(3, std::span(textures)), tsk::descriptor_binding(4, materials))
                : root().create_graphics_pipeline_for(
                      tsk::vertex_shader("shaders/shadow_static.vert"), tsk::fragment_shader("shaders/shadow.frag"),
                      from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
                      from_buffer_binding(1).stream_per_vertex<glm::vec2>().to_location(1),
                      tsk::viewport_depth_scissors_config::from_extent(size, size), tsk::culling_mode::disabled, depth,
                      push, tsk::descriptor_binding(0, light_matrix), tsk::descriptor_binding(3, std::span(textures)),
                      tsk::descriptor_binding(4, materials));
        std::vector<tsk::binding_data> bindings{tsk::descriptor_binding(0, light_matrix),
                                                tsk::descriptor_binding(3, std::span(textures)),
                                                tsk::descriptor_binding(4, materials)};
        // The bone buffer is added only for the skinned pipeline. The static pipeline's layout has
        // no binding 2, and descriptor sets have to match the layout they are bound with.
        if (c.skinned) {
            bindings.push_back(tsk::descriptor_binding(2, bone_buffer));
        }
        auto cache = root().create_descriptor_cache("shadows");
        const auto sets = cache.get_or_create_descriptor_sets(bindings);
        struct {
            glm::mat4 model;
            std::int32_t material_index;
        } constants{glm::mat4(1.0f), 1};
        const auto result = kav_test::render_into_targets(root(), *pipeline, size, size, [&](vk::CommandBuffer cmd) {
            kav_test::bind_sets(cmd, *pipeline, sets);
            // Uses the same 68 bytes and the same two stages as the push range in the layout.
            cmd.pushConstants(pipeline->layout_handle(), both_stage_flags, 0, 68, &constants);
            const std::array<vk::Buffer, 4> streams{positions->handle(), uv_stream->handle(), weight_stream->handle(),
                                                    index_stream->handle()};
            const std::array<vk::DeviceSize, 4> offsets{};
            // The static shader takes positions and texture coordinates only, the first two
            // entries; the order of the array is therefore part of the contract with both
            // pipelines.
            cmd.bindVertexBuffers(0, c.skinned ? 4u : 2u, streams.data(), offsets.data());
            cmd.bindIndexBuffer(indices->handle(), 0, vk::IndexType::eUint32);
            cmd.drawIndexed(6, 1, 0, 0, 0);
        });
        // Column 10 is at x of about -0.67, inside the occluder's left half.
        EXPECT_NEAR(result.depth(10, middle), c.expected_depth, 1e-6f) << "under the occluder";
        // Column 53 is at x of about 0.7, which the quad does not reach. The clear value is stored
        // without rounding, so it can be compared exactly.
        EXPECT_EQ(result.depth(size - 10, middle), 1.0f) << "beside it";
    }
}

} // namespace
