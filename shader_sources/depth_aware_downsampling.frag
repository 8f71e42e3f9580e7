#version 450
#extension GL_GOOGLE_include_directive : require
// Half-resolution depth for the volumetric chain. Each output texel covers
// 2x2 full-resolution texels and keeps one of their depths instead of an
// average (which would invent surfaces that exist nowhere): the nearest on
// even texels and the farthest on odd ones, in a checkerboard, so both sides
// of every edge survive and the upsampling can match each full-resolution
// pixel to a half-resolution sample of its own surface.
#include "kav/depth.glsl"

layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D full_depth;

void main() {
    ivec2 target = ivec2(gl_FragCoord.xy);
    // The sampler clamps to the edge where an odd-sized image has no second texel.
    vec4 d = texel_quad(full_depth, target * 2);
    bool even = ((target.x + target.y) & 1) == 0;
    gl_FragDepth = even ? min(min(d.x, d.y), min(d.z, d.w)) : max(max(d.x, d.y), max(d.z, d.w));
}
