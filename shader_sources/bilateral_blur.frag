#version 450
#extension GL_GOOGLE_include_directive : require
// One direction of a separable bilateral blur of the half-resolution
// volumetric light: Gaussian weights along the row (direction 0) or column
// (direction 1), each neighbour also weighted by how close its depth is to
// the centre's, so light does not bleed across the edges of objects.
//
// Every neighbour is read on its own, colour and depth, with texelFetch. A
// bilinear fetch between two texels would judge their mean depth, which
// across an edge is close enough to the near side to let much of the far
// side's colour through; and filtering a D32_SFLOAT image is an optional
// format feature that many devices lack, so an exact read is the one that is
// valid everywhere (the sampler's filter is never used).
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
    ivec2 last_depth = textureSize(depth, 0) - 1;
    ivec2 step_ = blur.direction == 0 ? ivec2(1, 0) : ivec2(0, 1);
    float centre_depth = texelFetch(depth, min(centre, last_depth), 0).r;
    // The centre always weighs 1, so the sum is never empty.
    vec4 sum = vec4(0.0);
    float weight_sum = 0.0;
    for (int k = -RADIUS; k <= RADIUS; ++k) {
        // Clamped to the edge, as the sampler would.
        ivec2 p = clamp(centre + k * step_, ivec2(0), last);
        float w = exp(-float(k * k) / (2.0 * SIGMA * SIGMA)) *
                  depth_similarity(centre_depth, texelFetch(depth, min(p, last_depth), 0).r);
        sum += w * texelFetch(source, p, 0);
        weight_sum += w;
    }
    out_color = sum / weight_sum;
}
