#pragma once
// Triangle meshes of the asset generator: positions, normals, texture coordinates
// and optional bone influences, with builders for the primitive shapes the show's
// models are made of.

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kav::assets {

// One bone influence of a vertex: bone index into the model's skeleton and weight.
struct influence {
    uint32_t bone = 0;
    float weight = 0.0f;
};
using influences = std::vector<influence>;

struct mesh_data {
    std::string name;
    uint32_t material = 0;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<uint32_t> indices;
    // Empty for static meshes; otherwise one list (1 to 4 entries) per vertex.
    std::vector<influences> weights;

    [[nodiscard]] uint32_t vertex_count() const { return static_cast<uint32_t>(positions.size()); }
    [[nodiscard]] uint32_t triangle_count() const { return static_cast<uint32_t>(indices.size() / 3); }
    uint32_t add_vertex(glm::vec3 p, glm::vec2 uv, glm::vec3 n = glm::vec3(0.0f));
    void add_triangle(uint32_t a, uint32_t b, uint32_t c);
    // Appends another mesh, transformed by m (normals by its inverse transpose).
    void append(const mesh_data& other, const glm::mat4& m = glm::mat4(1.0f));
    void transform(const glm::mat4& m);
    // Recomputes smooth normals from the area-weighted face normals of shared vertices.
    void compute_normals();
    // Gives every vertex the same single influence.
    void bind_all(uint32_t bone);
    void flip_winding();
};

// A cross-section of a tube: centre, two half axes (their lengths are the radii) and the
// bone influences of every vertex of the ring.
struct ring {
    glm::vec3 center;
    glm::vec3 axis_u;
    glm::vec3 axis_v;
    influences weights;
    float v = 0.0f; // texture coordinate along the tube
};

// Tube through the rings; the ring's vertices run counter-clockwise around axis_u x axis_v,
// which must point along the tube. Caps close the first and last ring with a centre vertex.
mesh_data tube(const std::vector<ring>& rings, int segments, bool cap_start, bool cap_end, float u_repeat = 1.0f);

// Axis-aligned box with one quad per face; texture coordinates are either 0..1 per face or
// the face's world extent times texels_per_unit (for tiling textures).
mesh_data box(glm::vec3 lo, glm::vec3 hi, float uv_per_unit = 0.0f);
mesh_data uv_sphere(float radius, int segments, int rings);
mesh_data ico_sphere(float radius, int subdivisions);
// Cylinder along +y from y0 to y1, with optional caps.
mesh_data cylinder(float radius_bottom, float radius_top, float y0, float y1, int segments, bool caps,
                   float uv_per_unit = 0.0f);
// Torus around the y axis.
mesh_data torus(float major, float minor, int major_segments, int minor_segments);
// Quad from corner o spanned by edges a and b (normal a x b), uv scaled per unit or 0..1.
mesh_data quad(glm::vec3 o, glm::vec3 a, glm::vec3 b, float uv_per_unit = 0.0f);

// Gives a rotation that maps +y onto dir.
glm::mat4 align_y(glm::vec3 dir);

} // namespace kav::assets
