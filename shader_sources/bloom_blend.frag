#version 450
// The scene with the blurred bright parts added, so glowing things spill
// light past their edges.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 1, binding = 0) uniform sampler2D bloom;

layout(location = 0) out vec4 out_color;

void main() {
    // Both inputs are the size of the target, so each pixel reads its own
    // texel: no filtering to pay for on the software rasteriser.
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    out_color = vec4(texelFetch(scene, pixel, 0).rgb + texelFetch(bloom, pixel, 0).rgb, 1.0);
}
