#include "lmr/material_config.hpp"

#include <string>

#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

template <typename Config> auto& slot_path(Config& config, std::size_t slot) {
    switch (slot) {
    case 0:
        return config.mDiffuseTex;
    case 1:
        return config.mSpecularTex;
    case 2:
        return config.mAmbientTex;
    case 3:
        return config.mEmissiveTex;
    case 4:
        return config.mHeightTex;
    case 5:
        return config.mNormalsTex;
    case 6:
        return config.mShininessTex;
    case 7:
        return config.mOpacityTex;
    case 8:
        return config.mDisplacementTex;
    case 9:
        return config.mReflectionTex;
    case 10:
        return config.mLightmapTex;
    case 11:
        return config.mExtraTex;
    default:
        throw logic_error(fmt::format("There is no texture slot {}; a material has 12.", slot));
    }
}

template <typename Config> auto& slot_offset_tiling(Config& config, std::size_t slot) {
    switch (slot) {
    case 0:
        return config.mDiffuseTexOffsetTiling;
    case 1:
        return config.mSpecularTexOffsetTiling;
    case 2:
        return config.mAmbientTexOffsetTiling;
    case 3:
        return config.mEmissiveTexOffsetTiling;
    case 4:
        return config.mHeightTexOffsetTiling;
    case 5:
        return config.mNormalsTexOffsetTiling;
    case 6:
        return config.mShininessTexOffsetTiling;
    case 7:
        return config.mOpacityTexOffsetTiling;
    case 8:
        return config.mDisplacementTexOffsetTiling;
    case 9:
        return config.mReflectionTexOffsetTiling;
    case 10:
        return config.mLightmapTexOffsetTiling;
    case 11:
        return config.mExtraTexOffsetTiling;
    default:
        throw logic_error(fmt::format("There is no texture slot {}; a material has 12.", slot));
    }
}

bool same_blending(const tsk::color_blending_config& a, const tsk::color_blending_config& b) {
    return a.mTargetAttachment == b.mTargetAttachment && a.mEnabled == b.mEnabled &&
           a.mAffectedColorChannels == b.mAffectedColorChannels && a.mIncomingColorFactor == b.mIncomingColorFactor &&
           a.mExistingColorFactor == b.mExistingColorFactor && a.mColorOperation == b.mColorOperation &&
           a.mIncomingAlphaFactor == b.mIncomingAlphaFactor && a.mExistingAlphaFactor == b.mExistingAlphaFactor &&
           a.mAlphaOperation == b.mAlphaOperation;
}

} // namespace

const std::string& material_config::texture_path(std::size_t slot) const {
    return slot_path(*this, slot);
}
std::string& material_config::texture_path(std::size_t slot) {
    return slot_path(*this, slot);
}
const glm::vec4& material_config::texture_offset_tiling(std::size_t slot) const {
    return slot_offset_tiling(*this, slot);
}
glm::vec4& material_config::texture_offset_tiling(std::size_t slot) {
    return slot_offset_tiling(*this, slot);
}

bool operator==(const material_config& a, const material_config& b) {
    if (a.mName != b.mName || a.mEnabled != b.mEnabled || a.mShadingModel != b.mShadingModel ||
        a.mWireframeMode != b.mWireframeMode || a.mTwosided != b.mTwosided ||
        !same_blending(a.mColorBlending, b.mColorBlending)) {
        return false;
    }
    if (a.mDiffuseColor != b.mDiffuseColor || a.mAmbientColor != b.mAmbientColor ||
        a.mSpecularColor != b.mSpecularColor || a.mEmissiveColor != b.mEmissiveColor ||
        a.mTransparentColor != b.mTransparentColor || a.mReflectiveColor != b.mReflectiveColor ||
        a.mExtraColor != b.mExtraColor) {
        return false;
    }
    if (a.mOpacity != b.mOpacity || a.mBumpScaling != b.mBumpScaling || a.mShininess != b.mShininess ||
        a.mShininessStrength != b.mShininessStrength || a.mRefractionIndex != b.mRefractionIndex ||
        a.mReflectivity != b.mReflectivity || a.mExtraScalars != b.mExtraScalars || a.mCustomData0 != b.mCustomData0 ||
        a.mCustomData1 != b.mCustomData1) {
        return false;
    }
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        if (a.texture_path(slot) != b.texture_path(slot) ||
            a.texture_offset_tiling(slot) != b.texture_offset_tiling(slot)) {
            return false;
        }
    }
    return true;
}

std::string combine_paths(std::string_view first, std::string_view second) {
    std::string joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first);
    joined.push_back('/');
    joined.append(second);
    return tsk::clean_up_path(joined);
}

} // namespace lmr
