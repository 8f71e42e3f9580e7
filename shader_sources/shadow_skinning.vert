#version 450
#extension GL_GOOGLE_include_directive : require
// Shadow pass, animated models (whatever their skinning mode on screen):
// linear blending of the bone matrices, seen from the light.
#include "kav/descriptor_sets.glsl"
#include "kav/shadow_constants.glsl"
#include "kav/skinning.glsl"
#include "kav/vertex_streams.glsl"

layout(location = SHADOW_POSITION_LOCATION) in vec3 in_position;
layout(location = SHADOW_UV_LOCATION) in vec2 in_uv;
layout(location = SHADOW_BONE_WEIGHTS_LOCATION) in vec4 in_bone_weights;
layout(location = SHADOW_BONE_INDICES_LOCATION) in uvec4 in_bone_indices;

layout(set = SHADOW_LIGHT_MATRIX_SET, binding = 0) uniform LightMatrix {
    mat4 light_space;
} light;
layout(set = SHADOW_BONE_MATRICES_SET, binding = 0, std430) readonly buffer BoneMatrices {
    mat4 bone_matrices[];
};

layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out int out_material_index;

void main() {
    mat4 skin = blend_matrices(bone_matrices[in_bone_indices.x], bone_matrices[in_bone_indices.y],
                               bone_matrices[in_bone_indices.z], bone_matrices[in_bone_indices.w], in_bone_weights);
    out_uv = in_uv;
    out_material_index = mesh.material_index;
    gl_Position = light.light_space * mesh.model * skin * vec4(in_position, 1.0);
}
