#version 450
#extension GL_GOOGLE_include_directive : require
// The small sphere that shows where a light is, in the light's colour.
#include "kav/vertex_streams.glsl"

layout(location = LIGHT_MESH_POSITION_LOCATION) in vec3 in_position;

layout(set = 0, binding = 0) uniform Camera {
    mat4 view_projection;
} camera;

layout(push_constant) uniform SphereConstants {
    mat4 model; //  0: translation to the light times the sphere's scale
    vec4 color; // 64: the light's colour times its display factor
} sphere;

layout(location = 0) flat out vec4 out_color;

void main() {
    out_color = sphere.color;
    gl_Position = camera.view_projection * sphere.model * vec4(in_position, 1.0);
}
