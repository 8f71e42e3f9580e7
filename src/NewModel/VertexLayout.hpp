// The mesh's vertex layout, described once: the format and stride of every
// vertex stream of a mesh record (taken from the record's element types, so
// its buffers and this table cannot disagree), and the streams each pipeline
// reads, in the order of their binding numbers, which are also their input
// locations. The pipelines' input descriptions and the draws' buffer bindings
// are both made from these lists; the shaders take the locations from
// shader_sources/include/kav/vertex_streams.glsl, which a test checks against them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "NewModel/NewModel.hpp"
#include "tsk/command_buffer.hpp"
#include "tsk/input_description.hpp"

namespace kav {

struct VertexStream {
    NewModelSlot slot;
    vk::Format format;
    std::uint32_t stride;
    // Upper case, as the shaders' location names spell it.
    const char* name;
};

template <typename Element> constexpr VertexStream vertexStreamOf(NewModelSlot slot, const char* name) {
    return {slot, tsk::vertex_element_format<typename Element::value_type>::value,
            static_cast<std::uint32_t>(sizeof(typename Element::value_type)), name};
}

/// Every vertex stream of a mesh record, by slot (the index buffer in slot 0 is none).
inline constexpr std::array<VertexStream, newModelSlotCount - 1> vertexStreams{
    vertexStreamOf<decltype(NewModelMeshData::positions)>(positionSlot, "POSITION"),
    vertexStreamOf<decltype(NewModelMeshData::normals)>(normalSlot, "NORMAL"),
    vertexStreamOf<decltype(NewModelMeshData::textureCoordinates)>(textureCoordinateSlot, "UV"),
    vertexStreamOf<decltype(NewModelMeshData::tangents)>(tangentSlot, "TANGENT"),
    vertexStreamOf<decltype(NewModelMeshData::bitangents)>(bitangentSlot, "BITANGENT"),
    vertexStreamOf<decltype(NewModelMeshData::boneIndices)>(boneIndexSlot, "BONE_INDICES"),
    vertexStreamOf<decltype(NewModelMeshData::boneWeights)>(boneWeightSlot, "BONE_WEIGHTS"),
    vertexStreamOf<decltype(NewModelMeshData::centersOfRotation)>(centerOfRotationSlot, "CENTER_OF_ROTATION"),
};

constexpr bool streamsInSlotOrder() {
    for (std::size_t i = 0; i < vertexStreams.size(); ++i) {
        if (static_cast<std::size_t>(vertexStreams[i].slot) != i + 1) {
            return false;
        }
    }
    return true;
}
static_assert(streamsInSlotOrder(), "vertexStream(slot) reads entry slot - 1");

constexpr const VertexStream& vertexStream(NewModelSlot slot) {
    return vertexStreams[static_cast<std::size_t>(slot) - 1];
}

/// The streams one pipeline reads: stream i is read from binding i at location i.
/// `shaderPrefix` starts the shaders' location names: <prefix>_<stream name>_LOCATION.
struct VertexLayout {
    const char* shaderPrefix;
    std::span<const NewModelSlot> slots;
};

// The materials pass: the static mode's streams first, then the bones' and the centers'.
inline constexpr NewModelSlot materialsStreamSlots[] = {positionSlot,  textureCoordinateSlot, normalSlot,
                                                        tangentSlot,   bitangentSlot,         boneWeightSlot,
                                                        boneIndexSlot, centerOfRotationSlot};
inline constexpr VertexLayout materialsStaticLayout{"MATERIALS", std::span(materialsStreamSlots).first(5)};
inline constexpr VertexLayout materialsDualQuaternionLayout{"MATERIALS", std::span(materialsStreamSlots).first(7)};
inline constexpr VertexLayout materialsCenterOfRotationLayout{"MATERIALS", std::span(materialsStreamSlots)};

// The shadow pass: the positions, the texture coordinates for the cut-out test, then the bones.
inline constexpr NewModelSlot shadowStreamSlots[] = {positionSlot, textureCoordinateSlot, boneWeightSlot,
                                                     boneIndexSlot};
inline constexpr VertexLayout shadowStaticLayout{"SHADOW", std::span(shadowStreamSlots).first(2)};
inline constexpr VertexLayout shadowSkinnedLayout{"SHADOW", std::span(shadowStreamSlots)};

// The light spheres: positions only.
inline constexpr NewModelSlot lightMeshStreamSlots[] = {positionSlot};
inline constexpr VertexLayout lightMeshLayout{"LIGHT_MESH", std::span(lightMeshStreamSlots)};

/// Every layout's longest form, one per shader prefix.
inline constexpr std::array<VertexLayout, 3> vertexLayouts{materialsCenterOfRotationLayout, shadowSkinnedLayout,
                                                           lightMeshLayout};

/// The pipeline's input descriptions of the layout's streams.
std::vector<tsk::vertex_input_location> vertexInputLocations(const VertexLayout& layout);

/// Binds the mesh's index buffer and the layout's streams and draws every index once.
void drawMesh(tsk::command_buffer_t& commandBuffer, const NewModelMeshData& mesh, const VertexLayout& layout);

} // namespace kav
