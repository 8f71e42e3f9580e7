#pragma once
// Skinning on the processor, as the program's shaders skin: linear blending, dual quaternions
// and rotation about optimized centers of rotation (from the program's own calculator). The
// model viewer draws with it, and the asset tests measure with it how far the two methods the
// show compares part on a character.

#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "CoR/CoRCalculator.hpp"
#include "model_reading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kav::assets {

enum class skinning { linear, dual_quaternion, centers_of_rotation };

// A clip's time in ticks for a time in seconds, looping over the clip.
inline double clip_ticks(const aiAnimation* anim, double seconds) {
    const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 1.0;
    return std::fmod(seconds * tps, anim->mDuration);
}

// Node transforms from the root of an animation at a time in ticks; nodes without a channel
// keep theirs.
inline void pose_nodes(const aiNode* node, const aiAnimation* anim, double ticks, const glm::mat4& parent,
                       std::map<std::string, glm::mat4>& out) {
    glm::mat4 local = to_glm(node->mTransformation);
    if (anim != nullptr) {
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            const aiNodeAnim* ch = anim->mChannels[c];
            if (ch->mNodeName != node->mName) {
                continue;
            }
            const auto pick = [&](auto* keys, unsigned n, auto lerp) {
                unsigned i = 0;
                while (i + 1 < n && keys[i + 1].mTime <= ticks) {
                    ++i;
                }
                const unsigned j = std::min(i + 1, n - 1);
                const double span = keys[j].mTime - keys[i].mTime;
                const float f = span > 0 ? static_cast<float>((ticks - keys[i].mTime) / span) : 0.0f;
                return lerp(keys[i].mValue, keys[j].mValue, std::clamp(f, 0.0f, 1.0f));
            };
            const glm::vec3 pos =
                pick(ch->mPositionKeys, ch->mNumPositionKeys, [](aiVector3D a, aiVector3D b, float f) {
                    return glm::mix(glm::vec3(a.x, a.y, a.z), glm::vec3(b.x, b.y, b.z), f);
                });
            const glm::quat rot =
                pick(ch->mRotationKeys, ch->mNumRotationKeys, [](aiQuaternion a, aiQuaternion b, float f) {
                    return glm::slerp(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), f);
                });
            const glm::vec3 scl = pick(ch->mScalingKeys, ch->mNumScalingKeys, [](aiVector3D a, aiVector3D b, float f) {
                return glm::mix(glm::vec3(a.x, a.y, a.z), glm::vec3(b.x, b.y, b.z), f);
            });
            local = glm::translate(glm::mat4(1.0f), pos) * glm::mat4_cast(glm::normalize(rot)) *
                    glm::scale(glm::mat4(1.0f), scl);
            break;
        }
    }
    const glm::mat4 global = parent * local;
    out[node->mName.C_Str()] = global;
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
        pose_nodes(node->mChildren[i], anim, ticks, global, out);
    }
}

// The influences of every vertex of a mesh: (bone, weight) pairs.
inline std::vector<std::vector<std::pair<unsigned, float>>> influences_of(const aiMesh* mesh) {
    std::vector<std::vector<std::pair<unsigned, float>>> w(mesh->mNumVertices);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        for (unsigned k = 0; k < mesh->mBones[b]->mNumWeights; ++k) {
            const auto& vw = mesh->mBones[b]->mWeights[k];
            w[vw.mVertexId].emplace_back(b, vw.mWeight);
        }
    }
    return w;
}

// Optimized centers of rotation, computed by the program's own calculator. A vertex that no
// triangle's weights resemble (one bone only) turns about itself.
inline std::vector<glm::vec3> centers_of_rotation(const aiMesh* mesh) {
    std::vector<glm::vec3> positions(mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        positions[v] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
    }
    std::vector<std::uint32_t> indices;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        indices.insert(indices.end(), mesh->mFaces[f].mIndices, mesh->mFaces[f].mIndices + 3);
    }
    const auto infl = influences_of(mesh);
    std::vector<kav::CoRWeights> weights(mesh->mNumVertices, kav::CoRWeights(mesh->mNumBones, 0.0f));
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        for (const auto& [b, w] : infl[v]) {
            weights[v][b] = w;
        }
    }
    kav::CoRCalculator calculator;
    const kav::CoRMesh cor = calculator.buildCoRMesh(positions, std::move(indices), std::move(weights), 0.0f);
    std::vector<glm::vec3> centers(mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        if (!calculator.calculateCoR(v, cor, centers[v])) {
            centers[v] = positions[v];
        }
    }
    return centers;
}

struct dual_quat {
    glm::quat real, dual;
};

inline dual_quat to_dual_quat(const glm::mat4& m) {
    const glm::quat r = glm::normalize(glm::quat_cast(glm::mat3(m)));
    const glm::vec3 t(m[3]);
    return {r, 0.5f * (glm::quat(0.0f, t.x, t.y, t.z) * r)};
}

// Moves a mesh's vertices and normals (in and out, in mesh space) by its bones posed at the
// node transforms. Centers of rotation are needed only for that method.
inline void skin(const aiMesh* mesh, const std::map<std::string, glm::mat4>& nodes, skinning mode,
                 const std::vector<glm::vec3>& centers, std::vector<glm::vec3>& p, std::vector<glm::vec3>& n) {
    std::vector<glm::mat4> bm(mesh->mNumBones);
    std::vector<dual_quat> dq(mesh->mNumBones);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        bm[b] = nodes.at(mesh->mBones[b]->mName.C_Str()) * to_glm(mesh->mBones[b]->mOffsetMatrix);
        dq[b] = to_dual_quat(bm[b]);
    }
    const auto infl = influences_of(mesh);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        if (infl[v].empty()) {
            continue;
        }
        if (mode == skinning::linear) {
            glm::vec3 sp(0.0f), sn(0.0f);
            for (const auto& [b, w] : infl[v]) {
                sp += w * glm::vec3(bm[b] * glm::vec4(p[v], 1.0f));
                sn += w * (glm::mat3(bm[b]) * n[v]);
            }
            p[v] = sp;
            n[v] = sn;
            continue;
        }
        // Blend the rotations on one hemisphere, as both methods do.
        const glm::quat pivot = dq[infl[v].front().first].real;
        glm::quat br(0, 0, 0, 0), bd(0, 0, 0, 0);
        glm::vec3 moved_center(0.0f);
        for (const auto& [b, w] : infl[v]) {
            const float sign = glm::dot(dq[b].real, pivot) < 0.0f ? -1.0f : 1.0f;
            br = br + (sign * w) * dq[b].real;
            bd = bd + (sign * w) * dq[b].dual;
            if (mode == skinning::centers_of_rotation) {
                moved_center += w * glm::vec3(bm[b] * glm::vec4(centers[v], 1.0f));
            }
        }
        const float len = glm::length(br);
        br = br / len;
        bd = bd / len;
        const glm::mat3 r = glm::mat3_cast(br);
        if (mode == skinning::dual_quaternion) {
            const glm::quat t = 2.0f * (bd * glm::conjugate(br));
            p[v] = r * p[v] + glm::vec3(t.x, t.y, t.z);
        } else {
            p[v] = r * (p[v] - centers[v]) + moved_center;
        }
        n[v] = r * n[v];
    }
}

// How far the dual-quaternion and the centers-of-rotation positions of one vertex lie apart,
// at most over a clip (sampled at steps of its keys), for the vertices that blend the bones of
// a joint: those with influences of a bone whose name starts with one prefix and of a bone
// whose name starts with the other (the upper and the lower bone of the joint).
struct method_difference {
    float largest = 0.0f;  // in mesh units
    unsigned vertex = 0;   // where it is largest
    double seconds = 0.0;  // and when
    unsigned vertices = 0; // blending the joint's bones
};

inline method_difference largest_method_difference(const aiMesh* mesh, const aiNode* root, const aiAnimation* anim,
                                                   const std::vector<glm::vec3>& centers, const std::string& upper,
                                                   const std::string& lower, int steps) {
    method_difference out;
    const auto infl = influences_of(mesh);
    std::vector<bool> blends(mesh->mNumVertices, false);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        bool a = false, b = false;
        for (const auto& [bone, w] : infl[v]) {
            const std::string name = mesh->mBones[bone]->mName.C_Str();
            a = a || (w > 0.0f && name.rfind(upper, 0) == 0);
            b = b || (w > 0.0f && name.rfind(lower, 0) == 0);
        }
        blends[v] = a && b;
        out.vertices += blends[v] ? 1 : 0;
    }
    std::vector<glm::vec3> rest(mesh->mNumVertices), normals(mesh->mNumVertices, glm::vec3(0, 0, 1));
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        rest[v] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
    }
    const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 1.0;
    for (int s = 0; s < steps; ++s) {
        const double ticks = anim->mDuration * s / steps;
        std::map<std::string, glm::mat4> nodes;
        pose_nodes(root, anim, ticks, glm::mat4(1.0f), nodes);
        std::vector<glm::vec3> dqs = rest, cor = rest, n1 = normals, n2 = normals;
        skin(mesh, nodes, skinning::dual_quaternion, centers, dqs, n1);
        skin(mesh, nodes, skinning::centers_of_rotation, centers, cor, n2);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const float d = glm::length(dqs[v] - cor[v]);
            if (blends[v] && d > out.largest) {
                out = {d, v, ticks / tps, out.vertices};
            }
        }
    }
    return out;
}

} // namespace kav::assets
