// The generated models, read through lmr::model_t as the program reads them, checked against
// what the loaders, the passes and the scenes need of them.

#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"
#include "model_reading.hpp"
#include "skinning.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace kav::assets;

constexpr float half_pi = 1.5707964f;

struct loaded {
    tsk::owning_resource<lmr::model_t> file;
    const aiScene* scene = nullptr; // null when the file couldn't be read
    std::filesystem::path dir;
    std::string error;
};

// Reads a model as the program does.
loaded load(const std::string& path) {
    loaded l;
    try {
        l.file = lmr::model_t::load_from_file(path);
        l.scene = l.file->scene();
    } catch (const lmr::runtime_error& e) {
        l.error = e.what();
    }
    l.dir = std::filesystem::path(path).parent_path();
    return l;
}

// Every triangle of the model in raw mesh space (as the passes draw it), then placed.
struct triangle {
    glm::vec3 a, b, c;
};
std::vector<triangle> triangles(const aiScene* s, const glm::mat4& placement) {
    std::vector<triangle> out;
    for (unsigned m = 0; m < s->mNumMeshes; ++m) {
        const aiMesh* mesh = s->mMeshes[m];
        const auto at = [&](unsigned i) {
            const aiVector3D& v = mesh->mVertices[i];
            return glm::vec3(placement * glm::vec4(v.x, v.y, v.z, 1.0f));
        };
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices == 3) {
                out.push_back({at(face.mIndices[0]), at(face.mIndices[1]), at(face.mIndices[2])});
            }
        }
    }
    return out;
}

// Distance along the ray to the nearest triangle, if any.
std::optional<float> cast(const std::vector<triangle>& tris, glm::vec3 origin, glm::vec3 dir) {
    std::optional<float> best;
    for (const auto& t : tris) {
        const glm::vec3 e1 = t.b - t.a, e2 = t.c - t.a;
        const glm::vec3 p = glm::cross(dir, e2);
        const float det = glm::dot(e1, p);
        if (std::abs(det) < 1e-12f) {
            continue;
        }
        const glm::vec3 s = origin - t.a;
        const float u = glm::dot(s, p) / det;
        if (u < 0.0f || u > 1.0f) {
            continue;
        }
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(dir, q) / det;
        if (v < 0.0f || u + v > 1.0f) {
            continue;
        }
        const float d = glm::dot(e2, q) / det;
        if (d > 1e-5f && (!best || d < *best)) {
            best = d;
        }
    }
    return best;
}

std::optional<float> floor_below(const std::vector<triangle>& tris, glm::vec3 p) {
    const auto d = cast(tris, p, {0, -1, 0});
    return d ? std::optional<float>(p.y - *d) : std::nullopt;
}

struct bounds {
    glm::vec3 lo{std::numeric_limits<float>::max()}, hi{-std::numeric_limits<float>::max()};
};
bounds bounds_of(const aiScene* s, const glm::mat4& placement) {
    bounds b;
    for (unsigned m = 0; m < s->mNumMeshes; ++m) {
        for (unsigned i = 0; i < s->mMeshes[m]->mNumVertices; ++i) {
            const aiVector3D& v = s->mMeshes[m]->mVertices[i];
            const glm::vec3 p(placement * glm::vec4(v.x, v.y, v.z, 1.0f));
            b.lo = glm::min(b.lo, p);
            b.hi = glm::max(b.hi, p);
        }
    }
    return b;
}

// Top of the base plate: the unit cube stretched by its placement, in a scene that scales
// everything by scene_scale (the test scene: 0.25).
float plate_top(float scene_scale) {
    const auto cube = load("models/rotationcube/rotationcube.dae");
    EXPECT_NE(cube.scene, nullptr);
    if (cube.scene == nullptr) {
        return 0.0f;
    }
    return bounds_of(cube.scene, S(scene_scale) * T(0, -0.25f, 0) * S(35, 0.2f, 35)).hi.y;
}

// ---------------------------------------------------------------------------------------
// Rules every model follows.

struct model_case {
    const char* name;
    const char* path;
    int exact_meshes; // -1: any number
    bool skinned;
    unsigned min_clips;
    bool textured;
};

void PrintTo(const model_case& c, std::ostream* os) {
    *os << c.name;
}

const model_case all_models[] = {
    {"wolf", "models/wolf/Wolf.fbx", -1, true, 4, true},
    {"goblin", "models/bone_testing/goblin.dae", 1, true, 1, true},
    {"basemodel", "models/basemodel/BASEmodel.fbx", -1, true, 1, true},
    {"sponza", "models/sponza/sponza_structure.obj", -1, false, 0, true},
    {"city", "models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj", -1, false, 0, true},
    {"tree", "models/Tree/Tree.obj", -1, false, 0, true},
    {"helmet", "models/glTF/damagedhelmet/DamagedHelmet.gltf", -1, false, 0, true},
    {"emissive_object", "models/emissiveobject/emissiveobject.gltf", -1, false, 0, true},
    {"wall", "models/wallwithholes/wallwithholes.fbx", -1, false, 0, true},
    {"base_plate", "models/rotationcube/rotationcube.dae", 1, false, 0, true},
    {"infocube", "models/infocube/infocube.gltf", 1, false, 0, true},
    {"light_sphere", "models/pointlightsphere/pointlightsphere.obj", -1, false, 0, false},
};

class every_model : public testing::TestWithParam<model_case> {
protected:
    void SetUp() override {
        model = load(GetParam().path);
        ASSERT_NE(model.scene, nullptr) << model.error;
    }
    loaded model;
};

INSTANTIATE_TEST_SUITE_P(assets, every_model, testing::ValuesIn(all_models),
                         [](const testing::TestParamInfo<model_case>& i) { return std::string(i.param.name); });

TEST_P(every_model, has_the_expected_number_of_meshes) {
    ASSERT_GE(model.scene->mNumMeshes, 1u);
    if (GetParam().exact_meshes >= 0) {
        EXPECT_EQ(model.scene->mNumMeshes, static_cast<unsigned>(GetParam().exact_meshes));
    }
}

TEST_P(every_model, meshes_are_triangles_with_normals_and_two_component_texture_coordinates) {
    for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
        const aiMesh* mesh = model.scene->mMeshes[m];
        SCOPED_TRACE(mesh->mName.C_Str());
        EXPECT_EQ(mesh->mPrimitiveTypes, static_cast<unsigned>(aiPrimitiveType_TRIANGLE));
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u) << "face " << f;
        }
        EXPECT_TRUE(mesh->HasNormals());
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        EXPECT_EQ(mesh->mNumUVComponents[0], 2u);
    }
}

// Faces wound against their normals are culled as back faces and lit from inside.
TEST_P(every_model, faces_are_wound_the_way_their_normals_point) {
    size_t agree = 0, total = 0;
    for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
        const aiMesh* mesh = model.scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned* i = mesh->mFaces[f].mIndices;
            const auto p = [&](unsigned k) {
                return glm::vec3(mesh->mVertices[k].x, mesh->mVertices[k].y, mesh->mVertices[k].z);
            };
            const auto n = [&](unsigned k) {
                return glm::vec3(mesh->mNormals[k].x, mesh->mNormals[k].y, mesh->mNormals[k].z);
            };
            const glm::vec3 face = glm::cross(p(i[1]) - p(i[0]), p(i[2]) - p(i[0]));
            if (glm::length(face) < 1e-12f) {
                continue;
            }
            ++total;
            agree += glm::dot(face, n(i[0]) + n(i[1]) + n(i[2])) > 0.0f ? 1 : 0;
        }
    }
    ASSERT_GT(total, 0u);
    EXPECT_GE(static_cast<double>(agree) / static_cast<double>(total), 0.98) << agree << " of " << total;
}

// The passes draw raw mesh space and the centers of rotation are moved by the mesh-root
// transform, so every path from the root to a mesh must be the identity.
TEST_P(every_model, every_mesh_node_has_an_identity_transform_from_the_root) {
    int mesh_nodes = 0;
    const std::function<void(const aiNode*, glm::mat4)> walk = [&](const aiNode* node, glm::mat4 parent) {
        const glm::mat4 global = parent * to_glm(node->mTransformation);
        if (node->mNumMeshes > 0) {
            ++mesh_nodes;
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r) {
                    EXPECT_NEAR(global[c][r], c == r ? 1.0f : 0.0f, 1e-5f) << node->mName.C_Str();
                }
            }
        }
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            walk(node->mChildren[i], global);
        }
    };
    walk(model.scene->mRootNode, glm::mat4(1.0f));
    EXPECT_GE(mesh_nodes, 1);
}

TEST_P(every_model, textures_are_png_files_at_their_relative_paths) {
    int textures = 0;
    for (unsigned m = 0; m < model.scene->mNumMaterials; ++m) {
        for (const auto type :
             {aiTextureType_DIFFUSE, aiTextureType_SPECULAR, aiTextureType_AMBIENT, aiTextureType_EMISSIVE,
              aiTextureType_HEIGHT, aiTextureType_NORMALS, aiTextureType_LIGHTMAP, aiTextureType_BASE_COLOR}) {
            aiString path;
            if (model.scene->mMaterials[m]->GetTexture(type, 0, &path) != AI_SUCCESS) {
                continue;
            }
            ++textures;
            const std::string p = path.C_Str();
            SCOPED_TRACE(p);
            EXPECT_FALSE(std::filesystem::path(p).is_absolute());
            EXPECT_EQ(p.find('\\'), std::string::npos);
            const auto file = model.dir / p;
            ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
            std::ifstream in(file, std::ios::binary);
            char signature[8] = {};
            in.read(signature, 8);
            EXPECT_EQ(std::string(signature + 1, 3), "PNG");
        }
    }
    if (GetParam().textured) {
        EXPECT_GE(textures, 1);
    }
}

// The texture paths the renderer loads: every slot of every mesh's material configuration
// names a PNG file relative to the working directory.
TEST_P(every_model, material_configurations_name_existing_png_files) {
    int textures = 0;
    for (const lmr::mesh_index_t mesh : model.file->select_all_meshes()) {
        const lmr::material_config config = model.file->material_config_for_mesh(mesh);
        for (std::size_t slot = 0; slot < lmr::material_config::texture_slot_count; ++slot) {
            const std::string& path = config.texture_path(slot);
            if (path.empty()) {
                continue;
            }
            ++textures;
            SCOPED_TRACE(path);
            EXPECT_FALSE(std::filesystem::path(path).is_absolute());
            ASSERT_TRUE(std::filesystem::is_regular_file(path));
            std::ifstream in(path, std::ios::binary);
            char signature[8] = {};
            in.read(signature, 8);
            EXPECT_EQ(std::string(signature + 1, 3), "PNG");
        }
    }
    if (GetParam().textured) {
        EXPECT_GE(textures, 1);
    }
}

// Software rendering: the passes draw tens of thousands of triangles per frame.
TEST_P(every_model, stays_within_the_triangle_budget) {
    size_t tris = 0;
    for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
        tris += model.scene->mMeshes[m]->mNumFaces;
    }
    EXPECT_LE(tris, 30000u);
}

// The skinned characters.
class skinned_model : public every_model {};
INSTANTIATE_TEST_SUITE_P(assets, skinned_model, testing::Values(all_models[0], all_models[1], all_models[2]),
                         [](const testing::TestParamInfo<model_case>& i) { return std::string(i.param.name); });

TEST_P(skinned_model, has_named_bones_and_one_to_four_influences_per_vertex) {
    ASSERT_TRUE(GetParam().skinned);
    for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
        const aiMesh* mesh = model.scene->mMeshes[m];
        SCOPED_TRACE(mesh->mName.C_Str());
        ASSERT_GE(mesh->mNumBones, 1u);
        EXPECT_LE(mesh->mNumBones, 100u);
        std::vector<int> count(mesh->mNumVertices, 0);
        std::vector<float> sum(mesh->mNumVertices, 0.0f);
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            EXPECT_NE(model.scene->mRootNode->FindNode(bone->mName), nullptr) << bone->mName.C_Str();
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                ++count[bone->mWeights[w].mVertexId];
                sum[bone->mWeights[w].mVertexId] += bone->mWeights[w].mWeight;
            }
        }
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            ASSERT_GE(count[v], 1) << "vertex " << v;
            ASSERT_LE(count[v], 4) << "vertex " << v;
            ASSERT_NEAR(sum[v], 1.0f, 1e-3f) << "vertex " << v;
        }
    }
}

TEST_P(skinned_model, clips_have_a_tick_rate_a_duration_and_rigid_keys_on_existing_nodes) {
    ASSERT_GE(model.scene->mNumAnimations, GetParam().min_clips);
    for (unsigned a = 0; a < model.scene->mNumAnimations; ++a) {
        const aiAnimation* anim = model.scene->mAnimations[a];
        SCOPED_TRACE(anim->mName.C_Str());
        EXPECT_GT(anim->mTicksPerSecond, 0.0);
        EXPECT_GT(anim->mDuration, 0.0);
        ASSERT_GT(anim->mNumChannels, 0u);
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            const aiNodeAnim* ch = anim->mChannels[c];
            EXPECT_NE(model.scene->mRootNode->FindNode(ch->mNodeName), nullptr) << ch->mNodeName.C_Str();
            for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) {
                const aiVector3D& s = ch->mScalingKeys[k].mValue;
                ASSERT_NEAR(s.x, 1.0f, 1e-4f);
                ASSERT_NEAR(s.y, 1.0f, 1e-4f);
                ASSERT_NEAR(s.z, 1.0f, 1e-4f);
            }
        }
    }
}

// Without any clip, every bone's node transform from the root times its offset matrix is the
// identity, so the bind pose draws the mesh exactly as stored.
TEST_P(skinned_model, bind_pose_leaves_the_mesh_as_stored) {
    std::map<std::string, glm::mat4> global;
    const std::function<void(const aiNode*, glm::mat4)> walk = [&](const aiNode* node, glm::mat4 parent) {
        const glm::mat4 m = parent * to_glm(node->mTransformation);
        global[node->mName.C_Str()] = m;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            walk(node->mChildren[i], m);
        }
    };
    walk(model.scene->mRootNode, glm::mat4(1.0f));
    const bounds extent = bounds_of(model.scene, glm::mat4(1.0f));
    const float size = glm::length(extent.hi - extent.lo);
    for (unsigned m = 0; m < model.scene->mNumMeshes; ++m) {
        const aiMesh* mesh = model.scene->mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            SCOPED_TRACE(bone->mName.C_Str());
            ASSERT_EQ(global.count(bone->mName.C_Str()), 1u);
            const glm::mat4 r = global[bone->mName.C_Str()] * to_glm(bone->mOffsetMatrix);
            for (int c = 0; c < 4; ++c) {
                for (int k = 0; k < 4; ++k) {
                    // Translations scale with the model's size (the goblin is in millimetres).
                    const float tolerance = c == 3 && k < 3 ? 1e-5f * size : 1e-5f;
                    EXPECT_NEAR(r[c][k], c == k ? 1.0f : 0.0f, tolerance) << "column " << c << " row " << k;
                }
            }
        }
    }
}

// The scenes move the characters themselves, so no clip carries a character away: every
// channel's translations stay within a few percent of the character's size.
TEST_P(skinned_model, clips_play_in_place) {
    const bounds b = bounds_of(model.scene, glm::mat4(1.0f));
    const float size = glm::length(b.hi - b.lo);
    for (unsigned a = 0; a < model.scene->mNumAnimations; ++a) {
        const aiAnimation* anim = model.scene->mAnimations[a];
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            const aiNodeAnim* ch = anim->mChannels[c];
            SCOPED_TRACE(std::string(anim->mName.C_Str()) + " " + ch->mNodeName.C_Str());
            ASSERT_GT(ch->mNumPositionKeys, 0u);
            const aiVector3D first = ch->mPositionKeys[0].mValue;
            for (unsigned k = 1; k < ch->mNumPositionKeys; ++k) {
                EXPECT_LT((ch->mPositionKeys[k].mValue - first).Length(), 0.05f * size) << "key " << k;
            }
        }
    }
}

// Every clip as the generator writes it: the length read back is the length written (a writer
// that rounds its end time cuts the clip or drops its range), and each clip loops, so its last
// pose meets its first.
struct clip_case {
    const char* name;
    const char* path;
    unsigned index;
    double seconds;
};

void PrintTo(const clip_case& c, std::ostream* os) {
    *os << c.name;
}

const clip_case written_clips[] = {
    {"wolf_look", "models/wolf/Wolf.fbx", 0, 3.0},
    {"wolf_walk", "models/wolf/Wolf.fbx", 1, 1.0},
    {"wolf_idle", "models/wolf/Wolf.fbx", 2, 2.0},
    {"wolf_run", "models/wolf/Wolf.fbx", 3, 0.5},
    {"goblin_scurry", "models/bone_testing/goblin.dae", 0, 1.0},
    {"basemodel_greet", "models/basemodel/BASEmodel.fbx", 0, 4.0},
    {"basemodel_walk", "models/basemodel/BASEmodel.fbx", 1, 1.2},
};

class written_clip : public testing::TestWithParam<clip_case> {
protected:
    void SetUp() override {
        model = load(GetParam().path);
        ASSERT_NE(model.scene, nullptr) << model.error;
        ASSERT_LT(GetParam().index, model.scene->mNumAnimations);
        anim = model.scene->mAnimations[GetParam().index];
        ASSERT_GT(anim->mTicksPerSecond, 0.0);
    }
    loaded model;
    const aiAnimation* anim = nullptr;
};

INSTANTIATE_TEST_SUITE_P(assets, written_clip, testing::ValuesIn(written_clips),
                         [](const testing::TestParamInfo<clip_case>& i) { return std::string(i.param.name); });

TEST_P(written_clip, is_read_back_with_the_length_it_was_written_with_and_all_its_keys) {
    const double seconds = GetParam().seconds;
    EXPECT_NEAR(anim->mDuration / anim->mTicksPerSecond, seconds, 1e-6 * seconds);
    ASSERT_GT(anim->mNumChannels, 0u);
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        const aiNodeAnim* ch = anim->mChannels[c];
        SCOPED_TRACE(ch->mNodeName.C_Str());
        ASSERT_GE(ch->mNumRotationKeys, 2u);
        ASSERT_GE(ch->mNumPositionKeys, 2u);
        EXPECT_NEAR(ch->mRotationKeys[0].mTime, 0.0, 1e-9);
        EXPECT_NEAR(ch->mRotationKeys[ch->mNumRotationKeys - 1].mTime / anim->mTicksPerSecond, seconds, 1e-6 * seconds);
        EXPECT_NEAR(ch->mPositionKeys[ch->mNumPositionKeys - 1].mTime / anim->mTicksPerSecond, seconds, 1e-6 * seconds);
    }
}

TEST_P(written_clip, loops_its_last_pose_back_onto_its_first) {
    const bounds b = bounds_of(model.scene, glm::mat4(1.0f));
    const float size = glm::length(b.hi - b.lo);
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        const aiNodeAnim* ch = anim->mChannels[c];
        SCOPED_TRACE(ch->mNodeName.C_Str());
        const aiQuaternion& r0 = ch->mRotationKeys[0].mValue;
        const aiQuaternion& r1 = ch->mRotationKeys[ch->mNumRotationKeys - 1].mValue;
        EXPECT_GT(std::abs(glm::dot(glm::quat(r0.w, r0.x, r0.y, r0.z), glm::quat(r1.w, r1.x, r1.y, r1.z))),
                  1.0f - 1e-5f);
        const aiVector3D p0 = ch->mPositionKeys[0].mValue;
        const aiVector3D p1 = ch->mPositionKeys[ch->mNumPositionKeys - 1].mValue;
        EXPECT_LT((p1 - p0).Length(), 1e-4f * size);
    }
}

// ---------------------------------------------------------------------------------------
// The characters.

// Largest angle between any two rotation keys of a channel.
float rotation_range(const aiAnimation* anim, const std::string& node) {
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        const aiNodeAnim* ch = anim->mChannels[c];
        if (node != ch->mNodeName.C_Str()) {
            continue;
        }
        float range = 0.0f;
        for (unsigned i = 0; i < ch->mNumRotationKeys; ++i) {
            for (unsigned j = i + 1; j < ch->mNumRotationKeys; ++j) {
                const aiQuaternion& a = ch->mRotationKeys[i].mValue;
                const aiQuaternion& b = ch->mRotationKeys[j].mValue;
                const float d = std::abs(glm::dot(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z)));
                range = std::max(range, 2.0f * std::acos(std::min(1.0f, d)));
            }
        }
        return range;
    }
    ADD_FAILURE() << "no channel for " << node;
    return 0.0f;
}

TEST(goblin, is_one_mesh_with_one_material_and_a_cache_file_safe_name) {
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(goblin.scene, nullptr);
    ASSERT_EQ(goblin.scene->mNumMeshes, 1u);
    EXPECT_EQ(goblin.scene->mNumMaterials, 1u);
    const std::string name = goblin.scene->mMeshes[0]->mName.C_Str();
    EXPECT_EQ(name, "goblin_body");
    EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_-]+")));
    // The centers of rotation cost vertices x triangles x bones^2 at start-up.
    EXPECT_LE(goblin.scene->mMeshes[0]->mNumVertices, 2500u);
    EXPECT_GE(goblin.scene->mMeshes[0]->mNumBones, 12u);
}

TEST(goblin, stands_on_the_ground_under_its_placement_and_faces_plus_z) {
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(goblin.scene, nullptr);
    // The ground under the goblins is the top of the base plate, also in the test scene's 0.25 scale.
    for (const float scene : {1.0f, 0.25f}) {
        const bounds feet = bounds_of(goblin.scene, S(scene) * T(2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f));
        EXPECT_NEAR(feet.lo.y, plate_top(scene), 0.01f * scene) << "scene scale " << scene;
    }
    const glm::mat4 placement = T(2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f);
    const bounds b = bounds_of(goblin.scene, placement);
    // About 3.3 units: 0.8 in the test scene, a third of a unit in the city.
    EXPECT_GT(b.hi.y - b.lo.y, 3.0f);
    EXPECT_LT(b.hi.y - b.lo.y, 3.6f);
    // The toes point forwards: the feet reach further towards +z than towards -z.
    float front = -1e9f, back = 1e9f;
    for (const auto& t : triangles(goblin.scene, placement)) {
        for (const auto& p : {t.a, t.b, t.c}) {
            if (p.y < 0.06f) {
                front = std::max(front, p.z);
                back = std::min(back, p.z);
            }
        }
    }
    EXPECT_GT(front, -back);
}

TEST(goblin, walk_bends_knees_and_elbows_and_twists_the_forearms_strongly) {
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(goblin.scene, nullptr);
    ASSERT_GE(goblin.scene->mNumAnimations, 1u);
    const aiAnimation* walk = goblin.scene->mAnimations[0];
    for (const char* joint : {"shin_l", "shin_r", "forearm_l", "forearm_r"}) {
        EXPECT_GT(rotation_range(walk, joint), 0.7f) << joint;
    }
    for (const char* joint : {"forearmtwist_l", "forearmtwist_r", "upperarm_l", "upperarm_r", "thigh_l"}) {
        EXPECT_GT(rotation_range(walk, joint), 0.9f) << joint;
    }
}

// The show's subject: over the goblin's clip, skinned on the processor with the two methods the
// show compares (as the program's shaders skin), one vertex's two positions lie at least 1.5 %
// of the goblin's height apart at each elbow and each knee, so the comparison is visible.
struct joint_case {
    const char* name;
    const char* upper;
    const char* lower;
};

void PrintTo(const joint_case& c, std::ostream* os) {
    *os << c.name;
}

const joint_case goblin_joints[] = {
    {"left_elbow", "upperarm_l", "forearm_l"},
    {"right_elbow", "upperarm_r", "forearm_r"},
    {"left_knee", "thigh_l", "shin_l"},
    {"right_knee", "thigh_r", "shin_r"},
};

class goblin_joint : public testing::TestWithParam<joint_case> {
protected:
    static void SetUpTestSuite() {
        goblin = new loaded(load("models/bone_testing/goblin.dae"));
        if (goblin->scene != nullptr && goblin->scene->mNumMeshes == 1) {
            const aiMesh* mesh = goblin->scene->mMeshes[0];
            centers = new std::vector<glm::vec3>(
                centers_of_rotation(positions_of(mesh), indices_of(mesh), influences_of(mesh), mesh->mNumBones));
        }
    }
    static void TearDownTestSuite() {
        delete centers;
        delete goblin;
        centers = nullptr;
        goblin = nullptr;
    }
    static loaded* goblin;
    static std::vector<glm::vec3>* centers;
};
loaded* goblin_joint::goblin = nullptr;
std::vector<glm::vec3>* goblin_joint::centers = nullptr;

INSTANTIATE_TEST_SUITE_P(assets, goblin_joint, testing::ValuesIn(goblin_joints),
                         [](const testing::TestParamInfo<joint_case>& i) { return std::string(i.param.name); });

TEST_P(goblin_joint, parts_the_two_skinning_methods_by_at_least_one_and_a_half_percent_of_its_height) {
    ASSERT_NE(centers, nullptr);
    ASSERT_GE(goblin->scene->mNumAnimations, 1u);
    const aiMesh* mesh = goblin->scene->mMeshes[0];
    const bounds b = bounds_of(goblin->scene, glm::mat4(1.0f));
    const float height = b.hi.z - b.lo.z; // upright along z in its file
    const aiAnimation* clip = goblin->scene->mAnimations[0];
    std::vector<std::string> names;
    for (unsigned i = 0; i < mesh->mNumBones; ++i) {
        names.emplace_back(mesh->mBones[i]->mName.C_Str());
    }
    const int steps = 120;
    const auto bones_at = [&](int step) {
        const double ticks = clip->mDuration * step / steps;
        std::map<std::string, glm::mat4> nodes;
        pose_nodes(goblin->scene->mRootNode, clip, ticks, glm::mat4(1.0f), nodes);
        return std::pair{bone_matrices(mesh, nodes), ticks / clip->mTicksPerSecond};
    };
    const auto d = largest_method_difference(positions_of(mesh), influences_of(mesh), names, *centers, GetParam().upper,
                                             GetParam().lower, steps, bones_at);
    EXPECT_GT(d.vertices, 50u) << "vertices blend the joint's two bones";
    EXPECT_GE(d.largest / height, 0.015f) << 100.0f * d.largest / height << " % at " << d.seconds << " s";
}

// Weighted as artists weight characters: along the arms and legs, where the show's comparison
// happens, the joints' blends cover all but a short middle stretch of each bone.
TEST(goblin, blends_the_vertices_of_its_arms_and_legs_between_bones) {
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(goblin.scene, nullptr);
    const aiMesh* mesh = goblin.scene->mMeshes[0];
    const std::regex limb_bone("(upperarm|forearm|thigh|shin)_[lr]");
    size_t limb = 0, single = 0;
    for (const auto& w : influences_of(mesh)) {
        const bool on_limb = std::ranges::any_of(
            w, [&](const auto& i) { return std::regex_match(mesh->mBones[i.first]->mName.C_Str(), limb_bone); });
        limb += on_limb ? 1 : 0;
        single += on_limb && w.size() == 1 ? 1 : 0;
    }
    EXPECT_GT(limb, mesh->mNumVertices / 3);
    EXPECT_LT(static_cast<double>(single), 0.2 * static_cast<double>(limb)) << single << " of " << limb;
}

TEST(wolf, has_walk_idle_and_run_clips_and_walks_on_the_hall_floor_facing_its_path) {
    const auto wolf = load("models/wolf/Wolf.fbx");
    ASSERT_NE(wolf.scene, nullptr);
    ASSERT_GE(wolf.scene->mNumAnimations, 4u);
    const auto seconds = [&](unsigned a) {
        return wolf.scene->mAnimations[a]->mDuration / wolf.scene->mAnimations[a]->mTicksPerSecond;
    };
    // A run cycle is quicker than a walk cycle; idle moves the legs least.
    EXPECT_LT(seconds(3), seconds(1));
    EXPECT_GT(rotation_range(wolf.scene->mAnimations[1], "upperleg_fl"), 0.4f);
    EXPECT_GT(rotation_range(wolf.scene->mAnimations[3], "upperleg_fl"),
              rotation_range(wolf.scene->mAnimations[1], "upperleg_fl"));
    EXPECT_LT(rotation_range(wolf.scene->mAnimations[2], "upperleg_fl"), 0.05f);
    // The test scene walks it over the base plate at height 0 with S(1.25) x Rx(-90 deg) inside
    // its turn: its paws touch the plate.
    EXPECT_NEAR(bounds_of(wolf.scene, S(1.25f) * Rx(-half_pi)).lo.y, plate_top(0.25f), 0.004f);
    // Scene 03 places it with S(6.25) x Rx(-90 deg) and moves it along +z at height 0 under a
    // camera at 3.2: its paws touch the hall's floor all along the path.
    const glm::mat4 placement = S(6.25f) * Rx(-half_pi);
    const bounds b = bounds_of(wolf.scene, placement);
    const auto hall = load("models/sponza/sponza_structure.obj");
    ASSERT_NE(hall.scene, nullptr);
    const auto hall_tris = triangles(hall.scene, S(0.25f) * Ry(half_pi) * S(0.08f));
    for (const float z : {-28.0f, -10.0f, 19.0f, 50.0f}) {
        const auto floor = floor_below(hall_tris, {-9.3559f, 5.0f, z});
        ASSERT_TRUE(floor.has_value()) << z;
        EXPECT_NEAR(b.lo.y, *floor, 0.02f) << z;
    }
    EXPECT_GT(b.hi.y - b.lo.y, 1.0f);
    EXPECT_LT(b.hi.y - b.lo.y, 2.8f);
    // The snout is the foremost point and it is high up, not the tail.
    glm::vec3 foremost(0.0f, 0.0f, -1e9f);
    for (const auto& t : triangles(wolf.scene, placement)) {
        for (const auto& p : {t.a, t.b, t.c}) {
            if (p.z > foremost.z) {
                foremost = p;
            }
        }
    }
    EXPECT_GT(foremost.y, 0.5f * b.hi.y);
}

// Parts whose end is left open must end inside a closed part (a snout inside the head):
// back faces are culled, so an exposed opening is a hole through the body.
TEST(wolf, leaves_no_part_open_outside_the_others) {
    const auto wolf = load("models/wolf/Wolf.fbx");
    ASSERT_NE(wolf.scene, nullptr);
    const aiMesh* mesh = wolf.scene->mMeshes[0];
    // Corners by position (the texture seams of a part duplicate its vertices), parts as the
    // connected sets of corners.
    std::map<std::tuple<long, long, long>, int> ids;
    std::vector<glm::vec3> corner;
    std::vector<int> id(mesh->mNumVertices);
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        const aiVector3D& p = mesh->mVertices[v];
        const auto key = std::make_tuple(std::lround(p.x * 1e5f), std::lround(p.y * 1e5f), std::lround(p.z * 1e5f));
        const auto [it, added] = ids.emplace(key, static_cast<int>(corner.size()));
        if (added) {
            corner.emplace_back(p.x, p.y, p.z);
        }
        id[v] = it->second;
    }
    std::vector<int> part(corner.size());
    std::iota(part.begin(), part.end(), 0);
    const std::function<int(int)> root = [&](int c) { return part[c] == c ? c : part[c] = root(part[c]); };
    std::map<std::pair<int, int>, int> edges;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned* i = mesh->mFaces[f].mIndices;
        for (int k = 0; k < 3; ++k) {
            const int a = id[i[k]], b = id[i[(k + 1) % 3]];
            ++edges[std::minmax(a, b)];
            part[root(a)] = root(b);
        }
    }
    std::set<int> open;
    for (const auto& [edge, uses] : edges) {
        if (uses == 1) {
            open.insert(root(edge.first));
        }
    }
    // Inside a closed part: an odd number of its triangles along a ray.
    const auto inside = [&](glm::vec3 p, int closed) {
        std::vector<triangle> tris;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned* i = mesh->mFaces[f].mIndices;
            if (root(id[i[0]]) == closed) {
                tris.push_back({corner[id[i[0]]], corner[id[i[1]]], corner[id[i[2]]]});
            }
        }
        int hits = 0;
        for (glm::vec3 from = p;;) {
            const auto d = cast(tris, from, glm::normalize(glm::vec3(0.123f, 0.456f, 0.789f)));
            if (!d) {
                break;
            }
            ++hits;
            from += (*d + 1e-6f) * glm::normalize(glm::vec3(0.123f, 0.456f, 0.789f));
        }
        return hits % 2 == 1;
    };
    int exposed = 0;
    for (const auto& [edge, uses] : edges) {
        if (uses != 1) {
            continue;
        }
        bool covered = false;
        for (size_t c = 0; c < corner.size() && !covered; ++c) {
            const int closed = static_cast<int>(c);
            covered = root(closed) == closed && !open.count(closed) && inside(corner[edge.first], closed);
        }
        exposed += covered ? 0 : 1;
    }
    EXPECT_EQ(exposed, 0) << "open edges outside every closed part";
}

TEST(basemodel, stands_on_the_end_gallery_of_the_hall_in_scene_02) {
    const auto base = load("models/basemodel/BASEmodel.fbx");
    const auto hall = load("models/sponza/sponza_structure.obj");
    ASSERT_NE(base.scene, nullptr);
    ASSERT_NE(hall.scene, nullptr);
    ASSERT_GE(base.scene->mNumAnimations, 1u);
    const bounds b = bounds_of(base.scene, T(1.6f, 8.2f, -21.6f) * Ry(half_pi) * Rx(-half_pi));
    EXPECT_NEAR(b.lo.y, 8.2f, 0.05f);
    EXPECT_GT(b.hi.y - b.lo.y, 1.4f);
    const auto tris = triangles(hall.scene, S(0.25f) * Ry(half_pi) * S(0.08f));
    const auto floor = floor_below(tris, {1.6f, 9.5f, -21.6f});
    ASSERT_TRUE(floor.has_value());
    EXPECT_NEAR(*floor, 8.2f, 0.05f);
}

// ---------------------------------------------------------------------------------------
// The buildings, as the scenes place them.

TEST(sponza, has_a_floor_along_the_wolfs_path_galleries_under_the_cameras_and_an_open_nave) {
    const auto hall = load("models/sponza/sponza_structure.obj");
    ASSERT_NE(hall.scene, nullptr);
    const auto tris = triangles(hall.scene, S(0.25f) * Ry(half_pi) * S(0.08f));
    // A level floor along the wolf's path (the wolf's test checks that its paws reach it).
    const auto start = floor_below(tris, {-9.3559f, 5.0f, -28.0f});
    ASSERT_TRUE(start.has_value());
    for (const float z : {-10.0f, 19.0f, 50.0f}) {
        const auto floor = floor_below(tris, {-9.3559f, 5.0f, z});
        ASSERT_TRUE(floor.has_value()) << z;
        EXPECT_NEAR(*floor, *start, 0.005f) << z;
    }
    // Scene 02's camera flies along the galleries at 11 to 12.
    for (const glm::vec3 camera : {glm::vec3(9.858f, 11.235f, -24.035f), glm::vec3(-10.518f, 11.888f, -24.794f)}) {
        const auto floor = floor_below(tris, camera);
        ASSERT_TRUE(floor.has_value());
        EXPECT_NEAR(*floor, 8.2f, 0.05f);
    }
    // Directional light reaches the nave floor from above.
    EXPECT_FALSE(cast(tris, {0.0f, 1.0f, 1.5f}, glm::normalize(glm::vec3(0.2f, 1.0f, 0.4f))).has_value());
    // But not the aisles, which lie under the galleries.
    EXPECT_TRUE(cast(tris, {-9.3559f, 1.0f, 1.5f}, {0, 1, 0}).has_value());
}

// Area shared by two triangles of one plane, measured in the plane's two axes other than
// its normal's largest one.
float shared_area(const std::array<glm::vec3, 3>& a, const std::array<glm::vec3, 3>& b, glm::vec3 normal) {
    const glm::vec3 m = glm::abs(normal);
    const int drop = m.x > m.y && m.x > m.z ? 0 : (m.y > m.z ? 1 : 2);
    const auto flat = [&](glm::vec3 p) {
        return drop == 0 ? glm::vec2(p.y, p.z) : (drop == 1 ? glm::vec2(p.z, p.x) : glm::vec2(p.x, p.y));
    };
    const auto cross2 = [](glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; };
    std::vector<glm::vec2> polygon{flat(a[0]), flat(a[1]), flat(a[2])};
    std::array<glm::vec2, 3> clip{flat(b[0]), flat(b[1]), flat(b[2])};
    if (cross2(clip[1] - clip[0], clip[2] - clip[0]) < 0.0f) {
        std::swap(clip[1], clip[2]);
    }
    // Clipped by each edge of the other triangle in turn.
    for (int e = 0; e < 3 && !polygon.empty(); ++e) {
        const glm::vec2 p = clip[e], q = clip[(e + 1) % 3];
        const auto inside = [&](glm::vec2 v) { return cross2(q - p, v - p); };
        std::vector<glm::vec2> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const glm::vec2 u = polygon[i], v = polygon[(i + 1) % polygon.size()];
            const float iu = inside(u), iv = inside(v);
            if (iu >= 0.0f) {
                kept.push_back(u);
            }
            if ((iu >= 0.0f) != (iv >= 0.0f)) {
                kept.push_back(u + (v - u) * (iu / (iu - iv)));
            }
        }
        polygon = std::move(kept);
    }
    float area = 0.0f;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        area += cross2(polygon[i], polygon[(i + 1) % polygon.size()]);
    }
    return 0.5f * std::abs(area);
}

// Two faces in one plane, facing the same way, cover the same pixels at the same depth: which
// one shows changes from frame to frame as the camera moves (the tiles of a gallery floor laid
// over the top of the arcade wall it rests on, or two stones or beams with differently placed
// texture run into each other).
TEST(sponza, has_no_two_faces_over_each_other_in_one_plane) {
    const auto hall = load("models/sponza/sponza_structure.obj");
    ASSERT_NE(hall.scene, nullptr);
    const glm::mat4 placement = S(0.25f) * Ry(half_pi) * S(0.08f);
    struct face {
        std::array<glm::vec3, 3> corners;
        glm::vec3 normal;
        std::string mesh;
    };
    // Faces keyed by their plane: normal and offset, rounded.
    std::map<std::array<long, 4>, std::vector<face>> planes;
    const aiScene* s = hall.scene;
    for (unsigned m = 0; m < s->mNumMeshes; ++m) {
        const aiMesh* mesh = s->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& af = mesh->mFaces[f];
            if (af.mNumIndices != 3) {
                continue;
            }
            face t;
            for (int k = 0; k < 3; ++k) {
                const aiVector3D& v = mesh->mVertices[af.mIndices[k]];
                t.corners[k] = glm::vec3(placement * glm::vec4(v.x, v.y, v.z, 1.0f));
            }
            const glm::vec3 n = glm::cross(t.corners[1] - t.corners[0], t.corners[2] - t.corners[0]);
            if (glm::length(n) < 1e-8f) {
                continue;
            }
            t.normal = glm::normalize(n);
            t.mesh = mesh->mName.C_Str();
            const float offset = glm::dot(t.normal, t.corners[0]);
            planes[{std::lround(t.normal.x * 1000.0f), std::lround(t.normal.y * 1000.0f),
                    std::lround(t.normal.z * 1000.0f), std::lround(offset * 1000.0f)}]
                .push_back(t);
        }
    }
    int overlaps = 0;
    for (const auto& [plane, faces] : planes) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            for (std::size_t j = i + 1; j < faces.size(); ++j) {
                const float area = shared_area(faces[i].corners, faces[j].corners, faces[i].normal);
                if (area > 1e-4f) {
                    if (++overlaps <= 5) {
                        const glm::vec3 c = (faces[i].corners[0] + faces[i].corners[1] + faces[i].corners[2]) / 3.0f;
                        ADD_FAILURE() << faces[i].mesh << " and " << faces[j].mesh << " share " << area
                                      << " square units of one plane near (" << c.x << ", " << c.y << ", " << c.z
                                      << ")";
                    }
                }
            }
        }
    }
    EXPECT_EQ(overlaps, 0) << "pairs of faces over each other";
}

TEST(city, has_the_street_the_plaza_and_the_courtyard_at_the_heights_scene_04_uses) {
    const auto city = load("models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj");
    ASSERT_NE(city.scene, nullptr);
    const auto tris = triangles(city.scene, S(0.45f));
    // The goblin walks along x = -2.42 at height 1.2, turned and scaled by Ry(180 deg) x
    // Rx(-90 deg) x S(0.0001): its feet touch the street.
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(goblin.scene, nullptr);
    for (const float z : {10.0f, 0.0f, -2.0f}) {
        const float feet =
            bounds_of(goblin.scene, T(-2.42f, 1.2f, z) * Ry(glm::pi<float>()) * Rx(-half_pi) * S(0.0001f)).lo.y;
        const auto floor = floor_below(tris, {-2.42f, 5.0f, z});
        ASSERT_TRUE(floor.has_value()) << z;
        EXPECT_NEAR(feet, *floor, 0.002f) << z;
    }
    // The tree stands in the lower plaza, the glowing object in the courtyard.
    const auto plaza = floor_below(tris, {-7.0f, 5.0f, -5.0f});
    ASSERT_TRUE(plaza.has_value());
    EXPECT_NEAR(*plaza, -0.7f, 0.02f);
    const auto yard = floor_below(tris, {6.4f, 5.0f, -9.85f});
    ASSERT_TRUE(yard.has_value());
    EXPECT_NEAR(*yard, 1.0f, 0.02f);
    // The camera circles the tree in the plaza and looks up into open sky.
    for (const glm::vec3 camera :
         {glm::vec3(-7.3642f, 0.5f, -12.5048f), glm::vec3(-11.65f, 1.8f, -6.49076f),
          glm::vec3(-12.36632f, 1.97219f, 0.266345f), glm::vec3(-10.52869f, 1.91591f, -10.32466f),
          glm::vec3(-6.10097f, 14.7159f, -4.66949f)}) {
        const auto floor = floor_below(tris, camera);
        ASSERT_TRUE(floor.has_value());
        EXPECT_NEAR(*floor, -0.7f, 0.02f);
        EXPECT_FALSE(cast(tris, camera, {0, 1, 0}).has_value());
    }
}

// The street is built to the goblin's scale: a curb and each step down into the plaza rise a
// fraction of its height (a person's curb is an eighth of their height), and the lamps stand a
// few goblins tall.
TEST(city, has_curbs_steps_and_lamps_to_the_scale_of_the_goblin_in_its_street) {
    const auto city = load("models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj");
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(city.scene, nullptr);
    ASSERT_NE(goblin.scene, nullptr);
    const bounds g = bounds_of(goblin.scene, T(-2.42f, 1.2f, 0) * Ry(glm::pi<float>()) * Rx(-half_pi) * S(0.0001f));
    const float tall = g.hi.y - g.lo.y;
    const auto tris = triangles(city.scene, S(0.45f));
    const auto street = floor_below(tris, {-2.42f, 5.0f, 0.0f});
    const auto sidewalk = floor_below(tris, {2.0f, 5.0f, 0.0f});
    ASSERT_TRUE(street && sidewalk);
    EXPECT_GT(*sidewalk - *street, 0.05f * tall);
    EXPECT_LT(*sidewalk - *street, 0.25f * tall);
    // Down the steps from the street into the plaza, no rise is more than a quarter of the goblin.
    std::optional<float> before = street;
    for (float x = -4.9f; x > -8.0f; x -= 0.02f) {
        const auto floor = floor_below(tris, {x, 5.0f, 4.0f});
        ASSERT_TRUE(floor.has_value()) << x;
        EXPECT_LT(std::abs(*floor - *before), 0.25f * tall) << x;
        before = floor;
    }
    EXPECT_NEAR(*before, -0.7f, 0.02f);
    // A lamp on the east sidewalk: its light hangs three to eight goblins high.
    const auto lamp = cast(tris, {2.9f, *sidewalk + 0.01f, 0.0f}, {0, 1, 0});
    ASSERT_TRUE(lamp.has_value());
    EXPECT_GT(*lamp, 3.0f * tall);
    EXPECT_LT(*lamp, 8.0f * tall);
}

TEST(tree, stands_on_its_trunk_at_the_origin) {
    const auto tree = load("models/Tree/Tree.obj");
    ASSERT_NE(tree.scene, nullptr);
    const bounds b = bounds_of(tree.scene, glm::mat4(1.0f));
    EXPECT_NEAR(b.lo.y, 0.0f, 0.15f);
    EXPECT_GT(b.hi.y, 3.5f);
    EXPECT_LT(b.hi.y, 6.0f);
    for (const auto& t : triangles(tree.scene, glm::mat4(1.0f))) {
        for (const auto& p : {t.a, t.b, t.c}) {
            if (p.y < 0.5f) {
                ASSERT_LT(glm::length(glm::vec2(p.x, p.z)), 0.5f);
            }
        }
    }
}

TEST(wall, lets_the_test_scenes_spot_light_through_a_hole_and_blocks_it_elsewhere) {
    const auto wall = load("models/wallwithholes/wallwithholes.fbx");
    ASSERT_NE(wall.scene, nullptr);
    const auto tris = triangles(wall.scene, S(0.25f) * T(0, 18, 22) * S(2) * Rx(half_pi));
    const glm::vec3 light(0, 8, 10);
    EXPECT_FALSE(cast(tris, light, glm::normalize(-light)).has_value());
    // Vertical rays through the centres of the slab's 5 x 5 cells: several pass through holes.
    int blocked = 0, total = 0;
    for (float x = -4.0f; x <= 4.0f; x += 2.0f) {
        for (float z = 1.5f; z <= 9.5f; z += 2.0f) {
            ++total;
            blocked += cast(tris, {x, 10.0f, z}, {0, -1, 0}).has_value() ? 1 : 0;
        }
    }
    EXPECT_EQ(total, 25);
    EXPECT_GE(blocked, 5);
    EXPECT_LE(blocked, 20);
}

TEST(rotation_cube, is_a_block_one_high_and_two_wide_around_the_origin) {
    const auto cube = load("models/rotationcube/rotationcube.dae");
    ASSERT_NE(cube.scene, nullptr);
    const bounds b = bounds_of(cube.scene, glm::mat4(1.0f));
    const glm::vec3 half(1.0f, 0.5f, 1.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(b.lo[k], -half[k], 1e-5f) << "axis " << k;
        EXPECT_NEAR(b.hi[k], half[k], 1e-5f) << "axis " << k;
    }
    EXPECT_EQ(cube.scene->mMeshes[0]->mNumFaces, 12u);
}

// In the test scene the goblins walk apart along x from 32.5 s, 50 units in 54.5 s each
// way, turned a quarter about their own up axis, until they leave at 40 s; to that moment
// both stand on the plate, not beside it.
TEST(rotation_cube, as_the_test_scene_base_plate_holds_the_goblins_walk_apart) {
    const auto cube = load("models/rotationcube/rotationcube.dae");
    const auto goblin = load("models/bone_testing/goblin.dae");
    ASSERT_NE(cube.scene, nullptr);
    ASSERT_NE(goblin.scene, nullptr);
    const glm::mat4 quarter = S(0.25f);
    const bounds plate = bounds_of(cube.scene, quarter * T(0, -0.25f, 0) * S(35, 0.2f, 35));
    for (const float seconds : {33.0f, 36.0f, 37.0f, 40.0f}) {
        const float walked = 50.0f * (seconds - 32.5f) / 54.5f;
        for (const float side : {-1.0f, 1.0f}) {
            const glm::mat4 placement = T(side * walked, 0, 0) * quarter * T(side * 2.0f, 1.8f, 0) * Rx(-1.57075f) *
                                        S(0.001f) * glm::rotate(glm::mat4(1.0f), side * 1.5707964f, glm::vec3(0, 0, 1));
            const bounds feet = bounds_of(goblin.scene, placement);
            SCOPED_TRACE(testing::Message() << seconds << " s, side " << side);
            EXPECT_GE(feet.lo.x, plate.lo.x);
            EXPECT_LE(feet.hi.x, plate.hi.x);
            EXPECT_GE(feet.lo.z, plate.lo.z);
            EXPECT_LE(feet.hi.z, plate.hi.z);
            EXPECT_NEAR(feet.lo.y, plate.hi.y, 0.01f);
        }
    }
}

TEST(light_sphere, is_a_low_polygon_unit_sphere) {
    const auto sphere = load("models/pointlightsphere/pointlightsphere.obj");
    ASSERT_NE(sphere.scene, nullptr);
    size_t faces = 0;
    for (unsigned m = 0; m < sphere.scene->mNumMeshes; ++m) {
        const aiMesh* mesh = sphere.scene->mMeshes[m];
        faces += mesh->mNumFaces;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            EXPECT_NEAR(mesh->mVertices[v].Length(), 1.0f, 1e-4f);
        }
    }
    EXPECT_GE(faces, 20u);
    EXPECT_LE(faces, 500u);
}

TEST(helmet, has_base_colour_normal_and_emissive_textures) {
    const auto helmet = load("models/glTF/damagedhelmet/DamagedHelmet.gltf");
    ASSERT_NE(helmet.scene, nullptr);
    bool diffuse = false, normals = false, emissive = false;
    for (unsigned m = 0; m < helmet.scene->mNumMaterials; ++m) {
        const aiMaterial* mat = helmet.scene->mMaterials[m];
        diffuse = diffuse || mat->GetTextureCount(aiTextureType_DIFFUSE) > 0;
        normals = normals || mat->GetTextureCount(aiTextureType_NORMALS) > 0;
        emissive = emissive || mat->GetTextureCount(aiTextureType_EMISSIVE) > 0;
    }
    EXPECT_TRUE(diffuse);
    EXPECT_TRUE(normals);
    EXPECT_TRUE(emissive);
    // Scene 03 turns it by Rx(+90 deg) and spins it about the file's z axis, which must then be
    // the vertical with the crown on top: the crown reaches higher than the neck reaches down.
    const bounds b = bounds_of(helmet.scene, Rx(half_pi));
    EXPECT_GT(b.hi.y, -b.lo.y);
}

TEST(emissive_object, has_an_emissive_material) {
    const auto glow = load("models/emissiveobject/emissiveobject.gltf");
    ASSERT_NE(glow.scene, nullptr);
    float strongest = 0.0f;
    for (unsigned m = 0; m < glow.scene->mNumMaterials; ++m) {
        aiColor3D e;
        if (glow.scene->mMaterials[m]->Get(AI_MATKEY_COLOR_EMISSIVE, e) == AI_SUCCESS) {
            strongest = std::max({strongest, e.r, e.g, e.b});
        }
    }
    EXPECT_GT(strongest, 0.5f);
}

// Each page must face the camera at (0, 0, 10) under its page's rotation, upright, readable and
// marked with a colour of its own; the page's text is bright on a dark ground, so the face turned to the camera must
// sample a bright-text cell of the texture, the right way up.
TEST(infocube, turns_a_page_with_text_towards_the_camera_for_every_page_rotation) {
    const auto cube = load("models/infocube/infocube.gltf");
    ASSERT_NE(cube.scene, nullptr);
    ASSERT_EQ(cube.scene->mNumMeshes, 1u);
    const aiMaterial* mat = cube.scene->mMaterials[cube.scene->mMeshes[0]->mMaterialIndex];
    aiString diffuse, emissive;
    ASSERT_EQ(mat->GetTexture(aiTextureType_DIFFUSE, 0, &diffuse), AI_SUCCESS);
    ASSERT_EQ(mat->GetTexture(aiTextureType_EMISSIVE, 0, &emissive), AI_SUCCESS);
    EXPECT_STREQ(diffuse.C_Str(), emissive.C_Str());
    aiColor3D glow;
    ASSERT_EQ(mat->Get(AI_MATKEY_COLOR_EMISSIVE, glow), AI_SUCCESS);
    EXPECT_GT(std::min({glow.r, glow.g, glow.b}), 0.5f) << "the pages glow without light";
    stbi_set_flip_vertically_on_load(1); // as the program loads it: v = 0 is the bottom row
    int w = 0, h = 0, c = 0;
    unsigned char* px = stbi_load((cube.dir / diffuse.C_Str()).string().c_str(), &w, &h, &c, 4);
    ASSERT_NE(px, nullptr);
    // Rows of the texture that hold bright (text) pixels within a cell, in v.
    const auto text_extent = [&](glm::vec2 uv_lo, glm::vec2 uv_hi) {
        float lo = 2.0f, hi = -1.0f;
        int n = 0;
        for (int y = static_cast<int>(uv_lo.y * h); y < static_cast<int>(uv_hi.y * h); ++y) {
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            for (int x = static_cast<int>(uv_lo.x * w); x < static_cast<int>(uv_hi.x * w); ++x) {
                const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
                if (p[0] > 200 && p[1] > 200) {
                    ++n;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
        return std::make_tuple(n, lo, hi);
    };
    const aiMesh* mesh = cube.scene->mMeshes[0];
    const glm::mat4 rotations[] = {glm::mat4(1.0f), Rx(glm::pi<float>()), Ry(-half_pi), Rz(-half_pi) * Rx(half_pi)};
    std::vector<glm::vec3> markers;
    for (const auto& r : rotations) {
        // The two triangles whose normal turns to +z, their texture cell, and how texture u and v
        // run on screen (correlation of screen x with u and of screen y with v).
        glm::vec2 uv_lo(1.0f), uv_hi(0.0f);
        std::vector<std::pair<glm::vec3, glm::vec2>> corners;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const unsigned* i = mesh->mFaces[f].mIndices;
            const auto P = [&](unsigned k) {
                return glm::vec3(r * glm::vec4(mesh->mVertices[k].x, mesh->mVertices[k].y, mesh->mVertices[k].z, 1));
            };
            const glm::vec3 n = glm::normalize(glm::cross(P(i[1]) - P(i[0]), P(i[2]) - P(i[0])));
            if (n.z < 0.99f) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const glm::vec2 uv(mesh->mTextureCoords[0][i[k]].x, mesh->mTextureCoords[0][i[k]].y);
                uv_lo = glm::min(uv_lo, uv);
                uv_hi = glm::max(uv_hi, uv);
                corners.emplace_back(P(i[k]), uv);
            }
        }
        ASSERT_EQ(corners.size(), 6u) << "two triangles face the camera";
        const glm::vec2 mid = 0.5f * (uv_lo + uv_hi);
        float right = 0.0f, up = 0.0f;
        for (const auto& [p, uv] : corners) {
            right += p.x * (uv.x - mid.x);
            up += p.y * (uv.y - mid.y);
        }
        EXPECT_GT(right, 0.0f) << "texture u grows to the right on screen (not mirrored)";
        EXPECT_GT(up, 0.0f) << "texture v grows upwards on screen (not upside down)";
        // The page's title sits nearer the top of its cell than the text's end to the bottom.
        const auto [bright, lo, hi] = text_extent(uv_lo, uv_hi);
        EXPECT_GT(bright, 2000) << "the page carries text";
        EXPECT_LT(uv_hi.y - hi, lo - uv_lo.y);
        // The page's marker: the colour of the band across its top.
        const int row = static_cast<int>((uv_hi.y - 38.0f / static_cast<float>(h)) * static_cast<float>(h));
        const unsigned char* band = &px[(static_cast<size_t>(row) * w + static_cast<int>(mid.x * w)) * 4];
        markers.emplace_back(band[0], band[1], band[2]);
    }
    stbi_image_free(px);
    // Every page the scenes turn up shows a marker of its own, so a picture tells which is up.
    for (size_t a = 0; a < markers.size(); ++a) {
        for (size_t b = a + 1; b < markers.size(); ++b) {
            EXPECT_GT(glm::length(markers[a] - markers[b]), 60.0f) << "pages " << a << " and " << b;
        }
    }
}

} // namespace
