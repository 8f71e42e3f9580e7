#version 450
#extension GL_GOOGLE_include_directive : require
// Half-resolution light back to full resolution, guided by depth: the four
// half-resolution texels around the pixel are blended bilinearly, each also
// weighted by how well its depth matches the pixel's own, so the light stays
// on its surface at object edges. Where no neighbour matches, the one of
// nearest depth is taken.
#include "kav/depth.glsl"

layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D low_resolution;
layout(set = 1, binding = 0) uniform sampler2D full_depth;
layout(set = 2, binding = 0) uniform sampler2D low_depth;

layout(location = 0) out vec4 out_color;

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 full_size = textureSize(full_depth, 0);
    vec2 low_size = vec2(textureSize(low_resolution, 0));
    vec2 position = gl_FragCoord.xy * low_size / vec2(full_size) - 0.5;
    ivec2 base = ivec2(floor(position));
    vec2 f = position - vec2(base);
    ivec2 last = ivec2(low_size) - 1;

    // The four colours first: where all of them are black, so is the result,
    // and the depth reads are skipped.
    vec4 colours[4];
    for (int i = 0; i < 4; ++i) {
        colours[i] = texelFetch(low_resolution, clamp(base + ivec2(i & 1, i >> 1), ivec2(0), last), 0);
    }
    bool black = true;
    for (int i = 0; i < 4; ++i) {
        black = black && colours[i].rgb == vec3(0.0) && colours[i].a == colours[0].a;
    }
    if (black) {
        out_color = colours[0];
        return;
    }

    float depth = texelFetch(full_depth, min(pixel, full_size - 1), 0).r;
    vec4 low_depths = texel_quad(low_depth, base);
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    vec4 nearest = vec4(0.0);
    float nearest_difference = 1e30;
    for (int y = 0; y <= 1; ++y) {
        for (int x = 0; x <= 1; ++x) {
            vec4 colour = colours[2 * y + x];
            float sample_depth = low_depths[2 * y + x];
            float bilinear = (x == 0 ? 1.0 - f.x : f.x) * (y == 0 ? 1.0 - f.y : f.y);
            float w = bilinear * depth_similarity(depth, sample_depth);
            sum += w * colour;
            weight_sum += w;
            float difference = abs(sample_depth - depth);
            if (difference < nearest_difference) {
                nearest_difference = difference;
                nearest = colour;
            }
        }
    }
    out_color = weight_sum > 1e-3 ? sum / weight_sum : nearest;
}
