#version 450
// The scene with the blurred bright parts added, so glowing things spill
// light past their edges.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D scene;
layout(set = 1, binding = 0) uniform sampler2D bloom;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(texture(scene, in_uv).rgb + texture(bloom, in_uv).rgb, 1.0);
}
