#version 450
#extension GL_GOOGLE_include_directive : require
// One direction of a separable bilateral blur of the half-resolution
// volumetric light: Gaussian weights along the row (direction 0) or column
// (direction 1), each neighbour also weighted by how close its depth is to
// the centre's, so light does not bleed across the edges of objects.
//
// Every neighbour's colour is read on its own with texelFetch. A bilinear
// fetch between two texels would judge their mean depth, which across an edge
// is close enough to the near side to let much of the far side's colour
// through. The depths are read exactly too, two neighbours at a time: a
// gather at the corner of two texels returns both unfiltered, so filtering a
// D32_SFLOAT image, an optional format feature that many devices lack, is
// never asked for (the sampler's filter is never used).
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

void main() {
    ivec2 centre = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(source, 0) - 1;
    ivec2 step_ = blur.direction == 0 ? ivec2(1, 0) : ivec2(0, 1);
    // The neighbours' colours first: where all of them are black (no light in
    // the air around the pixel, much of a frame that spot lights light), so is
    // the result whatever the weights, and the depth reads are skipped.
    vec4 colours[2 * RADIUS + 1];
    for (int k = -RADIUS; k <= RADIUS; ++k) {
        // Clamped to the edge, as the sampler would.
        colours[k + RADIUS] = texelFetch(source, clamp(centre + k * step_, ivec2(0), last), 0);
    }
    bool black = true;
    for (int k = 0; k <= 2 * RADIUS; ++k) {
        black = black && colours[k].rgb == vec3(0.0) && colours[k].a == colours[RADIUS].a;
    }
    if (black) {
        out_color = colours[RADIUS];
        return;
    }
    // Depths of the neighbours -RADIUS to RADIUS + 1 along the axis, two at a
    // time, clamped to the edge as the colour reads are.
    float depths[2 * RADIUS + 2];
    for (int g = 0; g <= RADIUS; ++g) {
        vec4 quad = texel_quad(depth, centre + (2 * g - RADIUS) * step_);
        depths[2 * g] = quad.x;
        depths[2 * g + 1] = blur.direction == 0 ? quad.y : quad.z;
    }
    float centre_depth = depths[RADIUS];
    // The centre always weighs 1, so the sum is never empty.
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    for (int k = -RADIUS; k <= RADIUS; ++k) {
        float w = exp(-float(k * k) / (2.0 * SIGMA * SIGMA)) * depth_similarity(centre_depth, depths[k + RADIUS]);
        sum += w * colours[k + RADIUS];
        weight_sum += w;
    }
    out_color = sum / weight_sum;
}
