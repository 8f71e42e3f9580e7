// A small software viewer for the show's models: it reads each model through the framework's
// lmr::model_t with the program's importer steps and materials, poses skinned models at a
// time of a clip, and rasterises them with a depth buffer, simple lighting and the diffuse and
// emissive textures into one PNG per shot. Back faces are drawn in magenta, so a flipped
// winding shows at once. The shots place the models as the show's scenes do and look from
// points of the scenes' camera paths, so sizes and orientations can be checked by eye.
//
// usage: kav_model_viewer <runtime folder> <output folder>

#include "lmr/lmx_exceptions.hpp"
#include "lmr/model.hpp"

#include <assimp/scene.h>
#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <stb_image.h>
#include <stb_image_write.h>

#include "model_reading.hpp"
#include "skinning.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace kav::assets;

constexpr float pi = glm::pi<float>();

// RGBA texels, four bytes each, with row 0 at the bottom of the picture. A width of 0 marks a
// texture that could not be read; px is then empty.
struct texture {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    // Nearest-texel lookup with repeat wrapping: subtracting the floor turns u = 1.3 into 0.3 and
    // u = -0.25 into 0.75. With w = 4, u = 1.3 gives 0.3 * 4 = 1.2, so column 1.
    [[nodiscard]] glm::vec3 sample(glm::vec2 uv) const {
        // White leaves the colour it is multiplied with unchanged, so a model whose picture is
        // missing still shows its plain material colour.
        if (w == 0) {
            return glm::vec3(1.0f);
        }
        // Rows are flipped on load, as the program loads them: v = 0 is the picture's bottom.
        const float u = uv.x - std::floor(uv.x), v = uv.y - std::floor(uv.y);
        // The clamp matters for tiny negative coordinates: -1e-9 minus its floor rounds to exactly
        // 1.0 as a float, which would give column w, one past the end.
        const int x = std::clamp(static_cast<int>(u * static_cast<float>(w)), 0, w - 1);
        const int y = std::clamp(static_cast<int>(v * static_cast<float>(h)), 0, h - 1);
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return glm::vec3(p[0], p[1], p[2]) / 255.0f;
    }
};

// The defaults stand for a material that no mesh uses: white, without glow. A null map means the
// colour applies alone.
struct material {
    glm::vec3 diffuse{1.0f};
    glm::vec3 emissive{0.0f};
    std::shared_ptr<texture> diffuse_map, emissive_map;
};

// Triangles without an index buffer. Triangle t owns entries 3t to 3t + 2 of p, n and uv and entry
// t of material, so material.size() is the triangle count and the four arrays must grow together.
struct triangle_list {
    std::vector<glm::vec3> p, n;
    std::vector<glm::vec2> uv;
    std::vector<int> material;
};

// Keyed by the exact path string and kept until the program ends, so materials and models that
// name the same file share one texture.
std::map<std::string, std::shared_ptr<texture>> texture_cache;

std::shared_ptr<texture> load_texture(const std::string& path) {
    if (auto it = texture_cache.find(path); it != texture_cache.end()) {
        return it->second;
    }
    auto t = std::make_shared<texture>();
    // A global switch of stb_image, set before the load so that the row order sample() expects
    // does not depend on earlier calls.
    stbi_set_flip_vertically_on_load(1);
    int c = 0;
    // The final 4 asks for four channels whatever the file holds, which is what sample()'s stride
    // relies on; c merely receives the file's own count.
    unsigned char* data = stbi_load(path.c_str(), &t->w, &t->h, &c, 4);
    if (data == nullptr) {
        std::fprintf(stderr, "missing texture %s\n", path.c_str());
        // sample() tests the width alone, so this is what marks the texture as missing.
        t->w = 0;
    } else {
        t->px.assign(data, data + static_cast<size_t>(t->w) * t->h * 4);
        stbi_image_free(data);
    }
    // Failed loads are stored too, so a missing file is tried and reported once, not for each
    // material that names it.
    texture_cache[path] = t;
    return t;
}

// One model file with what the viewer derives from it. scene is a raw pointer obtained from file
// and is never freed here, so the two belong together.
struct loaded_model {
    tsk::owning_resource<lmr::model_t> file;
    const aiScene* scene = nullptr;
    std::vector<material> materials;                     // per material of the file
    // Mutable because gather() takes the model as const yet fills this cache. The centers are
    // computed from the mesh alone, not from a pose, so one computation serves every clip time.
    mutable std::vector<std::vector<glm::vec3>> centers; // per mesh, computed on first use
};

// Reads the model through the framework, as the program does; each material's colours and
// textures come from the configuration of the first mesh that uses it.
std::unique_ptr<loaded_model> load(const std::filesystem::path& path) {
    // A null result means the file could not be read; main() then ends the program with exit code
    // 1.
    auto m = std::make_unique<loaded_model>();
    try {
        m->file = lmr::model_t::load_from_file(path.string());
    } catch (const lmr::runtime_error&) {
        return nullptr; // the error has been logged
    }
    m->scene = m->file->scene();
    // One entry is pushed per scene material, used or not, so a mesh's mMaterialIndex can index
    // the materials vector directly.
    for (unsigned i = 0; i < m->scene->mNumMaterials; ++i) {
        material mat;
        for (const lmr::mesh_index_t mesh : m->file->select_all_meshes()) {
            if (m->scene->mMeshes[mesh]->mMaterialIndex != i) {
                continue;
            }
            const lmr::material_config config = m->file->material_config_for_mesh(mesh);
            mat.diffuse = glm::vec3(config.mDiffuseColor);
            mat.emissive = glm::vec3(config.mEmissiveColor);
            if (!config.mDiffuseTex.empty()) {
                mat.diffuse_map = load_texture(config.mDiffuseTex);
            }
            if (!config.mEmissiveTex.empty()) {
                mat.emissive_map = load_texture(config.mEmissiveTex);
            }
            // The first mesh with this material decides; later ones that share it are not looked
            // at.
            break;
        }
        m->materials.push_back(mat);
    }
    return m;
}

// Raw mesh-space triangles of every mesh, skinned when an animation is given, then placed.
void gather(const loaded_model& m, int animation, double seconds, const glm::mat4& placement, int material_base,
            triangle_list& out, skinning mode = skinning::linear) {
    // Results are appended to out, so several models can go into one list. material_base is the
    // position of this model's first material in the caller's combined list.
    const aiScene* s = m.scene;
    std::map<std::string, glm::mat4> nodes;
    // An index of -1, or one past the last clip, gives a null clip, and the vertices then keep
    // their rest positions.
    const aiAnimation* anim =
        (animation >= 0 && static_cast<unsigned>(animation) < s->mNumAnimations) ? s->mAnimations[animation] : nullptr;
    double ticks = 0;
    if (anim != nullptr) {
        // Assimp reports a rate of 0 when the file names none; one tick per second is assumed
        // then, which also keeps the time from standing still.
        const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 1.0;
        // The clip loops: at 24 ticks per second, 2 s into a clip of 30 ticks is tick 48, which
        // wraps to 18.
        ticks = std::fmod(seconds * tps, anim->mDuration);
    }
    // Fills nodes by name for bone_matrices() below, so it must run before the mesh loop. Nothing
    // else reads the map: a mesh without bones is not moved by its node's transform.
    pose_nodes(s->mRootNode, anim, ticks, glm::mat4(1.0f), nodes);
    // Normals need the inverse transpose, because under an uneven scale such as the test scene's
    // base plate (35, 0.2, 35) the plain matrix would tilt them off their surfaces.
    const glm::mat3 nplace = glm::transpose(glm::inverse(glm::mat3(placement)));
    for (unsigned mi = 0; mi < s->mNumMeshes; ++mi) {
        const aiMesh* mesh = s->mMeshes[mi];
        std::vector<glm::vec3> p(mesh->mNumVertices), n(mesh->mNumVertices);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            p[v] = {mesh->mVertices[v].x, mesh->mVertices[v].y, mesh->mVertices[v].z};
            n[v] = mesh->mNormals ? glm::vec3(mesh->mNormals[v].x, mesh->mNormals[v].y, mesh->mNormals[v].z)
                                  : glm::vec3(0, 0, 1);
        }
        // skin() changes p and n in place. It runs before the placement is applied, since the
        // bones work in the mesh's own space.
        if (anim != nullptr && mesh->mNumBones > 0) {
            const auto infl = influences_of(mesh);
            if (mode == skinning::centers_of_rotation) {
                // The outer vector grows only as far as needed; an empty inner vector means that
                // this mesh's centers have not been computed yet.
                if (m.centers.size() <= mi) {
                    m.centers.resize(mi + 1);
                }
                if (m.centers[mi].empty()) {
                    m.centers[mi] = centers_of_rotation(positions_of(mesh), indices_of(mesh), infl, mesh->mNumBones);
                }
            }
            skin(mode, bone_matrices(mesh, nodes), infl,
                 mode == skinning::centers_of_rotation ? m.centers[mi] : std::vector<glm::vec3>{}, p, n);
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Points and lines can remain in an imported mesh. Letting one through would break the
            // rule of three vertices per material entry.
            if (face.mNumIndices != 3) {
                continue;
            }
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned v = face.mIndices[k];
                out.p.push_back(glm::vec3(placement * glm::vec4(p[v], 1.0f)));
                // Normalised again because nplace carries the inverse of the scale: a placement
                // scaled by 0.001 makes the normals 1000 times too long.
                out.n.push_back(glm::normalize(nplace * n[v]));
                out.uv.push_back(mesh->mTextureCoords[0]
                                     ? glm::vec2(mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y)
                                     : glm::vec2(0.0f));
            }
            // If the models gathered earlier brought 3 materials, material_base is 3 and this
            // model's material 1 becomes entry 4.
            out.material.push_back(material_base + static_cast<int>(mesh->mMaterialIndex));
        }
    }
}

// World-space view. fov is the vertical angle in radians, 60 degrees by default; direction need
// not have unit length, as render() normalises it where that matters.
struct camera {
    glm::vec3 position;
    glm::vec3 direction;
    float fov = 1.0471976f;
};

// A corner before the perspective divide. Clipping needs it in this form, since positions and
// attributes are still linear along an edge here.
struct vertex {
    glm::vec4 clip;
    glm::vec3 n;
    glm::vec2 uv;
};

vertex lerp(const vertex& a, const vertex& b, float t) {
    return {glm::mix(a.clip, b.clip, t), glm::mix(a.n, b.n, t), glm::mix(a.uv, b.uv, t)};
}

// Draws the triangles into a PNG; gives back the depth of every pixel (1e30 where nothing is drawn).
std::vector<float> render(const triangle_list& tris, const std::vector<material>& mats, const camera& cam, int w, int h,
                          const std::string& out_path, glm::vec3 sky) {
    // lookAt() has no solution when the view runs along the up vector, so within about 8 degrees
    // of straight up or down another axis is taken.
    const glm::vec3 up = std::abs(glm::normalize(cam.direction).y) > 0.99f ? glm::vec3(0, 0, -1) : glm::vec3(0, 1, 0);
    const glm::mat4 view = glm::lookAt(cam.position, cam.position + cam.direction, up);
    // The near distance equals the limit of the clipping below. Nothing is clipped at the far
    // distance: farther triangles are still drawn, as the depth buffer starts at 1e30.
    const glm::mat4 proj = glm::perspective(cam.fov, static_cast<float>(w) / static_cast<float>(h), 0.05f, 1000.0f);
    const glm::mat4 vp = proj * view;
    std::vector<float> depth(static_cast<size_t>(w) * h, 1e30f);
    std::vector<glm::vec3> colour(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // A vertical gradient behind the models: full sky colour in the top row, falling to
            // about 70 % in the bottom one.
            colour[static_cast<size_t>(y) * w + x] =
                sky * (0.7f + 0.3f * static_cast<float>(h - y) / static_cast<float>(h));
        }
    }
    // Points from the surface towards the light, in world space like the normals, so the light
    // stays put when the camera moves.
    const glm::vec3 light = glm::normalize(glm::vec3(-0.4f, 0.8f, 0.45f));
    for (size_t t = 0; t < tris.material.size(); ++t) {
        std::vector<vertex> poly;
        for (int k = 0; k < 3; ++k) {
            const size_t i = 3 * t + k;
            poly.push_back({vp * glm::vec4(tris.p[i], 1.0f), tris.n[i], tris.uv[i]});
        }
        // Clip against the near plane (w > 0.05).
        std::vector<vertex> clipped;
        // Walks the edges and keeps the part in front of the plane, leaving 0, 3 or 4 corners.
        // Without this, corners behind the camera would divide by zero or a negative w and land
        // mirrored in the picture.
        for (size_t k = 0; k < poly.size(); ++k) {
            const vertex& a = poly[k];
            const vertex& b = poly[(k + 1) % poly.size()];
            const float da = a.clip.w - 0.05f, db = b.clip.w - 0.05f;
            if (da >= 0) {
                clipped.push_back(a);
            }
            if ((da >= 0) != (db >= 0)) {
                // The crossing lies where the distance reaches zero: with da = 0.5 and db = -1.5,
                // t is 0.5 / 2 = 0.25, a quarter of the way from a to b.
                clipped.push_back(lerp(a, b, da / (da - db)));
            }
        }
        if (clipped.size() < 3) {
            continue;
        }
        const material& mat = mats[tris.material[t]];
        // Fans the polygon out from its first corner: four corners give (0, 1, 2) and (0, 2, 3).
        // Both keep the original winding, which the back-face test depends on.
        for (size_t k = 1; k + 1 < clipped.size(); ++k) {
            const vertex* v[3] = {&clipped[0], &clipped[k], &clipped[k + 1]};
            glm::vec3 s[3];
            for (int j = 0; j < 3; ++j) {
                const glm::vec3 ndc = glm::vec3(v[j]->clip) / v[j]->clip.w;
                // y is turned over because row 0 is the top of the picture: ndc.y = 1 becomes 0
                // and ndc.y = -1 becomes h.
                s[j] = {(ndc.x * 0.5f + 0.5f) * static_cast<float>(w), (0.5f - ndc.y * 0.5f) * static_cast<float>(h),
                        ndc.z};
            }
            // Twice the signed area on screen. The sign tells the facing and the value scales the
            // weights below, so triangles seen edge-on are dropped before anything is divided by
            // it.
            const float area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y);
            if (std::abs(area) < 1e-9f) {
                continue;
            }
            // Counter-clockwise in the picture (y down) is clockwise on screen: negative area.
            const bool back = area > 0;
            // Limiting the box to the picture replaces clipping at the sides. For a triangle
            // wholly outside, the start passes the end and the loops do not run.
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].x, s[1].x, s[2].x}))));
            const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({s[0].x, s[1].x, s[2].x}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0].y, s[1].y, s[2].y}))));
            const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({s[0].y, s[1].y, s[2].y}))));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                    float b[3];
                    // Barycentric weights at the pixel's centre. Dividing by the signed area makes
                    // them positive inside for either winding, so back faces pass the same test.
                    b[0] = ((s[1].x - px) * (s[2].y - py) - (s[2].x - px) * (s[1].y - py)) / area;
                    b[1] = ((s[2].x - px) * (s[0].y - py) - (s[0].x - px) * (s[2].y - py)) / area;
                    b[2] = 1.0f - b[0] - b[1];
                    // A little slack, so no pixel on an edge shared by two triangles is left out by both.
                    if (b[0] < -1e-5f || b[1] < -1e-5f || b[2] < -1e-5f) {
                        continue;
                    }
                    // Depth after the divide is linear across the screen, so the plain weights are
                    // right here, unlike for the normal and uv below.
                    const float z = b[0] * s[0].z + b[1] * s[1].z + b[2] * s[2].z;
                    const size_t idx = static_cast<size_t>(y) * w + x;
                    // On equal depth the triangle drawn first stays, so coinciding surfaces depend
                    // on the order in which the models were gathered.
                    if (z >= depth[idx]) {
                        continue;
                    }
                    depth[idx] = z;
                    float iw = 0;
                    glm::vec3 n(0.0f);
                    glm::vec2 uv(0.0f);
                    for (int j = 0; j < 3; ++j) {
                        // Perspective-correct weights. Halfway on screen between corners with w =
                        // 1 and w = 3 they are 0.5 and 0.167; dividing by their sum 0.667 puts uv
                        // at 0.25 of the way, not 0.5.
                        const float pw = b[j] / v[j]->clip.w;
                        iw += pw;
                        n += pw * v[j]->n;
                        uv += pw * v[j]->uv;
                    }
                    n = glm::normalize(n / iw);
                    uv /= iw;
                    glm::vec3 c;
                    if (back) {
                        // Unlit, so the colour stands out. The depth is already written, so a back
                        // face hides what lies behind it just as a front face does.
                        c = glm::vec3(0.9f, 0.1f, 0.8f);
                    } else {
                        const glm::vec3 base =
                            mat.diffuse * (mat.diffuse_map ? mat.diffuse_map->sample(uv) : glm::vec3(1));
                        const float lambert = std::max(0.0f, glm::dot(n, light));
                        // A surface turned away from the light keeps 35 % of its colour; one
                        // facing it gets 110 %, cut off when the bytes are written. The emissive
                        // part is added without lighting.
                        c = base * (0.35f + 0.75f * lambert) +
                            mat.emissive * (mat.emissive_map ? mat.emissive_map->sample(uv) : glm::vec3(1));
                    }
                    colour[idx] = c;
                }
            }
        }
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < colour.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            // Clamping keeps the value within a byte, and adding 0.5 turns truncation into
            // rounding: 0.5 becomes 127.5 + 0.5 = 128.
            rgb[3 * i + k] = static_cast<unsigned char>(std::clamp(colour[i][k], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    stbi_write_png(out_path.c_str(), w, h, 3, rgb.data(), w * 3);
    return depth;
}

// One model at one moment of a clip. path is relative to the runtime folder and is also main()'s
// key for loaded models; animation -1 means the rest pose.
struct placed {
    std::string path;
    glm::mat4 matrix;
    int animation = -1;
    double seconds = 0.0;
    skinning mode = skinning::linear;
};

// shots() fills this by position (name, models, cam), so those three fields must keep their order.
// name becomes the PNG's file name and has to be unique, or a later shot overwrites an earlier
// one.
struct shot {
    std::string name;
    std::vector<placed> models;
    camera cam; // used when fit is false
    // Two models drawn one at a time at full HD, and a picture of where their silhouettes
    // differ: blue where only the first covers the picture, orange where only the second does.
    bool silhouettes = false;
    // main() derives the camera's position and direction from the models' bounds; only fov is
    // still taken from cam.
    bool fit = false;
    glm::vec3 fit_direction{0.8f, 0.4f, 1.0f}; // from the model towards the camera
};

// Builds the fixed list of pictures, in the order main() draws them. In each matrix product the
// rightmost factor acts on the model first.
std::vector<shot> shots() {
    const std::string wolf = "models/wolf/Wolf.fbx", goblin = "models/bone_testing/goblin.dae",
                      base = "models/basemodel/BASEmodel.fbx", sponza = "models/sponza/sponza_structure.obj",
                      city = "models/scificity/Center city Sci-Fi/Center City Sci-Fi small6.obj",
                      tree = "models/Tree/Tree.obj", helmet = "models/glTF/damagedhelmet/DamagedHelmet.gltf",
                      glow = "models/emissiveobject/emissiveobject.gltf",
                      wall = "models/wallwithholes/wallwithholes.fbx", cube = "models/rotationcube/rotationcube.dae",
                      info = "models/infocube/infocube.gltf", sphere = "models/pointlightsphere/pointlightsphere.obj";
    // A quarter turn in radians, half of pi.
    const float q = 1.5707964f;
    std::vector<shot> list;
    // Adds a shot of a single model whose camera is fitted to it. The skinning mode stays at its
    // default, linear.
    const auto iso = [&](std::string name, std::string path, glm::mat4 m, int anim = -1, double t = 0,
                         glm::vec3 dir = {0.8f, 0.4f, 1.0f}) {
        shot s;
        s.name = std::move(name);
        s.models = {{std::move(path), m, anim, t}};
        s.fit = true;
        s.fit_direction = dir;
        list.push_back(s);
    };
    iso("wolf_rest", wolf, Rx(-q));
    iso("wolf_clip0_look", wolf, Rx(-q), 0, 0.7);
    iso("wolf_clip1_walk", wolf, Rx(-q), 1, 0.3, {1, 0.2f, 0});
    iso("wolf_clip2_idle", wolf, Rx(-q), 2, 0.5);
    iso("wolf_clip3_run", wolf, Rx(-q), 3, 0.12, {1, 0.2f, 0});
    iso("goblin_rest", goblin, Rx(-q) * S(0.001f));
    iso("goblin_walk", goblin, Rx(-q) * S(0.001f), 0, 0.25);
    iso("goblin_walk_side", goblin, Rx(-q) * S(0.001f), 0, 0.5, {1, 0.1f, 0});
    iso("basemodel_rest", base, Rx(-q));
    iso("basemodel_clip0", base, Rx(-q), 0, 2.0);
    iso("tree", tree, glm::mat4(1.0f));
    iso("helmet", helmet, Rx(q), -1, 0, {0.3f, 0.2f, 1.0f});
    iso("emissive_object", glow, glm::mat4(1.0f));
    iso("wall_with_holes", wall, glm::mat4(1.0f), -1, 0, {0.3f, 0.3f, 1.0f});
    iso("rotation_cube", cube, glm::mat4(1.0f));
    iso("light_sphere", sphere, glm::mat4(1.0f));
    // Information pages as the camera at (0, 0, 10) sees them.
    const glm::mat4 pages[] = {glm::mat4(1.0f), Rx(pi), Ry(-q), Rz(-q) * Rx(q)};
    const char* page_names[] = {"infocube_page0", "infocube_page1", "infocube_page2", "infocube_page5"};
    // The bound must match the lengths of pages and page_names, which are paired by index.
    for (int i = 0; i < 4; ++i) {
        list.push_back({page_names[i], {{info, S(2) * pages[i]}}, {{0, 0, 10}, {0, 0, -1}}});
    }
    // Test scene: base plate, wall, goblins, wolf and the glowing object.
    const glm::mat4 s4 = S(0.25f);
    // The wolf is the one entry without s4 in front, so changing s4 moves and scales everything
    // here except the wolf.
    const std::vector<placed> test = {
        {cube, s4 * T(0, -0.25f, 0) * S(35, 0.2f, 35)},
        {wall, s4 * T(0, 18, 22) * S(2) * Rx(q)},
        {goblin, s4 * T(-2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f), 0, 0.3},
        {goblin, s4 * T(2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f), 0, 0.3},
        {wolf, T(1.5f, 0, 1.5f) * S(1.25f) * Ry(pi) * Ry(0.8f) * Rx(-q), 3, 0.1},
        {glow, s4 * T(0, -6, -50) * S(15)},
    };
    // The three shots share the same list with fixed clip times; the seconds in the names do not
    // pose the models, and only the camera differs.
    list.push_back({"testscene_0s", test, {{-6.98897f, 4.16679f, -9.96224f}, {0.436903f, -0.194796f, 0.878343f}}});
    list.push_back({"testscene_8s", test, {{-7.07203f, 1.02252f, 1.54617f}, {0.950077f, 0.25037f, 0.186946f}}});
    list.push_back({"testscene_30s", test, {{0, 0.65f, 1.8f}, {0, 0, -1}}});
    // The test scene's close-up (its camera from 30 s on) of the two goblins where the scene
    // places them, skinned around centers of rotation (left) and with dual quaternions (right),
    // at moments of strong elbow and knee bends; and the left one's silhouette in both methods.
    const camera close_up{{0, 0.65f, 1.8f}, {0, 0, -1}};
    for (const double t : {0.0, 0.25, 0.5, 0.75}) {
        // Hundredths of a second for the file name: 0.25 gives "25". These times are exact in
        // binary; one like 0.29 would come out as 28, since the cast cuts off 28.999...
        const std::string at = std::to_string(static_cast<int>(t * 100));
        const glm::mat4 left = s4 * T(-2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f);
        const std::vector<placed> pair = {
            {goblin, left, 0, t, skinning::centers_of_rotation},
            {goblin, s4 * T(2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f), 0, t, skinning::dual_quaternion},
        };
        list.push_back({"goblins_cor_left_dqs_right_" + at, pair, close_up});
        // Both entries have the same model, placement and time, so any difference between the
        // outlines comes from the skinning alone. The first entry is the one shown in blue.
        shot both{
            "goblin_silhouettes_cor_blue_dqs_orange_" + at,
            {{goblin, left, 0, t, skinning::centers_of_rotation}, {goblin, left, 0, t, skinning::dual_quaternion}},
            close_up};
        both.silhouettes = true;
        list.push_back(both);
    }
    // The same close-up after the goblins have turned aside (from 33.5 s on, the centers-of-rotation
    // goblin by -90 degrees about its up axis): the knees bend across the picture.
    for (const double t : {0.0, 0.5}) {
        // The added turn is the last factor, so it acts first, in the model's own axes, before the
        // model is tilted, scaled and moved.
        const glm::mat4 turned = s4 * T(-2, 1.8f, 0) * Rx(-1.57075f) * S(0.001f) * Rz(-q);
        shot both{
            "goblin_silhouettes_turned_cor_blue_dqs_orange_" + std::to_string(static_cast<int>(t * 100)),
            {{goblin, turned, 0, t, skinning::centers_of_rotation}, {goblin, turned, 0, t, skinning::dual_quaternion}},
            close_up};
        both.silhouettes = true;
        list.push_back(both);
    }
    // Side views of the right knee and elbow at their strongest bend, one per skinning method.
    const std::pair<const char*, skinning> methods[] = {
        {"lbs", skinning::linear}, {"dqs", skinning::dual_quaternion}, {"cor", skinning::centers_of_rotation}};
    // Pose, placement and camera are the same for all three, so the pictures can be laid over each
    // other to compare the methods.
    for (const auto& [label, mode] : methods) {
        list.push_back({std::string("goblin_side_") + label,
                        {{goblin, T(0, 1.8f, 0) * Rx(-1.57075f) * S(0.001f), 0, 0.5, mode}},
                        {{-4.6f, 1.6f, 0.1f}, {1.0f, 0.0f, 0.0f}}});
    }
    // Scene 02: the base model on the end gallery, seen from the side gallery.
    const glm::mat4 o = T(-2, -6, 6);
    const std::vector<placed> s02 = {
        {sponza, o * S(0.25f) * Ry(q) * S(0.08f)},
        {base, o * T(1.6f, 8.2f, -21.6f) * S(4) * S(0.25f) * Ry(q) * Rx(-q), 0, 1.5},
    };
    list.push_back({"scene02_0s", s02, {{7.85797f, 5.2352f, -18.0347f}, {-0.719683f, 0.0099986f, 0.694241f}}});
    list.push_back({"scene02_20s", s02, {{-2.0f - 0.33f, 5.56f, -18.41f}, {0.05f, -0.08f, 1.0f}}});
    list.push_back({"scene02_30s", s02, {{-12.5178f, 5.8879f, -18.7944f}, {0.80858f, -0.171157f, 0.562957f}}});
    // Scene 03: the wolf in the aisle, the helmet in the nave.
    const std::vector<placed> s03 = {
        {sponza, S(0.25f) * Ry(q) * S(0.08f)},
        {wolf, T(-9.3559f, 0, -18.0f) * S(0.25f) * S(25) * Rx(-q), 1, 0.3},
        {helmet, T(0.5f, 2.5f, -14) * S(0.25f) * S(2.6f) * Rx(q)},
    };
    list.push_back({"scene03_0s", s03, {{-9.3559f, 3.23663f, -12.6391f}, {0.143055f, -0.0794061f, 0.986601f}}});
    list.push_back({"scene03_7s", s03, {{-9.3559f, 3.23663f, -11.6391f}, {-0.0674791f, -0.397234f, -0.915237f}}});
    list.push_back({"scene03_32s", s03, {{0.3587f, 2.41999f, -5.51767f}, {0.054347f, -0.0394944f, -0.997741f}}});
    list.push_back(
        {"sponza_overview", {{sponza, S(0.25f) * Ry(q) * S(0.08f)}}, {{45, 40, -60}, {-0.55f, -0.5f, 0.65f}}});
    // Scene 04: the goblin in the street, the tree in the plaza.
    const std::vector<placed> s04 = {
        {city, S(0.45f)},
        {tree, T(-7, -0.7f, -5) * S(2)},
        {goblin, T(-2.42f, 1.2f, 10.0f) * Ry(pi) * Rx(-q) * S(0.0001f), 0, 0.3},
        {glow, T(6.4f, 1, -9.85f) * S(1.32f)},
    };
    // The tree joins the visible models only 29 s into the scene.
    std::vector<placed> s04_early = s04;
    // Index 1 is the tree in s04; this has to follow if entries are added or reordered there.
    s04_early.erase(s04_early.begin() + 1);
    list.push_back({"scene04_0s", s04_early, {{-4.0102f, 1.18442f, 8.2f}, {0.628775f, -0.061915f, 0.732168f}}});
    list.push_back({"scene04_22s", s04_early, {{-6.71456f, 6.089f, -2.01294f}, {0.869638f, -0.482288f, -0.105547f}}});
    list.push_back({"scene04_42s", s04, {{-7.3642f, 0.5f, -12.5048f}, {0.0578491f, 0.4f, 0.894746f}}});
    list.push_back({"scene04_50s", s04, {{-11.65f, 1.8f, -6.49076f}, {0.570194f, 0.698835f, 0.431876f}}});
    list.push_back({"city_overview",
                    {{city, S(0.45f)}, {tree, T(-7, -0.7f, -5) * S(2)}},
                    {{40, 110, 70}, {-0.45f, -1.0f, -0.7f}}});
    return list;
}

// The show's subject in figures: how far the goblin's two skinnings part over its clip at the
// elbows and the knees, as a share of its height.
void print_method_difference(const loaded_model& goblin) {
    // Works only for a file with exactly one mesh and at least one clip, and prints nothing
    // otherwise. The first clip is the one measured.
    const aiScene* s = goblin.scene;
    if (s->mNumMeshes != 1 || s->mNumAnimations == 0) {
        return;
    }
    const aiMesh* mesh = s->mMeshes[0];
    const aiAnimation* clip = s->mAnimations[0];
    const std::vector<glm::vec3> p = positions_of(mesh);
    const auto infl = influences_of(mesh);
    // Kept in the order of mBones, so position b names the mesh's bone b.
    std::vector<std::string> names;
    for (unsigned b = 0; b < mesh->mNumBones; ++b) {
        names.emplace_back(mesh->mBones[b]->mName.C_Str());
    }
    // The height is the extent along z of the unposed vertices, in the mesh's own units. The
    // differences use those units too, so the percentage does not depend on how a scene scales the
    // model.
    float lo = 1e30f, hi = -1e30f;
    for (const auto& v : p) {
        lo = std::min(lo, v.z);
        hi = std::max(hi, v.z);
    }
    const auto centers = centers_of_rotation(p, indices_of(mesh), infl, mesh->mNumBones);
    const int steps = 120;
    // Poses the clip at one of evenly spaced steps and returns the bone matrices with the time in
    // seconds. Step 60 of 120 is the middle; step 120 is the very end, not wrapped to the start as
    // in gather().
    const auto bones_at = [&](int step) {
        const double ticks = clip->mDuration * step / steps;
        std::map<std::string, glm::mat4> nodes;
        pose_nodes(s->mRootNode, clip, ticks, glm::mat4(1.0f), nodes);
        return std::pair{bone_matrices(mesh, nodes), ticks / (clip->mTicksPerSecond > 0 ? clip->mTicksPerSecond : 1.0)};
    };
    // The first string is only the printed label; the other two go to largest_method_difference()
    // together with the bone names.
    for (const auto& [joint, upper, lower] :
         {std::tuple{"elbows", "upperarm", "forearm"}, std::tuple{"knees", "thigh", "shin"}}) {
        const auto d = largest_method_difference(p, infl, names, centers, upper, lower, steps, bones_at);
        std::printf("goblin %-6s dual quaternions vs centers of rotation: at most %.2f %% of its height apart "
                    "(%.1f of %.0f units, vertex %u at %.2f s, %u vertices blend the joint)\n",
                    joint, 100.0f * d.largest / (hi - lo), d.largest, hi - lo, d.vertex, d.seconds, d.vertices);
    }
}

} // namespace

// For each shot: load the models not yet in memory, gather their triangles, settle the camera,
// then write the picture. Exit code 2 means wrong arguments, 1 a model that could not be read.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <runtime folder> <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1], out = argv[2];
    // Must come before the first picture, as stb_image_write does not create folders.
    std::filesystem::create_directories(out);
    // Lives across all shots, so each model file is read once and its computed centers of rotation
    // are reused.
    std::map<std::string, std::unique_ptr<loaded_model>> models;
    for (const auto& s : shots()) {
        triangle_list tris;
        std::vector<material> mats;
        for (const auto& p : s.models) {
            // Indexing creates a null entry for a new path, so a null pointer here means not
            // loaded yet.
            auto& m = models[p.path];
            if (!m) {
                m = load(root / p.path);
                if (!m) {
                    return 1;
                }
            }
            // Taken before the insertion, so it is the index at which this model's materials begin
            // in the combined list.
            const int base = static_cast<int>(mats.size());
            mats.insert(mats.end(), m->materials.begin(), m->materials.end());
            gather(*m, p.animation, p.seconds, p.matrix, base, tris, p.mode);
        }
        camera cam = s.cam;
        if (s.fit) {
            glm::vec3 lo(1e30f), hi(-1e30f);
            for (const auto& p : tris.p) {
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
            const glm::vec3 centre = 0.5f * (lo + hi);
            // Half the diagonal of the bounding box, the radius of a sphere that encloses the
            // model from any direction.
            const float radius = 0.5f * glm::length(hi - lo);
            const glm::vec3 d = glm::normalize(s.fit_direction);
            // At distance radius / sin(fov / 2) the sphere just touches the edges of the view; 5 %
            // is added as a margin. With 60 degrees and radius 1 that is 1 / 0.5 * 1.05 = 2.1. The
            // pictures are wider than tall, so the vertical angle is the tighter one.
            cam.position = centre + d * (radius / std::sin(cam.fov * 0.5f) * 1.05f);
            cam.direction = -d;
            std::printf("%-22s bounds (%.3g %.3g %.3g) .. (%.3g %.3g %.3g)\n", s.name.c_str(), lo.x, lo.y, lo.z, hi.x,
                        hi.y, hi.z);
        }
        // Exactly two models are required because the comparison below reads depth[0] and
        // depth[1].
        if (s.silhouettes && s.models.size() == 2) {
            // Each model on its own: gather again, one at a time, with the shot's camera.
            std::vector<std::vector<float>> depth;
            for (const auto& p : s.models) {
                triangle_list one;
                // The loop above has already loaded both models, so the pointer is set. The
                // material base is 0 because each model is drawn with its own materials, not the
                // combined list.
                gather(*models[p.path], p.animation, p.seconds, p.matrix, 0, one, p.mode);
                // Only the returned depth is wanted; the picture itself is discarded.
                depth.push_back(render(one, models[p.path]->materials, cam, 1920, 1080, "/dev/null", glm::vec3(0.0f)));
            }
            std::vector<unsigned char> rgb(depth[0].size() * 3);
            size_t only_first = 0, only_second = 0;
            for (size_t i = 0; i < depth[0].size(); ++i) {
                // Drawn depths stay near or below 1 and untouched pixels hold 1e30, so any limit
                // between them separates the two without comparing floats for equality.
                const bool a = depth[0][i] < 1e29f, b = depth[1][i] < 1e29f;
                // Grey where both models cover the pixel, white where neither does. These values
                // are already bytes, not the 0 to 1 range render() uses.
                const glm::vec3 c = a && b ? glm::vec3(150)
                                    : a    ? glm::vec3(30, 90, 255)
                                    : b    ? glm::vec3(255, 140, 0)
                                           : glm::vec3(255);
                only_first += a && !b ? 1 : 0;
                only_second += b && !a ? 1 : 0;
                for (int k = 0; k < 3; ++k) {
                    rgb[3 * i + k] = static_cast<unsigned char>(c[k]);
                }
            }
            stbi_write_png((out / (s.name + ".png")).string().c_str(), 1920, 1080, 3, rgb.data(), 1920 * 3);
            std::printf("%-22s silhouettes differ in %zu pixels (only the first) and %zu (only the second) at 1080p\n",
                        s.name.c_str(), only_first, only_second);
            continue;
        }
        // The same 16:9 shape as the 1920 by 1080 silhouettes, so a camera frames the same view in
        // both kinds of picture.
        render(tris, mats, cam, 640, 360, (out / (s.name + ".png")).string(), glm::vec3(0.45f, 0.55f, 0.7f));
        std::printf("%-22s %zu triangles\n", s.name.c_str(), tris.material.size());
    }
    // at() throws if the key is absent, so this string must match the goblin path in shots()
    // exactly and at least one shot must use it.
    print_method_difference(*models.at("models/bone_testing/goblin.dae"));
    return 0;
}
