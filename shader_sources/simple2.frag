#version 450
// The final pass: the finished image into the window's back buffer, opaque.
// The passes work in linear light and store it through the sRGB views of
// their 8-bit targets, so the sample read here is linear again (the view
// decodes it). The back buffer is a UNORM image shown as display-encoded
// values, so the colour is encoded with the sRGB curve here, once: the
// stored byte comes out unchanged.
layout(location = 0) in vec2 in_uv;

layout(set = 0, binding = 0) uniform sampler2D finished_image;

layout(location = 0) out vec4 out_color;

vec3 encoded_for_display(vec3 linear) {
    vec3 c = clamp(linear, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

void main() {
    out_color = vec4(encoded_for_display(texture(finished_image, in_uv).rgb), 1.0);
}
