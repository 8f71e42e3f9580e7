// Comparing depths of the camera's perspective depth buffer (0 near, 1 far)
// without knowing its planes: for such a projection 1 - d is close to
// near / z, so (d1 - d0) / (1 - d0) approximates the relative difference of
// the linear depths, (z1 - z0) / z0, at any distance.
#ifndef KAV_DEPTH_GLSL
#define KAV_DEPTH_GLSL

float relative_depth_difference(float reference, float other) {
    return abs(other - reference) / max(1.0 - reference, 1e-6);
}

// Weight of a neighbour in a depth-guided filter: 1 on the same surface,
// falling off once the depths differ by a few percent.
float depth_similarity(float reference, float other) {
    const float tolerance = 0.05;
    float r = relative_depth_difference(reference, other) / tolerance;
    return exp(-r * r);
}

#endif
