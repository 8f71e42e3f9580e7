#version 450
#extension GL_GOOGLE_include_directive : require
// Materials pass, models without animation: the rest pose placed by the mesh's model matrix.
#include "kav/skinning.glsl"
#include "kav/materials_vertex.glsl"

void main() {
    emit_vertex(rest_pose_vertex());
}
