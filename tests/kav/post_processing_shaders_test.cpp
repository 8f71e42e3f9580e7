// The post-processing shaders on small known images: each pass draws the
// full-screen quad into a target of its own, as the program's passes do, and
// the target is read back.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_operation.hpp>
#include <gtest/gtest.h>

#include "Light.hpp"
#include "Renderer/ColourTargets.hpp"
#include "Show/InfoScene.hpp"
#include "shader_test.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/input_description.hpp"

namespace {

using kav_test::buffer_from;
using kav_test::pixel_rgba8;
using kav_test::sampled_image;
using image_sampler = tsk::owning_resource<tsk::image_sampler_t>;

struct Rgba {
    std::uint8_t r, g, b, a;
};

std::vector<Rgba> image_of(std::uint32_t width, std::uint32_t height,
                           const std::function<Rgba(std::uint32_t, std::uint32_t)>& texel) {
    std::vector<Rgba> texels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            texels.push_back(texel(x, y));
    }
    return texels;
}

std::vector<float> depth_of(std::uint32_t width, std::uint32_t height,
                            const std::function<float(std::uint32_t, std::uint32_t)>& depth) {
    std::vector<float> texels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            texels.push_back(depth(x, y));
    }
    return texels;
}

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};

// The 216-byte push block of the volumetric pass.
struct VolumetricConstants {
    glm::mat4 inverse_view;
    glm::mat4 inverse_projection;
    glm::mat4 view_projection;
    glm::vec4 camera_position;
    std::int32_t light_count;
    float time;
};
static_assert(sizeof(VolumetricConstants) == 216);

class post_processing_shaders : public kav_test::shader_test {
protected:
    // The kernels' tests read and write plain UNORM images, whose bytes are the
    // values the shaders see; the program's targets are read and written through
    // sRGB views (kav::colour_target_view_format), which the storage tests use.
    image_sampler colour_image(std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& texels,
                               vk::Format format = vk::Format::eR8G8B8A8Unorm) {
        return sampled_image(root(), width, height, format, texels, tsk::filter_mode::bilinear);
    }
    image_sampler depth_image(std::uint32_t width, std::uint32_t height, const std::vector<float>& texels) {
        return sampled_image(root(), width, height, vk::Format::eD32Sfloat, texels, tsk::filter_mode::nearest);
    }

    // One pass: the quad through the vertex and fragment shaders into a
    // width x height target (colour, or depth for a depth-only pass), with
    // the bindings and the push block of the fragment stage.
    kav_test::rendered_targets run_pass(const std::string& vertex, const std::string& fragment, std::uint32_t width,
                                        std::uint32_t height, const std::vector<tsk::binding_data>& bindings,
                                        std::span<const std::byte> push = {}, bool depth_target = false,
                                        vk::Format colour_format = vk::Format::eR8G8B8A8Unorm) {
        const std::vector<glm::vec3> corners{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        auto vertices = buffer_from<tsk::vertex_buffer_meta>(root(), corners);
        auto indices = buffer_from<tsk::index_buffer_meta>(root(), std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});

        tsk::graphics_pipeline_config config;
        std::vector<tsk::attachment> attachments;
        tsk::graphics_pipeline_config::alter_function alter;
        config.add_config(attachments, alter, tsk::from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
                          tsk::vertex_shader(vertex), tsk::fragment_shader(fragment), tsk::front_face::clockwise,
                          tsk::viewport_depth_scissors_config::from_extent(width, height),
                          depth_target
                              ? tsk::attachment::declare(vk::Format::eD32Sfloat, tsk::attachment_load_operation::clear,
                                                         tsk::depth_stencil(), tsk::attachment_store_operation::store)
                              : tsk::attachment::declare(colour_format, tsk::attachment_load_operation::clear,
                                                         tsk::color(0), tsk::attachment_store_operation::store));
        if (!push.empty()) {
            config.mPushConstantsBindings.push_back({tsk::shader_type::fragment, 0, push.size()});
        }
        for (const auto& binding : bindings)
            config.mResourceBindings.push_back(binding);
        tsk::provide_renderpass(root(), config, std::move(attachments));
        auto pipeline = root().create_graphics_pipeline(std::move(config));

        auto cache = root().create_descriptor_cache("post-processing");
        const auto sets = cache.get_or_create_descriptor_sets(bindings);
        return kav_test::render_into_targets(root(), *pipeline, width, height, [&](vk::CommandBuffer cmd) {
            kav_test::bind_sets(cmd, *pipeline, sets);
            if (!push.empty()) {
                cmd.pushConstants(pipeline->layout_handle(), vk::ShaderStageFlagBits::eFragment, 0,
                                  static_cast<std::uint32_t>(push.size()), push.data());
            }
            cmd.bindVertexBuffers(0, vertices->handle(), vk::DeviceSize{0});
            cmd.bindIndexBuffer(indices->handle(), 0, vk::IndexType::eUint16);
            cmd.drawIndexed(6, 1, 0, 0, 0);
        });
    }

    // The volumetric pass into a width x height target: the light records with
    // the view and projection matrices each record gives, one shadow map per
    // light, the depth behind the pixels and the push block.
    kav_test::rendered_targets volumetric_pass(std::uint32_t width, std::uint32_t height, const image_sampler& depth,
                                               const std::vector<kav::Light>& records,
                                               std::vector<image_sampler>& shadow_maps,
                                               const VolumetricConstants& constants) {
        std::vector<glm::mat4> view_matrices, projection_matrices;
        for (const kav::Light& light : records) {
            view_matrices.push_back(light.view_matrix());
            projection_matrices.push_back(light.projection_matrix());
        }
        auto lights = buffer_from<tsk::storage_buffer_meta>(root(), records);
        auto views = buffer_from<tsk::storage_buffer_meta>(root(), view_matrices);
        auto projections = buffer_from<tsk::storage_buffer_meta>(root(), projection_matrices);
        return run_pass("shaders/simple2.vert", "shaders/volumetric_lighting.frag", width, height,
                        {tsk::descriptor_binding(1, depth), tsk::descriptor_binding(2, std::span(shadow_maps)),
                         tsk::descriptor_binding(3, lights), tsk::descriptor_binding(4, views),
                         tsk::descriptor_binding(5, projections)},
                        std::as_bytes(std::span(&constants, 1)), false, kav::colour_target_view_format);
    }

    kav_test::rendered_targets blur(const std::string& fragment, std::int32_t direction, std::uint32_t width,
                                    std::uint32_t height, const image_sampler& source,
                                    const image_sampler* depth = nullptr) {
        std::vector<tsk::binding_data> bindings{tsk::descriptor_binding(0, source)};
        if (depth)
            bindings.push_back(tsk::descriptor_binding(1, *depth));
        return run_pass("shaders/simple2.vert", fragment, width, height, bindings,
                        std::as_bytes(std::span(&direction, 1)));
    }
};

bool near(pixel_rgba8 p, Rgba expected, int tolerance = 2) {
    return std::abs(p[0] - expected.r) <= tolerance && std::abs(p[1] - expected.g) <= tolerance &&
           std::abs(p[2] - expected.b) <= tolerance && std::abs(p[3] - expected.a) <= tolerance;
}

// The volumetric light's targets hold it through their sRGB views: its linear value, out of 255.
float linear_of(std::uint8_t encoded) {
    return 255.0f * kav_test::decoded_srgb(encoded);
}

TEST_F(post_processing_shaders, the_gaussian_blur_spreads_along_its_direction_only) {
    // A white column at x = 16.
    constexpr std::uint32_t width = 33, height = 9, column = 16;
    auto source = colour_image(width, height, image_of(width, height, [](std::uint32_t x, std::uint32_t) {
                                   return x == column ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
                               }));
    const auto across = blur("shaders/gauss_blur.frag", 0, width, height, source);
    double total_weight = 0.0;
    for (int k = -12; k <= 12; ++k)
        total_weight += std::exp(-k * k / 32.0);
    const int centre = static_cast<int>(std::lround(255.0 / total_weight));
    int row_sum = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
        const auto p = across.color(0, x, 4);
        row_sum += p[0];
        if (x > 0 && x <= column) {
            EXPECT_GE(p[0], across.color(0, x - 1, 4)[0]) << "rising towards the column, x = " << x;
        }
        EXPECT_EQ(p[0], across.color(0, 2 * column - x, 4)[0]) << "symmetric about the column, x = " << x;
    }
    EXPECT_NEAR(across.color(0, column, 4)[0], centre, 2);
    EXPECT_NEAR(row_sum, 255, 12) << "the blur keeps the light it spreads";
    EXPECT_EQ(across.color(0, column + 14, 4)[0], 0) << "nothing beyond the kernel's radius";
    EXPECT_EQ(across.color(0, column, 0)[0], across.color(0, column, 8)[0]) << "rows stay alike";

    const auto along = blur("shaders/gauss_blur.frag", 1, width, height, source);
    EXPECT_TRUE(near(along.color(0, column, 4), {255, 255, 255, 255})) << "a column blurred along itself stays";
    EXPECT_TRUE(near(along.color(0, column + 1, 4), {0, 0, 0, 255}));
}

struct EdgeCase {
    std::string name;
    float left_depth, right_depth;
    std::int32_t direction;
    bool keeps_edge;
};

TEST_F(post_processing_shaders, the_bilateral_blur_keeps_depth_edges_and_smooths_within_a_surface) {
    constexpr std::uint32_t width = 16, height = 4;
    auto source = colour_image(
        width, height, image_of(width, height, [](std::uint32_t x, std::uint32_t) { return x < 8 ? red : blue; }));
    const std::vector<EdgeCase> cases{
        {"a depth edge where the colour changes", 0.5f, 0.9f, 0, true},
        {"the same edge far away", 0.99f, 0.995f, 0, true},
        {"one surface", 0.5f, 0.5f, 0, false},
        {"blurring along the edge", 0.5f, 0.5f, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto depth = depth_image(width, height, depth_of(width, height, [&](std::uint32_t x, std::uint32_t) {
                                     return x < 8 ? c.left_depth : c.right_depth;
                                 }));
        const auto result = blur("shaders/bilateral_blur.frag", c.direction, width, height, source, &depth);
        if (c.keeps_edge) {
            EXPECT_TRUE(near(result.color(0, 7, 1), red));
            EXPECT_TRUE(near(result.color(0, 8, 1), blue));
        } else {
            EXPECT_GT(result.color(0, 7, 1)[2], 20) << "blue crosses into the red";
            EXPECT_GT(result.color(0, 8, 1)[0], 20) << "red crosses into the blue";
            EXPECT_TRUE(near(result.color(0, 0, 1), red)) << "far from the edge nothing changes";
        }
    }
}

// The bilateral blur's weights, texel by texel: Gaussian (sigma 2.5, radius 4)
// times the depth similarity, relative linear depth differences with a 5 %
// tolerance, the row clamped at its ends.
// The bilateral blur of pixel (x, y) of a width x height image along the row
// (direction 0) or the column (direction 1), texel by texel: Gaussian weights
// (sigma 2.5, radius 4) times the depth similarity, neighbours clamped to the edge.
std::array<double, 3> bilateral_reference(const std::vector<Rgba>& image, const std::vector<float>& depth, int width,
                                          int height, int x, int y, int direction) {
    const auto at = [&](int k) {
        const int px = direction == 0 ? std::clamp(x + k, 0, width - 1) : x;
        const int py = direction == 1 ? std::clamp(y + k, 0, height - 1) : y;
        return static_cast<std::size_t>(py * width + px);
    };
    const double centre = depth[at(0)];
    std::array<double, 3> sum{};
    double weight_sum = 0.0;
    for (int k = -4; k <= 4; ++k) {
        const std::size_t p = at(k);
        const double r = std::abs(depth[p] - centre) / std::max(1.0 - centre, 1e-6) / 0.05;
        const double w = std::exp(-k * k / 12.5) * std::exp(-r * r);
        sum[0] += w * image[p].r;
        sum[1] += w * image[p].g;
        sum[2] += w * image[p].b;
        weight_sum += w;
    }
    for (double& channel : sum)
        channel /= weight_sum;
    return sum;
}

std::array<double, 3> bilateral_reference(const std::vector<Rgba>& row, const std::vector<float>& depth, int x) {
    return bilateral_reference(row, depth, static_cast<int>(row.size()), 1, x, 0, 0);
}

TEST_F(post_processing_shaders, the_bilateral_blur_gives_its_texel_by_texel_weights_at_every_pixel_and_edge) {
    // Colours and depths that differ from pixel to pixel, with depth steps
    // along both axes, in an image of odd sizes: every pixel, the borders
    // included, in both directions, against the texel-by-texel sum.
    constexpr std::uint32_t width = 13, height = 11;
    const auto colour_at = [](std::uint32_t x, std::uint32_t y) {
        return Rgba{static_cast<std::uint8_t>(19 * x + 7 * y), static_cast<std::uint8_t>(255 - 13 * y),
                    static_cast<std::uint8_t>((37 * x * y) % 256), 255};
    };
    const auto depth_at = [](std::uint32_t x, std::uint32_t y) {
        return (x < 5 ? 0.5f : 0.53f) + (y > 6 ? 0.2f : 0.0f) + 0.004f * static_cast<float>((x + 2 * y) % 3);
    };
    std::vector<Rgba> colours;
    std::vector<float> depths;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            colours.push_back(colour_at(x, y));
            depths.push_back(depth_at(x, y));
        }
    }
    auto source = colour_image(width, height, image_of(width, height, colour_at));
    auto depth = sampled_image(root(), width, height, vk::Format::eD32Sfloat, depth_of(width, height, depth_at),
                               tsk::filter_mode::bilinear);
    for (const int direction : {0, 1}) {
        const auto result = blur("shaders/bilateral_blur.frag", direction, width, height, source, &depth);
        int worst = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto expected =
                    bilateral_reference(colours, depths, static_cast<int>(width), static_cast<int>(height),
                                        static_cast<int>(x), static_cast<int>(y), direction);
                const auto p = result.color(0, x, y);
                for (int c = 0; c < 3; ++c) {
                    const int off = static_cast<int>(std::lround(std::abs(p[c] - expected[c])));
                    worst = std::max(worst, off);
                    EXPECT_LE(std::abs(p[c] - expected[c]), 1.0)
                        << "direction " << direction << ", pixel (" << x << ", " << y << "), channel " << c;
                }
            }
        }
        std::cout << "direction " << direction << ": at most " << worst << " of 255 from the texel-by-texel sum\n";
    }
}

TEST_F(post_processing_shaders, the_bilateral_blur_lets_no_more_across_a_depth_step_than_texel_by_texel_weights) {
    // Red on the near surface (columns 0 to 15), blue on the far one; steps of
    // the far surface's linear depth from 5 % behind the near one upwards.
    constexpr std::uint32_t width = 32, height = 2;
    std::vector<Rgba> row;
    for (std::uint32_t x = 0; x < width; ++x)
        row.push_back(x < 16 ? red : blue);
    auto source =
        colour_image(width, height, image_of(width, height, [&](std::uint32_t x, std::uint32_t) { return row[x]; }));
    constexpr float near_depth = 0.5f;
    for (const float step : {0.05f, 0.1f, 0.2f, 0.8f}) {
        SCOPED_TRACE("a step of " + std::to_string(step));
        // 1 - d is near / z: a far surface (1 + step) times as far.
        const float far_depth = 1.0f - (1.0f - near_depth) / (1.0f + step);
        std::vector<float> depth_row;
        for (std::uint32_t x = 0; x < width; ++x)
            depth_row.push_back(x < 16 ? near_depth : far_depth);
        // The program's depth sampler filters bilinearly; the blur must not use it.
        auto depth =
            sampled_image(root(), width, height, vk::Format::eD32Sfloat,
                          depth_of(width, height, [&](std::uint32_t x, std::uint32_t) { return depth_row[x]; }),
                          tsk::filter_mode::bilinear);
        const auto result = blur("shaders/bilateral_blur.frag", 0, width, height, source, &depth);
        for (int x = 11; x <= 20; ++x) {
            const auto expected = bilateral_reference(row, depth_row, x);
            const auto p = result.color(0, static_cast<std::uint32_t>(x), 1);
            // The other side's colour: blue on the near surface, red on the far one.
            const int across = x < 16 ? p[2] : p[0];
            const double allowed = x < 16 ? expected[2] : expected[0];
            EXPECT_LE(across, allowed + 1.0) << "column " << x << " takes " << across << " of 255 across the edge";
        }
    }
}

TEST_F(post_processing_shaders, the_bilateral_blur_reads_depth_exactly_whatever_the_sampler_filters) {
    // Filtering D32_SFLOAT is an optional feature: a bilinear depth sampler must
    // give what a nearest one gives, since the depth is read texel by texel.
    constexpr std::uint32_t width = 24, height = 2;
    auto source = colour_image(
        width, height, image_of(width, height, [](std::uint32_t x, std::uint32_t) {
            return Rgba{static_cast<std::uint8_t>(10 * x), 0, static_cast<std::uint8_t>(255 - 10 * x), 255};
        }));
    const auto depths = depth_of(width, height, [](std::uint32_t x, std::uint32_t) {
        return x < 8 ? 0.5f : (x < 16 ? 0.56f : 0.7f + 0.002f * static_cast<float>(x));
    });
    auto nearest = sampled_image(root(), width, height, vk::Format::eD32Sfloat, depths, tsk::filter_mode::nearest);
    auto bilinear = sampled_image(root(), width, height, vk::Format::eD32Sfloat, depths, tsk::filter_mode::bilinear);
    for (const std::int32_t direction : {0, 1}) {
        const auto with_nearest = blur("shaders/bilateral_blur.frag", direction, width, height, source, &nearest);
        const auto with_bilinear = blur("shaders/bilateral_blur.frag", direction, width, height, source, &bilinear);
        for (std::uint32_t x = 0; x < width; ++x) {
            EXPECT_EQ(with_nearest.color(0, x, 0), with_bilinear.color(0, x, 0))
                << "direction " << direction << ", x " << x;
        }
    }
}

struct UpsamplingCase {
    std::string name;
    std::uint32_t foreground_columns; // of the full-resolution depth at 0.5; the rest at 0.9
    Rgba at_7, at_8;                  // full-resolution columns either side of the low-resolution edge
};

TEST_F(post_processing_shaders, the_upsampling_follows_the_full_resolution_depth) {
    // Half resolution: red on the near surface (columns 0 to 3), blue on the far one.
    auto low = colour_image(8, 4, image_of(8, 4, [](std::uint32_t x, std::uint32_t) { return x < 4 ? red : blue; }));
    auto low_depth =
        depth_image(8, 4, depth_of(8, 4, [](std::uint32_t x, std::uint32_t) { return x < 4 ? 0.5f : 0.9f; }));
    const std::vector<UpsamplingCase> cases{
        {"the edge where the half-resolution edge is", 8, red, blue},
        {"the near surface one pixel wider", 9, red, red},
        {"the far surface one pixel wider", 7, blue, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto full_depth = depth_image(16, 8, depth_of(16, 8, [&](std::uint32_t x, std::uint32_t) {
                                          return x < c.foreground_columns ? 0.5f : 0.9f;
                                      }));
        const auto result = run_pass("shaders/upsampling.vert", "shaders/upsampling.frag", 16, 8,
                                     {tsk::descriptor_binding(0, low), tsk::descriptor_binding(1, full_depth),
                                      tsk::descriptor_binding(2, low_depth)});
        EXPECT_TRUE(near(result.color(0, 7, 3), c.at_7));
        EXPECT_TRUE(near(result.color(0, 8, 3), c.at_8));
        EXPECT_TRUE(near(result.color(0, 0, 3), red));
        EXPECT_TRUE(near(result.color(0, 15, 3), blue));
    }
    // Without a depth edge it is plain bilinear filtering.
    auto flat = depth_image(16, 8, std::vector<float>(16 * 8, 0.5f));
    auto flat_low = depth_image(8, 4, std::vector<float>(8 * 4, 0.5f));
    const auto blended = run_pass(
        "shaders/upsampling.vert", "shaders/upsampling.frag", 16, 8,
        {tsk::descriptor_binding(0, low), tsk::descriptor_binding(1, flat), tsk::descriptor_binding(2, flat_low)});
    EXPECT_TRUE(near(blended.color(0, 7, 3), {191, 0, 64, 255}));
    EXPECT_TRUE(near(blended.color(0, 8, 3), {64, 0, 191, 255}));
}

// Both depth-guided passes skip their depth reads where all the colours they
// weigh are black: a single lit texel in black air still reaches every pixel
// whose footprint holds it, and no other.
TEST_F(post_processing_shaders, one_lit_texel_in_black_air_reaches_every_pixel_whose_footprint_holds_it) {
    constexpr std::uint32_t size = 13, lit = 6;
    auto source = colour_image(size, size, image_of(size, size, [](std::uint32_t x, std::uint32_t y) {
                                   return x == lit && y == lit ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
                               }));
    auto flat = depth_image(size, size, std::vector<float>(size * size, 0.5f));
    for (const std::int32_t direction : {0, 1}) {
        SCOPED_TRACE("bilateral blur, direction " + std::to_string(direction));
        const auto result = blur("shaders/bilateral_blur.frag", direction, size, size, source, &flat);
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto along = direction == 0 ? result.color(0, i, lit) : result.color(0, lit, i);
            const auto beside = direction == 0 ? result.color(0, i, lit + 1) : result.color(0, lit + 1, i);
            const bool reached = i + 4 >= lit && i <= lit + 4;
            EXPECT_EQ(along[0] > 0, reached) << "pixel " << i << " along the axis: " << int(along[0]);
            EXPECT_EQ(beside[0], 0) << "pixel " << i << " beside the axis";
        }
    }

    // Half resolution: 4x4, lit at (1, 1). A full-resolution pixel blends the
    // 2x2 texels around its centre: those of pixels 1 to 4 hold texel 1.
    auto low = colour_image(4, 4, image_of(4, 4, [](std::uint32_t x, std::uint32_t y) {
                                return x == 1 && y == 1 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
                            }));
    auto low_flat = depth_image(4, 4, std::vector<float>(16, 0.5f));
    auto full_flat = depth_image(8, 8, std::vector<float>(64, 0.5f));
    const auto upsampled = run_pass(
        "shaders/upsampling.vert", "shaders/upsampling.frag", 8, 8,
        {tsk::descriptor_binding(0, low), tsk::descriptor_binding(1, full_flat), tsk::descriptor_binding(2, low_flat)});
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool reached = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            EXPECT_EQ(upsampled.color(0, x, y)[0] > 0, reached) << "upsampled pixel " << x << ", " << y;
        }
    }
}

TEST_F(post_processing_shaders, the_downsampling_keeps_the_nearest_and_the_farthest_depth_in_a_checkerboard) {
    constexpr std::uint32_t width = 8, height = 6;
    const auto depth_at = [](std::uint32_t x, std::uint32_t y) {
        // Distinct everywhere; within every 2x2 block the smallest is its top
        // left texel and the largest its bottom right one, except in the
        // block at (1, 1), whose order is reversed.
        const bool reversed = x / 2 == 1 && y / 2 == 1;
        const float within = static_cast<float>((x % 2) + 2 * (y % 2));
        return 0.1f + 0.05f * static_cast<float>(x / 2 + 4 * (y / 2)) + 0.01f * (reversed ? 3.0f - within : within);
    };
    auto full = depth_image(width, height, depth_of(width, height, depth_at));
    const auto result = run_pass("shaders/depth_aware_downsampling.vert", "shaders/depth_aware_downsampling.frag",
                                 width / 2, height / 2, {tsk::descriptor_binding(0, full)}, {}, true);
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        for (std::uint32_t x = 0; x < width / 2; ++x) {
            float nearest = 1.0f, farthest = 0.0f;
            for (std::uint32_t k = 0; k < 4; ++k) {
                const float d = depth_at(2 * x + k % 2, 2 * y + k / 2);
                nearest = std::min(nearest, d);
                farthest = std::max(farthest, d);
            }
            EXPECT_FLOAT_EQ(result.depth(x, y), (x + y) % 2 == 0 ? nearest : farthest) << x << ", " << y;
        }
    }
}

struct BlendCase {
    std::string fragment;
    Rgba expected;
};

// Both blends add their second image in linear light: read through the sRGB
// views of the program's targets, which decode, and stored through one, which
// encodes the sum.
TEST_F(post_processing_shaders, the_blends_add_their_second_image_in_linear_light) {
    constexpr vk::Format srgb = kav::colour_target_view_format;
    const Rgba first{100, 50, 200, 0}, second{100, 250, 10, 0};
    auto scene = colour_image(4, 4, std::vector<Rgba>(16, first), srgb);
    auto added = colour_image(4, 4, std::vector<Rgba>(16, second), srgb);
    const auto sum = [](std::uint8_t a, std::uint8_t b) {
        return kav_test::encoded_srgb(kav_test::decoded_srgb(a) + kav_test::decoded_srgb(b));
    };
    // 100 + 100 is 138 (each about 0.127 in linear light), not 200.
    const Rgba expected{sum(first.r, second.r), sum(first.g, second.g), sum(first.b, second.b), 255};
    ASSERT_EQ(expected.r, 138);
    for (const std::string fragment : {"shaders/simple_blend.frag", "shaders/bloom_blend.frag"}) {
        SCOPED_TRACE(fragment);
        const auto result =
            run_pass("shaders/simple2.vert", fragment, 4, 4,
                     {tsk::descriptor_binding(0, scene), tsk::descriptor_binding(1, added)}, {}, false, srgb);
        EXPECT_TRUE(near(result.color(0, 1, 2), expected, 1));
    }
}

// The darkest levels the display shows are the first steps of the sRGB
// curve, 1 to 24 out of 255: linear light below 0.01. Through the targets'
// sRGB views every one of them survives a blend that adds nothing, and thin
// haze over them moves each by what it adds in linear light, not by whole
// linear steps (1/255 each, 13 levels of the darkest ones at once).
TEST_F(post_processing_shaders, the_blends_keep_every_dark_step) {
    constexpr vk::Format srgb = kav::colour_target_view_format;
    constexpr std::uint32_t width = 25, height = 2;
    // Column k holds level k.
    auto gradient = colour_image(width, height,
                                 image_of(width, height,
                                          [](std::uint32_t x, std::uint32_t) {
                                              const auto v = static_cast<std::uint8_t>(x);
                                              return Rgba{v, v, v, 255};
                                          }),
                                 srgb);
    struct HazeCase {
        std::string name;
        std::uint8_t haze; // the added image's level everywhere
    };
    for (const HazeCase& c : std::vector<HazeCase>{{"nothing added", 0}, {"a thin haze of level 4", 4}}) {
        SCOPED_TRACE(c.name);
        auto haze = colour_image(width, height, std::vector<Rgba>(width * height, {c.haze, c.haze, c.haze, 255}), srgb);
        for (const std::string fragment : {"shaders/simple_blend.frag", "shaders/bloom_blend.frag"}) {
            SCOPED_TRACE(fragment);
            const auto result =
                run_pass("shaders/simple2.vert", fragment, width, height,
                         {tsk::descriptor_binding(0, gradient), tsk::descriptor_binding(1, haze)}, {}, false, srgb);
            std::array<bool, 256> seen{};
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto v = static_cast<std::uint8_t>(x);
                const int expected = kav_test::encoded_srgb(kav_test::decoded_srgb(v) + kav_test::decoded_srgb(c.haze));
                EXPECT_NEAR(result.color(0, x, 1)[0], expected, 1) << "level " << x;
                EXPECT_EQ(result.color(0, x, 1)[0], result.color(0, x, 1)[2]);
                seen[result.color(0, x, 1)[0]] = true;
            }
            EXPECT_GE(std::count(seen.begin(), seen.end(), true), c.haze == 0 ? 25 : 20) << "distinct levels";
        }
    }
}

// The final pass reads the finished picture through an sRGB view, which
// decodes it, and encodes it once for the UNORM back buffer: every stored
// level reaches the screen unchanged, the darkest ones included (read as
// plain UNORM, or encoded twice, they would not).
TEST_F(post_processing_shaders, the_final_pass_shows_every_stored_level_unchanged_and_opaque) {
    std::vector<Rgba> texels;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        texels.push_back({v, static_cast<std::uint8_t>(255 - v), v, 0});
    }
    auto picture = colour_image(16, 16, texels, kav::colour_target_view_format);
    const auto result =
        run_pass("shaders/simple2.vert", "shaders/simple2.frag", 16, 16, {tsk::descriptor_binding(0, picture)});
    for (std::uint32_t i = 0; i < 256; ++i) {
        const auto p = result.color(0, i % 16, i / 16);
        SCOPED_TRACE("level " + std::to_string(i));
        EXPECT_EQ(p[0], i);
        EXPECT_EQ(p[1], 255 - i);
        EXPECT_EQ(p[2], i);
        EXPECT_EQ(p[3], 255);
    }
}

// A back buffer of another size than the picture (a window system that gave
// the window its own size) still shows the whole picture, filtered to fit:
// reading each pixel's own texel there would crop it or read past its edge.
TEST_F(post_processing_shaders, the_final_pass_fits_the_picture_into_a_back_buffer_of_another_size) {
    // A 4x2 picture, black on the left half and white on the right.
    std::vector<Rgba> texels;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint8_t v = i % 4 < 2 ? 0 : 255;
        texels.push_back({v, v, v, 255});
    }
    auto picture = colour_image(4, 2, texels, kav::colour_target_view_format);
    for (const std::uint32_t width : {8u, 3u}) {
        SCOPED_TRACE("back buffer width " + std::to_string(width));
        const auto result =
            run_pass("shaders/simple2.vert", "shaders/simple2.frag", width, 2, {tsk::descriptor_binding(0, picture)});
        EXPECT_EQ(result.color(0, 0, 0)[0], 0);
        EXPECT_EQ(result.color(0, width - 1, 1)[0], 255);
        if (width == 8) {
            // The two pixels either side of the picture's middle are filtered between the halves.
            for (const std::uint32_t x : {3u, 4u}) {
                EXPECT_GT(result.color(0, x, 0)[0], 0) << "pixel " << x;
                EXPECT_LT(result.color(0, x, 0)[0], 255) << "pixel " << x;
            }
        }
    }
}

// The volumetric pass's constants for a camera at `eye` placed by `placement`
// (its view space turned to the program's conventions: x right, y down, z
// forward; depth 0 to 1), a 60-degree vertical field of view over a target
// of the given size.
VolumetricConstants volumetric_camera(const glm::mat4& placement, glm::vec3 eye, std::uint32_t width,
                                      std::uint32_t height, float time) {
    const glm::mat4 view = glm::inverse(placement * glm::diagonal4x4(glm::vec4(1, -1, -1, 1)));
    glm::mat4 projection(0.0f);
    const float near_plane = 0.1f, far_plane = 100.0f, f = 1.0f / std::tan(glm::radians(30.0f));
    projection[0][0] = f / (static_cast<float>(width) / static_cast<float>(height));
    projection[1][1] = f;
    projection[2][2] = far_plane / (far_plane - near_plane);
    projection[2][3] = 1.0f;
    projection[3][2] = -near_plane * far_plane / (far_plane - near_plane);
    return {glm::inverse(view), glm::inverse(projection), projection * view, glm::vec4(eye, 1.0f), 1, time};
}

// A spot light 5 units up, aiming down and a little towards +z, whose air
// scatters; seen by a camera at (0, 2.5, 10) looking along -z.
kav::Light shadowed_cone() {
    kav::Light spot;
    spot.type = kav::Light::spot;
    spot.position = {0.0f, 5.0f, 0.0f, 1.0f};
    spot.direction = {0.0f, -1.0f, 0.2f, 1.0f};
    spot.color = {1.0f, 0.9f, 0.8f, 1.0f};
    // Cones opening 16 and 24 degrees; the shadow map covers about 36.
    spot.spot_cos_inner = std::cos(glm::radians(16.0f));
    spot.spot_cos_outer = std::cos(glm::radians(24.0f));
    spot.casts_shadow = 1;
    spot.shadow_bias = 0.001f;
    spot.volumetric_enabled = 1;
    spot.volumetric_density = 0.2f;
    spot.volumetric_intensity = 2.0f;
    spot.volumetric_steps = 64;
    return spot;
}

// Two points on the cone's axis plane, left and right of the axis.
const glm::vec3 cone_left{-0.25f, 2.5f, 0.5f}, cone_right{0.25f, 2.5f, 0.5f};

TEST_F(post_processing_shaders, volumetric_light_fills_the_lit_air_of_a_cone_and_not_its_shadowed_part) {
    constexpr std::uint32_t width = 64, height = 48;
    // The camera 10 units in front of the cone, looking along -z, with the
    // program's conventions: view space x right, y down, z forward; depth 0 to 1.
    const glm::vec3 eye{0.0f, 2.5f, 10.0f};
    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), eye);
    VolumetricConstants constants = volumetric_camera(placement, eye, width, height, 0.0f);

    kav::Light spot = shadowed_cone();
    const glm::vec3 left = cone_left, right = cone_right, outside{2.5f, 2.5f, 0.5f};
    const auto light_uv = [&](glm::vec3 p) {
        const glm::vec4 c = spot.light_space_matrix() * glm::vec4(p, 1.0f);
        return glm::vec2(c) / c.w * 0.5f + 0.5f;
    };
    ASSERT_LT(light_uv(left).x, 0.5f) << "the left point must fall in the blocked half of the map";
    ASSERT_GT(light_uv(right).x, 0.5f);
    const auto pixel_of = [&](glm::vec3 p) {
        const glm::vec4 c = constants.view_projection * glm::vec4(p, 1.0f);
        const glm::vec2 uv = glm::vec2(c) / c.w * 0.5f + 0.5f;
        return glm::uvec2(uv * glm::vec2(width, height));
    };

    // Nothing in front of the far plane: the whole ray is air.
    auto depth = depth_image(width, height, std::vector<float>(width * height, 1.0f));
    const auto render = [&](const std::vector<float>& shadow_map) {
        std::vector<image_sampler> maps;
        maps.push_back(depth_image(64, 64, shadow_map));
        return volumetric_pass(width, height, depth, {spot}, maps, constants);
    };
    const auto brightness = [](const kav_test::rendered_targets& r, glm::uvec2 p) {
        const auto c = r.color(0, p.x, p.y);
        return (linear_of(c[0]) + linear_of(c[1]) + linear_of(c[2])) / 3.0f;
    };

    const auto open = render(std::vector<float>(64 * 64, 1.0f));
    const float open_left = brightness(open, pixel_of(left)), open_right = brightness(open, pixel_of(right));
    EXPECT_GT(open_left, 20.0f) << "the air in the cone scatters light";
    EXPECT_NEAR(open_left, open_right, 0.15f * open_right) << "an open cone is symmetric";
    EXPECT_LT(brightness(open, pixel_of(outside)), 2.0f) << "outside the cone the air stays dark";
    EXPECT_LT(brightness(open, {width / 2, 1}), 2.0f) << "above the light too";

    const auto shadowed = render(kav_test::left_half_blocked_shadow_map());
    EXPECT_NEAR(brightness(shadowed, pixel_of(right)), open_right, 0.15f * open_right);
    EXPECT_LT(brightness(shadowed, pixel_of(left)), 0.25f * open_left) << "the shadowed air stays dark";

    // Few steps: each pixel and each frame places them elsewhere, so what
    // would be bands becomes noise around the same mean.
    spot.volumetric_steps = 4;
    const auto cone_pixels = [&](const kav_test::rendered_targets& r) {
        std::vector<float> values;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 24; x < 40; ++x)
                values.push_back(brightness(r, {x, y}));
        }
        return values;
    };
    const auto first_frame = cone_pixels(render(std::vector<float>(64 * 64, 1.0f)));
    constants.time = 0.37f;
    const auto second_frame = cone_pixels(render(std::vector<float>(64 * 64, 1.0f)));
    float first_sum = 0.0f, second_sum = 0.0f;
    int changed = 0;
    for (std::size_t i = 0; i < first_frame.size(); ++i) {
        first_sum += first_frame[i];
        second_sum += second_frame[i];
        changed += first_frame[i] != second_frame[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 10) << "the jitter moves with the frame time";
    EXPECT_NEAR(first_sum, second_sum, 0.15f * first_sum);
    EXPECT_NEAR(
        first_sum / static_cast<float>(first_frame.size()),
        [&] {
            float open_sum = 0.0f;
            for (const float v : cone_pixels(open))
                open_sum += v;
            return open_sum / static_cast<float>(first_frame.size());
        }(),
        0.2f * first_sum / static_cast<float>(first_frame.size()))
        << "four jittered steps average to what 64 steps give";
}

// The shader reads the first four lights by constant indices and any further
// ones in a loop: on both paths a light must march with its own record,
// matrices and shadow map.
TEST_F(post_processing_shaders, every_light_index_lights_the_air_with_its_own_record_and_shadow_map) {
    constexpr std::uint32_t width = 64, height = 48;
    const glm::vec3 eye{0.0f, 2.5f, 10.0f};
    VolumetricConstants constants = volumetric_camera(glm::translate(glm::mat4(1.0f), eye), eye, width, height, 0.0f);
    constants.light_count = 6;
    const kav::Light spot = shadowed_cone();
    // Switched off, and elsewhere: its matrices would miss the cone.
    kav::Light off = spot;
    off.enabled = 0;
    off.position = {20.0f, 5.0f, 0.0f, 1.0f};
    const auto pixel_of = [&](glm::vec3 p) {
        const glm::vec4 c = constants.view_projection * glm::vec4(p, 1.0f);
        const glm::vec2 uv = glm::vec2(c) / c.w * 0.5f + 0.5f;
        return glm::uvec2(uv * glm::vec2(width, height));
    };
    const auto brightness = [](const kav_test::rendered_targets& r, glm::uvec2 p) {
        const auto c = r.color(0, p.x, p.y);
        return (linear_of(c[0]) + linear_of(c[1]) + linear_of(c[2])) / 3.0f;
    };
    auto depth = depth_image(width, height, std::vector<float>(width * height, 1.0f));
    for (const std::size_t k : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("the spot light at index " + std::to_string(k));
        std::vector<kav::Light> records(6, off);
        records[k] = spot;
        std::vector<image_sampler> maps;
        for (std::size_t i = 0; i < 6; ++i)
            maps.push_back(depth_image(
                64, 64, i == k ? kav_test::left_half_blocked_shadow_map() : std::vector<float>(64 * 64, 1.0f)));
        const auto result = volumetric_pass(width, height, depth, records, maps, constants);
        const float lit = brightness(result, pixel_of(cone_right));
        EXPECT_GT(lit, 20.0f) << "the light's own record and matrices light its cone";
        EXPECT_LT(brightness(result, pixel_of(cone_left)), 0.25f * lit) << "its own map shadows the left half";
    }
}

// Sunlight through thick air (the values of the show's hall with its second
// sun at its brightest) lights the whole view: it must read as a veil over
// the scene behind, not as a white frame, and still show.
TEST_F(post_processing_shaders, sunlit_haze_stays_a_veil_that_lets_the_scene_show) {
    constexpr std::uint32_t width = 32, height = 24;
    const glm::vec3 eye{0.0f, 2.0f, 0.0f};
    VolumetricConstants constants = volumetric_camera(glm::translate(glm::mat4(1.0f), eye), eye, width, height, 0.0f);

    kav::Light sun;
    sun.type = kav::Light::directional;
    sun.color = {0.4f, 0.4f, 0.65f, 1.0f};
    sun.volumetric_enabled = 1;
    sun.volumetric_density = 0.5f;
    sun.volumetric_intensity = 5.0f;
    sun.volumetric_use_phase = 1;
    sun.volumetric_steps = 18;
    sun.shadow_extent = 32.0f;
    auto depth = depth_image(width, height, std::vector<float>(width * height, 1.0f));
    std::vector<image_sampler> maps;
    maps.push_back(depth_image(4, 4, std::vector<float>(16, 1.0f)));
    struct SunCase {
        std::string name;
        glm::vec3 direction;
        glm::vec3 colour;
        float density;
        float brightest; // of any channel anywhere, linear, out of 255
    };
    // The last cases are the city's evening sun that the camera ends up looking into and
    // across: a grey veil of more than about a twentieth of full white (shown as 63 out of
    // 255) hides buildings that are themselves lit to a few tens at most.
    for (const SunCase& c : std::vector<SunCase>{
             {"the sun from the side", {1.0f, -0.2f, 0.0f}, {0.4f, 0.4f, 0.65f}, 0.5f, 64.0f},
             {"looking into the sun", {0.0f, -0.3f, 1.0f}, {0.4f, 0.4f, 0.65f}, 0.5f, 100.0f},
             {"looking into the evening sun", {0.0f, -0.4f, 1.0f}, {0.45f, 0.444f, 0.432f}, 0.75f, 14.0f},
             {"across the evening sun", {1.0f, -0.4f, 0.2f}, {0.45f, 0.444f, 0.432f}, 0.75f, 14.0f}}) {
        SCOPED_TRACE(c.name);
        sun.direction = glm::vec4(c.direction, 1.0f);
        sun.color = glm::vec4(c.colour, 1.0f);
        sun.volumetric_density = c.density;
        const auto result = volumetric_pass(width, height, depth, {sun}, maps, constants);
        float brightest = 0.0f, dimmest = 255.0f;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const auto p = result.color(0, x, y);
                brightest = std::max({brightest, linear_of(p[0]), linear_of(p[1]), linear_of(p[2])});
                dimmest = std::min(dimmest, linear_of(p[2]));
            }
        }
        EXPECT_LE(brightest, c.brightest) << "the haze hides the scene behind it";
        EXPECT_GE(dimmest, 3.0f) << "the sunlit air shows everywhere";
    }
}

// Sunlight through a hall: what the air shows is how much lit air the ray
// crosses. The sun shines down and a little along +z; the left half of its
// shadow map is blocked, which shadows the air on the camera's right (world
// x > 0) from top to bottom, so the rays on the camera's left run through lit
// air and those on its right through shadowed air. The upper half of the view
// ends at a wall 15 units away, the lower half at one 3 units away.
TEST_F(post_processing_shaders, sunlit_air_shows_the_lit_length_of_each_ray_as_shafts_between_the_shadows) {
    constexpr std::uint32_t width = 64, height = 48;
    const glm::vec3 eye{0.0f, 2.0f, 10.0f};
    const VolumetricConstants constants =
        volumetric_camera(glm::translate(glm::mat4(1.0f), eye), eye, width, height, 0.0f);

    kav::Light sun;
    sun.type = kav::Light::directional;
    sun.direction = {0.0f, -1.0f, -0.3f, 1.0f};
    sun.color = {1.0f, 1.0f, 1.0f, 1.0f};
    sun.casts_shadow = 1;
    sun.shadow_bias = 0.001f;
    sun.shadow_extent = 20.0f;
    sun.volumetric_enabled = 1;
    sun.volumetric_density = 0.5f;
    sun.volumetric_intensity = 5.0f;
    sun.volumetric_steps = 64;
    const auto light_u = [&](glm::vec3 p) {
        const glm::vec4 c = sun.light_space_matrix() * glm::vec4(p, 1.0f);
        return c.x / c.w * 0.5f + 0.5f;
    };
    ASSERT_GT(light_u({-1.0f, 0.0f, 5.0f}), 0.5f) << "air left of the camera falls in the open half of the map";
    ASSERT_LT(light_u({1.0f, 0.0f, 5.0f}), 0.5f) << "air right of it in the blocked half";

    // Depth of a view distance along the axis, for the camera's projection.
    const auto depth_at = [](float z) { return 100.0f / 99.9f * (1.0f - 0.1f / z); };
    auto depth = depth_image(width, height, depth_of(width, height, [&](std::uint32_t, std::uint32_t y) {
                                 return depth_at(y < height / 2 ? 15.0f : 3.0f);
                             }));
    std::vector<image_sampler> maps;
    maps.push_back(depth_image(64, 64, kav_test::left_half_blocked_shadow_map()));
    const auto result = volumetric_pass(width, height, depth, {sun}, maps, constants);
    const auto brightness = [&](std::uint32_t x, std::uint32_t y) {
        const auto c = result.color(0, x, y);
        return (linear_of(c[0]) + linear_of(c[1]) + linear_of(c[2])) / 3.0f;
    };
    // Pixels placed symmetrically about the centre see rays of equal length.
    const float far_lit = brightness(16, 12), far_shadowed = brightness(47, 12);
    const float near_lit = brightness(16, 35), near_shadowed = brightness(47, 35);
    EXPECT_GT(far_lit, 4.0f) << "fifteen units of sunlit air show";
    EXPECT_LT(far_shadowed, 0.2f * far_lit) << "as long a ray through shadowed air stays dark";
    EXPECT_LT(near_shadowed, 0.2f * far_lit);
    EXPECT_GT(far_lit, 2.5f * near_lit) << "a ray through five times the lit air shows more of it";
    EXPECT_GT(near_lit, near_shadowed) << "and a short one a little";
}

// The information pages' light: thin, noisy air over a dark page, a few
// linear steps of 255 at most. Stored linearly, the whole field would be a
// handful of values, shown as flat patches; the target must keep gradations
// between those steps, which the blur and the blend then carry on.
TEST_F(post_processing_shaders, thin_haze_keeps_its_gradations_in_the_volumetric_target) {
    constexpr std::uint32_t width = 64, height = 48;
    const glm::vec3 eye{0.0f, 2.0f, 6.0f};
    const VolumetricConstants constants =
        volumetric_camera(glm::translate(glm::mat4(1.0f), eye), eye, width, height, 2.5f);

    const kav::Light page = kav::info_page_light(kav::Light{});
    auto depth = depth_image(width, height, std::vector<float>(width * height, 1.0f));
    std::vector<image_sampler> maps;
    maps.push_back(depth_image(4, 4, std::vector<float>(16, 1.0f)));
    const auto result = volumetric_pass(width, height, depth, {page}, maps, constants);
    std::array<bool, 256> seen{};
    float brightest = 0.0f, dimmest = 255.0f;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t blue = result.color(0, x, y)[2];
            brightest = std::max(brightest, linear_of(blue));
            dimmest = std::min(dimmest, linear_of(blue));
            seen[blue] = true;
        }
    }
    EXPECT_GT(brightest, 0.5f) << "the page's air shows";
    EXPECT_LT(brightest, 12.0f) << "and stays a thin haze";
    // Linear storage would give one value per whole step the field spans.
    const auto linear_steps = static_cast<long>(std::floor(brightest) - std::floor(dimmest)) + 1;
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 2 * linear_steps)
        << "values between the linear steps, from " << dimmest << " to " << brightest;
}

} // namespace
