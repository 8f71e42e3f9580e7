// One primary Vulkan command buffer with the settings it is begun with, its
// recording state, a custom deleter (run once, at destruction) and a
// post-execution handler (run by the submission and by whoever takes the
// command buffer over afterwards). It holds a share of its pool.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/enums.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/unique_function.hpp"

namespace tsk {

class buffer_t;
class image_t;
class renderpass_t;
class framebuffer_t;
struct descriptor_set;

enum class recording_state : std::uint32_t {
    allocated = 0,
    recording = 1,
    recorded = 2,
    submitted = 3,
};

class command_buffer_t {
public:
    command_buffer_t() = default;
    command_buffer_t(command_buffer_t&& other) noexcept;
    command_buffer_t& operator=(command_buffer_t&& other) noexcept;
    command_buffer_t(const command_buffer_t&) = delete;
    command_buffer_t& operator=(const command_buffer_t&) = delete;
    // Drops the post-execution handler uncalled, runs the custom deleter, frees
    // the command buffer and then releases the pool share, so the last holder
    // of a pool frees into a pool that still exists.
    ~command_buffer_t();

    // --- recording (command_buffer.cpp) ---
    // vkBeginCommandBuffer with the stored begin settings; state recording.
    void start_recording();
    // vkEndCommandBuffer; state recorded.
    void finish_recording();
    // Ends the render pass begun by begin_render_pass_for_framebuffer.
    void finish_render_pass();

    // Installs a deleter; deleters installed earlier run after it (newest first).
    command_buffer_t& set_custom_deleter(unique_function<void()> deleter);
    // Installs a handler; handlers installed earlier run before it (oldest first).
    command_buffer_t& set_post_execution_handler(unique_function<void()> handler);
    bool has_custom_deleter() const noexcept {
        return mCustomDeleter.has_value() && static_cast<bool>(*mCustomDeleter);
    }
    bool has_post_execution_handler() const noexcept {
        return mPostExecutionHandler.has_value() && static_cast<bool>(*mPostExecutionHandler);
    }
    // Runs the post-execution handler when one is set (after submission, and again
    // by whoever takes the command buffer over).
    void invoke_post_execution_handler();

    // One global memory barrier; absent accesses give empty access masks.
    void establish_global_memory_barrier(pipeline_stage source_stage, pipeline_stage destination_stage,
                                         std::optional<memory_access> source_access = {},
                                         std::optional<memory_access> destination_access = {});
    // The same after checking the roles: the read access must hold read-type bits
    // only, the write access at least one write-type bit (the read access is
    // checked first).
    void establish_global_memory_barrier_rw(pipeline_stage source_stage, pipeline_stage destination_stage,
                                            std::optional<write_memory_access> source_access = {},
                                            std::optional<read_memory_access> destination_access = {});

    // --- image barriers (image.cpp) ---
    // From the image's current layout to its target layout over all its levels and
    // layers; the image's current layout becomes the target when recorded.
    void establish_image_memory_barrier(image_t& image, pipeline_stage source_stage, pipeline_stage destination_stage,
                                        std::optional<memory_access> source_access = {},
                                        std::optional<memory_access> destination_access = {});
    void establish_image_memory_barrier_rw(image_t& image, pipeline_stage source_stage,
                                           pipeline_stage destination_stage,
                                           std::optional<write_memory_access> source_access = {},
                                           std::optional<read_memory_access> destination_access = {});

    // --- render passes, descriptor bindings and indexed draws (recording.hpp, recording.cpp) ---
    void begin_render_pass_for_framebuffer(resource_reference<const renderpass_t> renderpass,
                                           resource_reference<framebuffer_t> framebuffer,
                                           vk::Offset2D render_area_offset = {.x = 0, .y = 0},
                                           std::optional<vk::Extent2D> render_area_extent = {},
                                           bool subpass_contents_inline = true);
    void bind_descriptors(vk::PipelineLayout layout, std::vector<descriptor_set> descriptor_sets);
    template <typename... VertexBuffers>
    requires(sizeof...(VertexBuffers) > 0 &&
             (std::same_as<std::remove_cvref_t<VertexBuffers>, buffer_t> &&
              ...)) void draw_indexed(const buffer_t& index_buffer, std::uint32_t instance_count,
                                      std::uint32_t first_index, std::int32_t vertex_offset,
                                      std::uint32_t first_instance, const VertexBuffers&... vertex_buffers);
    // One instance of every index, from index 0 and vertex offset 0.
    template <typename... VertexBuffers>
    requires(sizeof...(VertexBuffers) > 0 && (std::same_as<std::remove_cvref_t<VertexBuffers>, buffer_t> &&
                                              ...)) void draw_indexed(const buffer_t& index_buffer,
                                                                      const VertexBuffers&... vertex_buffers);

    // --- accessors ---
    vk::CommandBuffer handle() const noexcept { return mCommandBuffer.get(); }
    const vk::CommandBuffer* handle_addr() const noexcept { return &mCommandBuffer.get(); }
    recording_state state() const noexcept { return mState; }
    void set_state(recording_state state) noexcept { mState = state; }
    const vk::CommandBufferBeginInfo& begin_info() const noexcept { return mBeginInfo; }
    vk::SubpassContents subpass_contents() const noexcept { return mSubpassContents; }
    void set_subpass_contents(vk::SubpassContents contents) noexcept { mSubpassContents = contents; }
    // The pool this command buffer came from (null for an empty command buffer).
    vk::CommandPool pool_handle() const noexcept { return mCommandPool ? mCommandPool->get() : vk::CommandPool{}; }

private:
    friend class command_pool_t;
    // Releases what this object holds; a move assignment drops the replaced
    // custom deleter without calling it (`run_deleter` false).
    void release(bool run_deleter = true) noexcept;

    recording_state mState = recording_state::allocated;
    vk::CommandBufferBeginInfo mBeginInfo{};
    vk::UniqueCommandBuffer mCommandBuffer;
    vk::SubpassContents mSubpassContents = vk::SubpassContents::eInline;
    std::optional<unique_function<void()>> mCustomDeleter;
    std::optional<unique_function<void()>> mPostExecutionHandler;
    std::shared_ptr<vk::UniqueCommandPool> mCommandPool;
};

} // namespace tsk
