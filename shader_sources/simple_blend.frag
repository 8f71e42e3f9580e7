#version 450
// The scene with the volumetric light added on top, in linear light: both
// inputs are read through the sRGB views of their targets, which decode them,
// and the sum is encoded again where it is stored.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 1, binding = 0) uniform sampler2D light;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(texture(scene, in_uv).rgb + texture(light, in_uv).rgb, 1.0);
}
