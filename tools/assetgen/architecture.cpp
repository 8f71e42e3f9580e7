// The show's buildings: the colonnaded hall, the city block and the slab with holes.
// Each is laid out in the units of the scene that shows it and scaled back into file units,
// so that the scenes' cameras and characters find floors, galleries and streets where their
// paths expect them.

#include "model.hpp"
#include "models.hpp"
#include "texture.hpp"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace kav::assets {
namespace {

constexpr float pi = glm::pi<float>();

// A quad p0 p1 p2 p3 (in order around it) turned so that its normal points along want.
void add_quad(mesh_data& m, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec2 t0, glm::vec2 t1,
              glm::vec2 t2, glm::vec2 t3, glm::vec3 want) {
    glm::vec3 n = glm::cross(p1 - p0, p2 - p0);
    if (glm::length(n) < 1e-12f) {
        n = glm::cross(p2 - p0, p3 - p0);
    }
    if (glm::length(n) < 1e-12f) {
        return;
    }
    const bool flip = glm::dot(n, want) < 0.0f;
    n = glm::normalize(flip ? -n : n);
    const uint32_t a = m.add_vertex(p0, t0, n), b = m.add_vertex(p1, t1, n), c = m.add_vertex(p2, t2, n),
                   d = m.add_vertex(p3, t3, n);
    // A quad whose last two corners coincide is a triangle.
    const bool triangle = glm::length(p3 - p2) < 1e-9f;
    if (flip) {
        m.add_triangle(a, c, b);
        if (!triangle) {
            m.add_triangle(a, d, c);
        }
    } else {
        m.add_triangle(a, b, c);
        if (!triangle) {
            m.add_triangle(a, c, d);
        }
    }
}

void add_box(mesh_data& m, glm::vec3 lo, glm::vec3 hi, float uv_per_unit) {
    m.append(box(lo, hi, uv_per_unit));
}

// One bay of an arcade in local space: the span runs along x from a to b, the wall lies in
// z from -t/2 to t/2, and a semicircular arch of radius r springs at height ys under a wall
// that reaches up to yt.
mesh_data arch_bay(float a, float b, float t, float ys, float yt, float r, int segments, float uv) {
    mesh_data m;
    const float cx = 0.5f * (a + b);
    const float hz = 0.5f * t;
    std::vector<glm::vec2> arc, top;
    for (int i = 0; i <= segments; ++i) {
        const float th = pi * (1.0f - static_cast<float>(i) / static_cast<float>(segments));
        arc.emplace_back(cx + r * std::cos(th), ys + r * std::sin(th));
        top.emplace_back(a + (b - a) * static_cast<float>(i) / static_cast<float>(segments), yt);
    }
    for (float z : {hz, -hz}) {
        const glm::vec3 want(0, 0, z > 0 ? 1.0f : -1.0f);
        const auto p = [&](glm::vec2 q) { return glm::vec3(q, z); };
        const auto tc = [&](glm::vec2 q) { return q * uv; };
        for (int i = 0; i < segments; ++i) {
            add_quad(m, p(arc[i]), p(arc[i + 1]), p(top[i + 1]), p(top[i]), tc(arc[i]), tc(arc[i + 1]), tc(top[i + 1]),
                     tc(top[i]), want);
        }
        const glm::vec2 la(a, ys), rb(b, ys);
        add_quad(m, p(la), p(arc.front()), p(top.front()), p(top.front()), tc(la), tc(arc.front()), tc(top.front()),
                 tc(top.front()), want);
        add_quad(m, p(arc.back()), p(rb), p(top.back()), p(top.back()), tc(arc.back()), tc(rb), tc(top.back()),
                 tc(top.back()), want);
    }
    float along = 0.0f;
    for (int i = 0; i < segments; ++i) {
        const glm::vec2 q0 = arc[i], q1 = arc[i + 1];
        const glm::vec2 mid = 0.5f * (q0 + q1);
        const glm::vec3 inward = glm::normalize(glm::vec3(cx - mid.x, ys - mid.y, 0.0f));
        const float next = along + glm::length(q1 - q0);
        add_quad(m, {q0, hz}, {q1, hz}, {q1, -hz}, {q0, -hz}, {along * uv, t * uv}, {next * uv, t * uv}, {next * uv, 0},
                 {along * uv, 0}, inward);
        along = next;
    }
    // Soffits of the solid parts beside the arch and the top of the wall.
    add_quad(m, {a, ys, hz}, {cx - r, ys, hz}, {cx - r, ys, -hz}, {a, ys, -hz}, {0, 0}, {1, 0}, {1, 1}, {0, 1},
             {0, -1, 0});
    add_quad(m, {cx + r, ys, hz}, {b, ys, hz}, {b, ys, -hz}, {cx + r, ys, -hz}, {0, 0}, {1, 0}, {1, 1}, {0, 1},
             {0, -1, 0});
    add_quad(m, {a, yt, hz}, {b, yt, hz}, {b, yt, -hz}, {a, yt, -hz}, {a * uv, 0}, {b * uv, 0}, {b * uv, t * uv},
             {a * uv, t * uv}, {0, 1, 0});
    // Ends of the wall, seen where a bay does not meet a column or another bay.
    for (const float x : {a, b}) {
        add_quad(m, {x, ys, hz}, {x, yt, hz}, {x, yt, -hz}, {x, ys, -hz}, {0, ys * uv}, {0, yt * uv}, {t * uv, yt * uv},
                 {t * uv, ys * uv}, {x == a ? -1.0f : 1.0f, 0, 0});
    }
    return m;
}

// Maps the arcade's local frame onto a wall along z at x = x0 (local x runs along world z).
glm::mat4 along_z(float x0) {
    return glm::mat4(glm::vec4(0, 0, 1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0), glm::vec4(x0, 0, 0, 1));
}
// Maps it onto a wall along x at z = z0.
glm::mat4 along_x(float z0) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z0));
}

void column(mesh_data& shaft, mesh_data& stone, glm::vec3 base, float r, float height) {
    stone.append(box(base + glm::vec3(-1.3f * r, 0, -1.3f * r), base + glm::vec3(1.3f * r, 0.5f * r, 1.3f * r), 0.5f));
    shaft.append(cylinder(r, r * 0.88f, base.y + 0.5f * r, base.y + height - 0.45f * r, 16, false, 0.5f),
                 glm::translate(glm::mat4(1.0f), glm::vec3(base.x, 0, base.z)));
    stone.append(box(base + glm::vec3(-1.15f * r, height - 0.45f * r, -1.15f * r),
                     base + glm::vec3(1.15f * r, height, 1.15f * r), 0.5f));
}

material_def textured(const std::string& name, const std::string& texture, glm::vec3 specular = glm::vec3(0.1f),
                      float shininess = 8.0f) {
    material_def m;
    m.name = name;
    m.diffuse = glm::vec3(1.0f);
    m.specular = specular;
    m.shininess = shininess;
    m.diffuse_texture = texture;
    return m;
}

image sandstone_blocks(uint32_t seed, glm::vec3 tint) {
    return make_image(512, 512, [&](float u, float v) {
        const float rows = 8.0f;
        const float row = std::floor(v * rows);
        const float shift = std::fmod(row, 2.0f) * 0.5f;
        const float bu = std::fmod(u * 4.0f + shift, 1.0f), bv = std::fmod(v * rows, 1.0f);
        const float joint = (bu < 0.03f || bu > 0.97f || bv < 0.05f || bv > 0.95f) ? 0.6f : 1.0f;
        const float n = fbm(u, v, 8, 5, seed);
        const float block = 0.9f + 0.2f * value_noise(std::floor(u * 4.0f + shift) + 0.5f, row + 0.5f, 64, seed + 3);
        return glm::vec4(tint * (0.75f + 0.35f * n) * joint * block, 1.0f);
    });
}

} // namespace

// A colonnaded hall in the manner of a Renaissance court: a nave open to the sky between two
// arcades, side aisles under galleries, an end gallery across the nave at the -z end (on which
// scene 02's character stands at height 8.2), clerestory windows and roof beams over the nave.
// Laid out in the units of scene 03 (S(0.25) x Ry(90 deg) x S(0.08) of the file), built with
// its floor at 0 and then lowered to where the paws of scene 03's wolf reach.
void write_sponza(const std::filesystem::path& root) {
    enum { walls, shafts, floor, wood, n_materials };
    std::vector<mesh_data> parts(n_materials);
    const float x_out = 14.0f, x_col = 6.0f, z0 = -38.0f, z1 = 56.0f;
    // The wolf's paws are 0.03 below its origin and scene 03 draws it 6.25 times larger at height 0.
    const float ground = -0.03f * 6.25f;
    const float gallery = 8.2f - ground, roof = 18.0f, spring = 5.0f, bay = 6.0f;
    const float z_end = -21.0f; // front edge of the end gallery
    // Gallery floors: tiles on top, stone underneath (the aisles' ceilings).
    const auto gallery_floor = [&](glm::vec3 lo, glm::vec3 hi) {
        add_box(parts[walls], lo, {hi.x, hi.y - 0.02f, hi.z}, 0.25f);
        parts[floor].append(quad({lo.x, hi.y, hi.z}, {hi.x - lo.x, 0, 0}, {0, 0, lo.z - hi.z}, 0.25f));
    };
    // Floor and outer walls with clerestory windows.
    parts[floor].append(box({-x_out, -0.5f, z0}, {x_out, 0.0f, z1}, 0.25f));
    for (float z = z0; z < z1 - 0.01f; z += bay) {
        for (float side : {-1.0f, 1.0f}) {
            const float xa = side * x_out, xb = side * (x_out + 1.0f);
            // The last bay stops at the far end's wall instead of running into it.
            const glm::vec3 lo(std::min(xa, xb), 0, z), hi(std::max(xa, xb), 0, std::min(z + bay, z1));
            add_box(parts[walls], lo, {hi.x, 10.5f, hi.z}, 0.25f);
            add_box(parts[walls], {lo.x, 14.5f, lo.z}, {hi.x, roof + 2.0f, hi.z}, 0.25f);
            add_box(parts[walls], {lo.x, 10.5f, lo.z}, {hi.x, 14.5f, lo.z + 2.0f}, 0.25f);
            add_box(parts[walls], {lo.x, 10.5f, hi.z - 2.0f}, {hi.x, 14.5f, hi.z}, 0.25f);
        }
    }
    add_box(parts[walls], {-x_out - 1, 0, z0 - 1}, {x_out + 1, roof + 2, z0}, 0.25f);
    // The far end has a wide doorway.
    add_box(parts[walls], {-x_out - 1, 0, z1}, {-3.0f, roof + 2, z1 + 1}, 0.25f);
    add_box(parts[walls], {3.0f, 0, z1}, {x_out + 1, roof + 2, z1 + 1}, 0.25f);
    add_box(parts[walls], {-3.0f, 7.0f, z1}, {3.0f, roof + 2, z1 + 1}, 0.25f);
    // Ground-floor arcades along the nave, columns at z = -33 + 6k.
    const glm::mat4 arcade[2] = {along_z(-x_col), along_z(x_col)};
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -x_col : x_col;
        for (float z = -33.0f; z <= z1 - 4.0f; z += bay) {
            column(parts[shafts], parts[walls], {x, 0, z}, 0.55f, spring);
            if (z + bay <= z1 - 4.0f) {
                parts[walls].append(arch_bay(z, z + bay, 1.0f, spring, gallery, 2.35f, 10, 0.25f), arcade[side]);
            }
        }
        parts[walls].append(arch_bay(z0, -33.0f, 1.0f, spring, gallery, 1.8f, 8, 0.25f), arcade[side]);
        parts[walls].append(arch_bay(51.0f, z1, 1.0f, spring, gallery, 1.8f, 8, 0.25f), arcade[side]);
        // Gallery floor over the aisle, up to the arcade wall under it: the wall's top, as high
        // as the floor, edges the gallery along the nave. Tiles laid over that top as well
        // would lie in its plane and flicker through it.
        const float xa = side == 0 ? -x_out : x_col - 0.5f, xb = side == 0 ? -x_col + 0.5f : x_out;
        const float wall_face = x_col + 0.5f;
        gallery_floor({side == 0 ? -x_out : wall_face, gallery - 0.6f, z0},
                      {side == 0 ? -wall_face : x_out, gallery, z1});
        // Upper arcade, open towards the nave, only along the open part of the nave.
        for (float z = -15.0f; z <= z1 - 4.0f; z += bay) {
            column(parts[shafts], parts[walls], {x, gallery, z}, 0.4f, 4.0f);
            if (z + bay <= z1 - 4.0f) {
                parts[walls].append(arch_bay(z, z + bay, 0.8f, gallery + 4.0f, gallery + 7.3f, 2.5f, 10, 0.25f),
                                    arcade[side]);
            }
        }
        parts[walls].append(arch_bay(z_end, -15.0f, 0.8f, gallery + 4.0f, gallery + 7.3f, 2.5f, 10, 0.25f),
                            arcade[side]);
        add_box(parts[walls], {x - 0.5f, gallery + 7.3f, z0}, {x + 0.5f, gallery + 7.9f, z1}, 0.25f);
        // Roof over aisle and gallery.
        add_box(parts[wood], {xa, roof, z0}, {xb, roof + 0.6f, z1}, 0.25f);
    }
    // End gallery across the nave with its arcade below and a balustrade along its edge; its
    // floor spans between the two arcade walls.
    gallery_floor({-x_col + 0.5f, gallery - 0.6f, z0}, {x_col - 0.5f, gallery, z_end});
    for (float x : {-2.0f, 2.0f}) {
        column(parts[shafts], parts[walls], {x, 0, z_end}, 0.5f, spring);
    }
    // Its outer bays reach the side arcades' walls, not into them.
    parts[walls].append(arch_bay(-x_col + 0.5f, -2.0f, 1.0f, spring, gallery - 0.6f, 1.45f, 8, 0.25f), along_x(z_end));
    parts[walls].append(arch_bay(-2.0f, 2.0f, 1.0f, spring, gallery - 0.6f, 1.45f, 8, 0.25f), along_x(z_end));
    parts[walls].append(arch_bay(2.0f, x_col - 0.5f, 1.0f, spring, gallery - 0.6f, 1.45f, 8, 0.25f), along_x(z_end));
    add_box(parts[walls], {-x_col, gallery, z_end - 0.3f}, {x_col, gallery + 0.9f, z_end + 0.3f}, 0.25f);
    // Roofs and beams meet side by side: boxes run through each other would lay faces with
    // differently placed grain in one plane.
    add_box(parts[wood], {-x_col + 0.5f, roof, z0}, {x_col - 0.5f, roof + 0.6f, z_end - 2.0f}, 0.25f);
    // Open roof over the nave: beams every bay, between the two along its sides, cast striped shafts.
    for (float z = z_end; z < z1; z += 3.0f) {
        add_box(parts[wood], {-x_col + 0.5f, roof - 0.8f, z - 0.3f}, {x_col - 0.5f, roof, z + 0.3f}, 0.5f);
    }
    add_box(parts[wood], {-x_col - 0.5f, roof - 0.8f, z_end}, {-x_col + 0.5f, roof, z1}, 0.5f);
    add_box(parts[wood], {x_col - 0.5f, roof - 0.8f, z_end}, {x_col + 0.5f, roof, z1}, 0.5f);
    // A fountain basin in the middle of the nave.
    parts[walls].append(cylinder(2.2f, 2.2f, 0.0f, 0.7f, 24, true, 0.25f),
                        glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 22.0f)));
    parts[shafts].append(cylinder(0.35f, 0.25f, 0.7f, 2.2f, 12, true, 0.5f),
                         glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 22.0f)));

    const char* names[n_materials] = {"sponza_walls", "sponza_columns", "sponza_floor", "sponza_roof"};
    model_def model;
    // Scene units to file units: the show draws the file with Ry(90 deg) x S(0.02).
    const glm::mat4 to_file = glm::scale(glm::mat4(1.0f), glm::vec3(50.0f)) *
                              glm::rotate(glm::mat4(1.0f), -pi / 2, glm::vec3(0, 1, 0)) *
                              glm::translate(glm::mat4(1.0f), glm::vec3(0, ground, 0));
    for (int i = 0; i < n_materials; ++i) {
        parts[i].transform(to_file);
        parts[i].name = names[i];
        parts[i].material = static_cast<uint32_t>(i);
        model.meshes.push_back(std::move(parts[i]));
    }
    model.materials = {textured("sandstone", "textures/sandstone.png"),
                       textured("marble", "textures/marble.png", glm::vec3(0.4f), 32.0f),
                       textured("floor_tiles", "textures/floor_tiles.png", glm::vec3(0.3f), 24.0f),
                       textured("oak", "textures/oak.png")};
    const auto dir = root / "models/sponza";
    write_png(sandstone_blocks(101, {0.78f, 0.66f, 0.5f}), dir / "textures/sandstone.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float vein =
                                 std::abs(std::sin((u * 3.0f + v * 5.0f + 4.0f * fbm(u, v, 4, 5, 7)) * pi));
                             const float c = 0.82f + 0.15f * std::pow(vein, 0.3f);
                             return glm::vec4(c, c * 0.97f, c * 0.92f, 1.0f);
                         }),
              dir / "textures/marble.png");
    write_png(make_image(512, 512,
                         [](float u, float v) {
                             const int iu = static_cast<int>(u * 4.0f), iv = static_cast<int>(v * 4.0f);
                             const bool dark = ((iu + iv) % 2) == 0;
                             const float fu = std::fmod(u * 4.0f, 1.0f), fv = std::fmod(v * 4.0f, 1.0f);
                             const float grout = (fu < 0.02f || fu > 0.98f || fv < 0.02f || fv > 0.98f) ? 0.55f : 1.0f;
                             const float n = fbm(u, v, 16, 4, 23);
                             const glm::vec3 c = dark ? glm::vec3(0.45f, 0.32f, 0.25f) : glm::vec3(0.85f, 0.8f, 0.7f);
                             return glm::vec4(c * (0.85f + 0.25f * n) * grout, 1.0f);
                         }),
              dir / "textures/floor_tiles.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float grain = 0.5f + 0.5f * std::sin((v * 40.0f + 6.0f * fbm(u, v, 4, 4, 31)) * pi);
                             const glm::vec3 c =
                                 glm::mix(glm::vec3(0.3f, 0.18f, 0.1f), glm::vec3(0.5f, 0.33f, 0.2f), grain);
                             return glm::vec4(c, 1.0f);
                         }),
              dir / "textures/oak.png");
    write_model(model, model_format::obj, dir / "sponza_structure.obj");
}

// A city block in the units of scene 04 (S(0.45) of the file): a street along z at height
// 1.005, where the goblin's feet are, a sidewalk and towers on the east side with a courtyard for
// the glowing object at (6.4, 1, -9.85), and on the west a sunken plaza at -0.7 around the
// tree at (-7, -0.7, -5), closed by buildings and open to the sky.
void write_city(const std::filesystem::path& root) {
    enum { asphalt, concrete, facade_a, facade_b, glass, neon, n_materials };
    std::vector<mesh_data> parts(n_materials);
    // Sized for the goblin that walks the street, a third of a unit tall (about 1.2 m: a unit is
    // about 3.6 m): curbs of 15 cm, steps of 20 cm, benches at knee height, lamps of 8 m.
    const float street = 1.005f, walk = street + 0.042f, plaza = -0.7f, zs = -70.0f, ze = 40.0f;
    // Street, sidewalks and the sunken plaza.
    add_box(parts[asphalt], {-5.0f, -1.5f, zs}, {1.0f, street, ze}, 0.0f);
    for (auto& uv : parts[asphalt].uvs) {
        uv *= glm::vec2(1.0f, 8.0f);
    }
    add_box(parts[concrete], {1.0f, -1.5f, zs}, {4.0f, walk, ze}, 0.25f);
    add_box(parts[concrete], {-17.0f, -1.5f, -26.0f}, {-5.0f, plaza, 6.0f}, 0.25f);
    // A parapet along the plaza's edge, open where the steps go down.
    add_box(parts[concrete], {-5.3f, plaza, -26.0f}, {-5.0f, street + 0.25f, 2.0f}, 0.25f);
    add_box(parts[concrete], {-17.0f, -1.5f, 6.0f}, {-5.0f, street, ze}, 0.25f);
    add_box(parts[concrete], {-17.0f, -1.5f, zs}, {-5.0f, street, -26.0f}, 0.25f);
    // Steps down from the street into the plaza.
    const int steps = 30;
    for (int s = 0; s < steps; ++s) {
        const float top = street - (street - plaza) * static_cast<float>(s + 1) / static_cast<float>(steps);
        add_box(parts[concrete], {-5.0f - 0.09f * static_cast<float>(s + 1), -1.5f, 2.0f},
                {-5.0f - 0.09f * static_cast<float>(s), top, 6.0f}, 0.5f);
    }
    // Planter ring around the tree and benches.
    parts[concrete].append(torus(1.6f, 0.12f, 24, 6),
                           glm::translate(glm::mat4(1.0f), glm::vec3(-7.0f, plaza + 0.1f, -5.0f)));
    for (float z : {-16.0f, -11.0f, 1.0f}) {
        add_box(parts[concrete], {-14.3f, plaza, z}, {-13.9f, plaza + 0.13f, z + 1.2f}, 0.5f);
    }
    // Courtyard on the east side.
    add_box(parts[concrete], {4.0f, -1.5f, -16.0f}, {16.0f, 1.0f, -4.0f}, 0.25f);
    // Buildings: lower blocks with towers set back on them.
    struct tower {
        glm::vec3 lo, hi;
        int material;
    };
    const std::vector<tower> towers = {
        {{4, walk, -70}, {16, 30, -40}, facade_a},
        {{4, walk, -40}, {16, 22, -16}, facade_b},
        {{12, 1.0f, -16}, {16, 12, -4}, facade_b},
        {{4, walk, -4}, {16, 40, 14}, facade_a},
        {{4, walk, 14}, {16, 26, 40}, facade_b},
        {{6, 22, -36}, {14, 46, -20}, glass},
        {{6, 40, 0}, {13, 62, 10}, glass},
        {{-30, plaza, -70}, {-17, 34, -40}, facade_b},
        {{-30, plaza, -40}, {-17, 28, -10}, facade_a},
        {{-30, plaza, -10}, {-17, 44, 12}, facade_b},
        {{-30, plaza, 12}, {-17, 24, 40}, facade_a},
        {{-27, 28, -36}, {-19, 55, -18}, glass},
        {{-17, plaza, -40}, {-5, 18, -26}, facade_a},
        {{-17, street, 6}, {-5.3f, 24, 40}, facade_b},
        {{-15, 18, -38}, {-8, 36, -30}, glass},
        {{-17, street, -70}, {-5.3f, 20, -40}, facade_a},
        {{-30, 0, 40}, {16, 30, 50}, facade_b},
        {{-30, 0, -80}, {16, 26, -70}, facade_a},
    };
    for (const auto& t : towers) {
        // A window every unit: storeys of 3.6 m.
        add_box(parts[t.material], t.lo, t.hi, 0.25f);
        // A cornice and a roof block on each.
        add_box(parts[concrete], {t.lo.x - 0.3f, t.hi.y, t.lo.z - 0.3f}, {t.hi.x + 0.3f, t.hi.y + 0.6f, t.hi.z + 0.3f},
                0.25f);
        add_box(parts[concrete],
                glm::vec3(glm::mix(t.lo.x, t.hi.x, 0.3f), t.hi.y + 0.6f, glm::mix(t.lo.z, t.hi.z, 0.3f)),
                glm::vec3(glm::mix(t.lo.x, t.hi.x, 0.6f), t.hi.y + 3.0f, glm::mix(t.lo.z, t.hi.z, 0.6f)), 0.25f);
    }
    // Glowing strips along the street fronts and antennas on the towers.
    for (float z = -66.0f; z < ze; z += 8.0f) {
        add_box(parts[neon], {3.95f, 4.0f, z}, {4.05f, 4.3f, z + 5.0f}, 0.0f);
    }
    add_box(parts[neon], {-5.35f, 3.0f, 8.0f}, {-5.25f, 3.3f, 38.0f}, 0.0f);
    add_box(parts[neon], {-17.05f, 6.0f, -24.0f}, {-16.95f, 6.3f, 4.0f}, 0.0f);
    for (const glm::vec2 a : {glm::vec2(10.0f, 5.0f), glm::vec2(-23.0f, -27.0f)}) {
        parts[concrete].append(cylinder(0.15f, 0.08f, 0.0f, 10.0f, 8, true, 0.5f),
                               glm::translate(glm::mat4(1.0f), glm::vec3(a.x, a.x > 0 ? 65.0f : 58.0f, a.y)));
    }
    // Street lamps on the east sidewalk.
    for (float z = -60.0f; z < ze; z += 12.0f) {
        parts[concrete].append(cylinder(0.04f, 0.03f, walk, walk + 2.2f, 8, true, 0.5f),
                               glm::translate(glm::mat4(1.0f), glm::vec3(3.3f, 0, z)));
        add_box(parts[neon], {2.7f, walk + 2.14f, z - 0.06f}, {3.3f, walk + 2.22f, z + 0.06f}, 0.0f);
    }

    const char* names[n_materials] = {"city_street",   "city_concrete", "city_facade_a",
                                      "city_facade_b", "city_glass",    "city_neon"};
    model_def model;
    const glm::mat4 to_file = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / 0.45f));
    for (int i = 0; i < n_materials; ++i) {
        parts[i].transform(to_file);
        parts[i].name = names[i];
        parts[i].material = static_cast<uint32_t>(i);
        model.meshes.push_back(std::move(parts[i]));
    }
    material_def neon_mat = textured("neon", "textures/neon.png");
    neon_mat.emissive = glm::vec3(0.2f, 0.9f, 1.0f);
    model.materials = {textured("asphalt", "textures/asphalt.png"),
                       textured("concrete", "textures/concrete.png"),
                       textured("facade_a", "textures/facade_a.png", glm::vec3(0.3f), 24.0f),
                       textured("facade_b", "textures/facade_b.png", glm::vec3(0.3f), 24.0f),
                       textured("glass", "textures/glass.png", glm::vec3(0.8f), 64.0f),
                       neon_mat};
    const auto dir = root / "models/scificity/Center city Sci-Fi";
    write_png(make_image(256, 512,
                         [](float u, float v) {
                             const float n = fbm(u, v, 8, 5, 55);
                             float c = 0.16f + 0.1f * n;
                             if (std::abs(u - 0.5f) < 0.012f && std::fmod(v * 8.0f, 1.0f) < 0.5f) {
                                 c = 0.8f;
                             }
                             if (std::abs(u - 0.04f) < 0.01f || std::abs(u - 0.96f) < 0.01f) {
                                 c = 0.7f;
                             }
                             return glm::vec4(c, c, c * 1.05f, 1.0f);
                         }),
              dir / "textures/asphalt.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float n = fbm(u, v, 8, 5, 61);
                             const float seam =
                                 (std::fmod(u * 2.0f, 1.0f) < 0.01f || std::fmod(v * 2.0f, 1.0f) < 0.01f) ? 0.7f : 1.0f;
                             const float c = (0.5f + 0.25f * n) * seam;
                             return glm::vec4(c, c, c * 0.98f, 1.0f);
                         }),
              dir / "textures/concrete.png");
    const auto facade = [](glm::vec3 wall, glm::vec3 lit, uint32_t seed) {
        return make_image(512, 512, [=](float u, float v) {
            const float cu = std::fmod(u * 4.0f, 1.0f), cv = std::fmod(v * 4.0f, 1.0f);
            const bool window = cu > 0.12f && cu < 0.88f && cv > 0.2f && cv < 0.85f;
            const float n = fbm(u, v, 8, 4, seed);
            if (!window) {
                return glm::vec4(wall * (0.8f + 0.3f * n), 1.0f);
            }
            const float pick = value_noise(std::floor(u * 4.0f) + 0.5f, std::floor(v * 4.0f) + 0.5f, 4, seed + 1);
            const glm::vec3 c = pick > 0.6f ? lit * (0.8f + 0.2f * n) : glm::vec3(0.05f, 0.07f, 0.1f) + 0.05f * n;
            return glm::vec4(c, 1.0f);
        });
    };
    write_png(facade({0.55f, 0.55f, 0.6f}, {1.0f, 0.85f, 0.55f}, 71), dir / "textures/facade_a.png");
    write_png(facade({0.35f, 0.38f, 0.45f}, {0.6f, 0.85f, 1.0f}, 73), dir / "textures/facade_b.png");
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float band = std::fmod(v * 16.0f, 1.0f) < 0.1f ? 0.5f : 1.0f;
                             const float n = fbm(u, v, 4, 3, 79);
                             return glm::vec4(glm::vec3(0.2f, 0.35f, 0.45f) * band * (0.8f + 0.4f * n), 1.0f);
                         }),
              dir / "textures/glass.png");
    write_png(make_image(64, 64, [](float, float) { return glm::vec4(0.4f, 0.95f, 1.0f, 1.0f); }),
              dir / "textures/neon.png");
    write_model(model, model_format::obj, dir / "Center City Sci-Fi small6.obj");
}

// A slab 20 x 20 x 0.5 in the xy plane with round holes; the show turns it flat (Rx(90 deg))
// above the test scene's base plate, so spot lights from above shine through the holes.
void write_wall_with_holes(const std::filesystem::path& root) {
    mesh_data m;
    const float cell = 4.0f, half = 10.0f, hz = 0.25f, radius = 1.3f, uv = 0.1f;
    const int segments = 20;
    for (int iy = 0; iy < 5; ++iy) {
        for (int ix = 0; ix < 5; ++ix) {
            const float x0 = -half + cell * static_cast<float>(ix), y0 = -half + cell * static_cast<float>(iy);
            const glm::vec2 c(x0 + 0.5f * cell, y0 + 0.5f * cell);
            const bool hole = ((ix + iy) % 2 == 0) || (ix == 2 && iy == 1);
            for (float z : {hz, -hz}) {
                const glm::vec3 want(0, 0, z > 0 ? 1.0f : -1.0f);
                if (!hole) {
                    add_quad(m, {x0, y0, z}, {x0 + cell, y0, z}, {x0 + cell, y0 + cell, z}, {x0, y0 + cell, z},
                             glm::vec2(x0, y0) * uv, glm::vec2(x0 + cell, y0) * uv,
                             glm::vec2(x0 + cell, y0 + cell) * uv, glm::vec2(x0, y0 + cell) * uv, want);
                    continue;
                }
                // Ring between the cell's square outline and the circle.
                for (int i = 0; i < segments; ++i) {
                    const auto on_square = [&](float a) {
                        const glm::vec2 d(std::cos(a), std::sin(a));
                        const float s = 0.5f * cell / std::max(std::abs(d.x), std::abs(d.y));
                        return c + d * s;
                    };
                    const float a0 = 2.0f * pi * static_cast<float>(i) / static_cast<float>(segments);
                    const float a1 = 2.0f * pi * static_cast<float>(i + 1) / static_cast<float>(segments);
                    const glm::vec2 i0 = c + radius * glm::vec2(std::cos(a0), std::sin(a0));
                    const glm::vec2 i1 = c + radius * glm::vec2(std::cos(a1), std::sin(a1));
                    const glm::vec2 o0 = on_square(a0), o1 = on_square(a1);
                    // Keep the square's corners: split the outer edge where it passes one.
                    const float corner = std::round((a0 + 0.25f * pi) / (0.5f * pi)) * 0.5f * pi - 0.25f * pi;
                    if (corner > a0 + 1e-4f && corner < a1 - 1e-4f) {
                        const glm::vec2 oc = on_square(corner);
                        add_quad(m, glm::vec3(i0, z), glm::vec3(o0, z), glm::vec3(oc, z), glm::vec3(i1, z), i0 * uv,
                                 o0 * uv, oc * uv, i1 * uv, want);
                        add_quad(m, glm::vec3(i1, z), glm::vec3(oc, z), glm::vec3(o1, z), glm::vec3(o1, z), i1 * uv,
                                 oc * uv, o1 * uv, o1 * uv, want);
                    } else {
                        add_quad(m, glm::vec3(i0, z), glm::vec3(o0, z), glm::vec3(o1, z), glm::vec3(i1, z), i0 * uv,
                                 o0 * uv, o1 * uv, i1 * uv, want);
                    }
                }
            }
            if (hole) {
                for (int i = 0; i < segments; ++i) {
                    const float a0 = 2.0f * pi * static_cast<float>(i) / static_cast<float>(segments);
                    const float a1 = 2.0f * pi * static_cast<float>(i + 1) / static_cast<float>(segments);
                    const glm::vec2 p0 = c + radius * glm::vec2(std::cos(a0), std::sin(a0));
                    const glm::vec2 p1 = c + radius * glm::vec2(std::cos(a1), std::sin(a1));
                    const glm::vec2 mid = 0.5f * (p0 + p1);
                    add_quad(m, glm::vec3(p0, hz), glm::vec3(p1, hz), glm::vec3(p1, -hz), glm::vec3(p0, -hz), {a0, 0},
                             {a1, 0}, {a1, 0.1f}, {a0, 0.1f}, glm::vec3(c - mid, 0.0f));
                }
            }
        }
    }
    // The slab's rim.
    add_quad(m, {-half, -half, hz}, {half, -half, hz}, {half, -half, -hz}, {-half, -half, -hz}, {0, 0}, {2, 0},
             {2, 0.05f}, {0, 0.05f}, {0, -1, 0});
    add_quad(m, {-half, half, hz}, {half, half, hz}, {half, half, -hz}, {-half, half, -hz}, {0, 0}, {2, 0}, {2, 0.05f},
             {0, 0.05f}, {0, 1, 0});
    add_quad(m, {-half, -half, hz}, {-half, half, hz}, {-half, half, -hz}, {-half, -half, -hz}, {0, 0}, {2, 0},
             {2, 0.05f}, {0, 0.05f}, {-1, 0, 0});
    add_quad(m, {half, -half, hz}, {half, half, hz}, {half, half, -hz}, {half, -half, -hz}, {0, 0}, {2, 0}, {2, 0.05f},
             {0, 0.05f}, {1, 0, 0});
    m.name = "wall_slab";
    model_def model;
    model.meshes.push_back(std::move(m));
    model.materials.push_back(textured("wall_concrete", "wallwithholes_concrete.png"));
    const auto dir = root / "models/wallwithholes";
    write_png(make_image(256, 256,
                         [](float u, float v) {
                             const float n = fbm(u, v, 8, 5, 91);
                             const float pores = value_noise(u * 64.0f, v * 64.0f, 64, 93) > 0.8f ? 0.75f : 1.0f;
                             const float c = (0.55f + 0.3f * n) * pores;
                             return glm::vec4(c * 0.95f, c * 0.93f, c * 0.9f, 1.0f);
                         }),
              dir / "wallwithholes_concrete.png");
    write_model(model, model_format::fbx_text, dir / "wallwithholes.fbx");
}

} // namespace kav::assets
