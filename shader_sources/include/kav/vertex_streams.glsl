// The input locations of the mesh's vertex streams in each pipeline, named
// <pipeline>_<stream>_LOCATION. The program's table of the vertex layout
// (src/NewModel/VertexLayout.hpp) binds stream i at location i in the order
// listed there; a test checks every name here against that table.
#ifndef KAV_VERTEX_STREAMS_GLSL
#define KAV_VERTEX_STREAMS_GLSL

// The materials pass (static streams first, then the bones', then the centers').
#define MATERIALS_POSITION_LOCATION 0
#define MATERIALS_UV_LOCATION 1
#define MATERIALS_NORMAL_LOCATION 2
#define MATERIALS_TANGENT_LOCATION 3
#define MATERIALS_BITANGENT_LOCATION 4
#define MATERIALS_BONE_WEIGHTS_LOCATION 5
#define MATERIALS_BONE_INDICES_LOCATION 6
#define MATERIALS_CENTER_OF_ROTATION_LOCATION 7

// The shadow pass.
#define SHADOW_POSITION_LOCATION 0
#define SHADOW_UV_LOCATION 1
#define SHADOW_BONE_WEIGHTS_LOCATION 2
#define SHADOW_BONE_INDICES_LOCATION 3

// The light spheres.
#define LIGHT_MESH_POSITION_LOCATION 0

#endif
