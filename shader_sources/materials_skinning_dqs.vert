#version 450
#extension GL_GOOGLE_include_directive : require
// Materials pass, dual-quaternion skinning: the vertex, its normal and its
// tangent frame move rigidly with the blend of its bones' dual quaternions.
#include "kav/skinning.glsl"
#include "kav/materials_vertex.glsl"

layout(location = MATERIALS_BONE_WEIGHTS_LOCATION) in vec4 in_bone_weights;
layout(location = MATERIALS_BONE_INDICES_LOCATION) in uvec4 in_bone_indices;

layout(set = MATERIALS_DUAL_QUATERNIONS_SET, binding = 0, std430) readonly buffer BoneDualQuaternions {
    DualQuaternion bone_dual_quaternions[];
};

void main() {
    DualQuaternion blended = blend_dual_quaternions(
        bone_dual_quaternions[in_bone_indices.x], bone_dual_quaternions[in_bone_indices.y],
        bone_dual_quaternions[in_bone_indices.z], bone_dual_quaternions[in_bone_indices.w], in_bone_weights);
    emit_vertex(skin_with_dual_quaternion(blended, rest_pose_vertex()));
}
