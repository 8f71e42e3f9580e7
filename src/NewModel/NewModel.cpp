#include "NewModel/NewModel.hpp"
#include "NewModel/CutOut.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <utility>

#include <GLFW/glfw3.h>
#include <assimp/scene.h>
#include <fmt/format.h>
#include <glm/matrix.hpp>

#include "NewModel/CoRCache.hpp"
#include "NewModel/VertexLayout.hpp"
#include "lmr/lmx_exceptions.hpp"
#include "tsk/debug_name.hpp"
#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace kav {

namespace {

// The importer stores matrices row by row; glm wants columns.
glm::mat4 toColumnMajor(const aiMatrix4x4& m) {
    return glm::transpose(
        glm::mat4(m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4));
}

// Depth first, each node before its children: one matrix per reference of the
// mesh in a node's mesh list.
void walkNodesForMesh(const aiNode& node, const glm::mat4& parent, unsigned int meshIndex,
                      std::vector<glm::mat4>& placements) {
    const glm::mat4 matrix = parent * toColumnMajor(node.mTransformation);
    for (unsigned int m = 0; m < node.mNumMeshes; ++m) {
        if (node.mMeshes[m] == meshIndex) {
            placements.push_back(matrix);
        }
    }
    for (unsigned int c = 0; c < node.mNumChildren; ++c) {
        walkNodesForMesh(*node.mChildren[c], matrix, meshIndex, placements);
    }
}

bool meshHasBones(const aiMesh& mesh) {
    return mesh.mBones != nullptr && mesh.mNumBones > 0;
}

bool anyMeshHasBones(const aiScene& scene) {
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
        if (meshHasBones(*scene.mMeshes[i])) {
            return true;
        }
    }
    return false;
}

// Every material the application draws carries 1 in the first component of
// its second free vector, which the shaders read; one without any ambient
// colour gets a dim grey, so that what no light reaches is not plain black.
lmr::material_config adjustedMaterial(lmr::material_config config) {
    config.mCustomData1.x = 1.0f;
    if (config.mAmbientColor == glm::vec4(0.0f)) {
        config.mAmbientColor = glm::vec4(0.1f, 0.1f, 0.1f, 0.0f);
    }
    return config;
}

template <typename T> std::vector<T> slice(const std::vector<T>& all, std::size_t first, std::size_t count) {
    return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

template <typename Meta, typename Element>
tsk::owning_resource<tsk::buffer_t> createDeviceBuffer(tsk::root& root, const std::vector<Element>& elements) {
    return root.create_buffer(tsk::memory_usage::device_local, {}, Meta::from_vector(elements));
}

template <typename Element>
void fillWhole(tsk::owning_resource<tsk::buffer_t>& buffer, const std::vector<Element>& elements, tsk::sync sync) {
    // On memory the host can write the fill is a mapped copy and the sync goes
    // unused; otherwise its command buffer goes to the lifetime handling, and
    // one given back anyway is released here.
    buffer->fill(elements.data(), 0, std::move(sync));
}

// In the slot order 0, 1, 3, 2, 4, 5, then 7, 6 with bones.
void createMeshBuffers(tsk::root& root, NewModelMeshData& mesh, bool withBones) {
    mesh.buffers[indexSlot] = createDeviceBuffer<tsk::index_buffer_meta>(root, mesh.indices);
    mesh.buffers[positionSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.positions);
    mesh.buffers[textureCoordinateSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.textureCoordinates);
    mesh.buffers[normalSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.normals);
    mesh.buffers[tangentSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.tangents);
    mesh.buffers[bitangentSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.bitangents);
    if (withBones) {
        mesh.buffers[boneWeightSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.boneWeights);
        mesh.buffers[boneIndexSlot] = createDeviceBuffer<tsk::vertex_buffer_meta>(root, mesh.boneIndices);
    }
}

// "goblin mesh 0 POSITION", "goblin bone matrices" and the like.
void nameGpuObjects(tsk::root& root, const NewModel& model) {
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const auto& buffers = model.meshes[i].buffers;
        if (buffers[indexSlot].has_value()) {
            tsk::set_debug_name(root, *buffers[indexSlot], fmt::format("{} mesh {} indices", model.name, i));
        }
        for (const auto& stream : vertexStreams) {
            if (buffers[stream.slot].has_value()) {
                tsk::set_debug_name(root, *buffers[stream.slot],
                                    fmt::format("{} mesh {} {}", model.name, i, stream.name));
            }
        }
    }
    const std::pair<const tsk::owning_resource<tsk::buffer_t>*, const char*> others[] = {
        {&model.boneMatricesBuffer, "bone matrices"},
        {&model.dualQuaternionsBuffer, "dual quaternions"},
        {&model.materialBuffer, "materials"},
    };
    for (const auto& [buffer, what] : others) {
        if (buffer->has_value()) {
            tsk::set_debug_name(root, **buffer, fmt::format("{} {}", model.name, what));
        }
    }
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        if (model.textures[i].has_value()) {
            tsk::set_debug_name(root, model.textures[i]->get_image_view(), fmt::format("{} texture {}", model.name, i));
        }
    }
}

// Each stream a staging copy of its own (where the memory needs one), in the
// order the buffers were made.
void fillMeshBuffers(const NewModelGpu& gpu, NewModelMeshData& mesh, bool withBones) {
    fillWhole(mesh.buffers[indexSlot], mesh.indices, gpu.uploadSync());
    fillWhole(mesh.buffers[positionSlot], mesh.positions, gpu.uploadSync());
    fillWhole(mesh.buffers[textureCoordinateSlot], mesh.textureCoordinates, gpu.uploadSync());
    fillWhole(mesh.buffers[normalSlot], mesh.normals, gpu.uploadSync());
    fillWhole(mesh.buffers[tangentSlot], mesh.tangents, gpu.uploadSync());
    fillWhole(mesh.buffers[bitangentSlot], mesh.bitangents, gpu.uploadSync());
    if (withBones) {
        fillWhole(mesh.buffers[boneWeightSlot], mesh.boneWeights, gpu.uploadSync());
        fillWhole(mesh.buffers[boneIndexSlot], mesh.boneIndices, gpu.uploadSync());
    }
}

} // namespace

tsk::sync NewModelGpu::uploadSync() const {
    return tsk::sync::with_barriers(commandBufferLifetime(), {}, tsk::sync::default_handler_after_operation);
}

void NewModel::load(const NewModelGpu& gpu, std::string path, std::string modelName, bool animatedWanted,
                    std::int32_t maxBones, bool useCentersOfRotationWanted) {
    try {
        loadFile(gpu, std::move(path), std::move(modelName), animatedWanted, maxBones, useCentersOfRotationWanted);
    } catch (...) {
        // The uploads submitted so far (textures, vertex streams) still use this
        // record's images and buffers, which the error is about to destroy; the
        // frame slot that would have released them never comes round.
        try {
            gpu.root.get().device().waitIdle();
        } catch (const std::exception& error) {
            tsk::log_error(
                fmt::format("Waiting for the uploads of a model that failed to load failed too: {}", error.what()));
        }
        throw;
    }
}

void NewModel::loadFile(const NewModelGpu& gpu, std::string path, std::string modelName, bool animatedWanted,
                        std::int32_t maxBones, bool useCentersOfRotationWanted) {
    tsk::root& root = gpu.root.get();
    name = std::move(modelName);
    playing = animatedWanted;
    flipTextureCoordinates = false;
    useCentersOfRotation = useCentersOfRotationWanted;

    auto model = lmr::model_t::load_from_file(path);
    const aiScene& scene = *model->scene();
    const auto meshCount = static_cast<std::size_t>(scene.mNumMeshes);

    hasBones = animatedWanted && anyMeshHasBones(scene);
    // Without bones there would be no bone matrices to animate, and the bone
    // storage buffers would be empty.
    const bool animatable = animatedWanted && hasBones;
    if (animatedWanted && !hasBones) {
        tsk::log_warning(fmt::format(
            "The model '{}' is to be animated, but none of its meshes has bones; it is loaded as not animated.", path));
    }
    animationCount = scene.mNumAnimations;
    animated = animatable && scene.mAnimations != nullptr && scene.mNumAnimations > 0;
    playing = playing && animated;

    if (useCentersOfRotation && (meshCount != 1 || !hasBones)) {
        const std::string reason = meshCount != 1    ? fmt::format("it has {} meshes", meshCount)
                                   : !animatedWanted ? std::string("it is not loaded as animated")
                                                     : std::string("its mesh has no bones");
        throw lmr::runtime_error(fmt::format("The model '{}' cannot be skinned around centers of rotation, which needs "
                                             "exactly one mesh with bones, loaded as animated: {}.",
                                             path, reason));
    }

    std::cout << "Num Meshes: " << meshCount << "\n";
    const auto materialConfigs = loadMeshes(root, model, path);

    const auto everyMesh = model->select_all_meshes();
    if (hasBones) {
        prepareBoneSlots(*model, everyMesh, maxBones);
    }

    std::cout << "Number Of Animations: " << animationCount << "\n";
    if (animated) {
        prepareAnimations(root, *model, everyMesh);
    }

    std::tie(materials, textures) = lmr::convert_for_gpu_usage(root, materialConfigs, gpu.uploadSync());
    materialsMayCutOut.clear();
    for (const auto& config : materialConfigs) {
        materialsMayCutOut.push_back(materialMayCutOut(config));
    }
    materialBuffer =
        root.create_buffer(tsk::memory_usage::host_visible, {}, tsk::storage_buffer_meta::from_vector(materials));

    for (auto& mesh : meshes) {
        fillMeshBuffers(gpu, mesh, hasBones);
    }
    materialBuffer->fill(materials.data(), 0, tsk::sync::not_required());

    if (useCentersOfRotation) {
        std::cout << "USING Optimized Centers Of Rotation Skinning.\n";
        load_or_compute_centers_of_rotations(gpu, model);
    }
    nameGpuObjects(root, *this);
}

std::vector<lmr::material_config> NewModel::loadMeshes(tsk::root& root, tsk::owning_resource<lmr::model_t>& model,
                                                       const std::string& path) {
    const aiScene& scene = *model->scene();
    std::vector<lmr::mesh_index_t> everyMesh(scene.mNumMeshes);
    for (std::size_t i = 0; i < everyMesh.size(); ++i) {
        everyMesh[i] = i;
    }
    // The model-wide bone streams, cut into the meshes' below.
    std::vector<glm::uvec4> allBoneIndices;
    std::vector<glm::vec4> allBoneWeights;
    if (hasBones) {
        allBoneIndices = model->bone_indices_for_meshes(everyMesh);
        allBoneWeights = model->bone_weights_for_meshes(everyMesh);
    }

    std::vector<lmr::material_config> materialConfigs;
    std::size_t boneStreamOffset = 0;
    for (const auto i : everyMesh) {
        materialConfigs.push_back(adjustedMaterial(model->material_config_for_mesh(i)));

        auto& mesh = meshes.emplace_back();
        mesh.materialIndex = static_cast<std::int32_t>(i);
        const auto selection = lmr::select_mesh(model, static_cast<std::int32_t>(i));
        std::tie(mesh.positions, mesh.indices) = lmr::get_vertices_and_indices(selection);
        mesh.textureCoordinates = flipTextureCoordinates ? lmr::get_2d_texture_coordinates_flipped(selection)
                                                         : lmr::get_2d_texture_coordinates(selection);
        mesh.normals = lmr::get_normals(selection);
        mesh.tangents = lmr::get_tangents(selection);
        mesh.bitangents = lmr::get_bitangents(selection);
        // Vulkan has no buffers of size 0, and nothing could be drawn from them.
        if (mesh.positions.empty() || mesh.indices.empty()) {
            throw lmr::runtime_error(fmt::format("Mesh #{} of the model '{}' has {} vertices and {} indices; every "
                                                 "mesh needs both.",
                                                 i, path, mesh.positions.size(), mesh.indices.size()));
        }
        if (hasBones) {
            mesh.boneIndices = slice(allBoneIndices, boneStreamOffset, mesh.positions.size());
            mesh.boneWeights = slice(allBoneWeights, boneStreamOffset, mesh.positions.size());
            boneStreamOffset += mesh.positions.size();
        }
        createMeshBuffers(root, mesh, hasBones);

        rootTransform = glm::mat4(1.0f);
        std::vector<glm::mat4> placements;
        walkNodesForMesh(*scene.mRootNode, rootTransform, static_cast<unsigned int>(i), placements);
        for (const auto& placement : placements) {
            meshRoots.push_back({static_cast<std::int32_t>(i), placement});
        }
    }
    return materialConfigs;
}

void NewModel::prepareBoneSlots(const lmr::model_t& model, const std::vector<lmr::mesh_index_t>& everyMesh,
                                std::int32_t maxBones) {
    std::uint32_t largest = 0;
    for (const auto u : everyMesh) {
        const std::uint32_t n = model.num_bone_matrices(u);
        largest = std::max(largest, n);
        if (n > static_cast<std::uint32_t>(maxBones)) {
            throw tsk::runtime_error(
                fmt::format("Model mesh #{} has more bones ({}) than MAX_BONES ({}) !", u, n, maxBones));
        }
    }
    const std::size_t slots = everyMesh.size() * largest;
    boneMatrices.assign(slots, glm::mat4(0.0f));
    dualQuaternions.assign(slots, glm::dualquat(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f)));
}

void NewModel::prepareAnimations(tsk::root& root, const lmr::model_t& model,
                                 const std::vector<lmr::mesh_index_t>& everyMesh) {
    currentClip = 0;
    std::size_t elements = 0;
    for (std::uint32_t j = 0; j < animationCount; ++j) {
        clips.push_back(model.get_animation_clip(j, 0.0, 10000000.0));
        elements += boneMatrices.size();
        animations.push_back(model.prepare_animation(j, everyMesh));
    }
    // Host-visible and coherent, so that every frame writes them by mapping.
    boneMatricesBuffer = root.create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                            tsk::storage_buffer_meta::from_size(sizeof(glm::mat4) * elements));
    dualQuaternionsBuffer = root.create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                               tsk::storage_buffer_meta::from_size(sizeof(glm::dualquat) * elements));
}

void NewModel::load_or_compute_centers_of_rotations(const NewModelGpu& gpu, tsk::owning_resource<lmr::model_t>& model) {
    auto& mesh = meshes.at(0);
    const CoRMeshSource source{model->name_of_mesh(0), static_cast<std::int32_t>(model->scene()->mMeshes[0]->mNumBones),
                               mesh.positions,         mesh.indices,
                               mesh.boneIndices,       mesh.boneWeights};
    auto centers = loadOrComputeCoRs(source, model->path());

    // The cache holds the centers in the mesh's own space; they are drawn with
    // the mesh's placement.
    const glm::mat4& placement = meshRoots.at(0).transform;
    for (auto& center : centers) {
        center = glm::vec3(placement * glm::vec4(center, 1.0f));
    }
    mesh.centersOfRotation = std::move(centers);

    mesh.buffers[centerOfRotationSlot] =
        createDeviceBuffer<tsk::vertex_buffer_meta>(gpu.root.get(), mesh.centersOfRotation);
    fillWhole(mesh.buffers[centerOfRotationSlot], mesh.centersOfRotation, gpu.uploadSync());

    std::cout << "\t\tNumber of Positions:" << mesh.positions.size() << "\n";
    std::cout << "\t\tNumber of CORS:" << mesh.centersOfRotation.size() << "\n";
}

void NewModel::update_animation_time() {
    if (!playing) {
        return;
    }
    const float total = AnimationClock::advance(static_cast<float>(glfwGetTime()));
    const auto& clip = clips.at(static_cast<std::size_t>(currentClip));
    animationTime = timeInClip(total, speed, clip.mStartTicks, clip.mEndTicks, clip.mTicksPerSecond);
}

void NewModel::update_animation() {
    if (!playing) {
        return;
    }
    const auto clipIndex = static_cast<std::size_t>(currentClip);
    // The prepared animation stays as loaded; the evaluation writes its records.
    lmr::animation evaluation = animations.at(clipIndex);
    evaluation.animate(clips.at(clipIndex), static_cast<double>(animationTime), boneMatrices.data());

    const glm::mat4 toMeshRoot = glm::inverse(meshRoots.at(0).transform);
    for (std::size_t k = 0; k < boneMatrices.size(); ++k) {
        boneMatrices[k] = toMeshRoot * boneMatrices[k];
        dualQuaternions[k] = boneDualQuaternion(boneMatrices[k]);
    }
    boneMatricesBuffer->fill(boneMatrices.data(), 0, 0, sizeof(glm::mat4) * boneMatrices.size(),
                             tsk::sync::not_required());
    dualQuaternionsBuffer->fill(dualQuaternions.data(), 0, 0, sizeof(glm::dualquat) * dualQuaternions.size(),
                                tsk::sync::not_required());
}

} // namespace kav
