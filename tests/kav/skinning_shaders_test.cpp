// The materials vertex shaders run for real on a bent two-bone limb; a
// geometry shader records what each vertex shader hands on. The two skinning
// methods are checked against references computed here from their
// definitions: dual-quaternion skinning with GLM's dual quaternions, skinning
// around centers of rotation with the program's center calculator.
#define GLM_ENABLE_EXPERIMENTAL
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/dual_quaternion.hpp>
#include <gtest/gtest.h>

#include "CoR/CoRCalculator.hpp"
#include "CoR/CoRWeights.hpp"
#include "shader_test.hpp"
#include "tsk/descriptor_binding.hpp"
#include "tsk/descriptor_cache.hpp"
#include "tsk/graphics_pipeline_builder.hpp"
#include "tsk/input_description.hpp"

namespace {

using kav_test::buffer_from;

// The geometry shader's record of one vertex (std430, 112 bytes).
struct CapturedVertex {
    // The six vec4 fields come first, at offsets 0 to 80, followed by uv at 96 and the two
    // integers at 104 and 108. The order is part of the layout shared with the geometry shader, so
    // a field moved here has to move there too.
    glm::vec4 world_position;
    glm::vec4 normal;
    glm::vec4 tangent;
    glm::vec4 bitangent;
    glm::vec4 clip_position;
    glm::vec4 camera_position;
    glm::vec2 uv;
    std::int32_t material_index;
    std::int32_t light_count;
};
// Six vec4 take 96 bytes, uv 8 and the two integers 4 each, which makes 112. As that is a multiple
// of 16, a std430 array of these records has no gaps, and the mapped buffer can be read as a plain
// C++ array.
static_assert(sizeof(CapturedVertex) == 112);

// The 88-byte push block of the materials pass.
struct MeshConstants {
    glm::mat4 model;
    glm::vec4 camera_position;
    std::int32_t material_index;
    std::int32_t light_count;
};
// 64 bytes of matrix, 16 of camera position and 8 of integers. The same sizeof sets both the range
// declared in the pipeline and the size pushed while recording, so padding here would reach both.
static_assert(sizeof(MeshConstants) == 88);

// Both parts are stored as x, y, z, w with the scalar last, while the glm::quat constructor takes
// w first. dual_quaternion_of and to_glm do the reordering by name, so no code relies on GLM's own
// memory order.
struct GpuDualQuaternion {
    glm::vec4 real;
    glm::vec4 dual;
};

// A limb along +x from 0 to 2, bending at x = 1: rings of eight vertices.
// Bone 0 holds the upper half, bone 1 the lower one, blended over the elbow.
// Bone slots 2 and 3 are fed by no bone; their weights are 0.
struct Limb {
    // Nine rings of eight give 72 vertices. The count must stay a multiple of three: skin draws
    // the vertices as consecutive triangles, and the vertices of an incomplete last triangle would
    // never reach the geometry shader.
    static constexpr int rings = 9;
    static constexpr int around = 8;
    static constexpr float radius = 0.25f;

    std::vector<glm::vec3> positions, normals, tangents, bitangents;
    std::vector<glm::vec2> uvs;
    // Parallel to bone_indices: slot k of one belongs to slot k of the other. The four weights of
    // a vertex add up to 1, with the larger one in slot 0, or a half in each of the first two
    // slots at x = 1.
    std::vector<glm::vec4> weights;
    std::vector<glm::uvec4> bone_indices;
    std::vector<std::uint32_t> surface; // the limb's triangles, for the centers

    Limb() {
        for (int r = 0; r < rings; ++r) {
            const float x = 0.25f * static_cast<float>(r);
            // smoothstep clamps, so rings 0 to 2 (x up to 0.5) get exactly 0 and rings 6 to 8 (x
            // from 1.5) exactly 1; only rings 3, 4 and 5 are blended. At x = 0.75 the value is
            // 0.0625 * 2.5 = 0.15625, at x = 1 it is 0.5 and at x = 1.25 it is 0.84375.
            const float elbow = glm::smoothstep(0.5f, 1.5f, x);
            for (int a = 0; a < around; ++a) {
                const float angle = 6.2831853f * static_cast<float>(a) / around;
                const glm::vec3 n{0.0f, std::cos(angle), std::sin(angle)};
                positions.push_back(glm::vec3{x, 0.0f, 0.0f} + radius * n);
                normals.push_back(n);
                tangents.push_back({1.0f, 0.0f, 0.0f});
                // The cross product completes an orthogonal unit frame: for a = 0, n is (0, 1, 0),
                // the tangent (1, 0, 0) and the bitangent (0, 0, -1). The orthogonality checks on
                // the shader output start from this.
                bitangents.push_back(glm::cross(n, glm::vec3{1.0f, 0.0f, 0.0f}));
                // u runs from 0 to 1 along the limb and v from 0 to 0.875 around it, as the first
                // vertex of a ring is not repeated at the seam. Every vertex so has its own uv,
                // and a record captured in the wrong place shows up in the comparison.
                uvs.push_back({x / 2.0f, static_cast<float>(a) / around});
                // The far half lists its main bone first: the hemisphere test
                // must not depend on which bone comes first.
                if (x <= 1.0f) {
                    // The ring at x = 1 takes this branch with two equal weights, so bone 0 is its
                    // pivot.
                    weights.push_back({1.0f - elbow, elbow, 0.0f, 0.0f});
                    bone_indices.push_back({0, 1, 2, 3});
                } else {
                    // At x = 1.25 this gives the weights 0.84375 and 0.15625 for the bones 1 and
                    // 0. Weights and indices have to be swapped together.
                    weights.push_back({elbow, 1.0f - elbow, 0.0f, 0.0f});
                    bone_indices.push_back({1, 0, 3, 2});
                }
            }
        }
        for (int r = 0; r + 1 < rings; ++r) {
            for (int a = 0; a < around; ++a) {
                // The remainder closes the ring: for a = 7 the neighbour a + 1 = 8 becomes vertex
                // 0 of the same ring. Without it the last quad would reach into the next ring, and
                // on the last ring past the end of the vertices.
                const auto v = [&](int ring, int k) { return static_cast<std::uint32_t>(ring * around + k % around); };
                surface.insert(surface.end(),
                               {v(r, a), v(r + 1, a), v(r + 1, a + 1), v(r, a), v(r + 1, a + 1), v(r, a + 1)});
            }
        }
    }
    std::size_t size() const { return positions.size(); }
    // Weight of bone b at vertex v.
    float weight_of(std::size_t v, std::uint32_t bone) const {
        // The slots are searched because a bone's slot depends on the half of the limb: bone 1 is
        // in slot 1 up to x = 1 and in slot 0 beyond. A bone that is listed nowhere gets 0.
        float w = 0.0f;
        for (int k = 0; k < 4; ++k) {
            if (bone_indices[v][k] == bone)
                w += weights[v][k];
        }
        return w;
    }
};

// The bones' dual quaternions as the application makes them from the matrices:
// GLM's cast of the upper 3x4 block, the real part divided by its squared length.
GpuDualQuaternion dual_quaternion_of(const glm::mat4& m) {
    // GLM matrices are stored by columns, so the transpose turns the rows of m into columns, and
    // the conversion to mat3x4 keeps the first three. Each then holds a row of the rotation with
    // the translation component in w, which is the form the cast expects.
    glm::dualquat dq = glm::dualquat_cast(glm::mat3x4(glm::transpose(m)));
    const float squared = glm::dot(dq.real, dq.real);
    // Only the real part is divided, the dual part stays as cast. For a rotation of unit length
    // the divisor is 1 up to rounding, so the rigid bones of these poses keep their quaternions.
    dq.real = glm::quat(dq.real.w / squared, dq.real.x / squared, dq.real.y / squared, dq.real.z / squared);
    return {{dq.real.x, dq.real.y, dq.real.z, dq.real.w}, {dq.dual.x, dq.dual.y, dq.dual.z, dq.dual.w}};
}

glm::dualquat to_glm(const GpuDualQuaternion& q) {
    // The constructor takes w first, so the scalar stored last moves to the front. The sign of the
    // stored quaternion is kept, which matters for a negated one.
    return glm::dualquat(glm::quat(q.real.w, q.real.x, q.real.y, q.real.z),
                         glm::quat(q.dual.w, q.dual.x, q.dual.y, q.dual.z));
}

struct Pose {
    std::string name;
    // The matrices are indexed by bone number, not by a vertex's weight slot. The zero matrices
    // fill the buffer up to the largest index that bone_indices contains, which is 3.
    std::vector<glm::mat4> bone_matrices;  // four slots; 2 and 3 are the zero matrix, as no bone feeds them
    bool negate_second_quaternion = false; // q and -q are the same rotation
    // A bend moves the elbow's centers off the axis of rotation, where the
    // methods part; a twist turns the ring about its own axis, where the
    // centers lie, and both methods give the same result.
    bool bends = false;
};

// Read from right to left: move the pivot to the origin, rotate, move back. The pivot itself stays
// in place. With the pivot (1, 0, 0) and 90 degrees about z, the point (2, 0, 0) goes to (1, 0,
// 0), then (0, 1, 0), then (1, 1, 0).
glm::mat4 about(const glm::vec3& pivot, float degrees, const glm::vec3& axis) {
    return glm::translate(glm::mat4(1.0f), pivot) * glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) *
           glm::translate(glm::mat4(1.0f), -pivot);
}

// The twisted pose has to stay last, since the volume test fetches it with back(). The bind pose
// has to stay the only one whose second matrix is the identity, by which the comparison of the two
// methods recognises it.
std::vector<Pose> poses() {
    const glm::mat4 zero(0.0f);
    const glm::mat4 shoulder = glm::translate(glm::mat4(1.0f), {0.3f, -0.2f, 0.1f}) *
                               glm::rotate(glm::mat4(1.0f), glm::radians(20.0f), glm::vec3{0, 0, 1});
    const glm::vec3 elbow{1.0f, 0.0f, 0.0f};
    // The elbow turns first and the shoulder's motion is applied on top, so both bones send the
    // point (1, 0, 0) to the same place and the limb stays joined there.
    const glm::mat4 bent = shoulder * about(elbow, 90.0f, {0, 0, 1});
    const glm::mat4 twisted = shoulder * about(elbow, 150.0f, {1, 0, 0});
    return {
        {"bind pose", {glm::mat4(1.0f), glm::mat4(1.0f), zero, zero}},
        {"elbow bent by 90 degrees", {shoulder, bent, zero, zero}, false, true},
        {"same bend, second bone's quaternion negated", {shoulder, bent, zero, zero}, true, true},
        {"forearm twisted by 150 degrees", {shoulder, twisted, zero, zero}},
    };
}

// Dual-quaternion skinning by its definition, on GLM's dual quaternions.
glm::vec3 reference_dqs(const Limb& limb, std::size_t v, const std::vector<GpuDualQuaternion>& bones,
                        glm::vec3& normal) {
    // Dividing by the sum makes the blend independent of the scale of the weights. The sum must
    // not be 0; for the limb it is 1.
    const glm::vec4 w =
        limb.weights[v] / (limb.weights[v].x + limb.weights[v].y + limb.weights[v].z + limb.weights[v].w);
    // The first listed bone sets the hemisphere to which the others are aligned. Which bone that
    // is changes at the elbow, so an error in the sign test would show on one side of it.
    const glm::dualquat pivot = to_glm(bones[limb.bone_indices[v][0]]);
    glm::dualquat blend(glm::quat(0, 0, 0, 0), glm::quat(0, 0, 0, 0));
    for (int k = 0; k < 4; ++k) {
        // Slots without weight are left out, so the quaternions made from the zero matrices never
        // enter the blend.
        if (w[k] == 0.0f)
            continue;
        const glm::dualquat q = to_glm(bones[limb.bone_indices[v][k]]);
        // q and -q are the same rotation, but adding opposite signs would cancel instead of blend.
        // In ring 5 of the negated pose the pivot is bone 1, so bone 0 is flipped to match; the
        // whole blend then has the opposite sign and still describes the same motion.
        const float sign = glm::dot(pivot.real, q.real) < 0.0f ? -1.0f : 1.0f;
        blend.real = blend.real + q.real * (sign * w[k]);
        blend.dual = blend.dual + q.dual * (sign * w[k]);
    }
    // Normalising divides both parts by the length of the real one, which turns the weighted sum
    // back into a rotation with a translation.
    blend = glm::normalize(blend);
    // A normal takes only the rotation, so the real part alone is applied; the product with the
    // whole dual quaternion in the return statement also translates.
    normal = blend.real * limb.normals[v];
    return blend * limb.positions[v];
}

// Skinning around a center of rotation by its definition: v' = R (v - c) + LBS(c).
glm::vec3 reference_cor(const Limb& limb, std::size_t v, const std::vector<GpuDualQuaternion>& bones,
                        const std::vector<glm::mat4>& matrices, const glm::vec3& center, glm::vec3& normal) {
    // These are the same normalised weights as in reference_dqs. They serve both the quaternion
    // blend and the matrix blend below.
    const glm::vec4 w =
        limb.weights[v] / (limb.weights[v].x + limb.weights[v].y + limb.weights[v].z + limb.weights[v].w);
    const glm::quat pivot = to_glm(bones[limb.bone_indices[v][0]]).real;
    glm::quat rotation = glm::quat(0, 0, 0, 0);
    glm::mat4 linear(0.0f);
    for (int k = 0; k < 4; ++k) {
        if (w[k] == 0.0f)
            continue;
        const glm::quat q = to_glm(bones[limb.bone_indices[v][k]]).real;
        rotation = rotation + q * ((glm::dot(pivot, q) < 0.0f ? -1.0f : 1.0f) * w[k]);
        // The matrices are added without the sign factor: a matrix is the same for q and -q, so
        // the hemisphere test concerns the quaternions only.
        linear += w[k] * matrices[limb.bone_indices[v][k]];
    }
    rotation = glm::normalize(rotation);
    normal = rotation * limb.normals[v];
    // For a vertex on one bone the center cancels out: with the bone's matrix being R and t, R (v
    // - c) + R c + t = R v + t. So the center matters only for blended vertices, and rigid ones
    // must agree with the other method whatever their center is.
    return rotation * (limb.positions[v] - center) + glm::vec3(linear * glm::vec4(center, 1.0f));
}

// The centers depend on the rest pose and the weights alone, so one call serves all poses of a
// test. The result is parallel to limb.positions.
std::vector<glm::vec3> centers_of(const Limb& limb) {
    kav::CoRCalculator calculator;
    std::vector<std::vector<int>> indices;
    std::vector<std::vector<float>> weights;
    for (std::size_t v = 0; v < limb.size(); ++v) {
        // The calculator's helper takes signed indices and nested vectors, so the GLM vectors are
        // unpacked slot by slot. The slot order is kept, so every weight stays with its bone.
        const glm::ivec4 b(limb.bone_indices[v]);
        indices.push_back({b.x, b.y, b.z, b.w});
        weights.push_back({limb.weights[v].x, limb.weights[v].y, limb.weights[v].z, limb.weights[v].w});
    }
    const auto mesh =
        calculator.buildCoRMesh(limb.positions, limb.surface, kav::toDenseWeights(4, indices, weights), 1.0f);
    // The vector gets its full size before the call, one entry per vertex, because the calculator
    // fills existing elements.
    std::vector<glm::vec3> centers(limb.size());
    calculator.calculateCoRsInRange(0, static_cast<std::uint32_t>(limb.size()), mesh, centers);
    return centers;
}

// The choice decides three things in skin that have to go together: the vertex shader, the eighth
// vertex stream and the attribute at location 7.
enum class Method { dual_quaternions, centers_of_rotation };

// Sets up what the tests share: the placement of the limb, the camera matrix, and skin, which
// draws the limb once and returns one record per vertex in vertex order.
class skinning_shaders : public kav_test::shader_test {
protected:
    // Placement of the limb in the world, with a uniform scale so the normal
    // transform is exercised too.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), {0.5f, 1.0f, -2.0f}) *
                            glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3{0, 1, 0}) *
                            glm::scale(glm::mat4(1.0f), glm::vec3{1.5f});
    // What lands on the 4x4 target is of no interest. Geometry shaders run before clipping and
    // rasterisation, so a vertex is recorded even if its triangle is outside the view or covers no
    // pixel.
    const glm::mat4 view_projection = glm::ortho(-4.0f, 4.0f, -4.0f, 4.0f, -10.0f, 10.0f);

    // Runs one method on the GPU: it fills the buffers, builds a pipeline, draws once and copies
    // the records out. matrices and quaternions are indexed by bone, centers by vertex; centers is
    // read only for centers_of_rotation.
    std::vector<CapturedVertex> skin(Method method, const Limb& limb, const std::vector<glm::mat4>& matrices,
                                     const std::vector<GpuDualQuaternion>& quaternions,
                                     const std::vector<glm::vec3>& centers) {
        auto camera = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                           tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
        (void)camera->fill(&view_projection, 0, tsk::sync::not_required());
        auto dq_buffer = buffer_from<tsk::storage_buffer_meta>(root(), quaternions);
        auto matrix_buffer = buffer_from<tsk::storage_buffer_meta>(root(), matrices);
        // One record per vertex, 72 * 112 = 8064 bytes. Host-visible coherent memory lets the test
        // map the shader's writes directly, without a copy into a staging buffer.
        auto captured = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                             tsk::storage_buffer_meta::from_size(limb.size() * sizeof(CapturedVertex)));
        // The position in this vector is the binding number, as the buffers are bound in one call
        // from binding 0 on. The order must match the from_buffer_binding list below. The vector
        // also owns the buffers, so it has to outlive the draw.
        std::vector<tsk::owning_resource<tsk::buffer_t>> streams;
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.positions));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.uvs));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.normals));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.tangents));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.bitangents));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.weights));
        streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.bone_indices));
        const bool cor = method == Method::centers_of_rotation;
        // The centers become stream 7, the binding that the extra pipeline argument describes. The
        // other method's shader is built without that attribute, so nothing is bound for it.
        if (cor) {
            streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), centers));
        }

        using tsk::from_buffer_binding;
        const auto colour = tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear,
                                                     tsk::color(0), tsk::attachment_store_operation::store);
        const std::string vertex_shader =
            cor ? "shaders/materials_skinning_dqs_cor.vert" : "shaders/materials_skinning_dqs.vert";
        // The vertex inputs are given as function arguments, so an optional one cannot be switched
        // on by a flag. The pack adds it for one method and is empty for the other, and the rest
        // of the pipeline is written once.
        auto make_pipeline = [&](auto... extra) {
            return root().create_graphics_pipeline_for(
                tsk::vertex_shader(vertex_shader), std::string("shaders/tests/capture_materials_vertices.geom"),
                tsk::fragment_shader("shaders/tests/transparent_black.frag"),
                from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
                from_buffer_binding(1).stream_per_vertex<glm::vec2>().to_location(1),
                from_buffer_binding(2).stream_per_vertex<glm::vec3>().to_location(2),
                from_buffer_binding(3).stream_per_vertex<glm::vec3>().to_location(3),
                from_buffer_binding(4).stream_per_vertex<glm::vec3>().to_location(4),
                from_buffer_binding(5).stream_per_vertex<glm::vec4>().to_location(5),
                from_buffer_binding(6).stream_per_vertex<glm::uvec4>().to_location(6),
                tsk::viewport_depth_scissors_config::from_extent(4, 4), colour,
                tsk::push_constant_binding_data{tsk::shader_type::vertex, 0, sizeof(MeshConstants)},
                tsk::descriptor_binding(0, camera), tsk::descriptor_binding(1, dq_buffer),
                tsk::descriptor_binding(2, matrix_buffer), tsk::descriptor_binding(3, captured), extra...);
        };
        auto pipeline =
            cor ? make_pipeline(from_buffer_binding(7).stream_per_vertex<glm::vec3>().to_location(7)) : make_pipeline();
        auto cache = root().create_descriptor_cache("skinning");
        // The bindings repeat the ones given to the pipeline with the same numbers and buffers,
        // since a descriptor set must be compatible with the pipeline layout it is bound to.
        const auto sets = cache.get_or_create_descriptor_sets(
            {tsk::descriptor_binding(0, camera), tsk::descriptor_binding(1, dq_buffer),
             tsk::descriptor_binding(2, matrix_buffer), tsk::descriptor_binding(3, captured)});
        // Triangles of consecutive vertices: the capture finds vertex 3p + k as corner k of primitive p.
        std::vector<std::uint32_t> consecutive(limb.size());
        // Corner 2 of primitive 5, for example, is vertex 3 * 5 + 2 = 17. Drawing the real surface
        // indices would visit a vertex several times and break this rule.
        for (std::uint32_t i = 0; i < consecutive.size(); ++i)
            consecutive[i] = i;
        auto indices = buffer_from<tsk::index_buffer_meta>(root(), consecutive);

        // 5 and 3 differ so that a swap of the two integers would be noticed; the test of the
        // static shader checks them.
        const MeshConstants constants{model, {1.0f, 2.0f, 3.0f, 1.0f}, 5, 3};
        (void)kav_test::render_into_targets(
            root(), *pipeline, 4, 4,
            [&](vk::CommandBuffer cmd) {
                kav_test::bind_sets(cmd, *pipeline, sets);
                // Stage and size have to lie within the range declared for the pipeline, which is
                // the vertex stage with sizeof(MeshConstants) from offset 0.
                cmd.pushConstants(pipeline->layout_handle(), vk::ShaderStageFlagBits::eVertex, 0, sizeof(constants),
                                  &constants);
                // These are plain handles without ownership. They stay valid because streams is
                // captured by reference and lives until skin returns.
                std::vector<vk::Buffer> handles;
                for (const auto& s : streams)
                    handles.push_back(s->handle());
                const std::vector<vk::DeviceSize> offsets(handles.size(), 0);
                cmd.bindVertexBuffers(0, handles, offsets);
                cmd.bindIndexBuffer(indices->handle(), 0, vk::IndexType::eUint32);
                cmd.drawIndexed(static_cast<std::uint32_t>(consecutive.size()), 1, 0, 0, 0);
            },
            [](vk::CommandBuffer cmd) {
                // Coherent memory removes the need to invalidate the mapping, but not the need for
                // this barrier: the geometry shader's writes must be made available to host reads
                // before the records are read.
                const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eShaderWrite,
                                                .dstAccessMask = vk::AccessFlagBits::eHostRead};
                cmd.pipelineBarrier(vk::PipelineStageFlagBits::eGeometryShader, vk::PipelineStageFlagBits::eHost, {},
                                    to_host, {}, {});
            });
        // The mapping lasts until the end of the function. The returned vector is constructed
        // before it is released, so the caller gets a copy and no pointer into mapped memory.
        tsk::scoped_mapping mapping(captured->memory(), tsk::mapping_access::read);
        const auto* first = mapping.as<const CapturedVertex>();
        return {first, first + limb.size()};
    }

    glm::vec3 to_world(const glm::vec3& p) const { return glm::vec3(model * glm::vec4(p, 1.0f)); }
    glm::vec3 normal_to_world(const glm::vec3& n) const {
        // The inverse transpose keeps normals perpendicular to the surface. Here it equals the
        // rotation divided by 1.5, and normalising removes that factor.
        return glm::normalize(glm::transpose(glm::inverse(glm::mat3(model))) * n);
    }
};

// Compares x, y and z only, so w of a captured position or normal is not checked by the tests that
// use this.
float distance(const glm::vec4& a, const glm::vec3& b) {
    return glm::length(glm::vec3(a) - b);
}

TEST_F(skinning_shaders, both_methods_match_their_definitions_at_every_pose) {
    const Limb limb;
    const auto centers = centers_of(limb);
    for (const auto& pose : poses()) {
        SCOPED_TRACE(pose.name);
        std::vector<GpuDualQuaternion> quaternions;
        for (const auto& m : pose.bone_matrices)
            quaternions.push_back(dual_quaternion_of(m));
        if (pose.negate_second_quaternion) {
            // Both parts have to change sign. Negating the real part alone would reverse the
            // translation and describe a different motion.
            quaternions[1] = {-quaternions[1].real, -quaternions[1].dual};
        }
        const auto dqs = skin(Method::dual_quaternions, limb, pose.bone_matrices, quaternions, centers);
        const auto cor = skin(Method::centers_of_rotation, limb, pose.bone_matrices, quaternions, centers);
        for (std::size_t v = 0; v < limb.size(); ++v) {
            glm::vec3 dqs_normal, cor_normal;
            // The call also writes dqs_normal, still in the limb's space; the normal check below
            // moves it to the world.
            const glm::vec3 dqs_expected = to_world(reference_dqs(limb, v, quaternions, dqs_normal));
            const glm::vec3 cor_expected =
                to_world(reference_cor(limb, v, quaternions, pose.bone_matrices, centers[v], cor_normal));
            EXPECT_LT(distance(dqs[v].world_position, dqs_expected), 1e-4f) << "dual quaternions, vertex " << v;
            EXPECT_LT(distance(cor[v].world_position, cor_expected), 1e-4f) << "centers of rotation, vertex " << v;
            // The captured normal is normalised first, so the check is about direction and accepts
            // whatever length the shader hands on.
            EXPECT_LT(distance(glm::normalize(dqs[v].normal), normal_to_world(dqs_normal)), 1e-4f) << "vertex " << v;
            EXPECT_LT(distance(glm::normalize(cor[v].normal), normal_to_world(cor_normal)), 1e-4f) << "vertex " << v;
            // The tangent frame turns with the normal.
            EXPECT_NEAR(glm::dot(glm::vec3(dqs[v].normal), glm::vec3(dqs[v].tangent)), 0.0f, 1e-4f);
            EXPECT_NEAR(glm::dot(glm::vec3(cor[v].normal), glm::vec3(cor[v].bitangent)), 0.0f, 1e-4f);
        }
    }
}

TEST_F(skinning_shaders, the_methods_agree_at_the_bind_pose_and_on_rigid_parts_and_differ_at_a_bent_elbow) {
    const Limb limb;
    const auto centers = centers_of(limb);
    for (const auto& pose : poses()) {
        SCOPED_TRACE(pose.name);
        std::vector<GpuDualQuaternion> quaternions;
        for (const auto& m : pose.bone_matrices)
            quaternions.push_back(dual_quaternion_of(m));
        const auto dqs = skin(Method::dual_quaternions, limb, pose.bone_matrices, quaternions, centers);
        const auto cor = skin(Method::centers_of_rotation, limb, pose.bone_matrices, quaternions, centers);
        // An exact comparison is enough, as the bind pose is given as a literal identity matrix
        // and the other poses all contain the shoulder's motion.
        const bool bind_pose = pose.bone_matrices[1] == glm::mat4(1.0f);
        float largest_blended_difference = 0.0f;
        for (std::size_t v = 0; v < limb.size(); ++v) {
            const float difference = glm::length(glm::vec3(dqs[v].world_position - cor[v].world_position));
            // Comparing floats with == works here because smoothstep returns exactly 0 or 1
            // outside the elbow. It picks out rings 0 to 2 and 6 to 8.
            const bool rigid = limb.weight_of(v, 0) == 1.0f || limb.weight_of(v, 1) == 1.0f;
            if (bind_pose) {
                EXPECT_LT(distance(dqs[v].world_position, to_world(limb.positions[v])), 1e-5f) << "vertex " << v;
                EXPECT_LT(difference, 1e-5f) << "vertex " << v;
            } else if (rigid) {
                EXPECT_LT(difference, 1e-4f) << "a vertex on one bone moves rigidly either way, vertex " << v;
            } else {
                // Only the maximum is kept, since single blended vertices may agree closely even
                // in a bent pose. The pose as a whole has to show a difference, not each vertex.
                largest_blended_difference = std::max(largest_blended_difference, difference);
            }
        }
        if (pose.bends) {
            // The threshold is in world units, after the scale of 1.5, so it is about 0.013 in the
            // limb's own units.
            EXPECT_GT(largest_blended_difference, 0.02f) << "the methods must differ where the elbow bends";
        }
    }
}

TEST_F(skinning_shaders, a_twisted_forearm_keeps_the_volume_of_its_elbow) {
    // Linear blending of a 150-degree twist would pull the elbow ring to a
    // quarter of its radius; both methods keep it round.
    const Limb limb;
    const auto centers = centers_of(limb);
    // Copied by value, because the vector that poses() returns is gone at the end of this
    // statement.
    const auto pose = poses().back();
    std::vector<GpuDualQuaternion> quaternions;
    for (const auto& m : pose.bone_matrices)
        quaternions.push_back(dual_quaternion_of(m));
    for (const Method method : {Method::dual_quaternions, Method::centers_of_rotation}) {
        const auto skinned = skin(method, limb, pose.bone_matrices, quaternions, centers);
        const int elbow_ring = 4; // x = 1, where both bones weigh a half
        // The ring's vertices are evenly spaced, so their average is the ring's center wherever
        // the pose has moved it, and no expected position is needed.
        glm::vec3 middle(0.0f);
        for (int a = 0; a < Limb::around; ++a)
            middle += glm::vec3(skinned[elbow_ring * Limb::around + a].world_position);
        middle /= static_cast<float>(Limb::around);
        for (int a = 0; a < Limb::around; ++a) {
            const float r = glm::length(glm::vec3(skinned[elbow_ring * Limb::around + a].world_position) - middle);
            // The model's scale makes the expected radius 0.375, and the tolerance is 0.025.
            // Linear blending would leave cos(75 degrees) = 0.26 of it, about 0.097, far outside
            // that range.
            EXPECT_NEAR(r, Limb::radius * 1.5f, 0.1f * Limb::radius) << "vertex " << a;
        }
    }
}

TEST_F(skinning_shaders, the_static_shader_places_the_rest_pose_and_hands_on_the_push_block) {
    const Limb limb;
    auto camera = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                       tsk::uniform_buffer_meta::from_size(sizeof(glm::mat4)));
    (void)camera->fill(&view_projection, 0, tsk::sync::not_required());
    auto captured = root().create_buffer(tsk::memory_usage::host_visible_coherent, {},
                                         tsk::storage_buffer_meta::from_size(limb.size() * sizeof(CapturedVertex)));
    // There are no weights, bone indices or centers: the five streams match the five attributes
    // declared below, again by position.
    std::vector<tsk::owning_resource<tsk::buffer_t>> streams;
    streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.positions));
    streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.uvs));
    streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.normals));
    streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.tangents));
    streams.push_back(buffer_from<tsk::vertex_buffer_meta>(root(), limb.bitangents));
    using tsk::from_buffer_binding;
    // The bindings 1 and 2, which hold the bones in skin, are absent here. The capture buffer
    // keeps number 3, as the same geometry shader is used.
    auto pipeline = root().create_graphics_pipeline_for(
        tsk::vertex_shader("shaders/materials_static.vert"),
        std::string("shaders/tests/capture_materials_vertices.geom"),
        tsk::fragment_shader("shaders/tests/transparent_black.frag"),
        from_buffer_binding(0).stream_per_vertex<glm::vec3>().to_location(0),
        from_buffer_binding(1).stream_per_vertex<glm::vec2>().to_location(1),
        from_buffer_binding(2).stream_per_vertex<glm::vec3>().to_location(2),
        from_buffer_binding(3).stream_per_vertex<glm::vec3>().to_location(3),
        from_buffer_binding(4).stream_per_vertex<glm::vec3>().to_location(4),
        tsk::viewport_depth_scissors_config::from_extent(4, 4),
        tsk::attachment::declare(vk::Format::eR8G8B8A8Unorm, tsk::attachment_load_operation::clear, tsk::color(0),
                                 tsk::attachment_store_operation::store),
        tsk::push_constant_binding_data{tsk::shader_type::vertex, 0, sizeof(MeshConstants)},
        tsk::descriptor_binding(0, camera), tsk::descriptor_binding(3, captured));
    auto cache = root().create_descriptor_cache("static");
    const auto sets =
        cache.get_or_create_descriptor_sets({tsk::descriptor_binding(0, camera), tsk::descriptor_binding(3, captured)});
    const MeshConstants constants{model, {1.0f, 2.0f, 3.0f, 1.0f}, 5, 3};
    (void)kav_test::render_into_targets(
        root(), *pipeline, 4, 4,
        [&](vk::CommandBuffer cmd) {
            kav_test::bind_sets(cmd, *pipeline, sets);
            cmd.pushConstants(pipeline->layout_handle(), vk::ShaderStageFlagBits::eVertex, 0, sizeof(constants),
                              &constants);
            std::vector<vk::Buffer> handles;
            for (const auto& s : streams)
                handles.push_back(s->handle());
            const std::vector<vk::DeviceSize> offsets(handles.size(), 0);
            cmd.bindVertexBuffers(0, handles, offsets);
            // Without an index buffer the vertices already arrive in order, so primitive p again
            // consists of the vertices 3p to 3p + 2.
            cmd.draw(static_cast<std::uint32_t>(limb.size()), 1, 0, 0);
        },
        [](vk::CommandBuffer cmd) {
            // As in skin, the shader's writes need this barrier before the host may read them.
            const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eShaderWrite,
                                            .dstAccessMask = vk::AccessFlagBits::eHostRead};
            cmd.pipelineBarrier(vk::PipelineStageFlagBits::eGeometryShader, vk::PipelineStageFlagBits::eHost, {},
                                to_host, {}, {});
        });
    // vertices points into this mapping, so the mapping has to stay alive through the loop of
    // checks.
    tsk::scoped_mapping mapping(captured->memory(), tsk::mapping_access::read);
    const auto* vertices = mapping.as<const CapturedVertex>();
    for (std::size_t v = 0; v < limb.size(); ++v) {
        const glm::vec3 world = to_world(limb.positions[v]);
        EXPECT_LT(distance(vertices[v].world_position, world), 1e-5f) << "vertex " << v;
        // All four components are compared, w included, so this also catches a wrong projection
        // that the world position check would miss.
        EXPECT_LT(glm::length(vertices[v].clip_position - view_projection * glm::vec4(world, 1.0f)), 1e-5f);
        EXPECT_LT(distance(glm::normalize(vertices[v].normal), normal_to_world(limb.normals[v])), 1e-5f);
        // uv, camera position and integers are compared exactly, since the shader is expected to
        // hand them on without any arithmetic.
        EXPECT_EQ(vertices[v].uv, limb.uvs[v]);
        EXPECT_EQ(glm::vec3(vertices[v].camera_position), glm::vec3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(vertices[v].material_index, 5);
        EXPECT_EQ(vertices[v].light_count, 3);
    }
}

} // namespace
