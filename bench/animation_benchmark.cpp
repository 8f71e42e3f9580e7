// Skeletal animation: preparation and per-frame evaluation of a character-sized
// skeleton (a spine with limbs, every node animated with keys on a 30 Hz grid),
// read through lmr::model_t from a file written with the importer's exporter.
// Prints the time per evaluation and per preparation.
// Usage: animation_benchmark [bones (default 60)] [evaluations (default 20000)]
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <fmt/core.h>
#include <unistd.h>

#include "lmr/model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the work once and returns its wall time in seconds, so the callers loop inside the lambda
// and divide by their own counts. The steady clock cannot jump when the system time is adjusted.
template <typename F> double seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A tree of `bones` nodes (each node's parent is the node half its index), one
// mesh with a vertex per bone, and one clip with 31 keys per channel.
std::unique_ptr<aiScene> skeleton(unsigned bones) {
    // The scene owns everything hung on it below: aiScene's destructor deletes the node tree,
    // mesh, material and animation, so these come from plain new and new[] and are not freed here.
    auto scene = std::make_unique<aiScene>();
    std::vector<aiNode*> nodes(bones);
    for (unsigned b = 0; b < bones; ++b) {
        nodes[b] = new aiNode("bone" + std::to_string(b));
        nodes[b]->mTransformation =
            aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(aiVector3D(0, 0, 1), 0.1f), aiVector3D(0, 0.3f, 0));
        if (b > 0) {
            // The parent's index is always smaller, so it already exists when the child is
            // attached: bone5 and bone6 both go under bone2.
            nodes[(b - 1) / 2]->addChildren(1, &nodes[b]);
        }
    }
    // An extra node above bone0 that carries the mesh. It gets no channel, as the channels below
    // cover only the bone nodes.
    auto* root = new aiNode("root");
    root->addChildren(1, &nodes[0]);
    root->mNumMeshes = 1;
    root->mMeshes = new unsigned[1]{0};
    scene->mRootNode = root;

    auto* mesh = new aiMesh();
    mesh->mNumVertices = bones;
    mesh->mVertices = new aiVector3D[bones];
    // Three vertices per triangle: 60 bones give 20 triangles over vertices 0 to 59.
    mesh->mNumFaces = bones / 3;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{3 * f, 3 * f + 1, 3 * f + 2};
    }
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumBones = bones;
    mesh->mBones = new aiBone*[bones];
    for (unsigned b = 0; b < bones; ++b) {
        mesh->mVertices[b] = aiVector3D(static_cast<float>(b), static_cast<float>(b % 7), 0.0f);
        auto* bone = new aiBone();
        // Names are the only link between a mesh bone, its node and its animation channel, so all
        // three take the node's name.
        bone->mName = nodes[b]->mName;
        bone->mNumWeights = 1;
        bone->mWeights = new aiVertexWeight[1]{aiVertexWeight(b, 1.0f)};
        mesh->mBones[b] = bone;
    }
    scene->mNumMeshes = 1;
    scene->mMeshes = new aiMesh* [1] { mesh };
    // The mesh keeps its default material index 0, so the scene needs one material for that index
    // to refer to.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial* [1] { new aiMaterial() };

    constexpr unsigned keys = 31;
    auto* anim = new aiAnimation();
    anim->mTicksPerSecond = 30.0;
    // Keys sit on ticks 0 to 30, so the clip spans 30 ticks, one second at 30 ticks per second.
    anim->mDuration = keys - 1;
    anim->mNumChannels = bones;
    anim->mChannels = new aiNodeAnim*[bones];
    for (unsigned b = 0; b < bones; ++b) {
        auto* channel = new aiNodeAnim();
        channel->mNodeName = nodes[b]->mName;
        channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = keys;
        channel->mPositionKeys = new aiVectorKey[keys];
        channel->mRotationKeys = new aiQuatKey[keys];
        channel->mScalingKeys = new aiVectorKey[keys];
        for (unsigned k = 0; k < keys; ++k) {
            const double t = k;
            // Adding the bone's index shifts the phase, so bones differ at the same key: bone 3 at
            // key 2 gets 0.5 * sin(1.0), about 0.42 radians.
            const float angle = 0.5f * std::sin(0.2f * static_cast<float>(k + b));
            channel->mPositionKeys[k] = aiVectorKey(t, aiVector3D(0, 0.3f, 0.01f * static_cast<float>(k)));
            channel->mRotationKeys[k] = aiQuatKey(t, aiQuaternion(aiVector3D(1, 0, 0), angle));
            channel->mScalingKeys[k] = aiVectorKey(t, aiVector3D(1, 1, 1));
        }
        anim->mChannels[b] = channel;
    }
    scene->mNumAnimations = 1;
    scene->mAnimations = new aiAnimation* [1] { anim };
    return scene;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned bones = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 60u;
    const unsigned evaluations = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 20000u;
    // The process id keeps benchmarks running at the same time from overwriting each other's file.
    const auto file =
        std::filesystem::temp_directory_path() / ("animation_benchmark_" + std::to_string(::getpid()) + ".assbin");
    {
        auto scene = skeleton(bones);
        Assimp::Exporter exporter;
        if (exporter.Export(scene.get(), "assbin", file.string()) != aiReturn_SUCCESS) {
            fmt::print("could not write the skeleton: {}\n", exporter.GetErrorString());
            return 1;
        }
    }
    auto model = lmr::model_t::load_from_file(file.string());
    std::filesystem::remove(file);

    const auto clip = model->get_animation_clip(0);
    constexpr unsigned preparations = 200;
    lmr::animation anim;
    const double prepare = seconds([&] {
        for (unsigned i = 0; i < preparations; ++i) {
            // Each pass replaces the previous result, so releasing that one is timed too; the last
            // one is evaluated below.
            anim = model->prepare_animation(0, {0});
        }
    });
    // Allocated once, outside the timed loop, and overwritten by each evaluation.
    std::vector<glm::mat4> matrices(model->num_bone_matrices(0));
    float checksum = 0.0f;
    const double evaluate = seconds([&] {
        for (unsigned i = 0; i < evaluations; ++i) {
            anim.animate(clip, 0.001 * i, matrices.data());
            // Reading a result that is printed later keeps the compiler from dropping the
            // evaluations. The index cycles through the matrices, and [3][1] is the y translation,
            // as glm stores columns first.
            checksum += matrices[i % matrices.size()][3][1];
        }
    });
    fmt::print("{} bones, {} records, 31 keys per channel\n", bones, anim.animated_nodes().size());
    fmt::print("preparation: {:.1f} us\n", prepare / preparations * 1e6);
    // Seconds become microseconds per evaluation, then nanoseconds per bone: 0.1 s for 20000
    // evaluations of 60 bones prints 5.00 us and 83.3 ns.
    fmt::print("evaluation:  {:.2f} us ({:.1f} ns per bone), checksum {:.3f}\n", evaluate / evaluations * 1e6,
               evaluate / evaluations / bones * 1e9, checksum);
    return 0;
}
