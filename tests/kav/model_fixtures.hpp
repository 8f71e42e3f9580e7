// Small model files for the model-record tests, written through the model
// importer's exporters: meshes with optional bone influences, a node tree that
// places them, materials and translation-only animations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <glm/glm.hpp>

namespace kav_test {

// Vertex count is positions.size(), and both indices and influences refer to vertices by their
// place in positions. Normals and texture coordinates are not given here because makeMesh derives
// them.
struct FixtureMesh {
    std::string name;
    std::vector<glm::vec3> positions;
    // Three entries per triangle; makeMesh divides the count by three, so a trailing incomplete
    // triple is dropped (7 indices give 2 faces).
    std::vector<std::uint32_t> indices;
    // Index into FixtureModel::materials; the default 0 matches the "plain" material that a fresh
    // model already holds.
    unsigned int material = 0;
    // Names of the mesh's bones (nodes of the tree); influences index into them.
    std::vector<std::string> bones;
    // Per vertex: (bone, weight) pairs; empty for a mesh without bones.
    std::vector<std::vector<std::pair<std::uint32_t, float>>> influences;
};

struct FixtureNode {
    std::string name;
    glm::mat4 transform{1.0f};
    // Indices into FixtureModel::meshes. Adding a mesh to the model does not place it; some node
    // has to list its index here.
    std::vector<unsigned int> meshes;
    // Children are held by value, so the tree cannot contain a cycle and the recursion in makeNode
    // ends.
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
    // Assigning a new list replaces this default rather than extending it, which shifts what
    // material index 0 means for the meshes.
    std::vector<FixtureMaterial> materials{FixtureMaterial{"plain", glm::vec3(0.0f), glm::vec3(1.0f)}};
    // The default root lists no meshes, so a test has to fill root.meshes or add child nodes.
    FixtureNode root{"root", glm::mat4(1.0f), {}, {}};
    std::vector<FixtureAnimation> animations;
};

namespace fixture_detail {

// The first glm index is the column, so each row is gathered across the four columns. A
// translation by (5, 0, 0) sits in m[3][0] and becomes the fourth argument, the end of the
// importer's first row.
inline aiMatrix4x4 toAi(const glm::mat4& m) {
    // glm is column-major, the importer row-major.
    return aiMatrix4x4(m[0][0], m[1][0], m[2][0], m[3][0], m[0][1], m[1][1], m[2][1], m[3][1], m[0][2], m[1][2],
                       m[2][2], m[3][2], m[0][3], m[1][3], m[2][3], m[3][3]);
}

// Builds the subtree depth first and hands it to the caller, who owns it; deleting a node deletes
// its children too. Empty mesh or child lists keep the node's default zero count and null array.
inline aiNode* makeNode(const FixtureNode& source) {
    auto* node = new aiNode(source.name);
    node->mTransformation = toAi(source.transform);
    if (!source.meshes.empty()) {
        node->mNumMeshes = static_cast<unsigned int>(source.meshes.size());
        node->mMeshes = new unsigned int[node->mNumMeshes];
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            node->mMeshes[i] = source.meshes[i];
        }
    }
    if (!source.children.empty()) {
        node->mNumChildren = static_cast<unsigned int>(source.children.size());
        node->mChildren = new aiNode*[node->mNumChildren];
        for (unsigned int i = 0; i < node->mNumChildren; ++i) {
            node->mChildren[i] = makeNode(source.children[i]);
            // The parent link is set here, after the recursive call returns, so the topmost node
            // keeps a null parent, as a scene root must.
            node->mChildren[i]->mParent = node;
        }
    }
    return node;
}

inline aiMesh* makeMesh(const FixtureMesh& source) {
    auto* mesh = new aiMesh;
    mesh->mName = source.name;
    mesh->mMaterialIndex = source.material;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = static_cast<unsigned int>(source.positions.size());
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    // Texture coordinates repeat the vertex's x and y, so a vertex at (2, 3, 1) gets (2, 3);
    // values outside 0 to 1 are passed on as they are.
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        const auto& p = source.positions[v];
        mesh->mVertices[v] = aiVector3D(p.x, p.y, p.z);
        mesh->mNormals[v] = aiVector3D(0.0f, 0.0f, 1.0f);
        mesh->mTextureCoords[0][v] = aiVector3D(p.x, p.y, 0.0f);
    }
    mesh->mNumFaces = static_cast<unsigned int>(source.indices.size() / 3);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int k = 0; k < 3; ++k) {
            face.mIndices[k] = source.indices[3 * f + k];
        }
    }
    if (!source.bones.empty()) {
        mesh->mNumBones = static_cast<unsigned int>(source.bones.size());
        mesh->mBones = new aiBone*[mesh->mNumBones];
        // Turns the per-vertex influences into the per-bone weight lists the importer uses. With
        // influences {(0, 1.0)} for vertex 0 and {(0, 0.25), (1, 0.75)} for vertex 1, bone 0 gets
        // (0, 1.0) and (1, 0.25), and bone 1 gets (1, 0.75). A pair whose bone index is not below
        // bones.size() matches no pass and is left out.
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            std::vector<aiVertexWeight> weights;
            for (unsigned int v = 0; v < source.influences.size(); ++v) {
                for (const auto& [bone, weight] : source.influences[v]) {
                    if (bone == b) {
                        weights.emplace_back(v, weight);
                    }
                }
            }
            // The offset matrix is not set and stays the identity, so mesh space and the bone's
            // own space are taken as the same.
            auto* bone = new aiBone;
            bone->mName = source.bones[b];
            bone->mNumWeights = static_cast<unsigned int>(weights.size());
            // A bone that influences no vertex still gets an array of one entry, while mNumWeights
            // stays 0.
            bone->mWeights = new aiVertexWeight[std::max<std::size_t>(weights.size(), 1)];
            for (std::size_t w = 0; w < weights.size(); ++w) {
                bone->mWeights[w] = weights[w];
            }
            mesh->mBones[b] = bone;
        }
    }
    return mesh;
}

inline aiAnimation* makeAnimation(const FixtureAnimation& source) {
    auto* animation = new aiAnimation;
    animation->mName = source.name;
    // One tick per second lets the duration and key times, given in seconds, be stored
    // unconverted.
    animation->mTicksPerSecond = 1.0;
    animation->mDuration = source.duration;
    animation->mNumChannels = static_cast<unsigned int>(source.channels.size());
    animation->mChannels = new aiNodeAnim*[animation->mNumChannels];
    for (unsigned int c = 0; c < animation->mNumChannels; ++c) {
        const auto& channel = source.channels[c];
        auto* nodeAnim = new aiNodeAnim;
        nodeAnim->mNodeName = channel.node;
        // All three tracks share one key count and the same times; rotation and scaling are filled
        // with constants, so only the translation changes.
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
            // The quaternion constructor takes w first, so this is the identity rotation.
            nodeAnim->mRotationKeys[k] = aiQuatKey(time, aiQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
            nodeAnim->mScalingKeys[k] = aiVectorKey(time, aiVector3D(1.0f, 1.0f, 1.0f));
        }
        animation->mChannels[c] = nodeAnim;
    }
    return animation;
}

} // namespace fixture_detail

// Writes the model with the exporter of that id ("gltf2", "obj", ...).
inline void writeFixture(const FixtureModel& model, const std::filesystem::path& path, const char* format) {
    using namespace fixture_detail;
    // The scene lives on the stack and owns what is attached below; its destructor frees the
    // nodes, meshes, materials and animations, also when the export fails and throws.
    aiScene scene;
    scene.mRootNode = makeNode(model.root);
    scene.mNumMeshes = static_cast<unsigned int>(model.meshes.size());
    scene.mMeshes = new aiMesh*[std::max(scene.mNumMeshes, 1u)];
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
        // Meshes and materials keep the model's order, so the indices stored in nodes and meshes
        // stay valid without remapping.
        scene.mMeshes[i] = makeMesh(model.meshes[i]);
    }
    scene.mNumMaterials = static_cast<unsigned int>(model.materials.size());
    scene.mMaterials = new aiMaterial*[scene.mNumMaterials];
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) {
        const auto& source = model.materials[i];
        auto* material = new aiMaterial;
        const aiString name(source.name);
        material->AddProperty(&name, AI_MATKEY_NAME);
        const aiColor3D ambient(source.ambient.x, source.ambient.y, source.ambient.z);
        const aiColor3D diffuse(source.diffuse.x, source.diffuse.y, source.diffuse.z);
        material->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
        scene.mMaterials[i] = material;
    }
    if (!model.animations.empty()) {
        scene.mNumAnimations = static_cast<unsigned int>(model.animations.size());
        scene.mAnimations = new aiAnimation*[scene.mNumAnimations];
        for (unsigned int i = 0; i < scene.mNumAnimations; ++i) {
            scene.mAnimations[i] = makeAnimation(model.animations[i]);
        }
    }
    Assimp::Exporter exporter;
    // An unknown format id or an unwritable path ends here as an exception carrying the exporter's
    // message, so a test does not go on without its file.
    if (exporter.Export(&scene, format, path.string()) != aiReturn_SUCCESS) {
        throw std::runtime_error("Could not write the fixture " + path.string() + ": " + exporter.GetErrorString());
    }
}

} // namespace kav_test
