#version 450
// One direction of a separable Gaussian blur (sigma 4 texels, radius 12):
// along the row for direction 0, along the column for direction 1. Pairs of
// neighbouring taps are read with one bilinear fetch placed between them by
// their weights, so 13 fetches give the 25-tap kernel.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D source;

layout(push_constant) uniform BlurConstants {
    int direction; // 0 horizontal, 1 vertical
} blur;

layout(location = 0) out vec4 out_color;

const int RADIUS = 12;
const float SIGMA = 4.0;

float gaussian(float x) {
    return exp(-x * x / (2.0 * SIGMA * SIGMA));
}

void main() {
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec2 axis = blur.direction == 0 ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
    float weight_sum = gaussian(0.0);
    // The source is the size of the target: the centre tap is the pixel's own texel.
    vec4 sum = weight_sum * texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    for (int i = 1; i <= RADIUS; i += 2) {
        float w1 = gaussian(float(i));
        float w2 = gaussian(float(i + 1));
        float w = w1 + w2;
        float offset = (float(i) * w1 + float(i + 1) * w2) / w;
        sum += w * (texture(source, in_uv + offset * axis) + texture(source, in_uv - offset * axis));
        weight_sum += 2.0 * w;
    }
    out_color = sum / weight_sum;
}
