// Shadow-map lookups shared by the materials and the volumetric passes. The maps
// hold the light's depth (0 near, 1 far) and are read through nearest samplers,
// so the comparisons are made here.
#ifndef KAV_SHADOW_GLSL
#define KAV_SHADOW_GLSL

// Texture coordinates (xy) and depth (z) of a world point in a light's shadow
// map; w is 0 for points behind a perspective light, 1 otherwise.
vec4 shadow_map_coordinates_of_clip(vec4 clip) {
    if (clip.w <= 0.0) {
        return vec4(0.0);
    }
    vec3 ndc = clip.xyz / clip.w;
    return vec4(ndc.xy * 0.5 + 0.5, ndc.z, 1.0);
}

vec4 shadow_map_coordinates(mat4 light_space_matrix, vec3 world_position) {
    return shadow_map_coordinates_of_clip(light_space_matrix * vec4(world_position, 1.0));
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
// sample point, so shadow edges neither stair-step nor shimmer. Summed over
// the grid, texel column k of the footprint weighs (1 - fx, 1, 1, fx)[k] and
// row k likewise, so four gathers of the footprint's 2x2 quarters give the
// same sum as nine of overlapping blocks.
float filtered_shadow(sampler2D shadow_map, vec4 coordinates, float bias) {
    if (outside_shadow_map(coordinates)) {
        return 1.0;
    }
    vec2 size = vec2(textureSize(shadow_map, 0));
    vec2 texel = coordinates.xy * size - 0.5;
    vec2 base = floor(texel);
    vec2 f = texel - base;
    float reference = coordinates.z - bias;
    // Weights of the footprint's columns (x) and rows (y), texels base-1 to base+2.
    vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
    vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
    float lit = 0.0;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Halfway between texel (base - 1 + 2 (x, y)) and the next one, so
            // the gather returns exactly those four: w = (0, 0), z = (1, 0),
            // x = (0, 1), y = (1, 1).
            vec2 uv = (base + 2.0 * vec2(x, y)) / size;
            vec4 passed = step(vec4(reference), textureGather(shadow_map, uv, 0));
            vec2 cx = x == 0 ? wx.xy : wx.zw;
            vec2 cy = y == 0 ? wy.xy : wy.zw;
            lit += cy.x * (cx.x * passed.w + cx.y * passed.z) + cy.y * (cx.x * passed.x + cx.y * passed.y);
        }
    }
    return lit / 9.0;
}

#endif
