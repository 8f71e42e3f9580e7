#include "tsk/shader.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spirv-tools/libspirv.hpp>

#include "tsk/errors.hpp"
#include "tsk/file.hpp"
#include "tsk/log.hpp"
#include "tsk/root.hpp"

namespace tsk {

namespace {

struct file_ending {
    std::string_view mEnding;
    shader_type mType;
};

// Looked up in this order; the first ending that matches wins.
constexpr std::array<file_ending, 14> file_endings{{
    {".vert", shader_type::vertex},
    {".tesc", shader_type::tessellation_control},
    {".tese", shader_type::tessellation_evaluation},
    {".geom", shader_type::geometry},
    {".frag", shader_type::fragment},
    {".comp", shader_type::compute},
    {".rgen", shader_type::ray_generation},
    {".rahit", shader_type::any_hit},
    {".rchit", shader_type::closest_hit},
    {".rmiss", shader_type::miss},
    {".rint", shader_type::intersection},
    {".call", shader_type::callable},
    {".task", shader_type::task},
    {".mesh", shader_type::mesh},
}};

constexpr std::uint32_t spirv_magic_number = 0x07230203;

// Reads a file that must hold a valid SPIR-V program. Anything else is as
// unusable as a missing file: handing it to the driver is undefined behaviour
// (a damaged module can send the driver or a layer into an endless loop).
std::vector<std::byte> load_spirv_file(const std::string& path) {
    auto bytes = load_binary_file(path);
    if (!is_spirv_binary(bytes)) {
        throw runtime_error(
            fmt::format("Couldn't load '{}' as a shader: its {} bytes are not a SPIR-V program.", path, bytes.size()));
    }
    if (const auto problem = spirv_validation_failure(bytes)) {
        throw runtime_error(
            fmt::format("Couldn't load '{}' as a shader: it is not a valid SPIR-V program: {}", path, *problem));
    }
    return bytes;
}

vk::UniqueShaderModule create_module(vk::Device device, const std::vector<std::byte>& code) {
    // The bytes were checked to be whole 32-bit words; the vector's storage is
    // suitably aligned for them.
    return device.createShaderModuleUnique(vk::ShaderModuleCreateInfo{
        .codeSize = code.size(),
        .pCode = reinterpret_cast<const std::uint32_t*>(code.data()),
    });
}

} // namespace

std::string trim_spaces(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    const auto first = path.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        // Nothing but blanks names no file at all: refused rather than turned
        // into an empty path that would only fail later, at loading.
        throw std::out_of_range("invalid string_view position");
    }
    const auto last = path.find_last_not_of(' ');
    return std::string(path.substr(first, last - first + 1));
}

std::optional<shader_type> shader_type_from_file_ending(std::string_view path) {
    for (const auto& [ending, type] : file_endings) {
        if (path.ends_with(ending)) {
            return type;
        }
    }
    return std::nullopt;
}

bool is_spirv_binary(const std::vector<std::byte>& bytes) {
    if (bytes.empty() || bytes.size() % sizeof(std::uint32_t) != 0) {
        return false;
    }
    std::uint32_t first_word = 0;
    std::memcpy(&first_word, bytes.data(), sizeof(first_word));
    return first_word == spirv_magic_number;
}

std::optional<std::string> spirv_validation_failure(const std::vector<std::byte>& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / sizeof(std::uint32_t));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(std::uint32_t));
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    std::optional<std::string> first_problem;
    tools.SetMessageConsumer(
        [&first_problem](spv_message_level_t level, const char*, const spv_position_t&, const char* message) {
            if (!first_problem && level <= SPV_MSG_ERROR) {
                first_problem = message;
            }
        });
    if (tools.Validate(words)) {
        return std::nullopt;
    }
    return first_problem.value_or("the validator gives no reason");
}

shader_info shader_info::describe(std::string path, std::string entry_point, std::optional<shader_type> type) {
    auto trimmed = trim_spaces(path);
    if (!type.has_value()) {
        type = shader_type_from_file_ending(trimmed);
        if (!type.has_value()) {
            throw runtime_error("No shader type set and could not infer it from the file ending.");
        }
    }
    return shader_info{
        .mPath = std::move(trimmed),
        .mShaderType = *type,
        .mEntryPoint = std::move(entry_point),
        .mSpecializationConstants = std::nullopt,
    };
}

shader_info vertex_shader(std::string path, std::string entry_point) {
    return shader_info::describe(std::move(path), std::move(entry_point), shader_type::vertex);
}

shader_info fragment_shader(std::string path, std::string entry_point) {
    return shader_info::describe(std::move(path), std::move(entry_point), shader_type::fragment);
}

shader_t::shader_t(shader_info info, vk::UniqueShaderModule module, std::string actual_path)
    : mInfo(std::move(info)), mShaderModule(std::move(module)), mActualPath(std::move(actual_path)) {}

shader_t root::create_shader(shader_info info) {
    const std::string& path = info.mPath;
    std::string fallback_path = path + ".spv";
    if (std::filesystem::exists(path)) {
        std::optional<std::vector<std::byte>> code;
        try {
            code = load_spirv_file(path);
        } catch (const runtime_error&) {
            // Already logged when it was raised; the ".spv" file may still do.
            // Without one, what is wrong with this file is the reason to report.
            if (!std::filesystem::exists(fallback_path)) {
                throw;
            }
        }
        if (code.has_value()) {
            auto module = create_module(device(), *code);
            code.reset();
            std::string actual_path = path;
            return shader_t(std::move(info), std::move(module), std::move(actual_path));
        }
    }
    if (!std::filesystem::exists(path) && !std::filesystem::exists(fallback_path)) {
        // Named by the file that was asked for: the fallback is only a second guess.
        std::error_code ignored;
        throw runtime_error(fmt::format("Couldn't load the shader '{}': there is no such file, nor '{}' (working "
                                        "directory '{}').",
                                        path, fallback_path, std::filesystem::current_path(ignored).string()));
    }
    auto code = load_spirv_file(fallback_path);
    auto module = create_module(device(), code);
    code.clear();
    log_info("Couldn't load '" + path + "' but loading '" + fallback_path +
             "' was successful => going to use the latter, fyi!");
    return shader_t(std::move(info), std::move(module), std::move(fallback_path));
}

} // namespace tsk
