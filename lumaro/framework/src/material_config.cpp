/*
 * Turns the material that the importer stored for a mesh into a material_config and gives numbered
 * access to the config's twelve texture slots. Reading starts from the defaults of a fresh config,
 * and a property overwrites its field only when the importer finds it. Texture paths are joined to
 * the folder of the model file on the way in. The finished config is cached per mesh, so a second
 * request for the same mesh skips the reading. Two parallel switches map slot numbers to fields,
 * and the comparison goes through them as well.
 */
#include "lmr/material_config.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

// The return type follows Config: a const config yields a const reference and a mutable one a
// writable reference, so one switch serves both overloads of texture_path. The case order is the
// slot numbering, which slot_offset_tiling and the slot_types table must share.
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

// Slot n must mean the same texture here as in slot_path, since callers pair the two by number:
// slot 5 gives mNormalsTex there and mNormalsTexOffsetTiling here. A slot of 12 or more throws.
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

// Lists the fields by hand; one left out would let two configs that differ only in that field
// compare equal.
bool same_blending(const tsk::color_blending_config& a, const tsk::color_blending_config& b) {
    return a.mTargetAttachment == b.mTargetAttachment && a.mEnabled == b.mEnabled &&
           a.mAffectedColorChannels == b.mAffectedColorChannels && a.mIncomingColorFactor == b.mIncomingColorFactor &&
           a.mExistingColorFactor == b.mExistingColorFactor && a.mColorOperation == b.mColorOperation &&
           a.mIncomingAlphaFactor == b.mIncomingAlphaFactor && a.mExistingAlphaFactor == b.mExistingAlphaFactor &&
           a.mAlphaOperation == b.mAlphaOperation;
}

// The codes start at 1 and the array at 0, so 3 reads names[2], "Phong". Zero, negative codes and
// codes above 10 give an empty string.
std::string shading_model_name(int value) {
    static constexpr std::array<const char*, 10> names = {
        "Flat", "Gouraud", "Phong", "Blinn", "Toon", "OrenNayar", "Minnaert", "CookTorrance", "NoShading", "Fresnel"};
    return value >= 1 && value <= 10 ? names[static_cast<std::size_t>(value - 1)] : "";
}

// "$mat.blend" counts only as a raw buffer of at least four bytes.
void read_blending(const aiMaterial& material, tsk::color_blending_config& blending) {
    const aiMaterialProperty* property = nullptr;
    // The length and type are tested before the copy below, which reads four bytes whatever the
    // property holds. When a test fails, the caller's blending stays as it was.
    if (aiGetMaterialProperty(&material, "$mat.blend", 0, 0, &property) != AI_SUCCESS || property == nullptr ||
        property->mDataLength < 4 || property->mType != aiPTI_Buffer) {
        return;
    }
    std::int32_t mode = 0;
    // The property data is a plain byte pointer with no promised alignment for an integer, so the
    // bytes are copied instead of read through a cast pointer.
    std::memcpy(&mode, property->mData, sizeof(mode));
    // Starting from a fresh value keeps earlier settings of the caller's blending from mixing with
    // the ones set below.
    blending = tsk::color_blending_config{};
    blending.mTargetAttachment.reset();
    blending.mEnabled = true;
    blending.mAffectedColorChannels = tsk::color_channel::rgba;
    blending.mColorOperation = tsk::color_blending_operation::add;
    blending.mAlphaOperation = tsk::color_blending_operation::add;
    // With all factors at one, colours add up: 0.25 drawn over 0.5 gives 0.75.
    if (mode == aiBlendMode_Additive) {
        blending.mIncomingColorFactor = tsk::blending_factor::one;
        blending.mExistingColorFactor = tsk::blending_factor::one;
        blending.mIncomingAlphaFactor = tsk::blending_factor::one;
        blending.mExistingAlphaFactor = tsk::blending_factor::one;
    } else {
        // Every mode other than additive ends here. With an incoming alpha of 0.25 the colour
        // becomes 0.25 of the incoming plus 0.75 of the existing one. Alpha becomes 0.25 plus 0.75
        // of the existing alpha, so a target alpha of 1 stays 1.
        blending.mIncomingColorFactor = tsk::blending_factor::src_alpha;
        blending.mExistingColorFactor = tsk::blending_factor::one_minus_src_alpha;
        blending.mIncomingAlphaFactor = tsk::blending_factor::one;
        blending.mExistingAlphaFactor = tsk::blending_factor::one_minus_src_alpha;
    }
}

// A colour from the file keeps its red, green and blue; its fourth component is 0.
void read_color(const aiMaterial& material, const char* key, glm::vec4& color) {
    aiColor3D value;
    // If the key is missing, the colour keeps all four components it came with, the fourth
    // included.
    if (material.Get(key, 0, 0, value) == AI_SUCCESS) {
        color = glm::vec4(value.r, value.g, value.b, 0.0f);
    }
}

// Reads into a local value first, so that a missing key leaves the default in scalar untouched.
void read_scalar(const aiMaterial& material, const char* key, float& scalar) {
    float value = 0.0f;
    if (material.Get(key, 0, 0, value) == AI_SUCCESS) {
        scalar = value;
    }
}

// Any non-zero integer counts as true. The result tells whether the key was present, which the
// flag alone cannot show: a stored 0 and a missing key may both leave it false.
bool read_flag(const aiMaterial& material, const char* key, bool& flag) {
    int value = 0;
    if (material.Get(key, 0, 0, value) == AI_SUCCESS) {
        flag = value != 0;
        return true;
    }
    return false;
}

// The folder of the model file, ending in "/", or empty for a bare file name.
std::string model_directory(const std::string& modelPath) {
    std::string cleaned = tsk::clean_up_path(modelPath);
    const auto slash = cleaned.find_last_of('/');
    // The slash itself is kept, so a cleaned "models/car/body.obj" gives "models/car/".
    return slash == std::string::npos ? std::string{} : cleaned.substr(0, slash + 1);
}

// A texture path of the file is relative to the model's folder; without a
// folder it is relative to the working directory.
std::string texture_location(const std::string& directory, const char* stored) {
    // An empty folder cannot go through combine_paths, which would put a slash in front and turn
    // the relative path into an absolute one.
    if (!directory.empty()) {
        return combine_paths(directory, stored);
    }
    std::string cleaned = tsk::clean_up_path(stored);
    // Leading slashes are dropped to keep the result relative: a cleaned "/tex/wood.png" gives
    // "tex/wood.png". A path of nothing but slashes gives an empty string, the same as a slot
    // without a texture.
    const auto first = cleaned.find_first_not_of('/');
    return first == std::string::npos ? std::string{} : cleaned.substr(first);
}

} // namespace

// The reference returned by these four accessors points into the config itself, so it must not be
// used after the config is gone.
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

// Floating-point members are compared exactly, with no tolerance, so a NaN in one of them makes a
// config unequal even to itself.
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
    // Both accessors throw for a slot their switches do not know, so texture_slot_count must not
    // grow without new cases there.
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        if (a.texture_path(slot) != b.texture_path(slot) ||
            a.texture_offset_tiling(slot) != b.texture_offset_tiling(slot)) {
            return false;
        }
    }
    return true;
}

// The separator is added even when first already ends in one: "models/" and "wood.png" are joined
// as "models//wood.png" before the clean-up.
std::string combine_paths(std::string_view first, std::string_view second) {
    std::string joined;
    joined.reserve(first.size() + 1 + second.size());
    joined.append(first);
    joined.push_back('/');
    joined.append(second);
    return tsk::clean_up_path(joined);
}

// Returns a copy, so a caller may change its config without altering what later calls for the same
// mesh receive.
material_config model_t::material_config_for_mesh(mesh_index_t meshIndex) {
    check_mesh_index(meshIndex);
    auto& cached = mMaterialConfigPerMesh[meshIndex];
    if (cached.has_value()) {
        return *cached;
    }

    material_config config;
    // These are raw arrays without bounds checks, which is why the mesh index is checked first.
    // Meshes that share a material each read it and keep their own cached copy.
    const aiMaterial& material = *mScene->mMaterials[mScene->mMeshes[meshIndex]->mMaterialIndex];

    aiString name;
    if (material.Get("?mat.name", 0, 0, name) == AI_SUCCESS) {
        config.mName = name.C_Str();
    }
    int shadingModel = 0;
    if (material.Get("$mat.shadingm", 0, 0, shadingModel) == AI_SUCCESS) {
        // Only a missing key keeps the default name; a code outside 1 to 10 replaces it with an
        // empty string.
        config.mShadingModel = shading_model_name(shadingModel);
    }
    read_flag(material, "$mat.wireframe", config.mWireframeMode);
    read_flag(material, "$mat.twosided", config.mTwosided);
    read_blending(material, config.mColorBlending);

    read_color(material, "$clr.diffuse", config.mDiffuseColor);
    read_color(material, "$clr.ambient", config.mAmbientColor);
    read_color(material, "$clr.specular", config.mSpecularColor);
    read_color(material, "$clr.emissive", config.mEmissiveColor);
    read_color(material, "$clr.transparent", config.mTransparentColor);
    read_color(material, "$clr.reflective", config.mReflectiveColor);

    read_scalar(material, "$mat.opacity", config.mOpacity);
    read_scalar(material, "$mat.bumpscaling", config.mBumpScaling);
    read_scalar(material, "$mat.shininess", config.mShininess);
    read_scalar(material, "$mat.shinpercent", config.mShininessStrength);
    read_scalar(material, "$mat.refracti", config.mRefractionIndex);
    read_scalar(material, "$mat.reflectivity", config.mReflectivity);

    // Slots 0 to 10; reflection (slot 9) and lightmap (slot 10) take the
    // importer's types in crossed order.
    static constexpr std::array<aiTextureType, 11> slot_types = {
        aiTextureType_DIFFUSE,      aiTextureType_SPECULAR,   aiTextureType_AMBIENT,   aiTextureType_EMISSIVE,
        aiTextureType_HEIGHT,       aiTextureType_NORMALS,    aiTextureType_SHININESS, aiTextureType_OPACITY,
        aiTextureType_DISPLACEMENT, aiTextureType_REFLECTION, aiTextureType_LIGHTMAP};
    const std::string directory = model_directory(mModelPath);
    for (std::size_t slot = 0; slot < slot_types.size(); ++slot) {
        aiString stored;
        // Only the first texture of each type is taken. A slot whose type has none keeps its
        // default path, and slot 11 has no entry in the table, so it is not filled here.
        if (material.GetTexture(slot_types[slot], 0, &stored) == AI_SUCCESS) {
            config.texture_path(slot) = texture_location(directory, stored.C_Str());
        }
    }

    // Stored last, so an exception while reading leaves the cache entry empty and the next call
    // starts afresh.
    cached = config;
    return config;
}

} // namespace lmr
