// The shaders' shared includes against the program's tables: every vertex
// stream location and descriptor-set number the shaders name is the one the
// pipelines and draws use, and the vertex shaders of those pipelines take
// their input locations from the names only.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "NewModel/VertexLayout.hpp"
#include "Renderer/DescriptorSets.hpp"

namespace {

const std::filesystem::path shader_sources{KAV_SHADER_SOURCE_DIR};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The numeric #defines of a shader include whose names end in `suffix`.
std::map<std::string, std::uint32_t> defines_of(const std::filesystem::path& include, const std::string& suffix) {
    const std::regex define("^#define ([A-Z0-9_]+" + suffix + ") ([0-9]+)$");
    std::map<std::string, std::uint32_t> found;
    std::istringstream lines(read_file(include));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, define)) {
            found[match[1]] = static_cast<std::uint32_t>(std::stoul(match[2]));
        }
    }
    return found;
}

TEST(shader_interface, vertex_stream_locations_match_the_vertex_layout_table) {
    std::map<std::string, std::uint32_t> expected;
    for (const auto& layout : kav::vertexLayouts) {
        for (std::uint32_t i = 0; i < layout.slots.size(); ++i) {
            const std::string name =
                std::string(layout.shaderPrefix) + "_" + kav::vertexStream(layout.slots[i]).name + "_LOCATION";
            EXPECT_FALSE(expected.contains(name)) << name << " stands twice in the table";
            expected[name] = i;
        }
    }
    EXPECT_EQ(defines_of(shader_sources / "include/kav/vertex_streams.glsl", "_LOCATION"), expected);
}

TEST(shader_interface, descriptor_set_numbers_match_the_program_table) {
    std::map<std::string, std::uint32_t> expected;
    for (const auto& entry : kav::descriptorSetNames) {
        expected[entry.shaderName] = entry.set;
    }
    EXPECT_EQ(defines_of(shader_sources / "include/kav/descriptor_sets.glsl", "_SET"), expected);
}

TEST(shader_interface, mesh_vertex_shaders_name_every_input_location) {
    const char* shaders[] = {"materials_static.vert",
                             "materials_skinning_dqs.vert",
                             "materials_skinning_dqs_cor.vert",
                             "shadow_static.vert",
                             "shadow_skinning.vert",
                             "simple_light_mesh.vert",
                             "include/kav/materials_vertex.glsl"};
    const std::regex numbered_input(R"(layout\s*\(\s*location\s*=\s*[0-9]+\s*\)\s*in\s)");
    const std::regex named_input(R"(layout\s*\(\s*location\s*=\s*[A-Z_]+_LOCATION\s*\)\s*in\s)");
    std::size_t named = 0;
    for (const char* shader : shaders) {
        const std::string text = read_file(shader_sources / shader);
        EXPECT_FALSE(std::regex_search(text, numbered_input)) << shader << " has an input at a bare location number";
        named += static_cast<std::size_t>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), named_input), std::sregex_iterator()));
    }
    // The materials' five shared streams, three and two more for the skinned
    // modes, four plus two for the shadow pass and the spheres' one.
    EXPECT_EQ(named, 5u + 2u + 3u + 2u + 4u + 1u);
}

} // namespace
