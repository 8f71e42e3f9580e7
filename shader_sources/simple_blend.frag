#version 450
// The scene with the volumetric light added on top, in linear light: both
// inputs are read through the sRGB views of their targets, which decode them,
// and the sum is encoded again where it is stored.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 1, binding = 0) uniform sampler2D light;

layout(location = 0) out vec4 out_color;

void main() {
    // Both inputs are the size of the target, so each pixel reads its own
    // texel: no filtering to pay for on the software rasteriser.
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    out_color = vec4(texelFetch(scene, pixel, 0).rgb + texelFetch(light, pixel, 0).rgb, 1.0);
}
