#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require
// Shadow pass: depth only. Cut-out parts of a material (leaves, fences) cast
// no shadow, by the same opacity test as the materials pass.
#include "kav/descriptor_sets.glsl"
#include "kav/material.glsl"

layout(location = 0) in vec2 in_uv;

#include "kav/shadow_constants.glsl"

layout(set = SHADOW_TEXTURES_SET, binding = 0) uniform sampler2D textures[];
layout(set = SHADOW_MATERIALS_SET, binding = 0, std430) readonly buffer Materials {
    Material materials[];
};

// One channel of a slot's texture; the white texture is not sampled.
float slot_channel(Material material, int slot, int channel) {
    int index = material.texture_index[slot];
    if (index == WHITE_TEXTURE) {
        return 1.0;
    }
    return texture(textures[index], slot_uv(material, slot, in_uv))[channel];
}

void main() {
    Material material = materials[mesh.material_index];
    float diffuse_alpha = slot_channel(material, TEXTURE_DIFFUSE, 3);
    float opacity_map = slot_channel(material, TEXTURE_OPACITY, 0);
    // As in the materials pass, the diffuse colour's alpha (0 for colours read from files) does not count.
    if (diffuse_alpha * material.opacity * opacity_map < ALPHA_CUTOFF) {
        discard;
    }
}
