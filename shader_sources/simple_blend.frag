#version 450
// The scene with the volumetric light added on top. The light arrives
// square-root encoded (its half-resolution chain keeps thin haze in the
// 8-bit targets that way) and is squared back into linear light. The sum is
// stored in an 8-bit linear target, whose steps the display encoding spreads
// far apart in the dark (1/255 shows as 13/255): a per-pixel offset of up
// to half a step before the store turns the contours of smooth dark haze
// into fine grain that keeps the haze's mean.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 1, binding = 0) uniform sampler2D light;

layout(location = 0) out vec4 out_color;

// Interleaved gradient noise: a per-pixel value in [0, 1) without visible pattern.
float interleaved_gradient_noise(vec2 pixel) {
    return fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715))));
}

void main() {
    vec3 encoded = texture(light, in_uv).rgb;
    vec3 sum = texture(scene, in_uv).rgb + encoded * encoded;
    // Just under half a step, so values already on a step stay there.
    float dither = (interleaved_gradient_noise(gl_FragCoord.xy) - 0.5) * (0.99 / 255.0);
    out_color = vec4(sum + dither, 1.0);
}
