#version 450
// Records what a materials vertex shader handed on, vertex by vertex, into a
// storage buffer, and draws nothing. Draws feed it triangles of consecutive
// vertices (0 1 2, 3 4 5, ...), so primitive p carries vertices 3p to 3p + 2.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

layout(location = 0) in vec3 in_world_position[];
layout(location = 1) in vec2 in_uv[];
layout(location = 2) in vec3 in_normal[];
layout(location = 3) in vec3 in_tangent[];
layout(location = 4) in vec3 in_bitangent[];
layout(location = 5) flat in vec3 in_camera_position[];
layout(location = 6) flat in int in_material_index[];
layout(location = 7) flat in int in_light_count[];

struct CapturedVertex {
    vec4 world_position;
    vec4 normal;
    vec4 tangent;
    vec4 bitangent;
    vec4 clip_position;
    vec4 camera_position;
    vec2 uv;
    int material_index;
    int light_count;
};

layout(set = 3, binding = 0, std430) writeonly buffer Captured {
    CapturedVertex captured[];
};

void main() {
    for (int k = 0; k < 3; ++k) {
        int vertex = gl_PrimitiveIDIn * 3 + k;
        captured[vertex].world_position = vec4(in_world_position[k], 1.0);
        captured[vertex].normal = vec4(in_normal[k], 0.0);
        captured[vertex].tangent = vec4(in_tangent[k], 0.0);
        captured[vertex].bitangent = vec4(in_bitangent[k], 0.0);
        captured[vertex].clip_position = gl_in[k].gl_Position;
        captured[vertex].camera_position = vec4(in_camera_position[k], 1.0);
        captured[vertex].uv = in_uv[k];
        captured[vertex].material_index = in_material_index[k];
        captured[vertex].light_count = in_light_count[k];
    }
}
