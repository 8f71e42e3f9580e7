// Helpers of the tests of the program's shaders: a GPU fixture with the
// descriptor-indexing features the program's device has, host-visible buffers
// made from vectors, sampled images uploaded from texels, and a render pass
// whose colour targets and depth target are all read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <vulkan/vulkan.hpp>

#include "gpu_test.hpp"
#include "host_memory.hpp"
#include "image_read_back.hpp"
#include "tsk/buffer.hpp"
#include "tsk/descriptor_set.hpp"
#include "tsk/formats.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/image.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/sampler.hpp"
#include "tsk/sync.hpp"

namespace kav_test {

class shader_test : public gpu_test {
protected:
    headless_root_options root_options() const override {
        headless_root_options options;
        options.mDescriptorIndexing = true;
        return options;
    }
};

// A host-visible buffer of the metadata kind, holding the elements.
template <typename Meta, typename T>
tsk::owning_resource<tsk::buffer_t> buffer_from(tsk::root& root, const std::vector<T>& elements) {
    auto buffer = root.create_buffer(tsk::memory_usage::host_visible_coherent, {}, Meta::from_vector(elements));
    (void)buffer->fill(elements.data(), 0, tsk::sync::not_required());
    return buffer;
}

// A sampled 2D image holding the texels (tightly packed rows of the format),
// resting in the shader-read-only layout, with a sampler of the filter mode.
inline tsk::owning_resource<tsk::image_sampler_t> sampled_image(tsk::root& root, std::uint32_t width,
                                                                std::uint32_t height, vk::Format format,
                                                                std::span<const std::byte> texels,
                                                                tsk::filter_mode filter = tsk::filter_mode::nearest) {
    auto staging = root.create_buffer(tsk::memory_usage::host_visible, vk::BufferUsageFlagBits::eTransferSrc,
                                      tsk::generic_buffer_meta::from_size(texels.size()));
    (void)staging->fill(texels.data(), 0, tsk::sync::not_required());
    using tsk::image_usage;
    auto image = root.create_image(width, height, format,
                                   image_usage::transfer_destination | image_usage::sampled | image_usage::read_only);
    const auto aspect =
        tsk::is_depth_format(format) ? vk::ImageAspectFlagBits::eDepth : vk::ImageAspectFlagBits::eColor;
    {
        auto master = tsk::sync::wait_idle(true);
        (void)image->transition_to_layout(vk::ImageLayout::eTransferDstOptimal,
                                          tsk::sync::auxiliary_with_barriers(master, {}, {}));
        (void)tsk::copy_buffer_to_image(staging, image, vk::ImageAspectFlags(aspect),
                                        tsk::sync::auxiliary_with_barriers(master, {}, {}));
        (void)image->transition_to_layout(vk::ImageLayout::eShaderReadOnlyOptimal,
                                          tsk::sync::auxiliary_with_barriers(master, {}, {}));
        (void)master.submit_and_sync();
    }
    auto view = root.create_image_view(std::move(image));
    return root.create_image_sampler(std::move(view),
                                     root.create_sampler(filter, tsk::border_handling_mode::clamp_to_edge, 20.0f));
}

template <typename T>
tsk::owning_resource<tsk::image_sampler_t> sampled_image(tsk::root& root, std::uint32_t width, std::uint32_t height,
                                                         vk::Format format, const std::vector<T>& texels,
                                                         tsk::filter_mode filter = tsk::filter_mode::nearest) {
    return sampled_image(root, width, height, format, std::as_bytes(std::span(texels)), filter);
}

// Binds every set at its own set index (the sets of a pass need not start at 0
// nor be contiguous).
inline void bind_sets(vk::CommandBuffer cmd, const tsk::graphics_pipeline_t& pipeline,
                      const std::vector<tsk::descriptor_set>& sets) {
    for (const auto& set : sets) {
        cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, pipeline.layout_handle(), set.set_index(),
                               set.handle(), {});
    }
}

// What a render pass left in its targets: one RGBA8 image per colour
// attachment (in subpass location order) and the depth target, row by row.
struct rendered_targets {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::vector<std::vector<pixel_rgba8>> mColors;
    std::vector<float> mDepth;

    pixel_rgba8 color(std::size_t target, std::uint32_t x, std::uint32_t y) const {
        return mColors.at(target).at(std::size_t{y} * mWidth + x);
    }
    float depth(std::uint32_t x, std::uint32_t y) const { return mDepth.at(std::size_t{y} * mWidth + x); }
};

// Makes images for every attachment of the pipeline's render pass (colour
// targets R8G8B8A8_UNORM or R8G8B8A8_SRGB, read back as the bytes they hold,
// depth D32_SFLOAT), begins the pass with its clear
// values, binds the pipeline, lets `draw` record, and reads every target back;
// `after_pass` records after the pass (barriers for buffers the shaders wrote).
rendered_targets render_into_targets(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                                     std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw,
                                     const std::function<void(vk::CommandBuffer)>& after_pass = {});

// A 64 x 64 shadow map: depth 0 (an occluder right at the light) over its
// left half (u < 0.5), far (1) elsewhere.
std::vector<float> left_half_blocked_shadow_map();

} // namespace kav_test
