#version 450
// A mesh with one colour per vertex: positions already in clip space.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_colour;
layout(location = 0) out vec3 out_colour;
void main() {
    out_colour = in_colour;
    gl_Position = vec4(in_position, 1.0);
}
