#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require
// Shadow pass: depth only. Cut-out parts of a material (leaves, fences) cast
// no shadow, by the same opacity test as the materials pass.
#include "kav/material.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 1) flat in int in_material_index;

layout(set = 3, binding = 0) uniform sampler2D textures[];
layout(set = 4, binding = 0, std430) readonly buffer Materials {
    Material materials[];
};

void main() {
    Material material = materials[in_material_index];
    float diffuse_alpha = texture(textures[material.texture_index[TEXTURE_DIFFUSE]],
                                  slot_uv(material, TEXTURE_DIFFUSE, in_uv)).a;
    float opacity_map = texture(textures[material.texture_index[TEXTURE_OPACITY]],
                                slot_uv(material, TEXTURE_OPACITY, in_uv)).r;
    // As in the materials pass, the diffuse colour's alpha (0 for colours read from files) does not count.
    if (diffuse_alpha * material.opacity * opacity_map < ALPHA_CUTOFF) {
        discard;
    }
}
