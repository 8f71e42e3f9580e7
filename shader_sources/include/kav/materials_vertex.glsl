// What the three materials vertex shaders share: the vertex streams every mode
// has, the camera, the per-mesh push block, and the hand-over to the fragment
// shader (the camera position, material index and light count also travel as
// flat outputs, which the vertex capture of the tests reads).
#ifndef KAV_MATERIALS_VERTEX_GLSL
#define KAV_MATERIALS_VERTEX_GLSL

#include "kav/descriptor_sets.glsl"
#include "kav/vertex_streams.glsl"

layout(location = MATERIALS_POSITION_LOCATION) in vec3 in_position;
layout(location = MATERIALS_UV_LOCATION) in vec2 in_uv;
layout(location = MATERIALS_NORMAL_LOCATION) in vec3 in_normal;
layout(location = MATERIALS_TANGENT_LOCATION) in vec3 in_tangent;
layout(location = MATERIALS_BITANGENT_LOCATION) in vec3 in_bitangent;

layout(set = MATERIALS_CAMERA_SET, binding = 0) uniform Camera {
    mat4 view_projection;
} camera;

#include "kav/materials_constants.glsl"

layout(location = 0) out vec3 out_world_position;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec3 out_normal;
layout(location = 3) out vec3 out_tangent;
layout(location = 4) out vec3 out_bitangent;
layout(location = 5) flat out vec3 out_camera_position;
layout(location = 6) flat out int out_material_index;
layout(location = 7) flat out int out_light_count;

SkinnedVertex rest_pose_vertex() {
    return SkinnedVertex(in_position, in_normal, in_tangent, in_bitangent);
}

// Places the mesh-space vertex in the world and hands everything on. Normals
// go through the inverse transpose so non-uniform placement scales keep them
// perpendicular; tangents follow the surface with the matrix itself.
void emit_vertex(SkinnedVertex v) {
    vec4 world = mesh.model * vec4(v.position, 1.0);
    mat3 linear_part = mat3(mesh.model);
    out_world_position = world.xyz;
    out_uv = in_uv;
    out_normal = transpose(inverse(linear_part)) * v.normal;
    out_tangent = linear_part * v.tangent;
    out_bitangent = linear_part * v.bitangent;
    out_camera_position = mesh.camera_position.xyz;
    out_material_index = mesh.material_index;
    out_light_count = mesh.light_count;
    gl_Position = camera.view_projection * world;
}

#endif
