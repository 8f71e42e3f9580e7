#version 450
#extension GL_GOOGLE_include_directive : require
// Materials pass, skinning around optimized centers of rotation: the vertex
// turns by the blend of its bones' rotations about its own center, and the
// center goes where linear blending of the bone matrices takes it.
#include "kav/skinning.glsl"
#include "kav/materials_vertex.glsl"

layout(location = MATERIALS_BONE_WEIGHTS_LOCATION) in vec4 in_bone_weights;
layout(location = MATERIALS_BONE_INDICES_LOCATION) in uvec4 in_bone_indices;
layout(location = MATERIALS_CENTER_OF_ROTATION_LOCATION) in vec3 in_center_of_rotation;

// The real parts are the bones' rotations.
layout(set = MATERIALS_DUAL_QUATERNIONS_SET, binding = 0, std430) readonly buffer BoneDualQuaternions {
    DualQuaternion bone_dual_quaternions[];
};
layout(set = MATERIALS_BONE_MATRICES_SET, binding = 0, std430) readonly buffer BoneMatrices {
    mat4 bone_matrices[];
};

void main() {
    vec4 rotation = blend_rotations(
        bone_dual_quaternions[in_bone_indices.x].real, bone_dual_quaternions[in_bone_indices.y].real,
        bone_dual_quaternions[in_bone_indices.z].real, bone_dual_quaternions[in_bone_indices.w].real,
        in_bone_weights);
    mat4 linear_blend = blend_matrices(bone_matrices[in_bone_indices.x], bone_matrices[in_bone_indices.y],
                                       bone_matrices[in_bone_indices.z], bone_matrices[in_bone_indices.w],
                                       in_bone_weights);
    emit_vertex(skin_around_center(rotation, linear_blend, in_center_of_rotation, rest_pose_vertex()));
}
