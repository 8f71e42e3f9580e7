#pragma once
// A model as the generator builds it (meshes, materials, a skeleton with its clips) and its
// export through the Open Asset Import Library into the interchange formats the show reads.

#include "mesh.hpp"

#include <glm/gtc/quaternion.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kav::assets {

struct material_def {
    std::string name;
    glm::vec3 diffuse{1.0f};
    glm::vec3 ambient{0.0f};
    glm::vec3 specular{0.2f};
    glm::vec3 emissive{0.0f};
    float shininess = 16.0f;
    float metallic = 0.0f;
    float roughness = 0.8f;
    bool two_sided = false;
    // Paths relative to the model file.
    std::string diffuse_texture;
    std::string normal_texture;
    std::string emissive_texture;
    std::string specular_texture;
};

// A joint of the skeleton. Every bind frame is axis-aligned with the model, so a bone's bind
// transform is the translation to its head and its offset matrix the inverse translation.
struct bone_def {
    std::string name;
    int parent = -1;
    glm::vec3 head{0.0f};
};

// The pose of one bone at one time, relative to its bind frame.
struct bone_pose {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 offset{0.0f};
};

// An animation clip sampled at equal steps; every bone has a key at every time, which is what
// the COLLADA writer needs (same key count and times in every channel).
struct clip_def {
    std::string name;
    double duration = 1.0; // seconds
    std::vector<double> times;
    std::vector<std::vector<bone_pose>> poses; // [key][bone]
};

struct skeleton_def {
    std::vector<bone_def> bones;
    int add(std::string name, int parent, glm::vec3 head);
    [[nodiscard]] int find(const std::string& name) const;
};

// Samples pose(t) at keys + 1 equal steps over [0, duration]; pose gets t in seconds and the
// bone count and fills one pose per bone.
clip_def sample_clip(const std::string& name, double duration, int keys, const skeleton_def& skeleton,
                     const std::function<void(double, std::vector<bone_pose>&)>& pose);

struct model_def {
    std::vector<mesh_data> meshes;
    std::vector<material_def> materials;
    skeleton_def skeleton;
    std::vector<clip_def> clips;
};

// Export formats of the Open Asset Import Library that the show's models use.
enum class model_format { fbx_text, collada, gltf, obj };

// Writes the model; throws std::runtime_error with the exporter's message on failure.
// Time stamps that the exporters write are replaced by a fixed date, so the output is
// the same on every run.
void write_model(const model_def& model, model_format format, const std::filesystem::path& path);

// Rotation about an axis by an angle in radians.
glm::quat axis_angle(glm::vec3 axis, float angle);

} // namespace kav::assets
