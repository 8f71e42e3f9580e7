// The descriptor-set numbers of the materials and shadow passes, by what they
// hold; each set holds one binding, number 0. The shaders name the same
// numbers in shader_sources/include/kav/descriptor_sets.glsl, which a test
// checks against `descriptorSetNames`.
#pragma once

#include <cstdint>

namespace kav {

namespace MaterialsSet {
inline constexpr std::uint32_t camera = 0;
inline constexpr std::uint32_t dualQuaternions = 1;
inline constexpr std::uint32_t boneMatrices = 2;
inline constexpr std::uint32_t textures = 3;
inline constexpr std::uint32_t materials = 4;
inline constexpr std::uint32_t lights = 5;
inline constexpr std::uint32_t lightSpaceMatrices = 6;
inline constexpr std::uint32_t shadowMaps = 7;
} // namespace MaterialsSet

namespace ShadowSet {
inline constexpr std::uint32_t lightMatrix = 0;
inline constexpr std::uint32_t boneMatrices = 2;
inline constexpr std::uint32_t textures = 3;
inline constexpr std::uint32_t materials = 4;
} // namespace ShadowSet

struct DescriptorSetName {
    const char* shaderName;
    std::uint32_t set;
};

/// Every set above under the name the shaders give it.
inline constexpr DescriptorSetName descriptorSetNames[] = {
    {"MATERIALS_CAMERA_SET", MaterialsSet::camera},
    {"MATERIALS_DUAL_QUATERNIONS_SET", MaterialsSet::dualQuaternions},
    {"MATERIALS_BONE_MATRICES_SET", MaterialsSet::boneMatrices},
    {"MATERIALS_TEXTURES_SET", MaterialsSet::textures},
    {"MATERIALS_MATERIALS_SET", MaterialsSet::materials},
    {"MATERIALS_LIGHTS_SET", MaterialsSet::lights},
    {"MATERIALS_LIGHT_SPACE_MATRICES_SET", MaterialsSet::lightSpaceMatrices},
    {"MATERIALS_SHADOW_MAPS_SET", MaterialsSet::shadowMaps},
    {"SHADOW_LIGHT_MATRIX_SET", ShadowSet::lightMatrix},
    {"SHADOW_BONE_MATRICES_SET", ShadowSet::boneMatrices},
    {"SHADOW_TEXTURES_SET", ShadowSet::textures},
    {"SHADOW_MATERIALS_SET", ShadowSet::materials},
};

} // namespace kav
