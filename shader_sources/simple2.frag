#version 450
// The final pass: the finished image into the window's back buffer, opaque.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D finished_image;

layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(texture(finished_image, in_uv).rgb, 1.0);
}
