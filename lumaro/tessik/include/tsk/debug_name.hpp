// Debug names of Vulkan objects. Where the debug-utils extension is on (the
// framework turns it on with the validation layers), a named object appears in
// every validation message by its name next to its handle, so a message says
// "shadow map 2" where it would otherwise say only 0x5616c4a8e2b0. Without the
// extension every call here does nothing.
#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.hpp>

#include "tsk/root.hpp"

namespace tsk {

class buffer_t;
class image_t;
class image_view_t;
class renderpass_t;
class framebuffer_t;
class graphics_pipeline_t;
class command_buffer_t;

// Whether the root's instance has the extension and its dispatch table the naming command.
bool debug_names_enabled(root& r);

// Names the handle of the given type; an empty handle is left alone.
void set_debug_name(root& r, vk::ObjectType type, std::uint64_t handle, const std::string& name);

// The same for any Vulkan-Hpp handle, its type taken from the handle class.
template <typename Handle>
requires requires {
    Handle::objectType;
    typename Handle::CType;
}
void set_debug_name(root& r, Handle handle, const std::string& name) {
    const auto c_handle = static_cast<typename Handle::CType>(handle);
    set_debug_name(r, Handle::objectType, reinterpret_cast<std::uint64_t>(c_handle), name);
}

void set_debug_name(root& r, const buffer_t& buffer, const std::string& name);
void set_debug_name(root& r, const image_t& image, const std::string& name);
// The view and the image it holds, under the same name.
void set_debug_name(root& r, const image_view_t& view, const std::string& name);
void set_debug_name(root& r, const renderpass_t& renderpass, const std::string& name);
// The framebuffer and its render pass, under the same name.
void set_debug_name(root& r, const framebuffer_t& framebuffer, const std::string& name);
// The pipeline, its layout and the render pass it was made for, under the same name.
void set_debug_name(root& r, const graphics_pipeline_t& pipeline, const std::string& name);
void set_debug_name(root& r, const command_buffer_t& command_buffer, const std::string& name);

} // namespace tsk
