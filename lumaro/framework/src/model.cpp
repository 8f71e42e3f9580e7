/*
 * Loads a model file through Assimp and copies its mesh data out as flat vectors ready for vertex
 * and index buffers. Loading takes a process-wide lock, routes the importer's messages to the log
 * and hands the importer, which owns the scene, to the model. The per-mesh methods check the
 * index, then walk the scene's arrays in vertex order, so position, normal, uv and bone streams of
 * one mesh line up element by element. The free functions join these streams over a selection in
 * its order, so streams built from the same selection line up too.
 */
#include "lmr/model.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/Logger.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fmt/format.h>

#include "lmr/lmx_exceptions.hpp"
#include "tsk/log.hpp"

namespace lmr {

namespace {

// Triangulation splits larger polygons, so indices_for_mesh can treat the faces it keeps as
// triangles. Tangents are computed only where a mesh has normals and texture coordinates. No flag
// asks for normals to be generated, so a mesh without them reaches the fallback in
// normals_for_mesh.
constexpr unsigned int import_flags =
    aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices | aiProcess_Triangulate;

// The importer's own warnings and errors while it reads one file (a material
// library or texture it cannot find, a part of the file it skips), each passed
// to the log as a warning line that names the file. Nothing else reaches the log.
class importer_messages final : public Assimp::Logger {
public:
    explicit importer_messages(std::string path) : Assimp::Logger(Assimp::Logger::NORMAL), mPath(std::move(path)) {}

    // Refusing streams leaves the log as the only place where messages go.
    bool attachStream(Assimp::LogStream*, unsigned int) override { return false; }
    bool detachStream(Assimp::LogStream*, unsigned int) override { return false; }

private:
    void OnDebug(const char*) override {}
    void OnVerboseDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char* message) override { forward(message); }
    void OnError(const char* message) override { forward(message); }
    // A message repeated for every mesh of the file is logged once. Notes on
    // which the importer carries on with nothing lost are left out, so an
    // ordinary start names only what a user has to mend.
    void forward(const char* message) {
        // Harmless notes are sorted out before the set is touched, so mSeen holds only messages
        // that were logged.
        if (is_harmless(message)) {
            return;
        }
        // insert reports whether the text is new. Only identical texts count as repeats; a message
        // that differs in a number or name is logged again.
        if (mSeen.insert(message).second) {
            tsk::log_warning(fmt::format("The model importer reports for '{}': {}", mPath, message));
        }
    }

    static bool is_harmless(std::string_view message) {
        // A newer FBX version is read all the same, 2D coordinates declared as 3D
        // are read as 2D, and an empty colour layer leaves the mesh without the
        // vertex colours it never had.
        constexpr std::string_view notes[] = {
            "FBX-DOM: unsupported, newer format version",
            "ScenePreprocessor: UVs are declared to be 3D but they're obviously not",
            "FBX: failed to resolve vertex layer element: LayerElementColor",
        };
        // Compares beginnings only, so a note matches whatever details follow it. A message
        // shorter than the note gives a shorter substr, which is unequal and does not throw.
        return std::any_of(std::begin(notes), std::end(notes),
                           [&](std::string_view note) { return message.substr(0, note.size()) == note; });
    }

    std::string mPath;
    // Lives as long as this logger, which is made anew for each file, so the same message may
    // appear again for the next file.
    std::set<std::string> mSeen;
};

// Installs the forwarding while it lives. The importer's logger is process-wide,
// so files are read one at a time.
class importer_messages_scope {
public:
    // The lock is taken in the initialiser list, before the body replaces the global logger, so a
    // second thread waits here until the first file is done.
    explicit importer_messages_scope(const std::string& path) : mLock(reading_mutex()) {
        // The importer owns the logger it is given and deletes it in kill().
        Assimp::DefaultLogger::set(new importer_messages(path));
    }
    // The destructor body runs before mLock is destroyed, so the logger is removed while the lock
    // is still held. The other order could delete a logger that another thread had just installed.
    ~importer_messages_scope() { Assimp::DefaultLogger::kill(); }
    importer_messages_scope(const importer_messages_scope&) = delete;
    importer_messages_scope& operator=(const importer_messages_scope&) = delete;

private:
    static std::mutex& reading_mutex() {
        // One mutex for the whole process, created on first use and shared by all scopes.
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> mLock;
};

// The result has count elements whether or not the source exists, so this stream keeps the length
// of the positions. The fallback is passed twice, as a value for the data and as text for the
// warning.
std::vector<glm::vec3> copy_or_default(const aiVector3D* source, unsigned int count, glm::vec3 fallback,
                                       const char* what, const char* fallbackText, mesh_index_t meshIndex) {
    std::vector<glm::vec3> result;
    result.reserve(count);
    if (source == nullptr) {
        tsk::log_warning(fmt::format("The mesh at index {} does not contain {}. Will return {} {} for each vertex.",
                                     meshIndex, what, fallbackText, what));
        result.assign(count, fallback);
        return result;
    }
    for (unsigned int v = 0; v < count; ++v) {
        result.emplace_back(source[v].x, source[v].y, source[v].z);
    }
    return result;
}

// (weight, bone index) of every influence of every vertex, strongest first.
// The sort is stable, so equal weights keep ascending bone order in both the
// weight and the index streams.
// Weights that name a vertex the mesh does not have are left out. The weight
// and the index streams are read apart, so only the weights' reading says so
// (with one warning for the mesh), not both.
enum class dropped_weights { warn, keep_quiet };

// Take a vertex with weight 0.25 from bone 0, 0.5 from bone 1 and 0.25 from bone 2. Its list
// becomes (0.5, 1), (0.25, 0), (0.25, 2). Bones are visited in ascending order, which gives the
// stable sort its tie order. A vertex that no bone names gets an empty list, so the outer vector
// still has one entry per vertex.
std::vector<std::vector<std::pair<float, std::uint32_t>>> sorted_influences(const aiMesh& mesh, mesh_index_t meshIndex,
                                                                            dropped_weights report) {
    std::vector<std::vector<std::pair<float, std::uint32_t>>> influences(mesh.mNumVertices);
    std::size_t dropped = 0;
    for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
            const aiVertexWeight& weight = bone.mWeights[w];
            // The id comes from the file and indexes influences directly; without this test a bad
            // one would write outside the vector.
            if (weight.mVertexId < mesh.mNumVertices) {
                influences[weight.mVertexId].emplace_back(weight.mWeight, b);
            } else {
                ++dropped;
            }
        }
    }
    if (dropped > 0 && report == dropped_weights::warn) {
        tsk::log_warning(fmt::format("The mesh at index {} has {} bone weight(s) for vertices it does not have (it "
                                     "has {} vertices). They are left out.",
                                     meshIndex, dropped, mesh.mNumVertices));
    }
    for (auto& list : influences) {
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    return influences;
}

// Weights, indices and the matrix count all decide by this test, so they agree on which meshes get
// the one-bone fallback.
bool has_bones(const aiMesh& mesh) {
    return mesh.mBones != nullptr && mesh.mNumBones > 0;
}

// T cannot be deduced from the arguments, so callers name it. Parts are appended in selection
// order, and a mesh listed twice appears twice.
template <typename T, typename F> std::vector<T> concatenate(const mesh_selection& selection, F&& perMesh) {
    std::vector<T> result;
    for (const auto& [model, meshIndices] : selection) {
        for (mesh_index_t meshIndex : meshIndices) {
            auto part = perMesh(model.get(), meshIndex);
            result.insert(result.end(), part.begin(), part.end());
        }
    }
    return result;
}

glm::vec2 keep_uv(const glm::vec2& uv) {
    return uv;
}
// Mirrors the vertical axis: a v of 0.25 becomes 0.75, and u is left alone.
glm::vec2 flip_v(const glm::vec2& uv) {
    return {uv.x, 1.0f - uv.y};
}

} // namespace

// The scene is dereferenced in the initialiser list, so it must not be null. The cache gets one
// empty entry per mesh, which makes an index that passes check_mesh_index valid for the cache too.
model_t::model_t(std::unique_ptr<Assimp::Importer> importer, std::string path, const aiScene* scene)
    : mImporter(std::move(importer)), mModelPath(std::move(path)), mScene(scene),
      mMaterialConfigPerMesh(scene->mNumMeshes) {}

// The importer lives on the heap and only its owning pointer moves, so the mScene pointer taken
// over with it stays valid.
model_t::model_t(model_t&&) noexcept = default;
model_t& model_t::operator=(model_t&&) noexcept = default;

model_t::~model_t() {
    // The cache and path go first, then the importer with its scene.
    mMaterialConfigPerMesh.clear();
    mModelPath.clear();
    // The scene belongs to the importer, so the pointer is dropped before the importer deletes
    // what it points to.
    mScene = nullptr;
    mImporter.reset();
}

tsk::owning_resource<model_t> model_t::load_from_file(const std::string& path) {
    std::string cleanPath = tsk::clean_up_path(path);
    auto importer = std::make_unique<Assimp::Importer>();
    const aiScene* scene = nullptr;
    {
        // The inner block limits the lock and the log forwarding to the reading itself. Both are
        // gone before the result is tested, so a failure throws with the importer's logger already
        // removed.
        const importer_messages_scope messages(path);
        scene = importer->ReadFile(path, import_flags);
    }
    // ReadFile reports failure with a null scene instead of an exception. Throwing here also keeps
    // null away from the constructor, which dereferences the scene.
    if (scene == nullptr) {
        throw runtime_error(fmt::format("Loading model from '{}' failed.", path));
    }
    // The importer is moved into the model because destroying it would free the scene as well.
    return model_t(std::move(importer), std::move(cleanPath), scene);
}

// Has to run before an access by index: the scene's mesh list is a raw array, and the cache is
// read with an unchecked operator. With 3 meshes, indices 0 to 2 pass and 3 throws.
void model_t::check_mesh_index(mesh_index_t meshIndex) const {
    if (meshIndex >= mScene->mNumMeshes) {
        throw logic_error(fmt::format("Mesh index {} is out of range: the model '{}' has {} meshes.", meshIndex,
                                      mModelPath, mScene->mNumMeshes));
    }
}

std::size_t model_t::num_meshes() const noexcept {
    return mScene->mNumMeshes;
}

std::vector<mesh_index_t> model_t::select_all_meshes() const {
    std::vector<mesh_index_t> all(mScene->mNumMeshes);
    for (mesh_index_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    return all;
}

std::string model_t::name_of_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    return mScene->mMeshes[meshIndex]->mName.C_Str();
}

std::size_t model_t::number_of_vertices_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    return mScene->mMeshes[meshIndex]->mNumVertices;
}

// Keeps the vertex order of the mesh, which the values from indices_for_mesh refer to.
std::vector<glm::vec3> model_t::positions_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    std::vector<glm::vec3> result;
    result.reserve(mesh.mNumVertices);
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        result.emplace_back(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z);
    }
    return result;
}

std::vector<glm::vec3> model_t::normals_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    return copy_or_default(mesh.mNormals, mesh.mNumVertices, {0.0f, 0.0f, 1.0f}, "normals", "(0,0,1)", meshIndex);
}

std::vector<glm::vec3> model_t::tangents_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    return copy_or_default(mesh.mTangents, mesh.mNumVertices, {1.0f, 0.0f, 0.0f}, "tangents", "(1,0,0)", meshIndex);
}

std::vector<glm::vec3> model_t::bitangents_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    return copy_or_default(mesh.mBitangents, mesh.mNumVertices, {0.0f, 1.0f, 0.0f}, "bitangents", "(0,1,0)", meshIndex);
}

// Reads the first uv set only. The converter is applied to stored coordinates but not to the (0,0)
// fallback, so a mesh without uvs yields (0,0) even when flip_v is passed.
std::vector<glm::vec2> model_t::texture_coordinates_for_mesh(glm::vec2 (*converter)(const glm::vec2&),
                                                             mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    constexpr unsigned int set = 0;
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    std::vector<glm::vec2> result;
    result.reserve(mesh.mNumVertices);
    if (mesh.mTextureCoords[set] == nullptr) {
        tsk::log_warning(fmt::format("The mesh at index {} does not contain a texture coordinates at index {}. Will "
                                     "return (0,0) for each vertex.",
                                     meshIndex, set));
        result.assign(mesh.mNumVertices, glm::vec2{0.0f, 0.0f});
        return result;
    }
    const unsigned int components = mesh.mNumUVComponents[set];
    // Tested only after the set is known to exist, since an absent set has no meaningful component
    // count.
    if (components < 1 || components > 3) {
        throw logic_error(fmt::format("Can't handle a number of {} uv components for mesh at index {}, set {}.",
                                      components, meshIndex, set));
    }
    const aiVector3D* uvs = mesh.mTextureCoords[set];
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        // A single component becomes (u, 0), which flip_v then turns into (u, 1). A third
        // component is dropped.
        const glm::vec2 uv = components == 1 ? glm::vec2{uvs[v].x, 0.0f} : glm::vec2{uvs[v].x, uvs[v].y};
        result.push_back(converter(uv));
    }
    return result;
}

// Goes over the faces twice: first to count the indices to keep and the faces to skip, then to
// copy into a vector reserved at exactly that size. Both passes must use the same test on
// mNumIndices. The indices are relative to this mesh; get_vertices_and_indices shifts them when
// meshes are joined.
std::vector<std::uint32_t> model_t::indices_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    std::size_t count = 0;
    std::size_t skipped = 0;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        if (mesh.mFaces[f].mNumIndices >= 3) {
            count += mesh.mFaces[f].mNumIndices;
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        // Points and lines would shift every later triangle of the index list.
        tsk::log_warning(fmt::format("The mesh at index {} contains {} faces with fewer than three indices (points or "
                                     "lines); they are left out of the triangle list.",
                                     meshIndex, skipped));
    }
    std::vector<std::uint32_t> result;
    result.reserve(count);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices >= 3) {
            result.insert(result.end(), face.mIndices, face.mIndices + face.mNumIndices);
        }
    }
    return result;
}

// Component k belongs to component k of bone_indices_for_mesh, because both read the same sorted
// list. Without bones, the full weight goes to the first component, which matches the single
// matrix that num_bone_matrices counts for such a mesh.
std::vector<glm::vec4> model_t::bone_weights_for_mesh(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    std::vector<glm::vec4> result;
    result.reserve(mesh.mNumVertices);
    if (!has_bones(mesh)) {
        tsk::log_warning(fmt::format(
            "The mesh at index {} does not contain bones. Will return (1,0,0,0) bone weights for each vertex.",
            meshIndex));
        result.assign(mesh.mNumVertices, glm::vec4{1.0f, 0.0f, 0.0f, 0.0f});
        return result;
    }
    for (const auto& influences : sorted_influences(mesh, meshIndex, dropped_weights::warn)) {
        glm::vec4 weights{0.0f};
        // Only the four strongest influences fit. They are stored unscaled, so 0.4, 0.3, 0.1, 0.1
        // and 0.1 give (0.4, 0.3, 0.1, 0.1), which adds up to 0.9. With fewer than four, the rest
        // stay 0.
        for (std::size_t k = 0; k < std::min<std::size_t>(4, influences.size()); ++k) {
            weights[static_cast<glm::length_t>(k)] = influences[k].first;
        }
        result.push_back(weights);
    }
    return result;
}

// The offset is added to each bone number, so that several meshes can share one array of matrices.
// Dropped weights are not reported here because the reading of the weights does so.
std::vector<glm::uvec4> model_t::bone_indices_for_mesh(mesh_index_t meshIndex, std::int32_t offset) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    const auto base = static_cast<std::uint32_t>(offset);
    std::vector<glm::uvec4> result;
    result.reserve(mesh.mNumVertices);
    if (!has_bones(mesh)) {
        tsk::log_warning(fmt::format(
            "The mesh at index {} does not contain bones. Will return ({},{},{},{}) bone indices for each vertex.",
            meshIndex, offset, offset, offset, offset));
        result.assign(mesh.mNumVertices, glm::uvec4{base});
        return result;
    }
    for (const auto& influences : sorted_influences(mesh, meshIndex, dropped_weights::keep_quiet)) {
        // Unused components hold the offset, which is the mesh's own first matrix; their weight is
        // 0. With offset 5 and influences from bones 1 and 0, strongest first, the result is (6,
        // 5, 5, 5).
        glm::uvec4 indices{base};
        for (std::size_t k = 0; k < std::min<std::size_t>(4, influences.size()); ++k) {
            indices[static_cast<glm::length_t>(k)] = influences[k].second + base;
        }
        result.push_back(indices);
    }
    return result;
}

// The weights need no offset, but the list must be in the same order as the one given to
// bone_indices_for_meshes, or the two streams no longer match.
std::vector<glm::vec4> model_t::bone_weights_for_meshes(const std::vector<mesh_index_t>& meshIndices) const {
    std::vector<glm::vec4> result;
    for (mesh_index_t meshIndex : meshIndices) {
        auto part = bone_weights_for_mesh(meshIndex);
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

// Gives each listed mesh its own run of matrices. Meshes with 3 bones, none and 2 bones start at
// 0, 3 and 4, so the matrices have to be laid out in the same order.
std::vector<glm::uvec4> model_t::bone_indices_for_meshes(const std::vector<mesh_index_t>& meshIndices) const {
    std::vector<glm::uvec4> result;
    std::uint32_t offset = 0;
    for (mesh_index_t meshIndex : meshIndices) {
        auto part = bone_indices_for_mesh(meshIndex, static_cast<std::int32_t>(offset));
        result.insert(result.end(), part.begin(), part.end());
        // Advances after the mesh is read, so the first one starts at 0.
        offset += num_bone_matrices(meshIndex);
    }
    return result;
}

// A mesh without bones counts as one, because its vertices all point at the first matrix of its
// run. Returning 0 would make it share that matrix with the next mesh.
std::uint32_t model_t::num_bone_matrices(mesh_index_t meshIndex) const {
    check_mesh_index(meshIndex);
    const aiMesh& mesh = *mScene->mMeshes[meshIndex];
    return has_bones(mesh) ? mesh.mNumBones : 1u;
}

// The selection refers to the model without owning it, so the model must outlive it. The index is
// not checked here; a wrong one throws when the selected mesh is read.
mesh_selection select_mesh(const tsk::owning_resource<model_t>& model, std::int32_t meshIndex) {
    mesh_selection selection;
    selection.emplace_back(std::cref(model.get()), std::vector<mesh_index_t>{static_cast<mesh_index_t>(meshIndex)});
    return selection;
}

std::tuple<std::vector<glm::vec3>, std::vector<std::uint32_t>>
get_vertices_and_indices(const mesh_selection& selection) {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    for (const auto& [model, meshIndices] : selection) {
        for (mesh_index_t meshIndex : meshIndices) {
            // Taken before this mesh's positions are appended, so it equals the number of vertices
            // already joined. If the first mesh has 4 vertices, the indices 0, 1, 2 of the second
            // become 4, 5, 6.
            const auto offset = static_cast<std::uint32_t>(positions.size());
            auto meshPositions = model.get().positions_for_mesh(meshIndex);
            positions.insert(positions.end(), meshPositions.begin(), meshPositions.end());
            auto meshIndicesList = model.get().indices_for_mesh(meshIndex);
            indices.reserve(indices.size() + meshIndicesList.size());
            for (std::uint32_t index : meshIndicesList) {
                indices.push_back(index + offset);
            }
        }
    }
    return {std::move(positions), std::move(indices)};
}

// Called with the selection given to get_vertices_and_indices, this and the getters below yield
// one element per joined position, since the fallbacks also fill every vertex.
std::vector<glm::vec3> get_normals(const mesh_selection& selection) {
    return concatenate<glm::vec3>(selection, [](const model_t& m, mesh_index_t i) { return m.normals_for_mesh(i); });
}

std::vector<glm::vec3> get_tangents(const mesh_selection& selection) {
    return concatenate<glm::vec3>(selection, [](const model_t& m, mesh_index_t i) { return m.tangents_for_mesh(i); });
}

std::vector<glm::vec3> get_bitangents(const mesh_selection& selection) {
    return concatenate<glm::vec3>(selection, [](const model_t& m, mesh_index_t i) { return m.bitangents_for_mesh(i); });
}

std::vector<glm::vec2> get_2d_texture_coordinates(const mesh_selection& selection) {
    return concatenate<glm::vec2>(
        selection, [](const model_t& m, mesh_index_t i) { return m.texture_coordinates_for_mesh(keep_uv, i); });
}

// Flips each mesh's coordinates while they are read, so the order and length equal those of the
// unflipped getter.
std::vector<glm::vec2> get_2d_texture_coordinates_flipped(const mesh_selection& selection) {
    return concatenate<glm::vec2>(
        selection, [](const model_t& m, mesh_index_t i) { return m.texture_coordinates_for_mesh(flip_v, i); });
}

} // namespace lmr
