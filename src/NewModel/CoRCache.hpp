// The center-of-rotation cache: the centers of a skinned mesh, computed once and
// kept in a pair of files in the working directory named after the mesh.
//
// Data file ("cached_<mesh name>.cors"): the count N in decimal digits, no
// delimiter, then N records of three little-endian 32-bit floats (x, y, z), so
// the file has exactly digits + 12 N bytes. Text twin ("cached_<mesh name>.txt"):
// N, then one "x, y, z" line per center with six decimals; it is for people and
// never read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "CoR/CoRMesh.hpp"

namespace kav {

struct CoRCacheFiles {
    std::filesystem::path data;
    std::filesystem::path text;
};

/// The two file names for a mesh, relative to the working directory. Two models
/// whose first meshes share a name share the files.
CoRCacheFiles coRCacheFilesFor(const std::string& meshName);

/// The data file's bytes for these centers.
std::string encodeCoRCache(const std::vector<glm::vec3>& centers);

/// The centers held by a data file's bytes; empty when the bytes are not a count
/// followed by exactly that many records. The count's digits are told from the
/// records by the size, so a first record byte that happens to be a digit is not
/// read as part of the count.
std::optional<std::vector<glm::vec3>> decodeCoRCache(std::string_view bytes);

/// The text twin's content for these centers.
std::string formatCoRCacheText(const std::vector<glm::vec3>& centers);

/// Writes both files, each first to a temporary file next to it that is checked
/// and then renamed over the final name, so a failed or interrupted write never
/// leaves a short cache behind. A failure raises lmr::runtime_error naming the
/// file and removes the temporaries.
void writeCoRCache(const CoRCacheFiles& files, const std::vector<glm::vec3>& centers);

/// The centers of a data file; empty when it cannot be read or is not in the format.
std::optional<std::vector<glm::vec3>> readCoRCache(const std::filesystem::path& data);

/// The index of the first center that cannot belong to the mesh of these
/// positions: one that is not finite or lies outside the positions' bounding box
/// grown on every side by the box's longest side. Nothing when all are usable.
std::optional<std::size_t> firstStrayCoR(const std::vector<glm::vec3>& centers,
                                         const std::vector<glm::vec3>& positions);

/// One dense weight list of length boneCount per vertex from its four (bone
/// slot, weight) influences, normalised to sum 1; a vertex without weight
/// belongs to bone 0 alone. Only influences with a weight above zero count: the
/// unused slots (bone 0, weight 0) would otherwise replace bone 0's real weight.
std::vector<CoRWeights> coRWeightsFromInfluences(std::int32_t boneCount, const std::vector<glm::uvec4>& boneIndices,
                                                 const std::vector<glm::vec4>& boneWeights);

/// What the cache needs of a skinned mesh: its name, bone count and streams.
struct CoRMeshSource {
    std::string name;
    std::int32_t boneCount = 0;
    const std::vector<glm::vec3>& positions;
    const std::vector<std::uint32_t>& indices;
    const std::vector<glm::uvec4>& boneIndices;
    const std::vector<glm::vec4>& boneWeights;
};

/// Computes the mesh's centers (sigma 0.1, 128 tasks, no subdivision), writes
/// them to the cache files on the computing thread and waits until that is done;
/// whatever ended the computation is raised here.
void computeCoRCache(const CoRCacheFiles& files, const CoRMeshSource& mesh);

/// The mesh's centers in its own vertex space, one per vertex at least: read
/// from the data file when it holds them, else computed and cached first. A data
/// file that is not in the format or holds fewer centers than the mesh has
/// vertices is reported with a warning and computed again. Errors name the model.
std::vector<glm::vec3> loadOrComputeCoRs(const CoRMeshSource& mesh, std::string_view modelPath);

} // namespace kav
