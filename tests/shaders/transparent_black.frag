#version 450
// Writes (0, 0, 0, 0): for pipelines whose output is not the colour target.
layout(location = 0) out vec4 out_colour;
void main() { out_colour = vec4(0.0); }
