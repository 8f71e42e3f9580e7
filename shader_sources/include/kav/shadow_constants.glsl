// The shadow pass's per-mesh push block, read by its two vertex shaders and by
// the cut-out test of its fragment shader. The fragment shader takes the
// material index from here rather than from a flat input, so the material
// record is read as the same for every pixel of the draw, not separately for
// each one. The program's ShadowConstants (src/Renderer/ShadowPass.cpp) matches it.
#ifndef KAV_SHADOW_CONSTANTS_GLSL
#define KAV_SHADOW_CONSTANTS_GLSL

layout(push_constant) uniform MeshConstants {
    mat4 model;         //  0
    int material_index; // 64
} mesh;

#endif
