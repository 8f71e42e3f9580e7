/*
 * Builds primitive shapes as indexed triangle meshes and edits the meshes that result. The shape
 * builders put vertices in with add_vertex and join them by index with add_triangle, while append
 * merges a finished piece by shifting its indices past the vertices already there. Positions,
 * normals and texture coordinates are parallel lists with one entry per vertex, and the weights
 * are either empty or kept to the same length. Triangles run counter-clockwise seen from outside,
 * so the cross product of their edges points the same way as the normals.
 */
#include "mesh.hpp"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace kav::assets {

// The returned index is what add_triangle takes. Weights are not touched here, so code that builds
// a skinned mesh has to push one influence list after each call, as tube does.
uint32_t mesh_data::add_vertex(glm::vec3 p, glm::vec2 uv, glm::vec3 n) {
    positions.push_back(p);
    uvs.push_back(uv);
    normals.push_back(n);
    return static_cast<uint32_t>(positions.size() - 1);
}

void mesh_data::add_triangle(uint32_t a, uint32_t b, uint32_t c) {
    indices.insert(indices.end(), {a, b, c});
}

void mesh_data::append(const mesh_data& other, const glm::mat4& m) {
    // Taken before anything is pushed: it is both the shift for the other mesh's indices and the
    // number of vertices that were here first.
    const auto base = vertex_count();
    // The inverse transpose keeps normals perpendicular under uneven scaling. Scaling x by 2 turns
    // the surface direction (1, -1, 0) into (2, -1, 0) and the normal (1, 1, 0) into (0.5, 1, 0),
    // whose dot product is still 0. The matrix must be invertible, so m may not flatten an axis.
    const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (size_t i = 0; i < other.positions.size(); ++i) {
        positions.push_back(glm::vec3(m * glm::vec4(other.positions[i], 1.0f)));
        const glm::vec3 n = nm * other.normals[i];
        // Vertices added without a normal carry a zero one, which would turn into NaN if
        // normalized, so it stays zero until compute_normals fills it in.
        normals.push_back(glm::length(n) > 0.0f ? glm::normalize(n) : n);
        uvs.push_back(other.uvs[i]);
    }
    // As soon as one side is skinned, the weights must cover all vertices of the result. Appending
    // 3 skinned vertices to 4 static ones first pads the list to 4 empty entries and then adds 3,
    // which makes 7. If this mesh is skinned already, the first resize changes nothing.
    if (!other.weights.empty() || !weights.empty()) {
        weights.resize(base);
        if (other.weights.empty()) {
            // The positions have been added by now, so vertex_count covers the new static vertices
            // and gives each an empty influence list.
            weights.resize(vertex_count());
        } else {
            weights.insert(weights.end(), other.weights.begin(), other.weights.end());
        }
    }
    // A mirroring transform turns the winding around; keep faces pointing outwards.
    const bool mirrored = glm::determinant(glm::mat3(m)) < 0.0f;
    for (size_t i = 0; i + 2 < other.indices.size(); i += 3) {
        if (mirrored) {
            add_triangle(base + other.indices[i], base + other.indices[i + 2], base + other.indices[i + 1]);
        } else {
            add_triangle(base + other.indices[i], base + other.indices[i + 1], base + other.indices[i + 2]);
        }
    }
}

void mesh_data::transform(const glm::mat4& m) {
    // The result is built in a second mesh because append reads its source while it grows its
    // target. Only the lists a matrix can change are taken back, so name, material, texture
    // coordinates and weights stay as they were. The indices are among them because a mirroring
    // matrix reverses the winding.
    mesh_data copy;
    copy.append(*this, m);
    positions = std::move(copy.positions);
    normals = std::move(copy.normals);
    indices = std::move(copy.indices);
}

void mesh_data::compute_normals() {
    std::vector<glm::vec3> sum(positions.size(), glm::vec3(0.0f));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const auto a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Left unnormalized on purpose: the length of the cross product is twice the triangle's
        // area, so large faces pull the shared normal further than small ones.
        const glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        sum[a] += n;
        sum[b] += n;
        sum[c] += n;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        // A vertex that no triangle uses, or whose face normals cancel out, gets +z instead of a
        // division by zero.
        normals[i] = glm::length(sum[i]) > 1e-20f ? glm::normalize(sum[i]) : glm::vec3(0.0f, 0.0f, 1.0f);
    }
}

void mesh_data::bind_all(uint32_t bone) {
    // Replaces all earlier influences and covers just the vertices present now, so it belongs
    // after the geometry is complete.
    weights.assign(positions.size(), influences{{bone, 1.0f}});
}

// Turns the mesh inside out. Winding and normals change together, because otherwise the lit side
// and the front side would disagree.
void mesh_data::flip_winding() {
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::swap(indices[i + 1], indices[i + 2]);
    }
    for (auto& n : normals) {
        n = -n;
    }
}

mesh_data tube(const std::vector<ring>& rings, int segments, bool cap_start, bool cap_end, float u_repeat) {
    mesh_data m;
    // The first ring decides for the whole tube: if it has no influences, those of later rings are
    // ignored.
    const bool skinned = !rings.empty() && !rings.front().weights.empty();
    const auto ring_vertex = [&](const ring& r, int j) {
        const float a = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(segments);
        return r.center + std::cos(a) * r.axis_u + std::sin(a) * r.axis_v;
    };
    // Each ring has one vertex more than it has segments. The first and last share a position but
    // have u = 0 and u = u_repeat, so the texture doesn't run backwards across the last segment.
    const uint32_t stride = static_cast<uint32_t>(segments + 1);
    for (const auto& r : rings) {
        for (int j = 0; j <= segments; ++j) {
            m.add_vertex(ring_vertex(r, j), {u_repeat * static_cast<float>(j) / static_cast<float>(segments), r.v});
            if (skinned) {
                m.weights.push_back(r.weights);
            }
        }
    }
    for (uint32_t i = 0; i + 1 < rings.size(); ++i) {
        for (uint32_t j = 0; j < static_cast<uint32_t>(segments); ++j) {
            // a and b are neighbours on this ring, c and d the vertices after them on the next.
            // With 8 segments the stride is 9, so ring 1, j = 2 gives a = 11, b = 12, c = 20 and d
            // = 21.
            const uint32_t a = i * stride + j, b = a + 1, c = a + stride, d = c + 1;
            m.add_triangle(a, b, c);
            m.add_triangle(b, d, c);
        }
    }
    // Has to run before the caps are added, since it would overwrite their flat normals. The caps
    // use their own copies of the rim vertices, so the rim stays a sharp edge.
    m.compute_normals();
    // The seam's two copies of each ring vertex share one normal, so the seam is not lit as an edge.
    for (uint32_t i = 0; i < rings.size(); ++i) {
        const uint32_t a = i * stride, b = a + static_cast<uint32_t>(segments);
        const glm::vec3 n = m.normals[a] + m.normals[b];
        m.normals[a] = m.normals[b] = glm::length(n) > 0.0f ? glm::normalize(n) : m.normals[a];
    }
    const auto cap = [&](const ring& r, bool at_start) {
        // axis_u x axis_v points along the tube, which is outwards at the end but inwards at the
        // start, hence the sign. A capped ring needs two axes that have length and aren't
        // parallel.
        const glm::vec3 n = glm::normalize(glm::cross(r.axis_u, r.axis_v)) * (at_start ? -1.0f : 1.0f);
        const uint32_t centre = m.add_vertex(r.center, {0.5f, 0.5f}, n);
        if (skinned) {
            m.weights.push_back(r.weights);
        }
        const uint32_t first = m.vertex_count();
        for (int j = 0; j <= segments; ++j) {
            const float a = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(segments);
            m.add_vertex(ring_vertex(r, j), {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}, n);
            if (skinned) {
                m.weights.push_back(r.weights);
            }
        }
        for (uint32_t j = 0; j < static_cast<uint32_t>(segments); ++j) {
            // The start cap is seen from the other side, so its fan runs the opposite way round to
            // match its normal.
            if (at_start) {
                m.add_triangle(centre, first + j + 1, first + j);
            } else {
                m.add_triangle(centre, first + j, first + j + 1);
            }
        }
    };
    if (cap_start && !rings.empty()) {
        cap(rings.front(), true);
    }
    if (cap_end && !rings.empty()) {
        cap(rings.back(), false);
    }
    return m;
}

mesh_data quad(glm::vec3 o, glm::vec3 a, glm::vec3 b, float uv_per_unit) {
    mesh_data m;
    const glm::vec3 n = glm::normalize(glm::cross(a, b));
    // With a scale the texture repeats by world size: an edge of length 4 at 0.5 per unit gives su
    // = 2. Without one the quad shows the texture once. The edges must not be parallel, or there
    // is no normal.
    const float su = uv_per_unit > 0.0f ? glm::length(a) * uv_per_unit : 1.0f;
    const float sv = uv_per_unit > 0.0f ? glm::length(b) * uv_per_unit : 1.0f;
    m.add_vertex(o, {0.0f, 0.0f}, n);
    m.add_vertex(o + a, {su, 0.0f}, n);
    m.add_vertex(o + a + b, {su, sv}, n);
    m.add_vertex(o + b, {0.0f, sv}, n);
    m.add_triangle(0, 1, 2);
    m.add_triangle(0, 2, 3);
    return m;
}

mesh_data box(glm::vec3 lo, glm::vec3 hi, float uv_per_unit) {
    const glm::vec3 l = hi - lo;
    mesh_data m;
    // With hi above lo on each axis, the edges of each quad are ordered so that a x b points out
    // of the box. Here (0, 0, -z) x (0, y, 0) gives +x. The faces share no vertices, which keeps
    // the box's edges hard.
    m.append(quad({hi.x, lo.y, hi.z}, {0, 0, -l.z}, {0, l.y, 0}, uv_per_unit));
    m.append(quad({lo.x, lo.y, lo.z}, {0, 0, l.z}, {0, l.y, 0}, uv_per_unit));
    m.append(quad({lo.x, hi.y, hi.z}, {l.x, 0, 0}, {0, 0, -l.z}, uv_per_unit));
    m.append(quad({lo.x, lo.y, lo.z}, {l.x, 0, 0}, {0, 0, l.z}, uv_per_unit));
    m.append(quad({lo.x, lo.y, hi.z}, {l.x, 0, 0}, {0, l.y, 0}, uv_per_unit));
    m.append(quad({hi.x, lo.y, lo.z}, {-l.x, 0, 0}, {0, l.y, 0}, uv_per_unit));
    return m;
}

mesh_data uv_sphere(float radius, int segments, int rings) {
    mesh_data m;
    for (int i = 0; i <= rings; ++i) {
        const float theta = glm::pi<float>() * static_cast<float>(i) / static_cast<float>(rings);
        for (int j = 0; j <= segments; ++j) {
            const float phi = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(segments);
            // Runs from the +y pole down; around y counter-clockwise seen from above.
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
            m.add_vertex(radius * n,
                         {static_cast<float>(j) / static_cast<float>(segments),
                          1.0f - static_cast<float>(i) / static_cast<float>(rings)},
                         n);
        }
    }
    const uint32_t stride = static_cast<uint32_t>(segments + 1);
    for (uint32_t i = 0; i < static_cast<uint32_t>(rings); ++i) {
        for (uint32_t j = 0; j < static_cast<uint32_t>(segments); ++j) {
            const uint32_t a = i * stride + j, b = a + 1, c = a + stride, d = c + 1;
            // At a pole a whole row of vertices falls on one point, so one triangle of each cell
            // there has no area and is left out. With 8 segments and 4 rings, the two pole rows
            // give 8 triangles each and the two middle rows 16 each, 48 in all.
            if (i != 0) {
                m.add_triangle(a, c, b);
            }
            if (i + 1 != static_cast<uint32_t>(rings)) {
                m.add_triangle(b, c, d);
            }
        }
    }
    return m;
}

mesh_data ico_sphere(float radius, int subdivisions) {
    // The golden ratio, which makes the 12 corners below those of a regular icosahedron with 20
    // faces.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> p = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<uint32_t, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& v : p) {
        v = glm::normalize(v);
    }
    for (int s = 0; s < subdivisions; ++s) {
        // Two triangles share each edge, and this map lets the second reuse the midpoint the first
        // one made. The key is sorted because the neighbour walks the edge in the opposite
        // direction. Without it the vertices would be doubled along all edges.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        const auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            if (auto it = mid.find(key); it != mid.end()) {
                return it->second;
            }
            // Normalizing pushes the midpoint from the flat edge out onto the unit sphere.
            p.push_back(glm::normalize(p[a] + p[b]));
            return mid[key] = static_cast<uint32_t>(p.size() - 1);
        };
        std::vector<std::array<uint32_t, 3>> next;
        for (const auto& tri : f) {
            const uint32_t a = midpoint(tri[0], tri[1]), b = midpoint(tri[1], tri[2]), c = midpoint(tri[2], tri[0]);
            // Three corner triangles and the middle one replace each face, all wound like the
            // original. The count grows fourfold per step: 20, 80, 320.
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f = std::move(next);
    }
    mesh_data m;
    for (const auto& v : p) {
        // Longitude and latitude mapped to 0..1: a vertex facing +z gets u = 0.5, one facing +x
        // gets 0.75, and the top has w = 1.
        const float u = 0.5f + std::atan2(v.x, v.z) / glm::two_pi<float>();
        const float w = 0.5f + std::asin(v.y) / glm::pi<float>();
        m.add_vertex(v * radius, {u, w}, v);
    }
    for (const auto& tri : f) {
        m.add_triangle(tri[0], tri[1], tri[2]);
    }
    return m;
}

mesh_data cylinder(float radius_bottom, float radius_top, float y0, float y1, int segments, bool caps,
                   float uv_per_unit) {
    const float v1 = uv_per_unit > 0.0f ? (y1 - y0) * uv_per_unit : 1.0f;
    // The second axis is -z because x x -z = +y, the direction in which tube needs the rings to
    // follow each other.
    std::vector<ring> rings = {
        {{0, y0, 0}, {radius_bottom, 0, 0}, {0, 0, -radius_bottom}, {}, 0.0f},
        {{0, y1, 0}, {radius_top, 0, 0}, {0, 0, -radius_top}, {}, v1},
    };
    // Rounded to whole repeats so that the texture meets itself at the seam. A radius of 0.5 at 1
    // per unit has a circumference of about 3.14 and gets 3 repeats; thin cylinders get at least
    // 1.
    const float u_repeat =
        uv_per_unit > 0.0f ? std::max(1.0f, std::round(glm::two_pi<float>() * radius_bottom * uv_per_unit)) : 1.0f;
    return tube(rings, segments, caps, caps, u_repeat);
}

mesh_data torus(float major, float minor, int major_segments, int minor_segments) {
    mesh_data m;
    for (int i = 0; i <= major_segments; ++i) {
        const float a = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(major_segments);
        const glm::vec3 dir(std::cos(a), 0.0f, -std::sin(a));
        for (int j = 0; j <= minor_segments; ++j) {
            const float b = glm::two_pi<float>() * static_cast<float>(j) / static_cast<float>(minor_segments);
            const glm::vec3 n = std::cos(b) * dir + std::sin(b) * glm::vec3(0, 1, 0);
            m.add_vertex(major * dir + minor * n,
                         {static_cast<float>(i) / static_cast<float>(major_segments),
                          static_cast<float>(j) / static_cast<float>(minor_segments)},
                         n);
        }
    }
    // Both directions repeat their first row of vertices at the end, so the texture coordinates
    // reach 1 at either seam.
    const uint32_t stride = static_cast<uint32_t>(minor_segments + 1);
    for (uint32_t i = 0; i < static_cast<uint32_t>(major_segments); ++i) {
        for (uint32_t j = 0; j < static_cast<uint32_t>(minor_segments); ++j) {
            const uint32_t a = i * stride + j, b = a + 1, c = a + stride, d = c + 1;
            m.add_triangle(a, c, b);
            m.add_triangle(b, c, d);
        }
    }
    return m;
}

glm::mat4 align_y(glm::vec3 dir) {
    const glm::vec3 y = glm::normalize(dir);
    // The cross product with a parallel helper would vanish, so directions close to vertical use
    // the x axis instead. The remaining turn around dir is arbitrary: even for dir = +y the result
    // is no identity, as it takes +x to -z. dir must not be zero.
    const glm::vec3 helper = std::abs(y.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 x = glm::normalize(glm::cross(y, helper));
    const glm::vec3 z = glm::cross(x, y);
    return glm::mat4(glm::vec4(x, 0), glm::vec4(y, 0), glm::vec4(z, 0), glm::vec4(0, 0, 0, 1));
}

} // namespace kav::assets
