// The light record as the application stores it in the light buffer: 176 bytes
// per light, tightly packed (std430), the same layout as kav::Light in C++.
#ifndef KAV_LIGHT_GLSL
#define KAV_LIGHT_GLSL

const int LIGHT_DIRECTIONAL = 0;
const int LIGHT_POINT = 1;
const int LIGHT_SPOT = 2;

struct Light {
    vec4 position;               //   0: xyz used by point and spot lights
    vec4 direction;              //  16: xyz, not necessarily unit length
    vec4 color;                  //  32: diffuse radiance (rgb)
    vec4 second_color;           //  48: specular tint (rgb)
    vec4 third_color;            //  64: ambient colour (rgb) and its strength (w)
    float spot_cos_inner;        //  80: cosine of the opening angle of the fully lit cone
    float spot_cos_outer;        //  84: cosine of the opening angle of the whole cone
    float attenuation_constant;  //  88
    float attenuation_linear;    //  92
    float attenuation_quadratic; //  96
    int type;                    // 100: LIGHT_DIRECTIONAL, LIGHT_POINT, LIGHT_SPOT
    int enabled;                 // 104: 0 = contributes nothing
    float shadow_bias;           // 108: depth bias of the shadow test
    int casts_shadow;            // 112: non-zero = has a rendered shadow map
    float shadow_extent;         // 116: half width of the orthographic shadow volume
    // In-scattering through the air (volumetric pass only).
    int volumetric_enabled;          // 120
    float volumetric_density;        // 124: scattering coefficient per world unit
    float volumetric_intensity;      // 128: brightness of the scattered light
    int volumetric_use_phase;        // 132: 1 = forward-scattering phase function
    float volumetric_extinction;     // 136: absorption per world unit along the view ray
    float volumetric_cone_falloff;   // 140: exponent sharpening the spot cone in the air
    float volumetric_noise_speed;    // 144: drift of the density noise, world units per second
    float volumetric_noise_scale;    // 148: size of the density noise's features, world units
    float volumetric_noise_strength; // 152: how much the noise modulates the density
    int volumetric_noise_enabled;    // 156: 1 = density varies with the noise
    int volumetric_steps;            // 160: march steps along the view ray
    uint reserved0;                  // 164
    uint reserved1;                  // 168
    uint reserved2;                  // 172
};

// In a fragment shader the software rasteriser reads a buffer record, and
// picks a texture from an array, one pixel at a time when the index is not a
// compile-time constant, even when it is the same for every pixel. The show
// has four lights, so the light loops spell out these four with constant
// indices and loop only over any further ones.
const int CONSTANT_INDEX_LIGHTS = 4;

// Unit vector from the point towards the light, and the distance to it
// (0 for directional lights, which are infinitely far).
vec3 direction_to_light(Light light, vec3 point, out float distance_to_light) {
    if (light.type == LIGHT_DIRECTIONAL) {
        distance_to_light = 0.0;
        return -normalize(light.direction.xyz);
    }
    vec3 to_light = light.position.xyz - point;
    distance_to_light = length(to_light);
    return distance_to_light > 0.0 ? to_light / distance_to_light : vec3(0.0, 1.0, 0.0);
}

// 1 / (constant + linear d + quadratic d^2) for point and spot lights; terms
// that add up to nothing positive leave the light unattenuated.
float distance_attenuation(Light light, float distance_to_light) {
    if (light.type == LIGHT_DIRECTIONAL) {
        return 1.0;
    }
    float denominator = light.attenuation_constant + light.attenuation_linear * distance_to_light +
                        light.attenuation_quadratic * distance_to_light * distance_to_light;
    return denominator > 0.0 ? 1.0 / denominator : 1.0;
}

// Cosine of half an angle from the cosine of the whole angle. The spot
// cosines describe the cones' full opening angles, which is what the spot
// light's shadow projection covers (its field of view is a little wider than
// the outer cone); the cone test measures the angle from the axis.
float cos_half_angle(float cos_angle) {
    return sqrt(clamp(0.5 + 0.5 * cos_angle, 0.0, 1.0));
}

// The cone's edge for the cosine of the angle from the axis, given the cosines
// of the inner and outer half angles.
float cone_edge(float cos_angle, float inner, float outer) {
    if (inner <= outer) {
        return step(outer, cos_angle);
    }
    return smoothstep(outer, inner, cos_angle);
}

// The spot cone: 1 inside the inner cone, 0 outside the outer one, a smooth
// edge between; 1 for the other light types.
float cone_factor(Light light, vec3 to_light) {
    if (light.type != LIGHT_SPOT) {
        return 1.0;
    }
    return cone_edge(dot(-to_light, normalize(light.direction.xyz)), cos_half_angle(light.spot_cos_inner),
                     cos_half_angle(light.spot_cos_outer));
}

#endif
