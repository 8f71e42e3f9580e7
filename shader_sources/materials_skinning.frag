#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require
// Materials pass, every mode: normal-mapped Blinn-Phong lighting by the light
// records (directional, point and spot lights with distance attenuation and
// soft cone edges), filtered shadows from the lights' shadow maps, and the
// emissive and over-bright parts written to the bright-colour target that the
// bloom pass blurs. Colours are computed in linear light: the colour textures
// hold display-encoded values and are decoded here. Both targets are written
// through sRGB views of 8-bit images, which encode what is written here, so
// dark colours keep a step for every level the display shows.
#include "kav/descriptor_sets.glsl"
#include "kav/light.glsl"
#include "kav/material.glsl"
#include "kav/shadow.glsl"

layout(location = 0) in vec3 in_world_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec3 in_normal;
layout(location = 3) in vec3 in_tangent;
layout(location = 4) in vec3 in_bitangent;

#include "kav/materials_constants.glsl"

layout(set = MATERIALS_TEXTURES_SET, binding = 0) uniform sampler2D textures[];
layout(set = MATERIALS_MATERIALS_SET, binding = 0, std430) readonly buffer Materials {
    Material materials[];
};
layout(set = MATERIALS_LIGHTS_SET, binding = 0, std430) readonly buffer Lights {
    Light lights[];
};
layout(set = MATERIALS_LIGHT_SPACE_MATRICES_SET, binding = 0, std430) readonly buffer LightSpaceMatrices {
    mat4 light_space_matrices[];
};
layout(set = MATERIALS_SHADOW_MAPS_SET, binding = 0) uniform sampler2D shadow_maps[];

layout(location = 0) out vec4 out_color;
layout(location = 1) out vec4 out_bright;

// The material index and the texture indices are the same for a whole draw,
// so these array indices, and the test for the white texture, are dynamically
// uniform.
vec4 sample_slot(Material material, int slot) {
    int index = material.texture_index[slot];
    if (index == WHITE_TEXTURE) {
        return vec4(1.0);
    }
    return texture(textures[index], slot_uv(material, slot, in_uv));
}

// The interpolated normal bent by the normal map in the tangent frame. Meshes
// without texture coordinates have no tangents; they keep the plain normal.
vec3 shading_normal(Material material) {
    vec3 n = normalize(in_normal);
    vec3 t = in_tangent - n * dot(n, in_tangent);
    if (dot(t, t) < 1e-12) {
        return n;
    }
    t = normalize(t);
    float handedness = dot(cross(n, t), in_bitangent) < 0.0 ? -1.0 : 1.0;
    vec3 b = cross(n, t) * handedness;
    vec3 mapped = sample_slot(material, TEXTURE_NORMALS).xyz * 2.0 - 1.0;
    mapped.xy *= material.bump_scaling;
    vec3 bent = t * mapped.x + b * mapped.y + n * mapped.z;
    return dot(bent, bent) > 1e-12 ? normalize(bent) : n;
}

// Share of a light's colour that comes back from its surroundings as soft fill,
// so the sides of a character that a light does not face still show their
// shape instead of a black silhouette. The light's second colour scales it by
// its fourth component (the lights of the show set 1). The fill comes from
// what the light reaches: it fades with distance like the light and stays
// inside a spot light's cone.
const float BOUNCE_FILL = 0.3;

// A shadow keeps this share of the fill: a surface that faces the light but
// lies fully in its shadow gets at most SHADOWED_FILL x BOUNCE_FILL = 3 % of the
// light's colour (times its reflectance), against at least the fill plus the
// direct light where it is lit, so shadows stay shadows, only softened. Sides
// turned away from the light keep the whole fill (that is what it is for);
// between them and those facing the light at FILL_SHADOW_ONSET (about 12
// degrees above the surface) the shadow's hold on the fill grows smoothly, so
// no edge shows where a curved surface turns away.
const float SHADOWED_FILL = 0.1;
const float FILL_SHADOW_ONSET = 0.2;

// The fill arrives mostly from above: surfaces facing up get all of it,
// vertical ones most, those facing the ground a little.
float sky_exposure(vec3 n) {
    return 0.6 + 0.4 * n.y;
}

// The colour textures hold display-encoded values (the sRGB curve).
vec3 decoded(vec3 encoded) {
    vec3 c = clamp(encoded, 0.0, 1.0);
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

// A bias that grows where the light grazes the surface, on top of the light's own.
float slope_scaled_bias(Light light, float n_dot_l) {
    float slope = sqrt(max(1.0 - n_dot_l * n_dot_l, 0.0)) / max(n_dot_l, 0.05);
    return light.shadow_bias * (1.0 + min(slope, 4.0));
}

// What a pixel's surface brings to every light.
struct Surface {
    vec3 normal;
    vec3 to_eye;
    vec3 base;                 // diffuse reflectance
    vec3 ambient_reflectance;
    vec3 specular_reflectance;
    float exponent;
};

// The light that light i sends towards the eye from the surface: its ambient
// part everywhere; where it reaches (distance and cone), the soft fill, and
// past its shadow the diffuse and specular parts.
vec3 light_contribution(int i, Surface surface) {
    Light light = lights[i];
    if (light.enabled == 0) {
        return vec3(0.0);
    }
    vec3 n = surface.normal;
    vec3 lit = surface.ambient_reflectance * light.third_color.rgb * light.third_color.w;

    float distance_to_light;
    vec3 to_light = direction_to_light(light, in_world_position, distance_to_light);
    float reach = distance_attenuation(light, distance_to_light) * cone_factor(light, to_light);
    if (reach <= 0.0) {
        return lit;
    }
    vec3 fill = surface.base * light.color.rgb * (BOUNCE_FILL * light.second_color.w * sky_exposure(n));
    float n_dot_l = dot(n, to_light);
    if (n_dot_l <= 0.0) {
        return lit + reach * fill;
    }
    float shadow = 1.0;
    if (light.casts_shadow != 0) {
        vec4 coordinates = shadow_map_coordinates(light_space_matrices[i], in_world_position);
        shadow = filtered_shadow(shadow_maps[i], coordinates, slope_scaled_bias(light, n_dot_l));
    }
    float fill_share = mix(1.0, mix(SHADOWED_FILL, 1.0, shadow), smoothstep(0.0, FILL_SHADOW_ONSET, n_dot_l));
    vec3 half_vector = normalize(to_light + surface.to_eye);
    float specular = pow(max(dot(n, half_vector), 0.0), surface.exponent);
    vec3 diffuse = surface.base * light.color.rgb * n_dot_l;
    vec3 direct = diffuse + surface.specular_reflectance * light.second_color.rgb * specular;
    return lit + reach * (fill_share * fill + shadow * direct);
}

void main() {
    Material material = materials[mesh.material_index];
    vec4 diffuse_texel = sample_slot(material, TEXTURE_DIFFUSE);
    vec4 base = material.diffuse_color * vec4(decoded(diffuse_texel.rgb), diffuse_texel.a);
    // Colours read from model files carry no alpha (it is 0): the diffuse map's alpha counts, not the colour's.
    float opacity = diffuse_texel.a * material.opacity * sample_slot(material, TEXTURE_OPACITY).r;
    if (opacity < ALPHA_CUTOFF) {
        discard;
    }

    Surface surface;
    surface.normal = shading_normal(material);
    surface.to_eye = normalize(mesh.camera_position.xyz - in_world_position);
    surface.base = base.rgb;
    surface.ambient_reflectance = material.ambient_color.rgb * sample_slot(material, TEXTURE_AMBIENT).rgb * base.rgb;
    surface.specular_reflectance = material.specular_color.rgb * sample_slot(material, TEXTURE_SPECULAR).rgb *
                                   (material.shininess_strength > 0.0 ? material.shininess_strength : 1.0);
    surface.exponent = clamp(material.shininess > 0.0 ? material.shininess : 32.0, 1.0, 1024.0);

    // The first lights by constant indices, the rest in a loop (see light.glsl).
    vec3 lit = vec3(0.0);
    int light_count = min(mesh.light_count, int(lights.length()));
    if (light_count > 0) {
        lit += light_contribution(0, surface);
    }
    if (light_count > 1) {
        lit += light_contribution(1, surface);
    }
    if (light_count > 2) {
        lit += light_contribution(2, surface);
    }
    if (light_count > 3) {
        lit += light_contribution(3, surface);
    }
    for (int i = CONSTANT_INDEX_LIGHTS; i < light_count; ++i) {
        lit += light_contribution(i, surface);
    }

    // Most materials glow nowhere: their emissive texture is neither read nor decoded.
    vec3 emissive = vec3(0.0);
    if (material.emissive_color.rgb != vec3(0.0)) {
        emissive = material.emissive_color.rgb * decoded(sample_slot(material, TEXTURE_EMISSIVE).rgb);
    }
    vec3 radiance = lit + emissive;
    out_color = vec4(radiance, 1.0);
    // What glows: the emissive part, plus whatever the colour target cannot hold.
    out_bright = vec4(emissive + max(radiance - vec3(1.0), vec3(0.0)), 1.0);
}
