/*
 * Turns a model description into an Assimp scene, exports it in the chosen format and then patches
 * the written text. write_model drives it all: make_scene builds meshes, nodes, materials and
 * animations from the definitions, the exporter writes the file, and the last steps replace what
 * would vary between runs or lose precision. Bones are referred to by their index in the skeleton
 * until the scene is built, where nodes, mesh bones and animation channels are tied together by
 * the bone's name. The skeleton and sample_clip helpers at the top prepare the input for this.
 */
#include "model.hpp"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kav::assets {

// Returns the index to pass as parent for child bones; a negative parent makes a root. The head is
// in model space, not relative to the parent, as the exporting code subtracts the parent's head
// itself.
int skeleton_def::add(std::string name, int parent, glm::vec3 head) {
    bones.push_back({std::move(name), parent, head});
    return static_cast<int>(bones.size() - 1);
}

// Throws instead of returning a marker, so a misspelt name stops the job. If two bones share a
// name, the first one is found.
int skeleton_def::find(const std::string& name) const {
    for (size_t i = 0; i < bones.size(); ++i) {
        if (bones[i].name == name) {
            return static_cast<int>(i);
        }
    }
    throw std::runtime_error("No bone named '" + name + "' in the skeleton");
}

clip_def sample_clip(const std::string& name, double duration, int keys, const skeleton_def& skeleton,
                     const std::function<void(double, std::vector<bone_pose>&)>& pose) {
    clip_def clip;
    clip.name = name;
    clip.duration = duration;
    // Both ends are sampled, so the clip gets keys + 1 poses: a duration of 1.2 with 4 keys gives
    // the times 0, 0.3, 0.6, 0.9 and 1.2. keys must be at least 1.
    for (int k = 0; k <= keys; ++k) {
        const double t = duration * k / keys;
        // Fresh poses for each key: the callback sets just the bones it moves, and nothing carries
        // over from the key before.
        std::vector<bone_pose> poses(skeleton.bones.size());
        pose(t, poses);
        for (auto& p : poses) {
            // Lets the callback combine rotations freely without caring about their length, since
            // a key has to hold a unit quaternion.
            p.rotation = glm::normalize(p.rotation);
        }
        clip.times.push_back(t);
        clip.poses.push_back(std::move(poses));
    }
    return clip;
}

glm::quat axis_angle(glm::vec3 axis, float angle) {
    // The axis may have any length but zero; the angle is in radians.
    return glm::angleAxis(angle, glm::normalize(axis));
}

namespace {

aiVector3D to_ai(glm::vec3 v) {
    return {v.x, v.y, v.z};
}

aiMatrix4x4 translation(glm::vec3 t) {
    aiMatrix4x4 m;
    aiMatrix4x4::Translation(to_ai(t), m);
    return m;
}

// The parent takes ownership of the children and deletes them with itself. The array is replaced
// rather than extended, so all children of a node must be passed in a single call.
void set_children(aiNode* parent, const std::vector<aiNode*>& children) {
    if (children.empty()) {
        return;
    }
    parent->mNumChildren = static_cast<unsigned>(children.size());
    parent->mChildren = new aiNode*[children.size()];
    for (size_t i = 0; i < children.size(); ++i) {
        parent->mChildren[i] = children[i];
        children[i]->mParent = parent;
    }
}

// The mesh owns all arrays allocated here and frees them in its destructor. Normals and texture
// coordinates are read for each position, so the source lists must have equal lengths.
aiMesh* make_mesh(const mesh_data& src, const skeleton_def& skeleton) {
    auto* mesh = new aiMesh;
    mesh->mName = src.name;
    mesh->mMaterialIndex = src.material;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mNumVertices = src.vertex_count();
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        mesh->mVertices[i] = to_ai(src.positions[i]);
        mesh->mNormals[i] = to_ai(src.normals[i]);
        mesh->mTextureCoords[0][i] = aiVector3D(src.uvs[i].x, src.uvs[i].y, 0.0f);
    }
    mesh->mNumFaces = src.triangle_count();
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned[3]{src.indices[3 * f], src.indices[3 * f + 1], src.indices[3 * f + 2]};
    }
    if (src.weights.empty()) {
        return mesh;
    }
    // The source stores bones per vertex, Assimp stores vertices per bone, so the lists are turned
    // around here. at() throws if an influence names a bone outside the skeleton.
    std::vector<std::vector<aiVertexWeight>> per_bone(skeleton.bones.size());
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        for (const auto& w : src.weights[v]) {
            if (w.weight > 0.0f) {
                per_bone.at(w.bone).emplace_back(v, w.weight);
            }
        }
    }
    std::vector<aiBone*> bones;
    for (size_t b = 0; b < per_bone.size(); ++b) {
        // A bone that moves no vertex of this mesh is left out of the mesh, but it still has its
        // node and its animation channel.
        if (per_bone[b].empty()) {
            continue;
        }
        auto* bone = new aiBone;
        bone->mName = skeleton.bones[b].name;
        // Takes a vertex from mesh space into the bone's space at rest. Bones have no rest
        // rotation, so moving back by the head is enough: for a head at (0, 2, 0), the vertex (0,
        // 2.5, 0) becomes (0, 0.5, 0).
        bone->mOffsetMatrix = translation(-skeleton.bones[b].head);
        bone->mNumWeights = static_cast<unsigned>(per_bone[b].size());
        bone->mWeights = new aiVertexWeight[bone->mNumWeights];
        std::copy(per_bone[b].begin(), per_bone[b].end(), bone->mWeights);
        bones.push_back(bone);
    }
    mesh->mNumBones = static_cast<unsigned>(bones.size());
    mesh->mBones = new aiBone*[bones.size()];
    std::copy(bones.begin(), bones.end(), mesh->mBones);
    return mesh;
}

aiMaterial* make_material(const material_def& src) {
    // AddProperty copies the data it is given, so the local colours and strings may go out of
    // scope afterwards.
    auto* mat = new aiMaterial;
    const aiString name(src.name);
    mat->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D diffuse(src.diffuse.r, src.diffuse.g, src.diffuse.b);
    const aiColor3D ambient(src.ambient.r, src.ambient.g, src.ambient.b);
    const aiColor3D specular(src.specular.r, src.specular.g, src.specular.b);
    const aiColor3D emissive(src.emissive.r, src.emissive.g, src.emissive.b);
    // The diffuse colour is stored a second time as the base colour of the metallic-roughness
    // model, with full opacity, so that both kinds of material description carry it.
    const aiColor4D base(src.diffuse.r, src.diffuse.g, src.diffuse.b, 1.0f);
    mat->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    mat->AddProperty(&base, 1, AI_MATKEY_BASE_COLOR);
    mat->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    mat->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    mat->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    mat->AddProperty(&src.shininess, 1, AI_MATKEY_SHININESS);
    mat->AddProperty(&src.metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    mat->AddProperty(&src.roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
    const int two_sided = src.two_sided ? 1 : 0;
    mat->AddProperty(&two_sided, 1, AI_MATKEY_TWOSIDED);
    const auto texture = [&](const std::string& path, aiTextureType type) {
        // An empty path means the material has no such texture; adding it anyway would make a
        // reference to a file without a name.
        if (!path.empty()) {
            const aiString p(path);
            mat->AddProperty(&p, AI_MATKEY_TEXTURE(type, 0));
        }
    };
    texture(src.diffuse_texture, aiTextureType_DIFFUSE);
    texture(src.normal_texture, aiTextureType_NORMALS);
    texture(src.emissive_texture, aiTextureType_EMISSIVE);
    texture(src.specular_texture, aiTextureType_SPECULAR);
    return mat;
}

aiAnimation* make_animation(const clip_def& clip, const skeleton_def& skeleton) {
    auto* anim = new aiAnimation;
    anim->mName = clip.name;
    // Key times are seconds: the FBX and COLLADA writers store them as seconds.
    anim->mTicksPerSecond = 1.0;
    anim->mDuration = clip.duration;
    anim->mNumChannels = static_cast<unsigned>(skeleton.bones.size());
    anim->mChannels = new aiNodeAnim*[anim->mNumChannels];
    const unsigned keys = static_cast<unsigned>(clip.times.size());
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        const auto& bone = skeleton.bones[b];
        // An animation channel replaces its node's transform instead of adding to it, so the keys
        // must include the rest position relative to the parent. With the parent at (0, 1, 0), the
        // head at (0, 1.5, 0) and an offset of (0, 0.1, 0), the key is (0, 0.6, 0). This must
        // match the node transforms set in make_scene.
        const glm::vec3 bind_local = bone.parent < 0 ? bone.head : bone.head - skeleton.bones[bone.parent].head;
        auto* ch = new aiNodeAnim;
        ch->mNodeName = bone.name;
        ch->mNumPositionKeys = ch->mNumRotationKeys = ch->mNumScalingKeys = keys;
        ch->mPositionKeys = new aiVectorKey[keys];
        ch->mRotationKeys = new aiQuatKey[keys];
        ch->mScalingKeys = new aiVectorKey[keys];
        for (unsigned k = 0; k < keys; ++k) {
            // Indexed by key and then by bone, so the clip must have been sampled with this same
            // skeleton.
            const auto& pose = clip.poses[k][b];
            const double t = clip.times[k];
            ch->mPositionKeys[k] = aiVectorKey(t, to_ai(bind_local + pose.offset));
            // The quaternion's constructor takes w first.
            ch->mRotationKeys[k] =
                aiQuatKey(t, aiQuaternion(pose.rotation.w, pose.rotation.x, pose.rotation.y, pose.rotation.z));
            ch->mScalingKeys[k] = aiVectorKey(t, aiVector3D(1.0f, 1.0f, 1.0f));
        }
        anim->mChannels[b] = ch;
    }
    return anim;
}

// Builds the exporter's scene: the root holds one identity node per mesh, so every mesh is
// drawn in its own vertex space, and the skeleton's root bones.
aiScene* make_scene(const model_def& model, model_format format) {
    auto* scene = new aiScene;
    scene->mRootNode = new aiNode("Root");
    std::vector<aiNode*> root_children;
    scene->mNumMeshes = static_cast<unsigned>(model.meshes.size());
    scene->mMeshes = new aiMesh*[scene->mNumMeshes];
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        scene->mMeshes[i] = make_mesh(model.meshes[i], model.skeleton);
        // The COLLADA writer gives ids to nodes and geometries from one pool, so a node named like
        // its mesh would rename the mesh ("name_1"); the mesh's name names the program's cache files.
        auto* node =
            new aiNode(format == model_format::collada ? model.meshes[i].name + "_node" : model.meshes[i].name);
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{i};
        root_children.push_back(node);
    }
    // All nodes are made before any are linked, so a bone may come before its parent in the list.
    // bone_nodes keeps the skeleton's order, and an index means the same in both.
    std::vector<aiNode*> bone_nodes;
    for (const auto& bone : model.skeleton.bones) {
        auto* node = new aiNode(bone.name);
        node->mTransformation =
            translation(bone.parent < 0 ? bone.head : bone.head - model.skeleton.bones[bone.parent].head);
        bone_nodes.push_back(node);
    }
    // For each bone the whole list is searched for children, because set_children needs them all
    // at once. Bones without a parent join the mesh nodes under the root.
    for (size_t b = 0; b < bone_nodes.size(); ++b) {
        std::vector<aiNode*> children;
        for (size_t c = 0; c < bone_nodes.size(); ++c) {
            if (model.skeleton.bones[c].parent == static_cast<int>(b)) {
                children.push_back(bone_nodes[c]);
            }
        }
        set_children(bone_nodes[b], children);
        if (model.skeleton.bones[b].parent < 0) {
            root_children.push_back(bone_nodes[b]);
        }
    }
    set_children(scene->mRootNode, root_children);
    // The materials keep their order, since each mesh refers to its material by index.
    scene->mNumMaterials = static_cast<unsigned>(model.materials.size());
    scene->mMaterials = new aiMaterial*[scene->mNumMaterials];
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        scene->mMaterials[i] = make_material(model.materials[i]);
    }
    if (!model.clips.empty()) {
        scene->mNumAnimations = static_cast<unsigned>(model.clips.size());
        scene->mAnimations = new aiAnimation*[scene->mNumAnimations];
        for (unsigned i = 0; i < scene->mNumAnimations; ++i) {
            scene->mAnimations[i] = make_animation(model.clips[i], model.skeleton);
        }
    }
    return scene;
}

std::string read_text(const std::filesystem::path& path) {
    // Binary mode keeps the line ends as they are in the file, and the searches for line breaks
    // further down rely on finding them unchanged. A file that can't be opened reads as empty
    // text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The FBX and COLLADA writers stamp the current date and time into the file.
void replace_time_stamps(const std::filesystem::path& path, model_format format) {
    std::string text = read_text(path);
    if (format == model_format::fbx_text) {
        // The group keeps the block's head up to its version, and the match ends at the first
        // closing brace, so nothing after the block is touched. The pattern is built once and then
        // only read, which lets jobs on several threads share it.
        static const std::regex stamp(R"((CreationTimeStamp:\s*\{\s*Version: 1000)[^}]*\})");
        text = std::regex_replace(text, stamp,
                                  "$1\n\t\tYear: 2020\n\t\tMonth: 1\n\t\tDay: 1\n\t\tHour: 0\n\t\tMinute: 0\n"
                                  "\t\tSecond: 0\n\t\tMillisecond: 0\n\t}");
    } else if (format == model_format::collada) {
        static const std::regex created("<created>[^<]*</created>");
        static const std::regex modified("<modified>[^<]*</modified>");
        text = std::regex_replace(text, created, "<created>2020-01-01T00:00:00</created>");
        text = std::regex_replace(text, modified, "<modified>2020-01-01T00:00:00</modified>");
    }
    // The other formats have no stamp replaced and are written back unchanged.
    write_text(path, text);
}

// The text-FBX writer stores each clip's end (and the file's time span) in whole seconds, so a
// 1.2 s clip would be read back cut to 1 s and a 0.5 s clip as having no range at all. The end
// times are written again, exactly, in the format's ticks.
void write_exact_fbx_clip_ends(const std::filesystem::path& path, const std::vector<clip_def>& clips) {
    constexpr double fbx_ticks_per_second = 46186158000.0;
    // Rounded to the nearest whole tick: 1.2 seconds become 55423389600.
    const auto ticks = [&](double seconds) { return std::to_string(std::llround(seconds * fbx_ticks_per_second)); };
    std::string text = read_text(path);
    double longest = 0.0;
    for (const auto& clip : clips) {
        longest = std::max(longest, clip.duration);
        // The closing quote is part of the search, so a clip named "walk" doesn't match one named
        // "walk_fast".
        const std::string header = "\"AnimStack::" + clip.name + "\"";
        const size_t at = text.find(header);
        if (at == std::string::npos) {
            throw std::runtime_error("The FBX file '" + path.string() + "' has no clip '" + clip.name + "'");
        }
        // The clip's block ends at a brace indented by a single tab. Inner blocks are indented
        // further and don't match.
        const size_t end = text.find("\n\t}", at);
        for (const char* key : {"LocalStop", "ReferenceStop"}) {
            const std::string property = std::string("P: \"") + key + "\", \"KTime\", \"Time\", \"\", ";
            const size_t p = text.find(property, at);
            // A hit beyond the block's end belongs to a later clip, and changing it would give
            // that clip the wrong length.
            if (p == std::string::npos || p > end) {
                throw std::runtime_error("The FBX clip '" + clip.name + "' has no " + key);
            }
            const size_t value = p + property.size();
            // Replaces everything from the value to the end of the line, however many digits were
            // there.
            text.replace(value, text.find('\n', value) - value, ticks(clip.duration));
        }
    }
    const std::string span = "P: \"TimeSpanStop\", \"KTime\", \"Time\", \"\", ";
    // The file's overall span must reach the end of the longest clip. Unlike the clip ends it may
    // be missing, and then nothing is changed.
    if (const size_t p = text.find(span); p != std::string::npos) {
        const size_t value = p + span.size();
        text.replace(value, text.find('\n', value) - value, ticks(longest));
    }
    write_text(path, text);
}

} // namespace

void write_model(const model_def& model, model_format format, const std::filesystem::path& path) {
    // The scene belongs to this function; deleting it also frees the meshes, nodes, materials and
    // animations hanging from it.
    aiScene* scene = make_scene(model, format);
    const char* id = nullptr;
    switch (format) {
    case model_format::fbx_text:
        id = "fbxa";
        break;
    case model_format::collada:
        id = "collada";
        break;
    case model_format::gltf:
        id = "gltf2";
        break;
    case model_format::obj:
        id = "obj";
        break;
    }
    std::filesystem::create_directories(path.parent_path());
    Assimp::Exporter exporter;
    const auto result = exporter.Export(scene, id, path.string());
    // Deleted before the result is checked, so the scene is freed when the export fails and the
    // throw below is taken. The exporter lives on and still holds the error text.
    delete scene;
    if (result != aiReturn_SUCCESS) {
        throw std::runtime_error("Couldn't write model '" + path.string() + "': " + exporter.GetErrorString());
    }
    // Works on the finished file, so it has to follow a successful export.
    replace_time_stamps(path, format);
    // A model without clips has no clip blocks to correct, so its file is left alone.
    if (format == model_format::fbx_text && !model.clips.empty()) {
        write_exact_fbx_clip_ends(path, model.clips);
    }
}

} // namespace kav::assets
