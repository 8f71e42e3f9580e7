#version 450
// Shadow pass, models without animation: the rest pose seen from the light.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_uv;

layout(set = 0, binding = 0) uniform LightMatrix {
    mat4 light_space;
} light;

layout(push_constant) uniform MeshConstants {
    mat4 model;         //  0
    int material_index; // 64
} mesh;

layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out int out_material_index;

void main() {
    out_uv = in_uv;
    out_material_index = mesh.material_index;
    gl_Position = light.light_space * mesh.model * vec4(in_position, 1.0);
}
