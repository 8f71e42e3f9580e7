#version 450
#extension GL_GOOGLE_include_directive : require
// Shadow pass, models without animation: the rest pose seen from the light.
#include "kav/descriptor_sets.glsl"
#include "kav/shadow_constants.glsl"
#include "kav/vertex_streams.glsl"

layout(location = SHADOW_POSITION_LOCATION) in vec3 in_position;
layout(location = SHADOW_UV_LOCATION) in vec2 in_uv;

layout(set = SHADOW_LIGHT_MATRIX_SET, binding = 0) uniform LightMatrix {
    mat4 light_space;
} light;

layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out int out_material_index;

void main() {
    out_uv = in_uv;
    out_material_index = mesh.material_index;
    gl_Position = light.light_space * mesh.model * vec4(in_position, 1.0);
}
