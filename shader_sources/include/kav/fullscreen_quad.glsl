// The full-screen quad of the post-processing passes: corners already in clip
// space (z = 0); texture coordinates run from (0, 0) at the top left.
#ifndef KAV_FULLSCREEN_QUAD_GLSL
#define KAV_FULLSCREEN_QUAD_GLSL

layout(location = 0) in vec3 in_position;
layout(location = 0) out vec2 out_uv;

void emit_quad_corner() {
    out_uv = in_position.xy * 0.5 + 0.5;
    gl_Position = vec4(in_position.xy, 0.0, 1.0);
}

#endif
