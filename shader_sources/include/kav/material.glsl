// The GPU material record (432 bytes, std430), indexed by the mesh's material
// index; its texture indices address the model's array of textures.
#ifndef KAV_MATERIAL_GLSL
#define KAV_MATERIAL_GLSL

const int TEXTURE_DIFFUSE = 0;
const int TEXTURE_SPECULAR = 1;
const int TEXTURE_AMBIENT = 2;
const int TEXTURE_EMISSIVE = 3;
const int TEXTURE_HEIGHT = 4;
const int TEXTURE_NORMALS = 5;
const int TEXTURE_SHININESS = 6;
const int TEXTURE_OPACITY = 7;

struct Material {
    vec4 diffuse_color;       //   0
    vec4 ambient_color;       //  16
    vec4 specular_color;      //  32
    vec4 emissive_color;      //  48
    vec4 transparent_color;   //  64
    vec4 reflective_color;    //  80
    vec4 seventh_color;       //  96
    float opacity;            // 112
    float bump_scaling;       // 116
    float shininess;          // 120
    float shininess_strength; // 124
    float refraction_index;   // 128
    float reflectivity;       // 132
    float further_scalars[6]; // 136
    vec4 free_vector_0;       // 160
    vec4 free_vector_1;       // 176
    int texture_index[12];    // 192: one per slot, TEXTURE_DIFFUSE ...
    vec4 uv_transform[12];    // 240: per slot, offset (xy) and scale (zw)
};

// Texture coordinates of one slot: scaled, then offset.
vec2 slot_uv(Material material, int slot, vec2 uv) {
    vec4 transform = material.uv_transform[slot];
    return uv * transform.zw + transform.xy;
}

// The shared plain white 1-pixel texture: the material conversion creates it
// first, so it is always at index 0 of a model's texture array. A slot that
// names it reads exactly (1, 1, 1, 1) and need not be sampled at all, which
// spares the software rasterisers a costly indexed texture fetch per pixel.
const int WHITE_TEXTURE = 0;

// Cut-out surfaces are discarded below this opacity, in the materials and shadow passes alike.
const float ALPHA_CUTOFF = 0.5;

#endif
