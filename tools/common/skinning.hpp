#pragma once
// Skinning on the processor, as the program's shaders skin: linear blending, dual quaternions
// and rotation about optimized centers of rotation (from the program's own calculator). The
// model viewer draws with it, and it and the asset tests measure with it how far the two
// methods the show compares part on a character.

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

// The influences of every vertex: (bone, weight) pairs.
using vertex_influences = std::vector<std::vector<std::pair<unsigned, float>>>;

// The influences of every vertex of an imported mesh.
inline vertex_influences influences_of(const aiMesh* mesh) {
    vertex_influences w(mesh->mNumVertices);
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
inline std::vector<glm::vec3> centers_of_rotation(const std::vector<glm::vec3>& positions,
                                                  std::vector<std::uint32_t> indices, const vertex_influences& infl,
                                                  unsigned bones) {
    std::vector<kav::CoRWeights> weights(positions.size(), kav::CoRWeights(bones, 0.0f));
    for (std::size_t v = 0; v < positions.size(); ++v) {
        for (const auto& [b, w] : infl[v]) {
            weights[v][b] = w;
        }
    }
    kav::CoRCalculator calculator;
    const kav::CoRMesh cor = calculator.buildCoRMesh(positions, std::move(indices), std::move(weights), 0.0f);
    std::vector<glm::vec3> centers(positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v) {
        if (!calculator.calculateCoR(static_cast<std::uint32_t>(v), cor, centers[v])) {
            centers[v] = positions[v];
        }
    }
    return centers;
}

// An imported mesh's positions and triangle indices.
inline std::vector<glm::vec3> positions_of(const aiMesh* mesh) {
    std::vector<glm::vec3> p(mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        p[v] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
    }
    return p;
}
inline std::vector<std::uint32_t> indices_of(const aiMesh* mesh) {
    std::vector<std::uint32_t> indices;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        indices.insert(indices.end(), mesh->mFaces[f].mIndices, mesh->mFaces[f].mIndices + mesh->mFaces[f].mNumIndices);
    }
    return indices;
}

// The bone matrices (node transform from the root times offset) of an imported mesh.
inline std::vector<glm::mat4> bone_matrices(const aiMesh* mesh, const std::map<std::string, glm::mat4>& nodes) {
    std::vector<glm::mat4> bm(mesh->mNumBones);
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        bm[b] = nodes.at(mesh->mBones[b]->mName.C_Str()) * to_glm(mesh->mBones[b]->mOffsetMatrix);
    }
    return bm;
}

struct dual_quat {
    glm::quat real, dual;
};

inline dual_quat to_dual_quat(const glm::mat4& m) {
    const glm::quat r = glm::normalize(glm::quat_cast(glm::mat3(m)));
    const glm::vec3 t(m[3]);
    return {r, 0.5f * (glm::quat(0.0f, t.x, t.y, t.z) * r)};
}

// Moves vertices and normals (in and out, in mesh space) by the bone matrices. Centers of
// rotation are needed only for that method.
inline void skin(skinning mode, const std::vector<glm::mat4>& bm, const vertex_influences& infl,
                 const std::vector<glm::vec3>& centers, std::vector<glm::vec3>& p, std::vector<glm::vec3>& n) {
    std::vector<dual_quat> dq(bm.size());
    for (std::size_t b = 0; b < bm.size(); ++b) {
        dq[b] = to_dual_quat(bm[b]);
    }
    for (std::size_t v = 0; v < p.size(); ++v) {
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
// at most over a clip sampled in steps, for the vertices that blend the bones of a joint: those
// with influences of a bone whose name starts with one prefix and of a bone whose name starts
// with the other (the upper and the lower bone of the joint). bones_at(s) gives the bone
// matrices at step s of steps, its time in seconds as the second of the pair.
struct method_difference {
    float largest = 0.0f;  // in mesh units
    unsigned vertex = 0;   // where it is largest
    double seconds = 0.0;  // and when
    unsigned vertices = 0; // blending the joint's bones
};

template <class BonesAt>
method_difference largest_method_difference(const std::vector<glm::vec3>& rest, const vertex_influences& infl,
                                            const std::vector<std::string>& bone_names,
                                            const std::vector<glm::vec3>& centers, const std::string& upper,
                                            const std::string& lower, int steps, BonesAt bones_at) {
    method_difference out;
    std::vector<bool> blends(rest.size(), false);
    for (std::size_t v = 0; v < rest.size(); ++v) {
        bool a = false, b = false;
        for (const auto& [bone, w] : infl[v]) {
            a = a || (w > 0.0f && bone_names[bone].rfind(upper, 0) == 0);
            b = b || (w > 0.0f && bone_names[bone].rfind(lower, 0) == 0);
        }
        blends[v] = a && b;
        out.vertices += blends[v] ? 1 : 0;
    }
    const std::vector<glm::vec3> up(rest.size(), glm::vec3(0, 0, 1));
    for (int s = 0; s < steps; ++s) {
        const std::pair<std::vector<glm::mat4>, double> bones = bones_at(s);
        std::vector<glm::vec3> dqs = rest, cor = rest, n1 = up, n2 = up;
        skin(skinning::dual_quaternion, bones.first, infl, centers, dqs, n1);
        skin(skinning::centers_of_rotation, bones.first, infl, centers, cor, n2);
        for (std::size_t v = 0; v < rest.size(); ++v) {
            const float d = glm::length(dqs[v] - cor[v]);
            if (blends[v] && d > out.largest) {
                out.largest = d;
                out.vertex = static_cast<unsigned>(v);
                out.seconds = bones.second;
            }
        }
    }
    return out;
}

} // namespace kav::assets
