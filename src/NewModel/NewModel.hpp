// The application's record of one model file as the renderer uses it: per-mesh
// index and vertex buffers, the placement of each mesh in the file's node
// hierarchy, the bone matrices and their dual quaternions with the storage
// buffers that carry them to the shaders, the GPU materials, the prepared
// animation clips and the animation state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "NewModel/AnimationMath.hpp"
#include "lmr/animation.hpp"
#include "lmr/material_gpu_data.hpp"
#include "lmr/model.hpp"
#include "tsk/buffer.hpp"
#include "tsk/image_sampler.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/root.hpp"
#include "tsk/sync.hpp"

namespace kav {

/// The buffer slots of a mesh record, as the passes bind them.
enum NewModelSlot : std::size_t {
    indexSlot = 0,
    positionSlot = 1,
    normalSlot = 2,
    textureCoordinateSlot = 3,
    tangentSlot = 4,
    bitangentSlot = 5,
    boneIndexSlot = 6,
    boneWeightSlot = 7,
    centerOfRotationSlot = 8,
    newModelSlotCount = 9,
};

/// One mesh of a model with its streams and their buffers. Records move (the
/// model's list grows by moving them); the buffers they own cannot be copied.
struct NewModelMeshData {
    NewModelMeshData() = default;
    NewModelMeshData(NewModelMeshData&&) noexcept = default;
    NewModelMeshData& operator=(NewModelMeshData&&) noexcept = default;
    NewModelMeshData(const NewModelMeshData&) = delete;
    NewModelMeshData& operator=(const NewModelMeshData&) = delete;

    std::vector<std::uint32_t> indices;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> textureCoordinates;
    std::vector<glm::vec3> tangents;
    std::vector<glm::vec3> bitangents;
    /// Bone-matrix slots of the four strongest bones, per vertex.
    std::vector<glm::uvec4> boneIndices;
    std::vector<glm::vec4> boneWeights;
    /// One center per vertex, placed like the mesh; only in mesh record 0 of a
    /// model skinned around centers of rotation.
    std::vector<glm::vec3> centersOfRotation;
    /// Index buffer in slot 0, vertex buffers in slots 1 to 8 (NewModelSlot); their
    /// formats and the pipelines that read them are in NewModel/VertexLayout.hpp.
    std::array<tsk::owning_resource<tsk::buffer_t>, newModelSlotCount> buffers;
    /// The mesh's record in the model's materials; equal to the mesh index.
    std::int32_t materialIndex = 0;
};

/// One (mesh, node that references it) pair: the node's placement.
struct NewModelMeshRoot {
    std::int32_t meshIndex = 0;
    /// The product of the node transformations from the scene's root down to the node.
    glm::mat4 transform{1.0f};
};

/// Where a model's GPU objects are made: the root that creates them and where
/// the command buffers of their uploads go until the device is done with them.
struct NewModelGpu {
    std::reference_wrapper<tsk::root> root;
    std::function<tsk::command_buffer_lifetime_handler()> commandBufferLifetime;

    /// The framework context and its main window's frame-slot lifetime handling,
    /// as the program uses them.
    static NewModelGpu ofFrameworkContext();

    /// A sync that records an upload into a command buffer of its own, with a
    /// barrier after it to every later read, and hands it to the lifetime handling.
    tsk::sync uploadSync() const;
};

class NewModel {
public:
    NewModel() = default;
    NewModel(NewModel&&) noexcept = default;
    NewModel& operator=(NewModel&&) noexcept = default;
    NewModel(const NewModel&) = delete;
    NewModel& operator=(const NewModel&) = delete;

    /// Loads the model file into this default-constructed record, with its GPU
    /// objects made on the framework context. `animated` asks for bones and
    /// animations, which the model then has only when the file has them (a
    /// file without bones is loaded as not animated, with a warning); every
    /// mesh may need at most `maxBones` bone matrices. With `useCentersOfRotation` the model's
    /// only mesh is skinned around centers of rotation, read from or computed
    /// into the cache files in the working directory.
    void load(std::string path, std::string name, bool animated, std::int32_t maxBones, bool useCentersOfRotation);
    /// The same with the GPU objects made on `gpu`. When loading fails, the
    /// device is idle before the error leaves, so the uploads already submitted
    /// are done before the record's buffers and images are destroyed.
    void load(const NewModelGpu& gpu, std::string path, std::string name, bool animated, std::int32_t maxBones,
              bool useCentersOfRotation);

    /// Advances the shared animation clock and sets the animation time inside
    /// the current clip; nothing at all when not playing.
    void update_animation_time();
    /// Evaluates the current clip at the animation time into the bone matrices,
    /// relative to mesh-root record 0, and their dual quaternions, and writes
    /// both into their storage buffers; nothing when not playing.
    void update_animation();

    /// Fills mesh record 0's centers of rotation and buffer slot 8 from the cache
    /// (called by loading).
    void load_or_compute_centers_of_rotations(tsk::owning_resource<lmr::model_t>& model);
    void load_or_compute_centers_of_rotations(const NewModelGpu& gpu, tsk::owning_resource<lmr::model_t>& model);

    std::string name;
    std::vector<NewModelMeshData> meshes;
    std::vector<NewModelMeshRoot> meshRoots;
    std::vector<glm::mat4> boneMatrices;
    std::vector<glm::dualquat> dualQuaternions;
    tsk::owning_resource<tsk::buffer_t> boneMatricesBuffer;
    tsk::owning_resource<tsk::buffer_t> dualQuaternionsBuffer;
    /// One record per mesh, in mesh order; their texture indices address `textures`.
    std::vector<lmr::material_gpu_data> materials;
    /// One flag per material record: whether its textures and opacity can cut
    /// holes into the surface (kav::materialMayCutOut).
    std::vector<bool> materialsMayCutOut;
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> textures;
    tsk::owning_resource<tsk::buffer_t> materialBuffer;
    glm::mat4 rootTransform{1.0f};
    bool hasBones = false;
    bool animated = false;
    std::uint32_t animationCount = 0;
    std::int32_t currentClip = 0;
    bool playing = false;
    float speed = 1.0f;
    float animationTime = 0.0f;
    std::vector<lmr::animation> animations;
    std::vector<lmr::animation_clip_data> clips;
    bool flipTextureCoordinates = false;
    bool useCentersOfRotation = false;

private:
    // What `load` does; `load` makes sure an error ends no upload in flight.
    void loadFile(const NewModelGpu& gpu, std::string path, std::string name, bool animated, std::int32_t maxBones,
                  bool useCentersOfRotation);
    // Appends one record per mesh with its streams, buffers and mesh roots, and
    // returns the meshes' materials as the application adjusts them.
    std::vector<lmr::material_config> loadMeshes(tsk::root& root, tsk::owning_resource<lmr::model_t>& model,
                                                 const std::string& path);
    // Checks every mesh's bone-matrix count against the limit and sizes the
    // bone lists to the number of meshes times the largest count.
    void prepareBoneSlots(const lmr::model_t& model, const std::vector<lmr::mesh_index_t>& everyMesh,
                          std::int32_t maxBones);
    // One clip and prepared animation per animation of the file, and the two
    // bone storage buffers.
    void prepareAnimations(tsk::root& root, const lmr::model_t& model, const std::vector<lmr::mesh_index_t>& everyMesh);
};

} // namespace kav
