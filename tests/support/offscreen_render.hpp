// Draws with a graphics pipeline into images made for its render pass and reads
// the first colour attachment back, with raw Vulkan objects only, so pipelines
// can be checked by their pixels independently of the layer's image types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "headless_root.hpp"
#include "host_memory.hpp"
#include "image_read_back.hpp"
#include "tsk/graphics_pipeline.hpp"

namespace kav_test {

using rgba8 = pixel_rgba8;

// A host-visible, coherent vertex buffer holding the vertices.
template <typename T> host_buffer make_vertex_buffer(tsk::root& root, const std::vector<T>& vertices) {
    return make_host_buffer(root, vk::BufferUsageFlagBits::eVertexBuffer, std::as_bytes(std::span(vertices)));
}

// The pixels of the first colour attachment of the pipeline's subpass, row by row.
struct read_back_image {
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    std::vector<rgba8> mPixels;

    rgba8 at(std::uint32_t x, std::uint32_t y) const { return mPixels.at(std::size_t{y} * mWidth + x); }
};

// Makes one image per attachment of the pipeline's render pass (format, samples
// and layouts as the pass describes them, each one a copy source), begins the
// pass with its clear values, binds the pipeline and lets `draw` record into the
// pass; after the pass `after_pass` records with the attachment images in
// attachment order (they rest in their final layouts). One submission, waited for.
void render_pass_once(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                      std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw,
                      const std::function<void(vk::CommandBuffer, const std::vector<vk::Image>&)>& after_pass);

// Makes one image per attachment of the pipeline's render pass (format, samples
// and layouts as the pass describes them; the first colour attachment must be
// R8G8B8A8_UNORM or R8G8B8A8_SRGB with one sample), begins the pass with its
// clear values, binds the pipeline, lets `draw` record into the pass, and reads
// the colour back as the bytes it holds.
read_back_image render_and_read_back(headless_root& root, const tsk::graphics_pipeline_t& pipeline, std::uint32_t width,
                                     std::uint32_t height, const std::function<void(vk::CommandBuffer)>& draw);

} // namespace kav_test
