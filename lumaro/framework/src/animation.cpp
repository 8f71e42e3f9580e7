/*
 * Turns an imported animation into a flat list of node records and evaluates that list at a point
 * in time. Preparing runs once per mesh list: a builder matches channels and bones to scene nodes
 * by name and appends records so that a recorded ancestor stands before its descendants.
 * Evaluating then needs only one forward walk, which interpolates the keys of a record, multiplies
 * with the parent's result from the same walk and writes the bone matrices. The scene queries at
 * the end of the file share one depth-first search, so the matrix and the node they report for a
 * mesh belong together.
 */
#include "lmr/animation.hpp"

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include <assimp/scene.h>
#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"
#include "lmr/transform.hpp"
#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

// Used when the file gives a rate of exactly 0; at 25 ticks per second, a key at tick 50 is
// reached after 2 seconds.
constexpr double fallback_ticks_per_second = 25.0;

// The importer stores matrices row by row; glm keeps columns.
glm::mat4 to_mat4(const aiMatrix4x4& m) {
    return glm::mat4(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4);
}

glm::quat normalized_or_identity(glm::quat q) {
    // Interpolation and key data can yield a quaternion that is not of unit length. One of length
    // zero has no direction to keep, and dividing by it would spread NaN into the matrices, so it
    // becomes "no rotation".
    const float length = glm::length(q);
    return length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

// True only for lists of equal length whose times agree pairwise. A key pair and factor found in
// one list can then be used for the other without a second search or an index out of range.
template <typename A, typename B> bool same_times(const std::vector<A>& a, const std::vector<B>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::abs(a[k].mTime - b[k].mTime) > DBL_EPSILON) {
            return false;
        }
    }
    return true;
}

bool node_holds_mesh(const aiNode& node, mesh_index_t meshIndex) {
    for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
        if (node.mMeshes[k] == meshIndex) {
            return true;
        }
    }
    return false;
}

// Depth-first, pre-order: the first node that holds the mesh, with the product
// of the transformations from the root down to and including it.
const aiNode* find_holder(const aiNode* node, mesh_index_t meshIndex, const glm::mat4& above, glm::mat4& product) {
    // The parent's product stands on the left, so a point passes through the node's own
    // transformation first and the root's last. The output parameter is written only on a hit.
    const glm::mat4 here = above * to_mat4(node->mTransformation);
    if (node_holds_mesh(*node, meshIndex)) {
        product = here;
        return node;
    }
    for (unsigned int c = 0; c < node->mNumChildren; ++c) {
        if (const aiNode* found = find_holder(node->mChildren[c], meshIndex, here, product)) {
            return found;
        }
    }
    return nullptr;
}

void map_nodes(const aiNode* node, std::unordered_map<std::string, const aiNode*>& nodes) {
    // Names are the link between channels, bones and nodes. When two nodes share a name, the one
    // visited later in pre-order replaces the earlier one.
    nodes[node->mName.C_Str()] = node;
    for (unsigned int c = 0; c < node->mNumChildren; ++c) {
        map_nodes(node->mChildren[c], nodes);
    }
}

// Keys i and j around t, and the factor between them (below 0 before the first
// key, 1 from the last key on).
template <typename Key> std::pair<std::size_t, std::size_t> find_keys(const std::vector<Key>& keys, double t) {
    // The list must not be empty, or the subtraction wraps around. append_record ensures this by
    // filling the missing lists of a record that has keys.
    const std::size_t last = keys.size() - 1;
    std::size_t i = 0;
    // With keys at 0, 10 and 20, t = 12 gives the pair (1, 2), t = -5 gives (0, 1) and t = 20
    // gives (2, 2). Because of the <=, keys at equal times are passed over up to the last of them:
    // 0, 10, 10, 20 with t = 10 gives (2, 3).
    while (i < last && keys[i + 1].mTime <= t) {
        ++i;
    }
    std::size_t j = i < last ? i + 1 : i;
    // Only unsorted keys get here: step on to the pair that encloses t.
    while (j + 1 < last && t > keys[j + 1].mTime) {
        tsk::log_warning(fmt::format("Now that's strange: keys[{}].mTime {} < {}, despite keys[{}].mTime {} <= {}",
                                     j + 1, keys[j + 1].mTime, t, i, keys[i].mTime, t));
        ++j;
    }
    return {i, j};
}

template <typename Key> float factor_between(const std::vector<Key>& keys, std::size_t i, std::size_t j, double t) {
    const double span = keys[j].mTime - keys[i].mTime;
    // Both indices are the same from the last key on and with a single key. The factor 1 then
    // selects key j in full and avoids a division by zero.
    if (std::abs(span) < DBL_EPSILON) {
        return 1.0f;
    }
    // Not clamped: with keys at 0 and 10, t = 4 gives 0.4, while t = -5 gives -0.5 and so
    // extrapolates before the first key.
    return static_cast<float>((t - keys[i].mTime) / span);
}

// Spherical interpolation the short way round; not normalised.
glm::quat slerp_short(const glm::quat& x, glm::quat y, float a) {
    float cosTheta = glm::dot(x, y);
    // q and -q are the same rotation. Flipping one of them when the dot product is negative makes
    // the path between them the shorter one.
    if (cosTheta < 0.0f) {
        y = -y;
        cosTheta = -cosTheta;
    }
    // For nearly equal rotations sin(angle) goes to 0 and the division below would break down; a
    // plain linear blend is accurate enough there.
    if (cosTheta > 1.0f - FLT_EPSILON) {
        return glm::quat(x.w * (1.0f - a) + y.w * a, x.x * (1.0f - a) + y.x * a, x.y * (1.0f - a) + y.y * a,
                         x.z * (1.0f - a) + y.z * a);
    }
    const float angle = std::acos(cosTheta);
    // For a = 0.5 and an angle of 90 degrees, both weights are sin(45°) / sin(90°), about 0.707.
    return (std::sin((1.0f - a) * angle) * x + std::sin(a * angle) * y) / std::sin(angle);
}

// Builds the parent-first list of node records for one animation and mesh list.
class animation_builder {
public:
    // Keeps references only, so the model, its scene, the animation and the mesh list must outlive
    // the builder. prepare_animation uses it within a single call.
    animation_builder(const model_t& model, const aiAnimation& anim, const std::vector<mesh_index_t>& meshIndices)
        : mModel(model), mScene(*model.scene()), mAnimation(anim), mMeshIndices(meshIndices) {}

    // The order of the steps matters: channels and bones are looked up in the node map, targets
    // take their base offsets, and the static pass fills in what the channel pass left unattached.
    // The records are moved out at the end, so a builder serves for one build.
    std::vector<animated_node> build() {
        compute_base_offsets();
        map_nodes(mScene.mRootNode, mNodeMap);
        map_channels();
        collect_targets();
        channel_pass();
        static_pass();
        return std::move(mRecords);
    }

private:
    void compute_base_offsets() {
        std::uint64_t sum = 0;
        for (mesh_index_t m : mMeshIndices) {
            mBaseOffsets[m] = sum; // a repeated mesh keeps its last occurrence's offset
            // Lays the meshes' matrices out back to back in list order: counts of 3, 1 and 5 give
            // the offsets 0, 3 and 4.
            sum += mModel.num_bone_matrices(m);
        }
    }

    const aiNode* node_named(const aiString& name) const {
        const auto found = mNodeMap.find(name.C_Str());
        return found == mNodeMap.end() ? nullptr : found->second;
    }

    void channel_missing(const aiNodeAnim& channel, unsigned int c) const {
        tsk::log_error(fmt::format("Node name '{}', referenced from channel[{}], could not be found in the nodeMap.",
                                   channel.mNodeName.C_Str(), c));
    }

    void map_channels() {
        for (unsigned int c = 0; c < mAnimation.mNumChannels; ++c) {
            const aiNodeAnim& channel = *mAnimation.mChannels[c];
            if (const aiNode* node = node_named(channel.mNodeName)) {
                // If several channels name the same node, the last one is kept, and the passes
                // below take their keys from this map.
                mChannelMap[node] = &channel;
            } else {
                channel_missing(channel, c);
            }
        }
    }

    void collect_targets() {
        mTargets.resize(mMeshIndices.size());
        mIdentityTargets.resize(mMeshIndices.size());
        mAttached.resize(mMeshIndices.size());
        for (std::size_t p = 0; p < mMeshIndices.size(); ++p) {
            const mesh_index_t m = mMeshIndices[p];
            const std::optional<glm::mat4> root = mModel.mesh_root_matrix(m);
            if (!root.has_value()) {
                throw runtime_error(fmt::format(
                    "The mesh at index {} ('{}') is held by no node of the model '{}', so it can't be animated.", m,
                    mModel.name_of_mesh(m), mModel.path()));
            }
            const glm::mat4 inverseRoot = glm::inverse(*root);
            const aiMesh& mesh = *mScene.mMeshes[m];
            const bool boned = mesh.mBones != nullptr && mesh.mNumBones > 0;
            // One flag per bone, or a single one for a mesh without bones, which is moved as a
            // whole by the node that holds it.
            mAttached[p].assign(boned ? mesh.mNumBones : 1u, false);
            if (!boned) {
                // A mesh without bones gets an identity offset and bone index 0, so animate writes
                // its holder's global matrix into the mesh's first slot.
                mIdentityTargets[p].push_back(bone_target{glm::mat4{1.0f}, inverseRoot, p, m, 0u, mBaseOffsets[m]});
                continue;
            }
            for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
                const aiBone& bone = *mesh.mBones[b];
                const aiNode* node = node_named(bone.mName);
                if (node == nullptr) {
                    tsk::log_error(
                        fmt::format("Bone named '{}' could not be found in the nodeMap.", bone.mName.C_Str()));
                    // The bone gets no target, so animate does not write its slot.
                    continue;
                }
                mTargets[p][node] = bone_target{to_mat4(bone.mOffsetMatrix), inverseRoot, p, m, b, mBaseOffsets[m]};
            }
        }
    }

    void channel_pass() {
        for (unsigned int c = 0; c < mAnimation.mNumChannels; ++c) {
            const aiNodeAnim& channel = *mAnimation.mChannels[c];
            const aiNode* node = node_named(channel.mNodeName);
            if (node == nullptr) {
                channel_missing(channel, c);
                continue;
            }
            // Animated ancestors without a record come first, nearest the root first.
            std::vector<const aiNode*> pending;
            // append_record links only to ancestors that already have a record and treats the
            // others as fixed, so an animated ancestor added too late would lose its motion. For a
            // chain A, B, C, D where all but B have channels and D's channel comes first, C and A
            // are collected, then A, C and D are appended in that order.
            for (const aiNode* up = node->mParent; up != nullptr; up = up->mParent) {
                if (mChannelMap.contains(up) && !mRecordOfNode.contains(up)) {
                    pending.push_back(up);
                }
            }
            for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
                append_record(*it, mChannelMap.at(*it));
            }
            append_record(node, mChannelMap.at(node));
        }
    }

    // Bones whose nodes no channel moves still need a matrix. They get records without keys, which
    // follow their animated ancestors but keep their own transformation from the file. This must
    // run after the channel pass, when all animated nodes can be found as parents.
    void static_pass() {
        for (std::size_t p = 0; p < mMeshIndices.size(); ++p) {
            const aiMesh& mesh = *mScene.mMeshes[mMeshIndices[p]];
            for (std::size_t flag = 0; flag < mAttached[p].size(); ++flag) {
                if (mAttached[p][flag]) {
                    continue;
                }
                const aiNode* node = mAttached[p].size() == 1 && (mesh.mBones == nullptr || mesh.mNumBones == 0)
                                         ? mModel.find_mesh_root_node(mMeshIndices[p])
                                         : node_named(mesh.mBones[flag]->mName);
                if (node != nullptr) {
                    append_record(node, nullptr);
                }
            }
        }
    }

    // A null channel makes a static record. Ancestors that are to count as parents must have been
    // appended before the call.
    void append_record(const aiNode* node, const aiNodeAnim* channel) {
        animated_node record;
        if (channel != nullptr) {
            for (unsigned int k = 0; k < channel->mNumPositionKeys; ++k) {
                const auto& key = channel->mPositionKeys[k];
                record.mPositionKeys.push_back({key.mTime, glm::vec3(key.mValue.x, key.mValue.y, key.mValue.z)});
            }
            for (unsigned int k = 0; k < channel->mNumRotationKeys; ++k) {
                const auto& key = channel->mRotationKeys[k];
                record.mRotationKeys.push_back(
                    {key.mTime,
                     normalized_or_identity(glm::quat(key.mValue.w, key.mValue.x, key.mValue.y, key.mValue.z))});
            }
            for (unsigned int k = 0; k < channel->mNumScalingKeys; ++k) {
                const auto& key = channel->mScalingKeys[k];
                record.mScalingKeys.push_back({key.mTime, glm::vec3(key.mValue.x, key.mValue.y, key.mValue.z)});
            }
            // A channel may animate only some of the three components. The others get one neutral
            // key at time 0, so that animate can read all three lists without checking for empty
            // ones.
            if (record.has_keys()) {
                if (record.mPositionKeys.empty()) {
                    record.mPositionKeys.push_back({0.0, glm::vec3(0.0f)});
                }
                if (record.mRotationKeys.empty()) {
                    record.mRotationKeys.push_back({0.0, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});
                }
                if (record.mScalingKeys.empty()) {
                    record.mScalingKeys.push_back({0.0, glm::vec3(1.0f)});
                }
            }
            // Compared after the neutral keys were added, since animate applies the position
            // list's indices to the other lists when a flag is set.
            record.mSameRotationAndPositionKeyTimes = same_times(record.mRotationKeys, record.mPositionKeys);
            record.mSameScalingAndPositionKeyTimes = same_times(record.mScalingKeys, record.mPositionKeys);
        }

        // Nearest recorded ancestor, and the unrecorded nodes in between.
        std::vector<const aiNode*> between;
        const aiNode* up = node->mParent;
        while (up != nullptr && !mRecordOfNode.contains(up)) {
            between.push_back(up);
            up = up->mParent;
        }
        glm::mat4 fixed{1.0f};
        // The nodes were gathered from the bottom up, while the product needs the one nearest the
        // root on the left, hence the reverse walk. If no ancestor has a record, it covers
        // everything from the root down to the parent.
        for (auto it = between.rbegin(); it != between.rend(); ++it) {
            fixed = fixed * to_mat4((*it)->mTransformation);
        }
        record.mParentTransform = fixed;
        if (up != nullptr) {
            record.mParentIndex = mRecordOfNode.at(up);
            record.mGlobalTransform = mRecords[*record.mParentIndex].mGlobalTransform * fixed;
        } else {
            record.mGlobalTransform = fixed;
        }
        // animate falls back on this matrix when the record has no keys.
        record.mLocalTransform = to_mat4(node->mTransformation);

        for (std::size_t p = 0; p < mMeshIndices.size(); ++p) {
            const auto found = mTargets[p].find(node);
            if (found != mTargets[p].end()) {
                record.mBoneMeshTargets.push_back(found->second);
                // Marks the bone as served, so the static pass adds no further record on its
                // account.
                mAttached[p][found->second.mBoneIndex] = true;
            }
        }
        for (unsigned int k = 0; k < node->mNumMeshes; ++k) {
            const mesh_index_t m = node->mMeshes[k];
            for (std::size_t p = 0; p < mMeshIndices.size(); ++p) {
                if (mMeshIndices[p] != m) {
                    continue;
                }
                if (!mIdentityTargets[p].empty()) {
                    record.mBoneMeshTargets.insert(record.mBoneMeshTargets.end(), mIdentityTargets[p].begin(),
                                                   mIdentityTargets[p].end());
                    // Emptied once handed over, so no later record writes to the same slot.
                    mIdentityTargets[p].clear();
                    mAttached[p][0] = true;
                }
                break; // only the first position of the mesh in the list
            }
        }

        mRecords.push_back(std::move(record));
        // Registered after the parent lookup, so a parent index is smaller than the index of the
        // record that holds it. Indices stay valid while the vector grows; pointers to its
        // elements would not.
        mRecordOfNode[node] = mRecords.size() - 1;
    }

    const model_t& mModel;
    const aiScene& mScene;
    const aiAnimation& mAnimation;
    const std::vector<mesh_index_t>& mMeshIndices;

    std::unordered_map<mesh_index_t, std::uint64_t> mBaseOffsets;
    std::unordered_map<std::string, const aiNode*> mNodeMap;
    std::unordered_map<const aiNode*, const aiNodeAnim*> mChannelMap;
    std::vector<std::unordered_map<const aiNode*, bone_target>> mTargets; // per mesh-list position
    std::vector<std::vector<bone_target>> mIdentityTargets;               // per mesh-list position
    std::vector<std::vector<bool>> mAttached;                             // per mesh-list position and bone
    std::map<const aiNode*, std::size_t> mRecordOfNode;
    std::vector<animated_node> mRecords;
};

} // namespace

animation_clip_data model_t::get_animation_clip(std::uint32_t animationIndex, double startTimeTicks,
                                                double endTimeTicks) const {
    if (mScene->mAnimations == nullptr || mScene->mNumAnimations == 0) {
        throw tsk::runtime_error("Model has no animations");
    }
    if (animationIndex >= mScene->mNumAnimations) {
        throw tsk::runtime_error("Requested animation index out of bounds");
    }
    const aiAnimation& anim = *mScene->mAnimations[animationIndex];
    double ticksPerSecond = anim.mTicksPerSecond;
    if (ticksPerSecond == 0.0) {
        // Files may leave the rate unset; every evaluation would fail with 0.
        tsk::log_warning(fmt::format("Animation {} ('{}') of '{}' gives 0 ticks per second; using {}.", animationIndex,
                                     anim.mName.C_Str(), mModelPath, fallback_ticks_per_second));
        ticksPerSecond = fallback_ticks_per_second;
    }
    // The end is limited to the animation's duration: with 100 ticks, a requested end of 250
    // becomes 100. The start is passed on as given.
    return animation_clip_data{animationIndex, ticksPerSecond, startTimeTicks, std::min(anim.mDuration, endTimeTicks)};
}

animation model_t::prepare_animation(std::uint32_t animationIndex, const std::vector<mesh_index_t>& meshIndices) const {
    if (mScene->mAnimations == nullptr || animationIndex >= mScene->mNumAnimations) {
        throw logic_error(fmt::format("The model '{}' has no animation at index {} ({} animations).", mModelPath,
                                      animationIndex, mScene->mNumAnimations));
    }
    // The builder indexes the scene's mesh array directly with these values, so they are checked
    // before it starts.
    for (mesh_index_t m : meshIndices) {
        check_mesh_index(m);
    }
    animation_builder builder(*this, *mScene->mAnimations[animationIndex], meshIndices);
    return animation(builder.build(), animationIndex);
}

std::optional<glm::mat4> model_t::mesh_root_matrix(mesh_index_t meshIndex) const {
    glm::mat4 product{1.0f};
    // No value means that no node holds the mesh; collect_targets turns that into an exception.
    if (find_holder(mScene->mRootNode, meshIndex, glm::mat4{1.0f}, product) == nullptr) {
        return std::nullopt;
    }
    return product;
}

const aiNode* model_t::find_mesh_root_node(mesh_index_t meshIndex) const {
    glm::mat4 product{1.0f};
    return find_holder(mScene->mRootNode, meshIndex, glm::mat4{1.0f}, product);
}

// The time is in seconds. The target memory must have room for the matrices of all meshes in the
// list the animation was prepared with; this is not checked. Results are also stored in the
// records, so one animation must not be evaluated by two threads at once.
void animation::animate(const animation_clip_data& clip, double time, glm::mat4* targetMemory) {
    if (clip.mTicksPerSecond == 0.0) {
        throw runtime_error("mTicksPerSecond may not be 0.0 => set a different value!");
    }
    if (clip.mAnimationIndex != mAnimationIndex) {
        throw runtime_error("The animation index of the passed animation_clip_data is not the same that was used to "
                            "create this animation.");
    }
    // At 25 ticks per second, 1.5 seconds become tick 37.5. The clip's start and end are not
    // applied here, so keeping the time within them is up to the caller.
    const double t = time * clip.mTicksPerSecond;
    for (animated_node& record : mAnimationData) {
        glm::mat4 local = record.mLocalTransform;
        if (record.has_keys()) {
            const auto [pi, pj] = find_keys(record.mPositionKeys, t);
            const float pf = factor_between(record.mPositionKeys, pi, pj, t);
            const glm::vec3 position =
                record.mPositionKeys[pi].mValue * (1.0f - pf) + record.mPositionKeys[pj].mValue * pf;

            auto [ri, rj] =
                record.mSameRotationAndPositionKeyTimes ? std::pair{pi, pj} : find_keys(record.mRotationKeys, t);
            const float rf =
                record.mSameRotationAndPositionKeyTimes ? pf : factor_between(record.mRotationKeys, ri, rj, t);
            // Blending can leave the quaternion slightly off unit length, which would add a scale
            // to the rotation, so it is normalised before the matrix is built.
            const glm::quat rotation = normalized_or_identity(
                slerp_short(record.mRotationKeys[ri].mValue, record.mRotationKeys[rj].mValue, rf));

            auto [si, sj] =
                record.mSameScalingAndPositionKeyTimes ? std::pair{pi, pj} : find_keys(record.mScalingKeys, t);
            const float sf =
                record.mSameScalingAndPositionKeyTimes ? pf : factor_between(record.mScalingKeys, si, sj, t);
            const glm::vec3 scaling =
                record.mScalingKeys[si].mValue * (1.0f - sf) + record.mScalingKeys[sj].mValue * sf;

            local = matrix_from_translation_rotation_scale(position, rotation, scaling);
        }
        if (record.mParentIndex.has_value()) {
            // The parent's matrix is already the one for this time, because parents come earlier
            // in the list. The fixed transform covers the unrecorded nodes between the two.
            record.mGlobalTransform =
                (mAnimationData[*record.mParentIndex].mGlobalTransform * record.mParentTransform) * local;
        } else {
            record.mGlobalTransform = record.mParentTransform * local;
        }
        for (const bone_target& target : record.mBoneMeshTargets) {
            // The offset matrix is applied first, taking a vertex from mesh space to bone space;
            // the global matrix then takes it to the space of the scene root. The inverse root
            // matrix stored with the target is not applied here.
            targetMemory[target.mBaseOffset + target.mBoneIndex] = record.mGlobalTransform * target.mOffsetMatrix;
        }
    }
}

} // namespace lmr
