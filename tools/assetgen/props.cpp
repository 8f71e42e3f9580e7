// The show's props: the tree, the helmet, the glowing object, the base plate's cube, the
// information cube with its pages and the light sphere.

#include "model.hpp"
#include "models.hpp"
#include "texture.hpp"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kav::assets {
namespace {

constexpr float pi = glm::pi<float>();

material_def plain(const std::string& name, const std::string& texture) {
    material_def m;
    m.name = name;
    m.diffuse_texture = texture;
    return m;
}

// Pushes every vertex along its normal by a tileable noise of its position.
void roughen(mesh_data& m, float amount, uint32_t seed) {
    for (size_t i = 0; i < m.positions.size(); ++i) {
        const glm::vec3 p = m.positions[i];
        const float n = value_noise(p.x * 2.3f + 17.0f, p.y * 2.3f + p.z * 1.7f + 31.0f, 1024, seed) - 0.5f;
        m.positions[i] += m.normals[i] * (n * amount);
    }
    m.compute_normals();
}

// A tube with static rings along a path, radius per point.
mesh_data branch(const std::vector<glm::vec3>& path, const std::vector<float>& radius, int segments) {
    std::vector<ring> rings;
    float along = 0.0f;
    for (size_t i = 0; i < path.size(); ++i) {
        const glm::vec3 a = path[i == 0 ? 0 : i - 1], b = path[i + 1 < path.size() ? i + 1 : i];
        const glm::vec3 t = glm::normalize(b - a);
        const glm::vec3 ref = std::abs(t.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1);
        const glm::vec3 u = glm::normalize(ref - t * glm::dot(ref, t));
        if (i > 0) {
            along += glm::length(path[i] - path[i - 1]);
        }
        rings.push_back({path[i], u * radius[i], glm::cross(t, u) * radius[i], {}, along});
    }
    return tube(rings, segments, false, true);
}

} // namespace

// A broad-leaved tree, 4.6 units tall, origin at the base of its trunk.
void write_tree(const std::filesystem::path& root) {
    mesh_data bark, leaves;
    bark.append(branch({{0, -0.1f, 0}, {0, 0.3f, 0}, {0.05f, 1.2f, 0.02f}, {0, 2.1f, -0.05f}, {-0.05f, 2.7f, 0}},
                       {0.32f, 0.22f, 0.17f, 0.14f, 0.09f}, 14));
    struct limb_def {
        glm::vec3 dir;
        float start;
    };
    const limb_def limbs[] = {{{1.0f, 0.8f, 0.2f}, 1.8f},
                              {{-0.9f, 0.9f, 0.5f}, 2.0f},
                              {{0.1f, 0.9f, -1.0f}, 2.1f},
                              {{-0.4f, 1.0f, -0.8f}, 2.3f},
                              {{0.6f, 1.0f, 0.9f}, 2.2f}};
    for (const auto& l : limbs) {
        const glm::vec3 d = glm::normalize(l.dir);
        const glm::vec3 s(0, l.start, 0);
        bark.append(branch({s, s + d * 0.5f, s + d * 1.0f + glm::vec3(0, 0.2f, 0)}, {0.09f, 0.06f, 0.03f}, 8));
    }
    struct blob {
        glm::vec3 c;
        float r;
    };
    const blob blobs[] = {{{0, 3.3f, 0}, 1.25f},        {{0.9f, 3.0f, 0.3f}, 0.95f},  {{-0.85f, 3.1f, 0.5f}, 0.95f},
                          {{0.1f, 3.0f, -0.9f}, 0.95f}, {{-0.4f, 3.7f, -0.5f}, 0.8f}, {{0.5f, 3.6f, 0.7f}, 0.85f},
                          {{0, 4.1f, 0.1f}, 0.7f}};
    uint32_t seed = 300;
    for (const auto& b : blobs) {
        mesh_data s = ico_sphere(b.r, 2);
        s.transform(glm::translate(glm::mat4(1.0f), b.c) * glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 0.8f, 1.0f)));
        roughen(s, 0.35f * b.r, seed++);
        for (auto& uv : s.uvs) {
            uv *= 3.0f;
        }
        leaves.append(s);
    }
    bark.name = "tree_bark";
    bark.material = 0;
    leaves.name = "tree_leaves";
    leaves.material = 1;
    model_def model;
    model.meshes = {std::move(bark), std::move(leaves)};
    model.materials = {plain("bark", "textures/bark.png"), plain("leaves", "textures/leaves.png")};
    const auto dir = root / "models/Tree";
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float ridges = 0.5f + 0.5f * std::sin((u * 24.0f + 3.0f * fbm(u, v, 4, 4, 11)) * pi);
                             const float n = fbm(u, v, 8, 4, 13);
                             const glm::vec3 c = glm::mix(glm::vec3(0.18f, 0.12f, 0.08f), glm::vec3(0.4f, 0.3f, 0.2f),
                                                          0.6f * ridges + 0.4f * n);
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "textures/bark.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float n = fbm(u, v, 16, 4, 17);
                             const float leaf = value_noise(u * 48.0f, v * 48.0f, 48, 19);
                             const glm::vec3 c = glm::mix(glm::vec3(0.1f, 0.28f, 0.07f), glm::vec3(0.35f, 0.55f, 0.15f),
                                                          0.5f * n + 0.5f * leaf);
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "textures/leaves.png");
    write_model(model, model_format::obj, dir / "Tree.obj");
}

// A battered sci-fi helmet of radius about 1 with a glowing visor. Built upright (+y) facing +z
// and stored turned by -90 degrees about x, as scene 03 turns it back by +90 degrees.
void write_helmet(const std::filesystem::path& root) {
    mesh_data m;
    // Atlas regions: shell u < 0.7; visor u > 0.72 and v < 0.3; fittings u > 0.72 and v > 0.32.
    const auto region = [](mesh_data part, glm::vec2 lo, glm::vec2 hi) {
        for (auto& uv : part.uvs) {
            uv = lo + glm::clamp(uv, 0.0f, 1.0f) * (hi - lo);
        }
        return part;
    };
    mesh_data shell = uv_sphere(1.0f, 32, 20);
    // Flatten the sides, stretch the back and cut an open neck by pulling the lowest rings in.
    for (auto& p : shell.positions) {
        p *= glm::vec3(0.9f, 1.0f, 1.05f);
        if (p.y < -0.55f) {
            p.y = -0.55f - (p.y + 0.55f) * 0.3f;
            p.x *= 0.85f;
            p.z *= 0.85f;
        }
    }
    shell.compute_normals();
    m.append(region(shell, {0.0f, 0.0f}, {0.7f, 1.0f}));
    // Visor: a band of a slightly larger ellipsoid across the face.
    mesh_data visor;
    const int vs = 16, vr = 4;
    for (int i = 0; i <= vr; ++i) {
        const float el = -0.15f + 0.45f * static_cast<float>(i) / vr;
        for (int j = 0; j <= vs; ++j) {
            const float az = -0.9f + 1.8f * static_cast<float>(j) / vs;
            const glm::vec3 n(std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az));
            visor.add_vertex(n * glm::vec3(0.95f, 1.04f, 1.12f),
                             {static_cast<float>(j) / vs, static_cast<float>(i) / vr}, n);
        }
    }
    for (int i = 0; i < vr; ++i) {
        for (int j = 0; j < vs; ++j) {
            const uint32_t a = static_cast<uint32_t>(i * (vs + 1) + j), b = a + 1, c = a + vs + 1, d = c + 1;
            visor.add_triangle(a, b, c);
            visor.add_triangle(b, d, c);
        }
    }
    visor.compute_normals();
    m.append(region(visor, {0.73f, 0.02f}, {0.99f, 0.28f}));
    // Crest along the top, ear guards and a neck ring.
    mesh_data crest = box({-0.08f, 0.0f, -0.9f}, {0.08f, 0.18f, 0.7f});
    m.append(region(crest, {0.73f, 0.34f}, {0.99f, 0.6f}), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.93f, 0)));
    for (float sx : {-1.0f, 1.0f}) {
        mesh_data ear = cylinder(0.28f, 0.22f, 0.0f, 0.16f, 16, true);
        m.append(region(ear, {0.73f, 0.62f}, {0.99f, 0.8f}),
                 glm::translate(glm::mat4(1.0f), glm::vec3(sx * 0.84f, -0.1f, 0.05f)) *
                     glm::rotate(glm::mat4(1.0f), -sx * pi / 2, glm::vec3(0, 0, 1)));
    }
    m.append(region(torus(0.62f, 0.09f, 28, 8), {0.73f, 0.82f}, {0.99f, 0.98f}),
             glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.62f, 0)));
    m.transform(glm::rotate(glm::mat4(1.0f), -pi / 2, glm::vec3(1, 0, 0)));
    m.name = "helmet";
    model_def model;
    model.meshes.push_back(std::move(m));
    material_def mat;
    mat.name = "helmet_material";
    mat.metallic = 0.8f;
    mat.roughness = 0.45f;
    mat.specular = glm::vec3(0.6f);
    mat.shininess = 48.0f;
    mat.emissive = glm::vec3(1.0f);
    mat.diffuse_texture = "DamagedHelmet_albedo.png";
    mat.normal_texture = "DamagedHelmet_normal.png";
    mat.emissive_texture = "DamagedHelmet_emissive.png";
    model.materials.push_back(mat);

    const auto panel_height = [](float u, float v) {
        const float pu = std::fmod(u * 10.0f, 1.0f), pv = std::fmod(v * 6.0f, 1.0f);
        const float seam = (pu < 0.04f || pv < 0.05f) ? 0.0f : 1.0f;
        const float dents = fbm(glm::fract(u), glm::fract(v), 8, 4, 211);
        return 0.6f * seam + 0.4f * dents;
    };
    const auto dir = root / "models/glTF/damagedhelmet";
    write_png(make_image(512, 512,
                         [&](float u, float v) {
                             const float n = fbm(u, v, 8, 5, 201);
                             const float scratch = value_noise(u * 256.0f, v * 8.0f, 256, 203) > 0.9f ? 1.4f : 1.0f;
                             glm::vec3 c;
                             if (u < 0.71f) {
                                 const bool paint = fbm(u, v, 4, 3, 205) > 0.45f;
                                 c = paint ? glm::vec3(0.55f, 0.5f, 0.32f) : glm::vec3(0.42f, 0.43f, 0.45f);
                                 c *= (0.75f + 0.4f * n) * scratch * (0.75f + 0.25f * panel_height(u, v));
                             } else if (v < 0.3f) {
                                 c = glm::vec3(0.15f, 0.35f, 0.45f) * (0.8f + 0.3f * n);
                             } else {
                                 c = glm::vec3(0.3f, 0.28f, 0.27f) * (0.7f + 0.5f * n);
                             }
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "DamagedHelmet_albedo.png");
    write_png(make_normal_map(512, 512, panel_height, 3.0f), dir / "DamagedHelmet_normal.png");
    write_png(make_image(512, 512,
                         [](float u, float v) {
                             if (u > 0.72f && v < 0.3f) {
                                 const float scan = 0.6f + 0.4f * std::sin(v * 220.0f);
                                 return glm::vec4(glm::vec3(0.3f, 0.85f, 1.0f) * scan, 1.0f);
                             }
                             // Small status lights spread over the shell.
                             const float lu = std::fmod(u * 14.0f, 1.0f) - 0.5f, lv = std::fmod(v * 9.0f, 1.0f) - 0.5f;
                             if (u < 0.7f && lu * lu + lv * lv < 0.01f &&
                                 value_noise(std::floor(u * 14.0f) + 0.5f, std::floor(v * 9.0f) + 0.5f, 64, 207) >
                                     0.75f) {
                                 return glm::vec4(1.0f, 0.45f, 0.1f, 1.0f);
                             }
                             return glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
                         }),
              dir / "DamagedHelmet_emissive.png");
    write_model(model, model_format::gltf, dir / "DamagedHelmet.gltf");
}

// A glowing ring with a floating crystal over a dark pedestal, 2.2 units tall, origin at the
// bottom of the pedestal.
void write_emissive_object(const std::filesystem::path& root) {
    mesh_data base, glow;
    base.append(cylinder(0.55f, 0.45f, 0.0f, 0.25f, 24, true));
    base.append(cylinder(0.18f, 0.14f, 0.25f, 0.55f, 16, true));
    glow.append(torus(0.65f, 0.09f, 40, 10), glm::translate(glm::mat4(1.0f), glm::vec3(0, 1.25f, 0)) *
                                                 glm::rotate(glm::mat4(1.0f), pi / 2, glm::vec3(1, 0, 0)));
    mesh_data crystal = ico_sphere(0.3f, 0);
    crystal.transform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 1.25f, 0)) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(0.7f, 1.5f, 0.7f)));
    crystal.compute_normals();
    glow.append(crystal);
    mesh_data spire = cylinder(0.05f, 0.01f, 1.95f, 2.2f, 8, true);
    glow.append(spire);
    base.name = "emissive_base";
    base.material = 0;
    glow.name = "emissive_glow";
    glow.material = 1;
    model_def model;
    model.meshes = {std::move(base), std::move(glow)};
    material_def stone = plain("pedestal", "emissive_pedestal.png");
    stone.metallic = 0.6f;
    stone.roughness = 0.5f;
    material_def light = plain("glow", "emissive_glow.png");
    light.emissive = glm::vec3(1.0f, 0.55f, 0.2f);
    light.emissive_texture = "emissive_glow.png";
    model.materials = {stone, light};
    const auto dir = root / "models/emissiveobject";
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float n = fbm(u, v, 8, 4, 401);
                             return glm::vec4(glm::vec3(0.12f, 0.12f, 0.15f) * (0.7f + 0.6f * n), 1.0f);
                         }),
              dir / "emissive_pedestal.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float pulse = 0.75f + 0.25f * std::sin((u * 12.0f + v * 4.0f) * 2.0f * pi);
                             return glm::vec4(glm::vec3(1.0f, 0.7f, 0.35f) * pulse, 1.0f);
                         }),
              dir / "emissive_glow.png");
    write_model(model, model_format::gltf, dir / "emissiveobject.gltf");
}

// The base plate: a block centred on the origin, one unit high and two units wide in x and z,
// which the show stretches by 35 x 0.2 x 35. Its top stays at y 0.5 where the scenes put their
// feet; its width holds the goblins' walk apart in the test scene (scaled by 0.25 there, the
// plate reaches 8.75 each way, the goblins about 7.4 when they leave at 40 s). The texture
// repeats once per unit, so its tiles keep their size on the wider plate.
void write_rotation_cube(const std::filesystem::path& root) {
    mesh_data m = box(glm::vec3(-1.0f, -0.5f, -1.0f), glm::vec3(1.0f, 0.5f, 1.0f), 1.0f);
    m.name = "cube";
    model_def model;
    model.meshes.push_back(std::move(m));
    material_def mat = plain("base_plate", "base_plate.png");
    mat.specular = glm::vec3(0.3f);
    mat.shininess = 32.0f;
    model.materials.push_back(mat);
    const auto dir = root / "models/rotationcube";
    write_png(make_image(1024, 1024,
                         [](float u, float v) {
                             const float tiles = 20.0f;
                             const float fu = std::fmod(u * tiles, 1.0f), fv = std::fmod(v * tiles, 1.0f);
                             const bool line = fu < 0.03f || fu > 0.97f || fv < 0.03f || fv > 0.97f;
                             const int iu = static_cast<int>(u * tiles), iv = static_cast<int>(v * tiles);
                             const float n = fbm(u, v, 32, 3, 501);
                             const float shade = ((iu + iv) % 2 == 0) ? 0.42f : 0.36f;
                             const glm::vec3 c =
                                 line ? glm::vec3(0.15f, 0.17f, 0.2f)
                                      : glm::vec3(shade, shade * 1.02f, shade * 1.1f) * (0.9f + 0.2f * n);
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "base_plate.png");
    write_model(model, model_format::collada, dir / "rotationcube.dae");
}

namespace {

// The faces of the information cube: outward normal, the direction that is up on the page,
// and the page's cell in the 3 x 2 texture atlas (column, row from the bottom). Each page
// turns towards the camera (+z) under the rotation the information scene gives it.
// Every page has a colour of its own, in its frame and in a band across its top, so a picture
// of the cube shows at once which page is up.
struct cube_face {
    glm::vec3 normal;
    glm::vec3 up;
    int cell;
    glm::vec3 marker;
};
constexpr int page_count = 6;
const cube_face cube_faces[page_count] = {
    {{0, 0, 1}, {0, 1, 0}, 0, {0.95f, 0.7f, 0.2f}},    // opening page: no rotation; amber
    {{1, 0, 0}, {0, 1, 0}, 1, {0.2f, 0.8f, 0.95f}},    // "next scene" pages: -90 degrees about y; cyan
    {{0, 1, 0}, {-1, 0, 0}, 2, {0.95f, 0.3f, 0.75f}},  // last scene's page: +90 about x, then -90 about z; magenta
    {{0, 0, -1}, {0, -1, 0}, 3, {0.35f, 0.9f, 0.35f}}, // closing page: half turn about x; green
    {{-1, 0, 0}, {0, 1, 0}, 4, {0.95f, 0.4f, 0.2f}},   // orange
    {{0, -1, 0}, {0, 0, 1}, 5, {0.6f, 0.45f, 0.95f}},  // violet
};

struct page_text {
    std::string title;
    std::string body;
};

image info_pages(const std::filesystem::path& font_path, const std::filesystem::path& bold_path) {
    const int cell = 512;
    image img = make_image(3 * cell, 2 * cell, [](float u, float v) {
        const float n = fbm(u, v, 8, 3, 601);
        const glm::vec3 top(0.05f, 0.07f, 0.16f), bottom(0.02f, 0.02f, 0.06f);
        const float lv = std::fmod(v * 2.0f, 1.0f);
        return glm::vec4(glm::mix(bottom, top, lv) * (0.85f + 0.3f * n), 1.0f);
    });
    const font regular(font_path), bold(bold_path);
    const page_text pages[page_count] = {
        {"KAV WS2020\nTarsevo", "Skinning around\noptimized centers of rotation\nbeside\ndual-quaternion skinning"},
        {"Next scene", "Skinned characters\nin motion:\nwatch their joints\nbend and twist"},
        {"Last scene", "The city:\ndual-quaternion skinning\nunder spot lights\nand the sun"},
        {"Thank you", "Skinning around optimized\ncenters of rotation\nand dual-quaternion skinning\n\nThe end"},
        {"Centers of rotation", "One center per vertex,\ncomputed in parallel\nand cached"},
        {"Dual quaternions", "Rigid bone transforms\nblended without\ncollapsing joints"},
    };
    for (int f = 0; f < page_count; ++f) {
        const int cx = cube_faces[f].cell % 3, cy = cube_faces[f].cell / 3;
        // Row cy counts from the bottom of the picture; pixel rows count from the top.
        const float x0 = static_cast<float>(cx * cell), y0 = static_cast<float>((1 - cy) * cell);
        // Frame around the page and a band across its top, in the page's colour.
        const glm::vec3 frame = cube_faces[f].marker;
        for (int y = 24; y < 52; ++y) {
            for (int x = 24; x < cell - 28; ++x) {
                img.blend(static_cast<int>(x0) + x, static_cast<int>(y0) + y, frame, 1.0f);
            }
        }
        for (int i = 12; i < cell - 12; ++i) {
            for (int w = 0; w < 4; ++w) {
                img.blend(static_cast<int>(x0) + i, static_cast<int>(y0) + 12 + w, frame, 1.0f);
                img.blend(static_cast<int>(x0) + i, static_cast<int>(y0) + cell - 16 + w, frame, 1.0f);
                img.blend(static_cast<int>(x0) + 12 + w, static_cast<int>(y0) + i, frame, 1.0f);
                img.blend(static_cast<int>(x0) + cell - 16 + w, static_cast<int>(y0) + i, frame, 1.0f);
            }
        }
        const float centre = x0 + 0.5f * static_cast<float>(cell);
        // Long titles shrink so that every line stays inside the frame.
        const float room = static_cast<float>(cell) - 72.0f;
        float title_height = 56.0f;
        std::istringstream title_lines(pages[f].title);
        for (std::string line; std::getline(title_lines, line);) {
            title_height = std::min(title_height, 56.0f * room / std::max(room, bold.text_width(line, 56.0f)));
        }
        const float below =
            bold.draw_centered(img, pages[f].title, centre, y0 + 90.0f, title_height, {1.0f, 0.85f, 0.45f});
        regular.draw_centered(img, pages[f].body, centre, below + 26.0f, 32.0f, {0.92f, 0.94f, 1.0f});
    }
    return img;
}

} // namespace

// A cube from -1 to 1 whose faces carry the information pages, in the diffuse and emissive
// slots (the page's light may not reach the face the camera sees).
void write_info_cube(const std::filesystem::path& root) {
    mesh_data m;
    for (const auto& face : cube_faces) {
        const glm::vec3 right = glm::cross(face.up, face.normal);
        const glm::vec2 cell_origin(static_cast<float>(face.cell % 3) / 3.0f, static_cast<float>(face.cell / 3) / 2.0f);
        const glm::vec2 cell_size(1.0f / 3.0f, 0.5f);
        const uint32_t base = m.vertex_count();
        for (const glm::vec2 s : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
            m.add_vertex(face.normal + s.x * right + s.y * face.up, cell_origin + (s * 0.5f + 0.5f) * cell_size,
                         face.normal);
        }
        m.add_triangle(base, base + 1, base + 2);
        m.add_triangle(base, base + 2, base + 3);
    }
    m.name = "infocube";
    model_def model;
    model.meshes.push_back(std::move(m));
    material_def mat = plain("info_pages", "infocube_pages.png");
    mat.emissive = glm::vec3(1.0f);
    mat.emissive_texture = "infocube_pages.png";
    mat.roughness = 0.9f;
    model.materials.push_back(mat);
    const auto dir = root / "models/infocube";
    write_png(info_pages("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
              dir / "infocube_pages.png");
    write_model(model, model_format::gltf, dir / "infocube.gltf");
}

// A low-polygon sphere of radius 1 that the light set draws for every light.
void write_light_sphere(const std::filesystem::path& root) {
    mesh_data m = ico_sphere(1.0f, 1);
    m.name = "light_sphere";
    model_def model;
    model.meshes.push_back(std::move(m));
    material_def mat;
    mat.name = "light";
    mat.emissive = glm::vec3(1.0f);
    model.materials.push_back(mat);
    write_model(model, model_format::obj, root / "models/pointlightsphere/pointlightsphere.obj");
}

} // namespace kav::assets
