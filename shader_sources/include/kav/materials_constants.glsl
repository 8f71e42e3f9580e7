// The materials pass's per-mesh push block, read by its vertex and fragment
// shaders. The fragment shader takes the material index and the light count
// from here rather than from flat inputs: the block is the same for the whole
// draw, so the material and light records are read as the same for every
// pixel, where an index from an input is read separately for each one, which
// costs a software rasteriser most of the pass.
#ifndef KAV_MATERIALS_CONSTANTS_GLSL
#define KAV_MATERIALS_CONSTANTS_GLSL

layout(push_constant) uniform MeshConstants {
    mat4 model;           //  0
    vec4 camera_position; // 64: xyz, w = 1
    int material_index;   // 80
    int light_count;      // 84
} mesh;

#endif
