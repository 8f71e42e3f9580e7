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

// Texels `first`, `first` + (1, 0), `first` + (0, 1) and `first` + (1, 1) of
// an image, as x, y, z and w: exact and unfiltered (the sampler's filter is
// never used, its clamp to the edge is), in one gather at their shared corner.
// Depth images are read this way, since filtering D32_SFLOAT is an optional
// format feature that many devices lack.
vec4 texel_quad(sampler2D image, ivec2 first) {
    vec4 gathered = textureGather(image, (vec2(first) + 1.0) / vec2(textureSize(image, 0)), 0);
    return vec4(gathered.w, gathered.z, gathered.x, gathered.y);
}

#endif
