// Skinning of one vertex by up to four bone influences, in the model's mesh
// space. Two methods, shown side by side by the program:
//  - dual-quaternion skinning: the bones' unit dual quaternions are blended
//    linearly and normalised, which keeps the blend rigid (no candy-wrapper
//    collapse of linear blending);
//  - skinning around centers of rotation: the blended rotation turns the
//    vertex about its precomputed center, and the center itself is carried by
//    linear blending of the bone matrices: v' = R (v - c) + LBS(c).
#ifndef KAV_SKINNING_GLSL
#define KAV_SKINNING_GLSL

// Bone transforms as the application uploads them: real part (rotation,
// x y z w), then dual part (0.5 t q).
struct DualQuaternion {
    vec4 real;
    vec4 dual;
};

struct SkinnedVertex {
    vec3 position;
    vec3 normal;
    vec3 tangent;
    vec3 bitangent;
};

// Influences of a vertex scaled to add up to one; a vertex without any keeps
// its rest pose (all weight on an identity transform, see the callers).
vec4 normalized_weights(vec4 weights) {
    float total = weights.x + weights.y + weights.z + weights.w;
    return total > 0.0 ? weights / total : vec4(0.0);
}

vec3 rotate_by_quaternion(vec4 q, vec3 v) {
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

// Sign of an influence in a quaternion blend: q and -q are the same rotation,
// and each one is flipped into the hemisphere of the first influence so the
// blend takes the short way round.
float hemisphere_sign(vec4 pivot, vec4 q) {
    return dot(pivot, q) < 0.0 ? -1.0 : 1.0;
}

// Blend of the four dual quaternions, normalised by the real part's length.
// A vertex without weights gets the identity.
DualQuaternion blend_dual_quaternions(DualQuaternion q0, DualQuaternion q1, DualQuaternion q2, DualQuaternion q3,
                                      vec4 weights) {
    vec4 w = normalized_weights(weights);
    DualQuaternion b = DualQuaternion(vec4(0.0), vec4(0.0));
    if (w == vec4(0.0)) {
        b.real = vec4(0.0, 0.0, 0.0, 1.0);
        return b;
    }
    vec4 s = w * vec4(1.0, hemisphere_sign(q0.real, q1.real), hemisphere_sign(q0.real, q2.real),
                      hemisphere_sign(q0.real, q3.real));
    // Zero weights are skipped, not multiplied: a bone slot no bone feeds may hold anything.
    if (s.x != 0.0) { b.real += s.x * q0.real; b.dual += s.x * q0.dual; }
    if (s.y != 0.0) { b.real += s.y * q1.real; b.dual += s.y * q1.dual; }
    if (s.z != 0.0) { b.real += s.z * q2.real; b.dual += s.z * q2.dual; }
    if (s.w != 0.0) { b.real += s.w * q3.real; b.dual += s.w * q3.dual; }
    float len = length(b.real);
    b.real /= len;
    b.dual /= len;
    return b;
}

// The rigid transform of a unit dual quaternion applied to a point:
// rotation by the real part, then the translation 2 d conj(r).
vec3 transform_by_dual_quaternion(DualQuaternion dq, vec3 p) {
    vec3 translation = 2.0 * (dq.real.w * dq.dual.xyz - dq.dual.w * dq.real.xyz + cross(dq.real.xyz, dq.dual.xyz));
    return rotate_by_quaternion(dq.real, p) + translation;
}

// Blend of the four rotation quaternions (hemisphere-aligned, normalised).
vec4 blend_rotations(vec4 r0, vec4 r1, vec4 r2, vec4 r3, vec4 weights) {
    vec4 w = normalized_weights(weights);
    if (w == vec4(0.0)) {
        return vec4(0.0, 0.0, 0.0, 1.0);
    }
    vec4 s = w * vec4(1.0, hemisphere_sign(r0, r1), hemisphere_sign(r0, r2), hemisphere_sign(r0, r3));
    vec4 q = vec4(0.0);
    if (s.x != 0.0) q += s.x * r0;
    if (s.y != 0.0) q += s.y * r1;
    if (s.z != 0.0) q += s.z * r2;
    if (s.w != 0.0) q += s.w * r3;
    return normalize(q);
}

// Linear blend of the four bone matrices; a vertex without weights gets the identity.
mat4 blend_matrices(mat4 m0, mat4 m1, mat4 m2, mat4 m3, vec4 weights) {
    vec4 w = normalized_weights(weights);
    if (w == vec4(0.0)) {
        return mat4(1.0);
    }
    mat4 m = mat4(0.0);
    if (w.x != 0.0) m += w.x * m0;
    if (w.y != 0.0) m += w.y * m1;
    if (w.z != 0.0) m += w.z * m2;
    if (w.w != 0.0) m += w.w * m3;
    return m;
}

SkinnedVertex skin_with_dual_quaternion(DualQuaternion dq, SkinnedVertex v) {
    SkinnedVertex result;
    result.position = transform_by_dual_quaternion(dq, v.position);
    result.normal = rotate_by_quaternion(dq.real, v.normal);
    result.tangent = rotate_by_quaternion(dq.real, v.tangent);
    result.bitangent = rotate_by_quaternion(dq.real, v.bitangent);
    return result;
}

// v' = R (v - c) + LBS(c): the blended rotation about the center, and the
// center where linear blending puts it. Directions turn with R alone.
SkinnedVertex skin_around_center(vec4 rotation, mat4 linear_blend, vec3 center, SkinnedVertex v) {
    SkinnedVertex result;
    vec3 moved_center = (linear_blend * vec4(center, 1.0)).xyz;
    result.position = rotate_by_quaternion(rotation, v.position - center) + moved_center;
    result.normal = rotate_by_quaternion(rotation, v.normal);
    result.tangent = rotate_by_quaternion(rotation, v.tangent);
    result.bitangent = rotate_by_quaternion(rotation, v.bitangent);
    return result;
}

#endif
