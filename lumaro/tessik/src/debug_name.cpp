/*
 * Gives Vulkan objects readable names through the debug utils extension. The overloads for wrapper
 * types pass their raw handles on, and the one taking an object type and a 64-bit handle makes the
 * Vulkan call. Wrappers that refer to further objects, such as a view with its image, give those
 * the same name, so a render pass shared by two framebuffers ends up with the name set last.
 */
#include "tsk/debug_name.hpp"

#include "tsk/buffer.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/framebuffer.hpp"
#include "tsk/graphics_pipeline.hpp"
#include "tsk/image.hpp"
#include "tsk/image_view.hpp"
#include "tsk/renderpass.hpp"

namespace tsk {

// The pointer is tested besides the flag, since calling an entry point that was not loaded would
// jump through null.
bool debug_names_enabled(root& r) {
    return r.debug_utils_enabled() && r.dynamic_dispatch().vkSetDebugUtilsObjectNameEXT != nullptr;
}

// Vulkan does not allow naming a null handle, so one is skipped silently.
void set_debug_name(root& r, vk::ObjectType type, std::uint64_t handle, const std::string& name) {
    if (handle == 0 || !debug_names_enabled(r)) {
        return;
    }
    const VkDebugUtilsObjectNameInfoEXT info{
        .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
        .pNext = nullptr,
        .objectType = static_cast<VkObjectType>(type),
        .objectHandle = handle,
        .pObjectName = name.c_str(),
    };
    // A name only helps reading messages: a device that fails to store one
    // (out of host memory) goes on without it.
    (void)r.dynamic_dispatch().vkSetDebugUtilsObjectNameEXT(r.device(), &info);
}

void set_debug_name(root& r, const buffer_t& buffer, const std::string& name) {
    set_debug_name(r, buffer.handle(), name);
}

void set_debug_name(root& r, const image_t& image, const std::string& name) {
    set_debug_name(r, image.handle(), name);
}

void set_debug_name(root& r, const image_view_t& view, const std::string& name) {
    set_debug_name(r, view.handle(), name);
    // A view can exist without an image object, so get_image() is asked for only after this test.
    if (view.has_image()) {
        set_debug_name(r, view.get_image(), name);
    }
}

void set_debug_name(root& r, const renderpass_t& renderpass, const std::string& name) {
    set_debug_name(r, renderpass.handle(), name);
}

void set_debug_name(root& r, const framebuffer_t& framebuffer, const std::string& name) {
    set_debug_name(r, framebuffer.handle(), name);
    if (framebuffer.renderpass().has_value()) {
        set_debug_name(r, *framebuffer.renderpass(), name);
    }
}

void set_debug_name(root& r, const graphics_pipeline_t& pipeline, const std::string& name) {
    set_debug_name(r, pipeline.handle(), name);
    // The layout is a Vulkan object of its own and would otherwise stay unnamed in messages.
    set_debug_name(r, pipeline.layout_handle(), name);
    if (pipeline.renderpass().has_value()) {
        set_debug_name(r, *pipeline.renderpass(), name);
    }
}

void set_debug_name(root& r, const command_buffer_t& command_buffer, const std::string& name) {
    set_debug_name(r, command_buffer.handle(), name);
}

} // namespace tsk
