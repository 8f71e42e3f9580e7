#version 450
// A light sphere glows: its colour goes to the scene and to the bright target.
layout(location = 0) flat in vec4 in_color;

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec4 out_bright;

void main() {
    out_color = vec4(in_color.rgb, 1.0);
    out_bright = vec4(in_color.rgb, 1.0);
}
