#version 450
// The sum of two colours read from two descriptor sets: a uniform buffer at set
// 0 and a storage buffer at set 2 (set 1 is left empty on purpose).
layout(set = 0, binding = 0) uniform First { vec4 colour; } first;
layout(set = 2, binding = 0) readonly buffer Second { vec4 colour; } second;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = first.colour + second.colour; }
