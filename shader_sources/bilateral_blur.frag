#version 450
#extension GL_GOOGLE_include_directive : require
// One direction of a separable bilateral blur of the half-resolution
// volumetric light: Gaussian weights along the row (direction 0) or column
// (direction 1), each neighbour also weighted by how close its depth is to
// the centre's, so light does not bleed across the edges of objects.
//
// The neighbours are read in pairs, like the Gaussian blur's taps: one
// bilinear fetch placed between two texels by their Gaussian weights gives
// their weighted colour, and the same fetch of the depth their mean depth,
// which the depth weight then judges. A pair that straddles an edge has a
// mean depth far from either side and drops out, so nothing bleeds; it
// costs 5 colour and 5 depth fetches instead of 9 of each.
#include "kav/depth.glsl"

layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 1, binding = 0) uniform sampler2D depth;

layout(push_constant) uniform BlurConstants {
    int direction; // 0 horizontal, 1 vertical
} blur;

layout(location = 0) out vec4 out_color;

const int RADIUS = 4;
const float SIGMA = 2.5;

float gaussian(float x) {
    return exp(-x * x / (2.0 * SIGMA * SIGMA));
}

void main() {
    vec2 size = vec2(textureSize(source, 0));
    vec2 axis = blur.direction == 0 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    ivec2 centre = ivec2(gl_FragCoord.xy);
    float centre_depth = texelFetch(depth, min(centre, textureSize(depth, 0) - 1), 0).r;
    // The centre always weighs 1, so the sum is never empty.
    vec4 sum = texelFetch(source, centre, 0);
    float weight_sum = 1.0;
    for (int i = 1; i < RADIUS; i += 2) {
        float w1 = gaussian(float(i));
        float w2 = gaussian(float(i + 1));
        float w = w1 + w2;
        float offset = (float(i) * w1 + float(i + 1) * w2) / w;
        for (int side = -1; side <= 1; side += 2) {
            // The sampler clamps to the edge, as the texel-by-texel kernel did.
            vec2 uv = (gl_FragCoord.xy + float(side) * offset * axis) / size;
            float weight = w * depth_similarity(centre_depth, texture(depth, uv).r);
            sum += weight * texture(source, uv);
            weight_sum += weight;
        }
    }
    out_color = sum / weight_sum;
}
