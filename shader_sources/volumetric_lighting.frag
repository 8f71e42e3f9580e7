#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require
// Light scattered towards the camera by the air, at half resolution. For
// every light that asks for it, the stretch of the view ray (camera to the
// surface behind the pixel) that the light can reach is marched; at each step
// the light's shadow map says whether the light gets to that point of the
// air, and single scattering adds up what does (cone, distance attenuation,
// phase function, the transmittance back to the camera).
// A spot light's stretch is its cone: its steps are averaged, about colour x
// intensity x density x the lit share of the cone's chord, so the cone reads
// as a glowing volume with darker shadowed parts. A directional light lights
// the air everywhere, so its stretch is only where its shadow volume ends:
// there the steps are summed by their length, so what shows is how much lit
// air the ray crosses (a shaft between two columns, nothing in a shadowed
// aisle), fading with distance. The first step is jittered per pixel and per
// frame, so the steps' banding turns into noise that the bilateral blur
// removes.
#include "kav/light.glsl"
#include "kav/shadow.glsl"

layout(location = 0) in vec2 in_uv;

layout(set = 1, binding = 0) uniform sampler2D downsampled_depth;
layout(set = 2, binding = 0) uniform sampler2D shadow_maps[];
layout(set = 3, binding = 0, std430) readonly buffer Lights {
    Light lights[];
};
layout(set = 4, binding = 0, std430) readonly buffer LightViews {
    mat4 light_views[];
};
layout(set = 5, binding = 0, std430) readonly buffer LightProjections {
    mat4 light_projections[];
};

layout(push_constant) uniform FrameConstants {
    mat4 inverse_view;       //   0
    mat4 inverse_projection; //  64
    mat4 view_projection;    // 128
    vec4 camera_position;    // 192: xyz, w = 1
    int light_count;         // 208
    float time;              // 212: seconds
} frame;

layout(location = 0) out vec4 out_color;

const float FORWARD_SCATTERING = 0.35;
// The brightest the air may get in any channel. Looking into a bright light
// through dense haze sums far past 1; compressing towards this ceiling keeps
// the haze's hue and a view of the scene behind it instead of a white frame,
// while thin haze stays close to linear.
const float HAZE_CEILING = 0.35;
// Sunlit air scatters this share of colour x intensity x density per unit of
// lit length: a shaft a few units across shows clearly over a dark aisle,
// while the longest lit rays of a shadow volume stay a veil that lets the
// scene behind them show.
const float DIRECTIONAL_SCATTERING = 0.0016;
// Sunlit haze fades with distance as if the air took away this much of it
// per unit, besides the light's own extinction: the near shafts, which show
// the shadows' shapes, count most, and a long open view does not sum up to a
// wall of haze.
const float DIRECTIONAL_FADE = 0.05;
// The march of sunlit air ends where the fading has left this much optical
// depth behind (a twentieth of the haze left).
const float DIRECTIONAL_REACH = 3.0;
// Looking towards the sun, forward scattering would make the haze several
// times denser and hide the scene behind it: a directional light's haze keeps
// at most this much of the phase function's forward peak.
const float DIRECTIONAL_PEAK = 1.0;
const int DEFAULT_STEPS = 32;

// Interleaved gradient noise: a per-pixel value in [0, 1) without visible pattern.
float interleaved_gradient_noise(vec2 pixel) {
    return fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715))));
}

float hash(vec3 p) {
    p = fract(p * 0.3183099 + vec3(0.1, 0.2, 0.3));
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

// Smooth value noise in [0, 1].
float value_noise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = p - i;
    f = f * f * (3.0 - 2.0 * f);
    float bottom = mix(mix(hash(i), hash(i + vec3(1, 0, 0)), f.x),
                       mix(hash(i + vec3(0, 1, 0)), hash(i + vec3(1, 1, 0)), f.x), f.y);
    float top = mix(mix(hash(i + vec3(0, 0, 1)), hash(i + vec3(1, 0, 1)), f.x),
                    mix(hash(i + vec3(0, 1, 1)), hash(i + vec3(1, 1, 1)), f.x), f.y);
    return mix(bottom, top, f.z);
}

// Henyey-Greenstein phase function for the angle between the light's travel
// and the way back to the camera, relative to isotropic scattering (which is 1).
float phase(Light light, float cos_angle) {
    if (light.volumetric_use_phase == 0) {
        return 1.0;
    }
    float g = FORWARD_SCATTERING;
    float denominator = 1.0 + g * g - 2.0 * g * cos_angle;
    return (1.0 - g * g) / (denominator * sqrt(denominator));
}

float density_at(Light light, vec3 point) {
    float density = light.volumetric_density;
    if (light.volumetric_noise_enabled != 0 && light.volumetric_noise_scale > 0.0) {
        vec3 drift = vec3(1.0, 0.2, 0.6) * light.volumetric_noise_speed * frame.time;
        float n = value_noise(point / light.volumetric_noise_scale + drift);
        density *= max(1.0 + light.volumetric_noise_strength * (2.0 * n - 1.0), 0.0);
    }
    return density;
}

// Narrows [t_begin, t_end] of the ray to where f0 + t f1 <= 0 holds.
void clip_to_half_space(float f0, float f1, inout float t_begin, inout float t_end) {
    if (f1 == 0.0) {
        if (f0 > 0.0) {
            t_end = t_begin - 1.0;
        }
    } else if (f1 > 0.0) {
        t_end = min(t_end, -f0 / f1);
    } else {
        t_begin = max(t_begin, -f0 / f1);
    }
}

// The part of the ray that the light can reach at all, so the steps are spent
// there: for spot lights the pyramid around the cone, for the others the box
// of the shadow volume (the whole ray when the light has no extent). Clipped
// in the light's view space (looking along -z), where both are bounded by planes.
bool reachable_segment(Light light, int index, vec3 origin, vec3 direction, inout float t_begin, inout float t_end) {
    mat4 view = light_views[index];
    vec3 o = (view * vec4(origin, 1.0)).xyz;
    vec3 d = mat3(view) * direction;
    if (light.type == LIGHT_SPOT) {
        float cos_outer = cos_half_angle(light.spot_cos_outer);
        if (cos_outer > 0.0) {
            float k = sqrt(max(1.0 - cos_outer * cos_outer, 0.0)) / cos_outer;
            // |x| <= k (-z) and |y| <= k (-z)
            clip_to_half_space(o.x + k * o.z, d.x + k * d.z, t_begin, t_end);
            clip_to_half_space(-o.x + k * o.z, -d.x + k * d.z, t_begin, t_end);
            clip_to_half_space(o.y + k * o.z, d.y + k * d.z, t_begin, t_end);
            clip_to_half_space(-o.y + k * o.z, -d.y + k * d.z, t_begin, t_end);
        }
        clip_to_half_space(o.z, d.z, t_begin, t_end); // in front of the light
    } else if (light.shadow_extent > 0.0) {
        float h = light.shadow_extent;
        for (int axis = 0; axis < 3; ++axis) {
            clip_to_half_space(o[axis] - h, d[axis], t_begin, t_end);
            clip_to_half_space(-o[axis] - h, -d[axis], t_begin, t_end);
        }
    }
    return t_end > t_begin;
}

vec3 scattered_light(Light light, int index, vec3 origin, vec3 direction, float ray_length, float jitter) {
    float t_begin = 0.0;
    float t_end = ray_length;
    bool directional = light.type == LIGHT_DIRECTIONAL;
    float extinction = max(light.volumetric_extinction, 0.0);
    if (directional) {
        // Sunlit air beyond the reach of its fading adds little: the steps
        // are spent nearer, where the shafts' shapes show.
        extinction += DIRECTIONAL_FADE;
        t_end = min(t_end, DIRECTIONAL_REACH / extinction);
    }
    if (!reachable_segment(light, index, origin, direction, t_begin, t_end)) {
        return vec3(0.0);
    }
    int steps = light.volumetric_steps > 0 ? clamp(light.volumetric_steps, 4, 256) : DEFAULT_STEPS;
    float step_length = (t_end - t_begin) / float(steps);
    mat4 light_space = light_projections[index] * light_views[index];
    float cone_exponent = max(light.volumetric_cone_falloff, 1.0);

    // What stays the same along the ray is worked out once: the light-space
    // position is linear in t (only the divide is left per step), the cone's
    // axis and edges, and for a directional light the direction to it and the
    // phase function.
    vec4 clip_origin = light_space * vec4(origin, 1.0);
    vec4 clip_direction = light_space * vec4(direction, 0.0);
    vec3 axis = normalize(light.direction.xyz);
    float cone_inner = cos_half_angle(light.spot_cos_inner);
    float cone_outer = cos_half_angle(light.spot_cos_outer);

    // The transmittance back to the camera, exp(-extinction t), falls by the
    // same factor from one step to the next.
    float next_transmittance = exp(-extinction * (t_begin + jitter * step_length));
    float step_transmittance = exp(-extinction * step_length);

    float in_scattered = 0.0;
    for (int s = 0; s < steps; ++s) {
        float t = t_begin + (float(s) + jitter) * step_length;
        float transmittance = next_transmittance;
        next_transmittance *= step_transmittance;
        vec3 point = origin + direction * t;
        float reach = 1.0;
        float scattering_phase = 1.0; // a directional light's is the same at every step
        if (!directional) {
            vec3 to_light = light.position.xyz - point;
            float distance_to_light = length(to_light);
            to_light = distance_to_light > 0.0 ? to_light / distance_to_light : vec3(0.0, 1.0, 0.0);
            reach = distance_attenuation(light, distance_to_light);
            if (light.type == LIGHT_SPOT) {
                reach *= pow(cone_edge(dot(-to_light, axis), cone_inner, cone_outer), cone_exponent);
            }
            scattering_phase = phase(light, dot(to_light, direction));
        }
        if (reach > 0.0 && light.casts_shadow != 0) {
            vec4 coordinates = shadow_map_coordinates_of_clip(clip_origin + t * clip_direction);
            reach *= shadow_test(shadow_maps[index], coordinates, light.shadow_bias);
        }
        // The density's noise is the dearest part of a step: worked out only
        // where the light gets to, since elsewhere the step adds nothing.
        if (reach > 0.0) {
            in_scattered += density_at(light, point) * reach * scattering_phase * transmittance;
        }
    }
    vec3 light_colour = light.color.rgb * light.volumetric_intensity;
    if (directional) {
        float sun_phase = min(phase(light, dot(-axis, direction)), DIRECTIONAL_PEAK);
        return light_colour * (DIRECTIONAL_SCATTERING * sun_phase * step_length) * in_scattered;
    }
    return light_colour * in_scattered / float(steps);
}

// What light i scatters towards the camera along the ray, if it lights the air at all.
vec3 light_in_air(int i, vec3 origin, vec3 direction, float ray_length, float jitter) {
    Light light = lights[i];
    if (light.enabled == 0 || light.volumetric_enabled == 0) {
        return vec3(0.0);
    }
    return scattered_light(light, i, origin, direction, ray_length, jitter);
}

void main() {
    float depth = texelFetch(downsampled_depth, ivec2(gl_FragCoord.xy), 0).r;
    vec4 view_position = frame.inverse_projection * vec4(in_uv * 2.0 - 1.0, depth, 1.0);
    vec3 surface = (frame.inverse_view * vec4(view_position.xyz / view_position.w, 1.0)).xyz;
    vec3 origin = frame.camera_position.xyz;
    vec3 ray = surface - origin;
    float ray_length = length(ray);
    vec3 total = vec3(0.0);
    if (ray_length > 0.0) {
        vec3 direction = ray / ray_length;
        float jitter = interleaved_gradient_noise(gl_FragCoord.xy + vec2(47.0, 17.0) * fract(frame.time * 7.0));
        int light_count = min(frame.light_count, int(lights.length()));
        // The first lights by constant indices, the rest in a loop (see light.glsl).
        if (light_count > 0) {
            total += light_in_air(0, origin, direction, ray_length, jitter);
        }
        if (light_count > 1) {
            total += light_in_air(1, origin, direction, ray_length, jitter);
        }
        if (light_count > 2) {
            total += light_in_air(2, origin, direction, ray_length, jitter);
        }
        if (light_count > 3) {
            total += light_in_air(3, origin, direction, ray_length, jitter);
        }
        for (int i = CONSTANT_INDEX_LIGHTS; i < light_count; ++i) {
            total += light_in_air(i, origin, direction, ray_length, jitter);
        }
    }
    float brightest = max(max(total.r, total.g), total.b);
    if (brightest > 0.0) {
        total *= HAZE_CEILING * (1.0 - exp(-brightest / HAZE_CEILING)) / brightest;
    }
    // Linear light: the target's sRGB view encodes it, which keeps the steps
    // of thin haze in 8 bits, and decodes it for the blur and the blend.
    out_color = vec4(total, 1.0);
}
