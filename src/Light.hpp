#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kav {

/// One light of the show as the shaders read it: the light buffer is a tightly
/// packed array of these records (std430, 176 bytes each; the GLSL twin is
/// shader_sources/include/kav/light.glsl).
struct Light {
    enum Type : std::int32_t { directional = 0, point = 1, spot = 2 };

    /// xyz: where point and spot lights are, and the eye of a spot light's view.
    glm::vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    /// xyz, not necessarily unit length: where the light shines; (-5, -0.4, -2) normalised.
    glm::vec4 direction{-0.9259259f, -0.0740741f, -0.3703704f, 1.0f};
    /// Diffuse radiance; also the colour of the light's sphere.
    glm::vec4 color{1.0f, 0.9f, 0.8f, 1.0f};
    /// Specular tint of highlights.
    glm::vec4 second_color{0.1f, 0.1f, 0.25f, 1.0f};
    /// Ambient colour (rgb) and its strength (w).
    glm::vec4 third_color{0.1f, 0.1f, 0.1f, 1.0f};
    /// Cosine of the full opening angle of the fully lit cone.
    float spot_cos_inner = 0.2f;
    /// Cosine of the full opening angle of the whole cone; the spot projection's
    /// field of view is a little wider, so the shadow map covers the cone.
    float spot_cos_outer = 0.1f;
    float attenuation_constant = 1.0f;
    float attenuation_linear = 0.0f;
    float attenuation_quadratic = 0.0f;
    std::int32_t type = directional;
    /// 0: the light neither shines nor shows its sphere.
    std::int32_t enabled = 1;
    float shadow_bias = 0.0f;
    /// 1: the shadow pass renders this light's shadow map every frame.
    std::int32_t casts_shadow = 0;
    /// Half width of the orthographic shadow volume of directional and point lights.
    float shadow_extent = 0.0f;

    // In-scattering through the air, read by the volumetric pass only.
    std::int32_t volumetric_enabled = 0;
    /// Scattering coefficient per world unit.
    float volumetric_density = 0.0f;
    /// Brightness of the scattered light.
    float volumetric_intensity = 0.0f;
    /// 1: forward-scattering phase function instead of an isotropic one.
    std::int32_t volumetric_use_phase = 0;
    /// Absorption per world unit along the view ray, on top of the scattering.
    float volumetric_extinction = 0.0f;
    /// Exponent that sharpens a spot light's cone in the air (1 or less: as on surfaces).
    float volumetric_cone_falloff = 0.0f;
    /// Drift of the density noise in world units per second.
    float volumetric_noise_speed = 0.0f;
    /// Size of the density noise's features in world units.
    float volumetric_noise_scale = 0.0f;
    /// How strongly the noise modulates the density (0: not at all).
    float volumetric_noise_strength = 0.0f;
    /// 1: the density varies with the noise.
    std::int32_t volumetric_noise_enabled = 0;
    /// Steps of the march along the view ray (0: the shader's default).
    std::int32_t volumetric_steps = 0;
    std::array<std::uint32_t, 3> reserved{};

    /// Right-handed look-at with up (0, -1, 0): from the position along the
    /// direction for spot lights; from -direction towards the origin otherwise.
    /// A light shining straight up or down has no usable up vector there (the
    /// look-at would divide by zero); it takes (0, 0, -1) instead.
    glm::mat4 view_matrix() const {
        const glm::vec3 d{direction};
        const bool vertical = glm::length(glm::cross(glm::normalize(d), glm::vec3{0.0f, -1.0f, 0.0f})) < 1e-4f;
        const glm::vec3 up = vertical ? glm::vec3{0.0f, 0.0f, -1.0f} : glm::vec3{0.0f, -1.0f, 0.0f};
        if (type == spot) {
            const glm::vec3 eye{position};
            return glm::lookAtRH(eye, eye + d, up);
        }
        return glm::lookAtRH(-d, glm::vec3{0.0f}, up);
    }

    /// Depth 0 to 1. Spot lights: perspective over the outer cone (with margin),
    /// near 1, far 100; the others: orthographic over +-shadow_extent.
    glm::mat4 projection_matrix() const {
        if (type == spot) {
            return glm::perspectiveRH_ZO(std::acos(spot_cos_outer - 0.1f), 1.0f, 1.0f, 100.0f);
        }
        const float h = shadow_extent;
        return glm::orthoRH_ZO(-h, h, -h, h, -h, h);
    }

    glm::mat4 light_space_matrix() const { return projection_matrix() * view_matrix(); }
};

static_assert(sizeof(Light) == 176, "the shaders read 176-byte light records");
static_assert(offsetof(Light, position) == 0);
static_assert(offsetof(Light, direction) == 16);
static_assert(offsetof(Light, color) == 32);
static_assert(offsetof(Light, second_color) == 48);
static_assert(offsetof(Light, third_color) == 64);
static_assert(offsetof(Light, spot_cos_inner) == 80);
static_assert(offsetof(Light, spot_cos_outer) == 84);
static_assert(offsetof(Light, attenuation_constant) == 88);
static_assert(offsetof(Light, attenuation_linear) == 92);
static_assert(offsetof(Light, attenuation_quadratic) == 96);
static_assert(offsetof(Light, type) == 100);
static_assert(offsetof(Light, enabled) == 104);
static_assert(offsetof(Light, shadow_bias) == 108);
static_assert(offsetof(Light, casts_shadow) == 112);
static_assert(offsetof(Light, shadow_extent) == 116);
static_assert(offsetof(Light, volumetric_enabled) == 120);
static_assert(offsetof(Light, volumetric_density) == 124);
static_assert(offsetof(Light, volumetric_intensity) == 128);
static_assert(offsetof(Light, volumetric_use_phase) == 132);
static_assert(offsetof(Light, volumetric_extinction) == 136);
static_assert(offsetof(Light, volumetric_cone_falloff) == 140);
static_assert(offsetof(Light, volumetric_noise_speed) == 144);
static_assert(offsetof(Light, volumetric_noise_scale) == 148);
static_assert(offsetof(Light, volumetric_noise_strength) == 152);
static_assert(offsetof(Light, volumetric_noise_enabled) == 156);
static_assert(offsetof(Light, volumetric_steps) == 160);
static_assert(offsetof(Light, reserved) == 164);

} // namespace kav
