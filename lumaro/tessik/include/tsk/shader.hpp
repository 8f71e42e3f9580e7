// Shader descriptions (file, stage, entry point) and loaded shader modules.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tsk/enums.hpp"

namespace tsk {

// Specialization constants of one shader: the map entries point into the bytes.
struct specialization_constants {
    std::vector<vk::SpecializationMapEntry> mMapEntries;
    std::vector<std::byte> mData;
};

// Which program to load, for which stage, from which entry point. A plain value.
struct shader_info {
    // Trims blanks (spaces only) from both ends of the path (a path of blanks
    // only is refused); without a type the stage follows from the file ending,
    // and an unknown ending is an error.
    static shader_info describe(std::string path, std::string entry_point,
                                std::optional<shader_type> type = std::nullopt);

    std::string mPath;
    shader_type mShaderType = shader_type::none;
    std::string mEntryPoint;
    std::optional<specialization_constants> mSpecializationConstants;
};

shader_info vertex_shader(std::string path, std::string entry_point = "main");
shader_info fragment_shader(std::string path, std::string entry_point = "main");

// The stage that a file ending names (".vert", ".frag", ...), compared
// case-sensitively; nothing when no ending matches.
std::optional<shader_type> shader_type_from_file_ending(std::string_view path);

// The path without leading and trailing spaces; a path of nothing but spaces
// throws std::out_of_range.
std::string trim_spaces(std::string_view path);

// True when the bytes can be a SPIR-V module: whole 32-bit words starting with
// the SPIR-V magic number.
bool is_spirv_binary(const std::vector<std::byte>& bytes);

// Nothing when SPIRV-Tools' validator takes the module (whole words with the
// magic number) as valid for Vulkan 1.2, else the validator's first reason.
std::optional<std::string> spirv_validation_failure(const std::vector<std::byte>& bytes);

// A shader module loaded from the file a description names.
class shader_t {
public:
    shader_t() = default;
    shader_t(shader_info info, vk::UniqueShaderModule module, std::string actual_path);
    shader_t(shader_t&&) noexcept = default;
    shader_t& operator=(shader_t&&) noexcept = default;
    shader_t(const shader_t&) = delete;
    shader_t& operator=(const shader_t&) = delete;
    ~shader_t() = default;

    const shader_info& info() const noexcept { return mInfo; }
    vk::ShaderModule handle() const noexcept { return mShaderModule.get(); }
    // The file that was really read: the description's path or that path with ".spv".
    const std::string& actual_path() const noexcept { return mActualPath; }

    shader_info mInfo;
    vk::UniqueShaderModule mShaderModule;
    std::string mActualPath;
};

} // namespace tsk
