#version 450
// Half-resolution depth for the volumetric chain. Each output texel covers
// 2x2 full-resolution texels and keeps one of their depths instead of an
// average (which would invent surfaces that exist nowhere): the nearest on
// even texels and the farthest on odd ones, in a checkerboard, so both sides
// of every edge survive and the upsampling can match each full-resolution
// pixel to a half-resolution sample of its own surface.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D full_depth;

void main() {
    ivec2 target = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(full_depth, 0) - 1;
    ivec2 source = target * 2;
    float d00 = texelFetch(full_depth, min(source, last), 0).r;
    float d10 = texelFetch(full_depth, min(source + ivec2(1, 0), last), 0).r;
    float d01 = texelFetch(full_depth, min(source + ivec2(0, 1), last), 0).r;
    float d11 = texelFetch(full_depth, min(source + ivec2(1, 1), last), 0).r;
    bool even = ((target.x + target.y) & 1) == 0;
    gl_FragDepth = even ? min(min(d00, d10), min(d01, d11)) : max(max(d00, d10), max(d01, d11));
}
