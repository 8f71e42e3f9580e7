// The interface through which the resource layer reaches the physical device, the
// device and the memory allocator. The framework's Vulkan context implements it;
// every factory of the layer is a member, and every object it creates keeps the
// device it was made on, so the implementation must outlive every resource.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/enums.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/unique_function.hpp"
#include "vma/vk_mem_alloc.h"

namespace tsk {

// Resources made by the factories below; each is declared in its own header.
class buffer_t;
class image_t;
class image_view_t;
class sampler_t;
class image_sampler_t;
class semaphore_t;
class fence_t;
class command_pool_t;
class command_buffer_t;
class descriptor_cache;
class renderpass_t;
class framebuffer_t;
class shader_t;
class graphics_pipeline_t;
class sync;
struct attachment;
struct renderpass_sync;
enum class filter_mode : std::uint32_t;
enum class border_handling_mode : std::uint32_t;

// The argument kinds of create_graphics_pipeline_for (graphics_pipeline_builder.hpp).
struct shader_info;
struct vertex_input_location;
enum class front_face : std::uint32_t;
enum class culling_mode : std::uint32_t;
struct depth_test;
struct viewport_depth_scissors_config;
struct push_constant_binding_data;
struct binding_data;
class graphics_pipeline_config;
template <typename T>
concept graphics_pipeline_argument =
    std::same_as<T, shader_info> || std::same_as<T, vertex_input_location> || std::same_as<T, front_face> ||
    std::same_as<T, culling_mode> || std::same_as<T, depth_test> || std::same_as<T, viewport_depth_scissors_config> ||
    std::same_as<T, attachment> || std::same_as<T, push_constant_binding_data> || std::same_as<T, binding_data> ||
    std::same_as<T, std::string> || std::same_as<T, const char*>; // a shader file path

class root {
public:
    virtual vk::PhysicalDevice& physical_device() = 0;
    virtual vk::Device& device() = 0;
    virtual vk::DispatchLoaderDynamic& dynamic_dispatch() = 0;
    virtual VmaAllocator& memory_allocator() = 0;
    // Whether the instance has VK_EXT_debug_utils, so objects can be given debug
    // names (tsk/debug_name.hpp). The dispatch table alone does not tell: a driver
    // may hand out the naming command whether or not the extension is on.
    virtual bool debug_utils_enabled() const { return false; }

    // Factories. Each group is defined in the source file named beside it.

    // --- buffers (buffer.cpp) ---
    // A buffer sized by the first record, with the caller's usage plus that of the
    // memory usage and of every record (defined in buffer.hpp).
    template <typename... Metas>
    owning_resource<buffer_t> create_buffer(memory_usage usage, vk::BufferUsageFlags additional_usage, Metas... metas);
    // The same with the physical device, device and allocator given explicitly.
    template <typename... Metas>
    static owning_resource<buffer_t> create_buffer(const vk::PhysicalDevice& physical_device, const vk::Device& device,
                                                   const VmaAllocator& allocator, memory_usage usage,
                                                   vk::BufferUsageFlags additional_usage, Metas... metas);

    // --- images (image.cpp) ---
    // A 2D image in memory of the memory usage (device-local by default); usage,
    // tiling, create flags and target layout from the image usage; a full mip
    // chain when the image usage says mip-mapped.
    owning_resource<image_t> create_image(std::uint32_t width, std::uint32_t height,
                                          std::tuple<vk::Format, vk::SampleCountFlagBits> format_and_samples,
                                          std::uint32_t layer_count, memory_usage memory, image_usage usage,
                                          unique_function<void(image_t&)> alter_config = {});
    owning_resource<image_t> create_image(std::uint32_t width, std::uint32_t height,
                                          std::tuple<vk::Format, vk::SampleCountFlagBits> format_and_samples,
                                          image_usage usage, unique_function<void(image_t&)> alter_config = {});
    owning_resource<image_t> create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                          std::uint32_t layer_count, memory_usage memory, image_usage usage,
                                          unique_function<void(image_t&)> alter_config = {});
    owning_resource<image_t> create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                          image_usage usage, unique_function<void(image_t&)> alter_config = {});
    owning_resource<image_t> create_image(std::uint32_t width, std::uint32_t height, vk::Format format,
                                          memory_usage memory, image_usage usage,
                                          unique_function<void(image_t&)> alter_config = {});
    // An image object over a handle that something else owns (a swap-chain image).
    image_t wrap_image(vk::Image image, vk::ImageCreateInfo info, image_usage usage, vk::ImageAspectFlags aspect);

    // --- image views, samplers, image samplers (image_view.cpp, sampler.cpp) ---
    // A view of the whole image that owns the image; format empty: the image's own;
    // image usage empty: no usage restriction of the view. The aspect is inferred.
    owning_resource<image_view_t> create_image_view(owning_resource<image_t> image,
                                                    std::optional<vk::Format> format = {},
                                                    std::optional<image_usage> usage = {},
                                                    unique_function<void(image_view_t&)> alter_config = {});
    // The same with the depth aspect.
    owning_resource<image_view_t> create_depth_image_view(owning_resource<image_t> image,
                                                          std::optional<vk::Format> format = {},
                                                          std::optional<image_usage> usage = {},
                                                          unique_function<void(image_view_t&)> alter_config = {});
    // A view that holds a wrapped image by value.
    owning_resource<image_view_t> create_image_view(image_t image, std::optional<vk::Format> format = {},
                                                    std::optional<image_usage> usage = {});
    // The common step of the view factories, with the image already in the view.
    void finish_image_view(image_view_t& view, vk::Format format, std::optional<vk::ImageAspectFlags> aspect,
                           std::optional<image_usage> usage, unique_function<void(image_view_t&)> alter_config);
    owning_resource<sampler_t> create_sampler(filter_mode filter, border_handling_mode border, float max_lod,
                                              unique_function<void(sampler_t&)> alter_config = {});
    owning_resource<image_sampler_t> create_image_sampler(owning_resource<image_view_t> image_view,
                                                          owning_resource<sampler_t> sampler);

    // --- semaphores and fences (semaphore.cpp, fence.cpp) ---
    // The static forms take the device explicitly (a queue creates its signal
    // semaphores on its own device).
    owning_resource<semaphore_t> create_semaphore(unique_function<void(semaphore_t&)> alter_config = {});
    static owning_resource<semaphore_t> create_semaphore(vk::Device device,
                                                         unique_function<void(semaphore_t&)> alter_config = {});
    owning_resource<fence_t> create_fence(bool signalled = false, unique_function<void(fence_t&)> alter_config = {});
    static owning_resource<fence_t> create_fence(vk::Device device, bool signalled = false,
                                                 unique_function<void(fence_t&)> alter_config = {});

    // --- command pools (command_pool.cpp) ---
    owning_resource<command_pool_t> create_command_pool(std::uint32_t queue_family_index,
                                                        vk::CommandPoolCreateFlags flags = {});

    // --- descriptor cache (descriptor_cache.cpp) ---
    // A cache on this root's devices; an empty name becomes "Descriptor Cache #<n>".
    descriptor_cache create_descriptor_cache(std::string name = {});

    // --- render passes and framebuffers (renderpass.cpp, framebuffer.cpp) ---
    // A render pass from attachment descriptions. The sync handler may change each
    // subpass dependency before it is converted; the alter-config function may
    // change the derived data just before the Vulkan render pass is created.
    owning_resource<renderpass_t> create_renderpass(std::vector<attachment> attachments,
                                                    unique_function<void(renderpass_sync&)> sync_handler = {},
                                                    unique_function<void(renderpass_t&)> alter_config = {});
    // A framebuffer over one view per attachment of the render pass, of the given size.
    owning_resource<framebuffer_t> create_framebuffer(owning_resource<renderpass_t> renderpass,
                                                      std::vector<owning_resource<image_view_t>> image_views,
                                                      std::uint32_t width, std::uint32_t height,
                                                      unique_function<void(framebuffer_t&)> alter_config = {});
    // The same, sized after the first view's image.
    owning_resource<framebuffer_t> create_framebuffer(owning_resource<renderpass_t> renderpass,
                                                      std::vector<owning_resource<image_view_t>> image_views,
                                                      unique_function<void(framebuffer_t&)> alter_config = {});
    // Checks the attachments against the views, makes their render pass, then the framebuffer.
    owning_resource<framebuffer_t> create_framebuffer(std::vector<attachment> attachments,
                                                      std::vector<owning_resource<image_view_t>> image_views,
                                                      unique_function<void(framebuffer_t&)> alter_config = {});

    // --- shaders and graphics pipelines (shader.cpp, graphics_pipeline.cpp) ---
    // Loads the description's file, or the same path with ".spv" appended.
    shader_t create_shader(shader_info info);
    // Validates the configuration and creates the pipeline and its layout; the
    // alter-config function may change every create-info structure just before.
    owning_resource<graphics_pipeline_t>
    create_graphics_pipeline(graphics_pipeline_config config,
                             unique_function<void(graphics_pipeline_t&)> alter_config = {});
    // Sorts each argument into a default configuration, makes the render pass from
    // the attachments and creates the pipeline (graphics_pipeline_builder.hpp).
    template <typename... Args>
    requires(graphics_pipeline_argument<Args>&&...)
        owning_resource<graphics_pipeline_t> create_graphics_pipeline_for(Args... args);

protected:
    root() = default;
    root(const root&) = default;
    root& operator=(const root&) = default;
    // Never destroyed through the interface.
    ~root() = default;
};

} // namespace tsk
