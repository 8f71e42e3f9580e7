#version 450
#extension GL_GOOGLE_include_directive : require
// Full-screen quad of a post-processing pass.
#include "kav/fullscreen_quad.glsl"

void main() {
    emit_quad_corner();
}
