// Shadow-map lookups shared by the materials and the volumetric passes. The maps
// hold the light's depth (0 near, 1 far) and are read through nearest samplers,
// so the comparisons are made here.
#ifndef KAV_SHADOW_GLSL
#define KAV_SHADOW_GLSL

// Texture coordinates (xy) and depth (z) of a world point in a light's shadow
// map; w is 0 for points behind a perspective light, 1 otherwise.
vec4 shadow_map_coordinates(mat4 light_space_matrix, vec3 world_position) {
    vec4 clip = light_space_matrix * vec4(world_position, 1.0);
    if (clip.w <= 0.0) {
        return vec4(0.0);
    }
    vec3 ndc = clip.xyz / clip.w;
    return vec4(ndc.xy * 0.5 + 0.5, ndc.z, 1.0);
}

bool outside_shadow_map(vec4 coordinates) {
    return coordinates.w == 0.0 || coordinates.z > 1.0 || any(lessThan(coordinates.xy, vec2(0.0))) ||
           any(greaterThan(coordinates.xy, vec2(1.0)));
}

// One depth comparison: 1 when the point is not behind what the map saw.
float shadow_test(sampler2D shadow_map, vec4 coordinates, float bias) {
    if (outside_shadow_map(coordinates)) {
        return 1.0;
    }
    return step(coordinates.z - bias, texture(shadow_map, coordinates.xy).r);
}

// Percentage-closer filtering: a 3x3 grid of bilinearly weighted 2x2 depth
// comparisons, a 4x4-texel footprint whose weights move smoothly with the
// sample point, so shadow edges neither stair-step nor shimmer.
float filtered_shadow(sampler2D shadow_map, vec4 coordinates, float bias) {
    if (outside_shadow_map(coordinates)) {
        return 1.0;
    }
    vec2 size = vec2(textureSize(shadow_map, 0));
    vec2 texel = coordinates.xy * size - 0.5;
    vec2 base = floor(texel);
    vec2 f = texel - base;
    float reference = coordinates.z - bias;
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            // Halfway between texel (base + offset) and the next one, so the
            // gather returns exactly those four: w = (0, 0), z = (1, 0),
            // x = (0, 1), y = (1, 1).
            vec2 uv = (base + vec2(x, y) + 1.0) / size;
            vec4 passed = step(vec4(reference), textureGather(shadow_map, uv, 0));
            lit += mix(mix(passed.w, passed.z, f.x), mix(passed.x, passed.y, f.x), f.y);
        }
    }
    return lit / 9.0;
}

#endif
