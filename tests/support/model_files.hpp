// Small model files for the tests, built in code as importer scenes and written
// with the importer's own exporters, so that loading goes through the same path
// as for any model file. Two ways to describe one: the importer's own pieces
// (make_mesh, make_node, make_scene, with any faces, normals, texture
// coordinates and bone offsets), or a whole model at once (FixtureModel: triangle
// meshes with optional bone influences, a node tree that places them, coloured
// materials and translation-only animations), which is written through the same
// pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

namespace kav_test {

// --- the importer's pieces ---

struct bone_spec {
    std::string name{};
    std::vector<std::pair<unsigned, float>> weights{}; // (vertex, weight)
    aiMatrix4x4 offset{};
};

struct mesh_spec {
    std::vector<glm::vec3> positions{};
    std::vector<std::vector<unsigned>> faces{};
    std::vector<glm::vec3> normals{}; // empty: none
    unsigned uv_components = 0;       // 0: no texture coordinates
    std::vector<glm::vec3> uvs{};     // per vertex, when uv_components > 0
    std::vector<bone_spec> bones{};
    unsigned material = 0;
    std::string name{};
};

inline aiMesh* make_mesh(const mesh_spec& spec) {
    auto* mesh = new aiMesh();
    mesh->mName = spec.name;
    mesh->mMaterialIndex = spec.material;
    mesh->mNumVertices = static_cast<unsigned>(spec.positions.size());
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        mesh->mVertices[v] = aiVector3D(spec.positions[v].x, spec.positions[v].y, spec.positions[v].z);
    }
    if (!spec.normals.empty()) {
        mesh->mNormals = new aiVector3D[mesh->mNumVertices];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            mesh->mNormals[v] = aiVector3D(spec.normals[v].x, spec.normals[v].y, spec.normals[v].z);
        }
    }
    if (spec.uv_components > 0) {
        mesh->mNumUVComponents[0] = spec.uv_components;
        mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            mesh->mTextureCoords[0][v] = aiVector3D(spec.uvs[v].x, spec.uvs[v].y, spec.uvs[v].z);
        }
    }
    mesh->mNumFaces = static_cast<unsigned>(spec.faces.size());
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const auto& indices = spec.faces[f];
        mesh->mFaces[f].mNumIndices = static_cast<unsigned>(indices.size());
        mesh->mFaces[f].mIndices = new unsigned[indices.size()];
        std::copy(indices.begin(), indices.end(), mesh->mFaces[f].mIndices);
        mesh->mPrimitiveTypes |= indices.size() == 1   ? aiPrimitiveType_POINT
                                 : indices.size() == 2 ? aiPrimitiveType_LINE
                                 : indices.size() == 3 ? aiPrimitiveType_TRIANGLE
                                                       : aiPrimitiveType_POLYGON;
    }
    if (!spec.bones.empty()) {
        mesh->mNumBones = static_cast<unsigned>(spec.bones.size());
        mesh->mBones = new aiBone*[mesh->mNumBones];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const auto& bs = spec.bones[b];
            auto* bone = new aiBone();
            bone->mName = bs.name;
            bone->mOffsetMatrix = bs.offset;
            bone->mNumWeights = static_cast<unsigned>(bs.weights.size());
            bone->mWeights = new aiVertexWeight[bone->mNumWeights];
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                bone->mWeights[w] = aiVertexWeight(bs.weights[w].first, bs.weights[w].second);
            }
            mesh->mBones[b] = bone;
        }
    }
    return mesh;
}

inline aiNode* make_node(const std::string& name, const aiMatrix4x4& transformation = aiMatrix4x4(),
                         std::vector<unsigned> meshes = {}) {
    auto* node = new aiNode(name);
    node->mTransformation = transformation;
    node->mNumMeshes = static_cast<unsigned>(meshes.size());
    if (!meshes.empty()) {
        node->mMeshes = new unsigned[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), node->mMeshes);
    }
    return node;
}

inline aiNode* add_child(aiNode* parent, aiNode* child) {
    parent->addChildren(1, &child);
    return child;
}

// A scene that owns the meshes, materials and root given to it.
inline std::unique_ptr<aiScene> make_scene(std::vector<aiMesh*> meshes, std::vector<aiMaterial*> materials,
                                           aiNode* root) {
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = root;
    if (materials.empty()) {
        materials.push_back(new aiMaterial());
    }
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = new aiMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), scene->mMaterials);
    scene->mNumMeshes = static_cast<unsigned>(meshes.size());
    if (!meshes.empty()) {
        scene->mMeshes = new aiMesh*[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
    }
    return scene;
}

inline void add_animations(aiScene& scene, std::vector<aiAnimation*> animations) {
    scene.mNumAnimations = static_cast<unsigned>(animations.size());
    scene.mAnimations = new aiAnimation*[animations.size()];
    std::copy(animations.begin(), animations.end(), scene.mAnimations);
}

// Writes the scene with one of the importer's exporters ("assbin", "gltf2", "obj").
inline std::string write_scene(const aiScene& scene, const std::string& format, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    Assimp::Exporter exporter;
    const aiReturn result = exporter.Export(&scene, format, file.string());
    EXPECT_EQ(result, aiReturn_SUCCESS) << exporter.GetErrorString();
    return file.string();
}

// --- whole models ---

struct FixtureMesh {
    std::string name;
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    unsigned int material = 0;
    // Names of the mesh's bones (nodes of the tree); influences index into them.
    std::vector<std::string> bones;
    // Per vertex: (bone, weight) pairs; empty for a mesh without bones.
    std::vector<std::vector<std::pair<std::uint32_t, float>>> influences;
};

struct FixtureNode {
    std::string name;
    glm::mat4 transform{1.0f};
    std::vector<unsigned int> meshes;
    std::vector<FixtureNode> children;
};

// Translation keys (seconds, value) of one node.
struct FixtureChannel {
    std::string node;
    std::vector<std::pair<double, glm::vec3>> positions;
};

struct FixtureAnimation {
    std::string name;
    double duration = 1.0; // seconds
    std::vector<FixtureChannel> channels;
};

struct FixtureMaterial {
    std::string name;
    glm::vec3 ambient{0.0f};
    glm::vec3 diffuse{1.0f};
};

struct FixtureModel {
    std::vector<FixtureMesh> meshes;
    std::vector<FixtureMaterial> materials{FixtureMaterial{"plain", glm::vec3(0.0f), glm::vec3(1.0f)}};
    FixtureNode root{"root", glm::mat4(1.0f), {}, {}};
    std::vector<FixtureAnimation> animations;
};

namespace fixture_detail {

inline aiMatrix4x4 toAi(const glm::mat4& m) {
    // glm is column-major, the importer row-major.
    return aiMatrix4x4(m[0][0], m[1][0], m[2][0], m[3][0], m[0][1], m[1][1], m[2][1], m[3][1], m[0][2], m[1][2],
                       m[2][2], m[3][2], m[0][3], m[1][3], m[2][3], m[3][3]);
}

inline aiNode* makeNode(const FixtureNode& source) {
    aiNode* node = make_node(source.name, toAi(source.transform), source.meshes);
    for (const FixtureNode& child : source.children) {
        add_child(node, makeNode(child));
    }
    return node;
}

// A triangle mesh facing +z, with texture coordinates from its positions' x and y.
inline aiMesh* makeMesh(const FixtureMesh& source) {
    mesh_spec spec;
    spec.name = source.name;
    spec.material = source.material;
    spec.positions = source.positions;
    spec.normals.assign(source.positions.size(), glm::vec3(0.0f, 0.0f, 1.0f));
    spec.uv_components = 2;
    for (const glm::vec3& p : source.positions) {
        spec.uvs.emplace_back(p.x, p.y, 0.0f);
    }
    for (std::size_t f = 0; f + 2 < source.indices.size(); f += 3) {
        spec.faces.push_back({source.indices[f], source.indices[f + 1], source.indices[f + 2]});
    }
    for (unsigned int b = 0; b < source.bones.size(); ++b) {
        bone_spec bone{.name = source.bones[b]};
        for (unsigned int v = 0; v < source.influences.size(); ++v) {
            for (const auto& [index, weight] : source.influences[v]) {
                if (index == b) {
                    bone.weights.emplace_back(v, weight);
                }
            }
        }
        spec.bones.push_back(std::move(bone));
    }
    return make_mesh(spec);
}

inline aiMaterial* makeMaterial(const FixtureMaterial& source) {
    auto* material = new aiMaterial;
    const aiString name(source.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D ambient(source.ambient.x, source.ambient.y, source.ambient.z);
    const aiColor3D diffuse(source.diffuse.x, source.diffuse.y, source.diffuse.z);
    material->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    return material;
}

inline aiAnimation* makeAnimation(const FixtureAnimation& source) {
    auto* animation = new aiAnimation;
    animation->mName = source.name;
    animation->mTicksPerSecond = 1.0;
    animation->mDuration = source.duration;
    animation->mNumChannels = static_cast<unsigned int>(source.channels.size());
    animation->mChannels = new aiNodeAnim*[animation->mNumChannels];
    for (unsigned int c = 0; c < animation->mNumChannels; ++c) {
        const auto& channel = source.channels[c];
        auto* nodeAnim = new aiNodeAnim;
        nodeAnim->mNodeName = channel.node;
        const auto keyCount = static_cast<unsigned int>(channel.positions.size());
        nodeAnim->mNumPositionKeys = keyCount;
        nodeAnim->mPositionKeys = new aiVectorKey[keyCount];
        nodeAnim->mNumRotationKeys = keyCount;
        nodeAnim->mRotationKeys = new aiQuatKey[keyCount];
        nodeAnim->mNumScalingKeys = keyCount;
        nodeAnim->mScalingKeys = new aiVectorKey[keyCount];
        for (unsigned int k = 0; k < keyCount; ++k) {
            const auto& [time, value] = channel.positions[k];
            nodeAnim->mPositionKeys[k] = aiVectorKey(time, aiVector3D(value.x, value.y, value.z));
            nodeAnim->mRotationKeys[k] = aiQuatKey(time, aiQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
            nodeAnim->mScalingKeys[k] = aiVectorKey(time, aiVector3D(1.0f, 1.0f, 1.0f));
        }
        animation->mChannels[c] = nodeAnim;
    }
    return animation;
}

} // namespace fixture_detail

// Writes the model with the exporter of that id ("gltf2", "obj", ...); a model
// that cannot be written throws, with the exporter's reason.
inline void writeFixture(const FixtureModel& model, const std::filesystem::path& path, const char* format) {
    using namespace fixture_detail;
    std::vector<aiMesh*> meshes;
    for (const FixtureMesh& mesh : model.meshes) {
        meshes.push_back(makeMesh(mesh));
    }
    std::vector<aiMaterial*> materials;
    for (const FixtureMaterial& material : model.materials) {
        materials.push_back(makeMaterial(material));
    }
    auto scene = make_scene(std::move(meshes), std::move(materials), makeNode(model.root));
    if (!model.animations.empty()) {
        std::vector<aiAnimation*> animations;
        for (const FixtureAnimation& animation : model.animations) {
            animations.push_back(makeAnimation(animation));
        }
        add_animations(*scene, std::move(animations));
    }
    Assimp::Exporter exporter;
    if (exporter.Export(scene.get(), format, path.string()) != aiReturn_SUCCESS) {
        throw std::runtime_error("Could not write the fixture " + path.string() + ": " + exporter.GetErrorString());
    }
}

} // namespace kav_test
