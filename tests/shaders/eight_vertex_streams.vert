#version 450
// Position from stream 0; streams 1 to 7 must carry the values 1 to 7, in that
// order, for the vertex to be drawn white (black otherwise).
layout(location = 0) in vec3 in_position;
layout(location = 1) in float in_1;
layout(location = 2) in float in_2;
layout(location = 3) in float in_3;
layout(location = 4) in float in_4;
layout(location = 5) in float in_5;
layout(location = 6) in float in_6;
layout(location = 7) in float in_7;
layout(location = 0) out vec4 out_colour;
void main() {
    const bool in_order = in_1 == 1.0 && in_2 == 2.0 && in_3 == 3.0 && in_4 == 4.0 && in_5 == 5.0 &&
                          in_6 == 6.0 && in_7 == 7.0;
    out_colour = in_order ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);
    gl_Position = vec4(in_position, 1.0);
}
