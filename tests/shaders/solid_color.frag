#version 450
// Writes the colour given as a push constant.
layout(push_constant) uniform Colour { vec4 colour; } pc;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = pc.colour; }
