// Small model files for the framework's tests, built in code as importer scenes
// and written with the importer's own exporters, so that loading goes through
// the same path as for any model file.
#pragma once

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace lmr_test {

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

// Number of warning lines in captured console output.
inline int count_warnings(const std::string& output) {
    int count = 0;
    for (std::size_t at = output.find("WARN: "); at != std::string::npos; at = output.find("WARN: ", at + 1)) {
        ++count;
    }
    return count;
}

} // namespace lmr_test
