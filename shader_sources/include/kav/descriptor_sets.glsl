// The descriptor-set numbers of the materials and shadow passes, named
// <pipeline>_<resource>_SET. Each set holds one binding, number 0. The program
// binds its resources by the same numbers (src/Renderer/DescriptorSets.hpp); a
// test checks every name here against that table.
#ifndef KAV_DESCRIPTOR_SETS_GLSL
#define KAV_DESCRIPTOR_SETS_GLSL

#define MATERIALS_CAMERA_SET 0
#define MATERIALS_DUAL_QUATERNIONS_SET 1
#define MATERIALS_BONE_MATRICES_SET 2
#define MATERIALS_TEXTURES_SET 3
#define MATERIALS_MATERIALS_SET 4
#define MATERIALS_LIGHTS_SET 5
#define MATERIALS_LIGHT_SPACE_MATRICES_SET 6
#define MATERIALS_SHADOW_MAPS_SET 7

#define SHADOW_LIGHT_MATRIX_SET 0
#define SHADOW_BONE_MATRICES_SET 2
#define SHADOW_TEXTURES_SET 3
#define SHADOW_MATERIALS_SET 4

#endif
