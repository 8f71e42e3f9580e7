// Materials as the shaders read them: one fixed-size record per material in a
// storage-buffer array, with the material's textures loaded once each and
// addressed by their positions in a list of image samplers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/material_config.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/root.hpp"
#include "tsk/sync.hpp"

namespace lmr {

// An element of a std430 storage-buffer array (stride 432): 32-bit members
// without padding, in the order the shaders declare them. Colours, scalars,
// free vectors and transforms are those of the material configuration; the
// texture indices are positions in the list of image samplers converted with it.
struct material_gpu_data {
    glm::vec4 mDiffuseColor;
    glm::vec4 mAmbientColor;
    glm::vec4 mSpecularColor;
    glm::vec4 mEmissiveColor;
    glm::vec4 mTransparentColor;
    glm::vec4 mReflectiveColor;
    glm::vec4 mExtraColor;
    float mOpacity;
    float mBumpScaling;
    float mShininess;
    float mShininessStrength;
    float mRefractionIndex;
    float mReflectivity;
    std::array<float, 6> mExtraScalars;
    glm::vec4 mCustomData0;
    glm::vec4 mCustomData1;
    // Slot order of material_config: diffuse, specular, ambient, emissive,
    // height, normals, shininess, opacity, displacement, reflection, lightmap, extra.
    std::array<std::int32_t, material_config::texture_slot_count> mTextureIndices;
    std::array<glm::vec4, material_config::texture_slot_count> mTextureOffsetTiling;
};

static_assert(sizeof(material_gpu_data) == 432, "the shaders' material record is 432 bytes long");
static_assert(offsetof(material_gpu_data, mExtraColor) == 96);
static_assert(offsetof(material_gpu_data, mOpacity) == 112);
static_assert(offsetof(material_gpu_data, mExtraScalars) == 136);
static_assert(offsetof(material_gpu_data, mCustomData0) == 160);
static_assert(offsetof(material_gpu_data, mTextureIndices) == 192);
static_assert(offsetof(material_gpu_data, mTextureOffsetTiling) == 240);

// The slot whose missing texture is a flat normal instead of white.
inline constexpr std::size_t normals_texture_slot = 5;

// One record per configuration, in order, and the image samplers their
// texture indices address: a white 1-pixel texture if some slot has no file,
// a flat-normal one (127, 127, 255, 0) if some normals slot has none, then one
// texture per distinct cleaned path in the order of first use (trilinear,
// repeating, loaded without sRGB; the 1-pixel textures sample nearest). Every
// upload is recorded into the caller's sync's command buffer: all but the last
// through auxiliary syncs that take over its before-operation handler, the
// last through the sync itself, which then submits as its strategy says. An
// empty list gives two empty lists and records nothing. A texture that can't
// be loaded ends the conversion with its error.
std::tuple<std::vector<material_gpu_data>, std::vector<tsk::owning_resource<tsk::image_sampler_t>>>
convert_for_gpu_usage(tsk::root& root, const std::vector<material_config>& configurations, tsk::sync sync);

} // namespace lmr
