// A model file read through the model importer, with the operations that turn
// its meshes into flat per-vertex lists, its bones into skinning streams, its
// animations into lmr::animation and its materials into lmr::material_config.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "lmr/animation.hpp"
#include "lmr/material_config.hpp"
#include "tsk/owning_resource.hpp"

struct aiScene;
struct aiNode;
namespace Assimp {
class Importer;
}

namespace lmr {

using mesh_index_t = std::uint64_t;

class model_t;

// (model, its mesh indices) entries, walked in order; a model may appear in
// several entries and an index may repeat.
using mesh_selection = std::vector<std::tuple<std::reference_wrapper<const model_t>, std::vector<mesh_index_t>>>;

class model_t {
public:
    // Reads a model file with tangent-space calculation, joining of identical
    // vertices and triangulation. Raises lmr::runtime_error when it can't be read.
    static tsk::owning_resource<model_t> load_from_file(const std::string& path);

    model_t(model_t&&) noexcept;
    model_t& operator=(model_t&&) noexcept;
    model_t(const model_t&) = delete;
    model_t& operator=(const model_t&) = delete;
    ~model_t();

    const aiScene* scene() const noexcept { return mScene; }
    // The file path as loaded, with backslashes turned into "/".
    const std::string& path() const noexcept { return mModelPath; }

    std::size_t num_meshes() const noexcept;
    std::vector<mesh_index_t> select_all_meshes() const;
    // The mesh's name in the file (may be empty).
    std::string name_of_mesh(mesh_index_t meshIndex) const;
    std::size_t number_of_vertices_for_mesh(mesh_index_t meshIndex) const;

    // Per-mesh vertex attributes, one element per vertex; a missing attribute
    // gives its default with one warning line.
    std::vector<glm::vec3> positions_for_mesh(mesh_index_t meshIndex) const;
    std::vector<glm::vec3> normals_for_mesh(mesh_index_t meshIndex) const;    // default (0,0,1)
    std::vector<glm::vec3> tangents_for_mesh(mesh_index_t meshIndex) const;   // default (1,0,0)
    std::vector<glm::vec3> bitangents_for_mesh(mesh_index_t meshIndex) const; // default (0,1,0)
    // Texture-coordinate set 0 through the converter; (0,0) unconverted when the set is missing.
    std::vector<glm::vec2> texture_coordinates_for_mesh(glm::vec2 (*converter)(const glm::vec2&),
                                                        mesh_index_t meshIndex) const;
    // The triangles' indices, local to the mesh; faces with fewer than three
    // indices (points, lines) are left out with one warning.
    std::vector<std::uint32_t> indices_for_mesh(mesh_index_t meshIndex) const;

    // The four strongest influences of each vertex (not renormalised) and the
    // matching bone indices plus offset; a mesh without bones gives (1,0,0,0)
    // and (offset,offset,offset,offset).
    std::vector<glm::vec4> bone_weights_for_mesh(mesh_index_t meshIndex) const;
    std::vector<glm::uvec4> bone_indices_for_mesh(mesh_index_t meshIndex, std::int32_t offset = 0) const;
    std::vector<glm::vec4> bone_weights_for_meshes(const std::vector<mesh_index_t>& meshIndices) const;
    // Each mesh's indices offset by the bone-matrix counts of the meshes before it.
    std::vector<glm::uvec4> bone_indices_for_meshes(const std::vector<mesh_index_t>& meshIndices) const;
    // The mesh's bone count, or 1 for a mesh without bones.
    std::uint32_t num_bone_matrices(mesh_index_t meshIndex) const;

    // The mesh's material, read once and then served from a per-mesh cache.
    material_config material_config_for_mesh(mesh_index_t meshIndex);

    // A clip of an animation; end is clamped to the animation's duration. A file
    // tick rate of 0 becomes 25 with a warning.
    animation_clip_data get_animation_clip(std::uint32_t animationIndex, double startTimeTicks = 0.0,
                                           double endTimeTicks = 10000000.0) const;
    // The animation for these meshes; the list decides the bone-matrix slots as
    // in bone_indices_for_meshes.
    animation prepare_animation(std::uint32_t animationIndex, const std::vector<mesh_index_t>& meshIndices) const;

    // Product of the node transformations from the root down to the first node
    // (depth-first, pre-order) that holds the mesh; empty when none does.
    std::optional<glm::mat4> mesh_root_matrix(mesh_index_t meshIndex) const;
    const aiNode* find_mesh_root_node(mesh_index_t meshIndex) const;

private:
    model_t(std::unique_ptr<Assimp::Importer> importer, std::string path, const aiScene* scene);
    void check_mesh_index(mesh_index_t meshIndex) const;

    std::unique_ptr<Assimp::Importer> mImporter;
    std::string mModelPath;
    const aiScene* mScene = nullptr;
    std::vector<std::optional<material_config>> mMaterialConfigPerMesh;
};

// A selection of one mesh of a held model.
mesh_selection select_mesh(const tsk::owning_resource<model_t>& model, std::int32_t meshIndex);

// Positions of every selected mesh and their triangle indices, each mesh's
// indices shifted by the positions gathered before it.
std::tuple<std::vector<glm::vec3>, std::vector<std::uint32_t>>
get_vertices_and_indices(const mesh_selection& selection);
std::vector<glm::vec3> get_normals(const mesh_selection& selection);
std::vector<glm::vec3> get_tangents(const mesh_selection& selection);
std::vector<glm::vec3> get_bitangents(const mesh_selection& selection);
std::vector<glm::vec2> get_2d_texture_coordinates(const mesh_selection& selection);
// (u, 1 - v), for images stored top row first.
std::vector<glm::vec2> get_2d_texture_coordinates_flipped(const mesh_selection& selection);

} // namespace lmr
