#version 450
// Writes red and green from specialization constants 7 and 3 (both 0 unless
// the pipeline specializes them), blue 0 and alpha 1.
layout(constant_id = 7) const float red = 0.0;
layout(constant_id = 3) const float green = 0.0;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = vec4(red, green, 0.0, 1.0); }
