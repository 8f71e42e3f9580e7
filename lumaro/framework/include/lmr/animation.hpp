// Skeletal animation of a model: a flat, parent-first list of node records
// prepared once from the model file and evaluated into bone matrices per frame.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "lmr/transform.hpp" // matrix_from_translation_rotation_scale

namespace lmr {

// One clip of an animation, in the file's ticks.
struct animation_clip_data {
    std::uint32_t mAnimationIndex = 0;
    double mTicksPerSecond = 0.0;
    double mStartTicks = 0.0;
    double mEndTicks = 0.0;
};

struct position_key {
    double mTime = 0.0; // ticks
    glm::vec3 mValue{0.0f};
};

struct rotation_key {
    double mTime = 0.0;                       // ticks
    glm::quat mValue{1.0f, 0.0f, 0.0f, 0.0f}; // unit length
};

struct scaling_key {
    double mTime = 0.0; // ticks
    glm::vec3 mValue{1.0f};
};

// One bone matrix that a node record writes: slot mBaseOffset + mBoneIndex of
// the caller's array receives the record's global transform * mOffsetMatrix.
struct bone_target {
    glm::mat4 mOffsetMatrix{1.0f}; // mesh space to bone space; identity for a mesh without bones
    glm::mat4 mInverseMeshRootMatrix{1.0f};
    std::uint64_t mMeshListPosition = 0; // position in the mesh list given to preparation
    std::uint64_t mMeshIndex = 0;        // index in the model's scene
    std::uint32_t mBoneIndex = 0;        // position in the mesh's bone array
    std::uint64_t mBaseOffset = 0;       // the mesh's first bone-matrix slot
};

struct animated_node {
    std::vector<position_key> mPositionKeys;
    std::vector<rotation_key> mRotationKeys;
    std::vector<scaling_key> mScalingKeys;
    // Whether those keys lie at the position keys' times, so that the position
    // key search serves them too.
    bool mSameRotationAndPositionKeyTimes = false;
    bool mSameScalingAndPositionKeyTimes = false;
    glm::mat4 mLocalTransform{1.0f};           // the node's own transformation from the file
    glm::mat4 mGlobalTransform{1.0f};          // result of the last evaluation
    std::optional<std::uint64_t> mParentIndex; // record of the nearest recorded ancestor
    // Product of the transformations of the unrecorded nodes between the parent
    // record's node and this one.
    glm::mat4 mParentTransform{1.0f};
    std::vector<bone_target> mBoneMeshTargets;

    bool has_keys() const noexcept { return !mPositionKeys.empty() || !mRotationKeys.empty() || !mScalingKeys.empty(); }
};

class animation {
public:
    animation() = default;
    animation(std::vector<animated_node> nodes, std::uint32_t animationIndex)
        : mAnimationData(std::move(nodes)), mAnimationIndex(animationIndex) {}

    // Evaluates the animation at a time in seconds (not wrapped into the clip)
    // and writes the bone matrices into the array, which must hold the summed
    // bone-matrix counts of the prepared meshes. Raises lmr::runtime_error for a
    // clip with 0 ticks per second or of another animation, before writing anything.
    void animate(const animation_clip_data& clip, double time, glm::mat4* targetMemory);

    const std::vector<animated_node>& animated_nodes() const noexcept { return mAnimationData; }
    std::uint32_t animation_index() const noexcept { return mAnimationIndex; }

private:
    std::vector<animated_node> mAnimationData;
    std::uint32_t mAnimationIndex = 0;
};

} // namespace lmr
