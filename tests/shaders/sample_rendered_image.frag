#version 450
// Copies the image at set 0, binding 0 through its sampler, texel for texel:
// the target is as large as the sampled image.
layout(set = 0, binding = 0) uniform sampler2D source_image;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = texture(source_image, gl_FragCoord.xy / vec2(textureSize(source_image, 0))); }
