// A surface material as a model file describes it: colours, scalars, texture
// paths and texture-coordinate transforms, read by lmr::model_t and turned into
// GPU records elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "tsk/graphics_pipeline_config.hpp"

namespace lmr {

// The order of the members from mDiffuseColor to mCustomData1 is the order in
// which they reach the shaders: keep it.
struct material_config {
    // Number of texture slots, in the order diffuse, specular, ambient, emissive,
    // height, normals, shininess, opacity, displacement, reflection, lightmap, extra.
    static constexpr std::size_t texture_slot_count = 12;

    std::string mName = "some material";
    // Carried along with the record; the reader never changes it.
    bool mEnabled = true;

    std::string mShadingModel;
    bool mWireframeMode = false;
    bool mTwosided = false;
    tsk::color_blending_config mColorBlending;

    glm::vec4 mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 mAmbientColor{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 mSpecularColor{1.0f, 1.0f, 1.0f, 1.0f};
    glm::vec4 mEmissiveColor{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 mTransparentColor{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 mReflectiveColor{0.0f, 0.0f, 0.0f, 0.0f};
    // Not read from files; free for the application.
    glm::vec4 mExtraColor{0.0f, 0.0f, 0.0f, 0.0f};

    float mOpacity = 1.0f;
    float mBumpScaling = 1.0f;
    float mShininess = 0.0f;
    float mShininessStrength = 0.0f;
    float mRefractionIndex = 0.0f;
    float mReflectivity = 0.0f;
    // Not read from files; free for the application.
    std::array<float, 6> mExtraScalars{};

    // Not read from files; free for the application.
    glm::vec4 mCustomData0{0.0f, 0.0f, 0.0f, 0.0f};
    glm::vec4 mCustomData1{0.0f, 0.0f, 0.0f, 0.0f};

    std::string mDiffuseTex;
    std::string mSpecularTex;
    std::string mAmbientTex;
    std::string mEmissiveTex;
    std::string mHeightTex;
    std::string mNormalsTex;
    std::string mShininessTex;
    std::string mOpacityTex;
    std::string mDisplacementTex;
    std::string mReflectionTex;
    std::string mLightmapTex;
    std::string mExtraTex;

    // Offset (x, y) and tiling (z, w) of each texture slot's coordinates.
    glm::vec4 mDiffuseTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mSpecularTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mAmbientTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mEmissiveTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mHeightTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mNormalsTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mShininessTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mOpacityTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mDisplacementTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mReflectionTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mLightmapTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 mExtraTexOffsetTiling{0.0f, 0.0f, 1.0f, 1.0f};

    // The texture path of a slot (0 to 11, order above); a slot beyond the last
    // raises lmr::logic_error.
    const std::string& texture_path(std::size_t slot) const;
    std::string& texture_path(std::size_t slot);
    // The coordinate transform of a slot, by the same numbering.
    const glm::vec4& texture_offset_tiling(std::size_t slot) const;
    glm::vec4& texture_offset_tiling(std::size_t slot);

    friend bool operator==(const material_config& a, const material_config& b);
};

// first + "/" + second, with blanks trimmed, backslashes turned into "/" and
// runs of "/" collapsed.
std::string combine_paths(std::string_view first, std::string_view second);

} // namespace lmr
