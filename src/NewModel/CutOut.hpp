#pragma once
// Whether a material can cut holes into its surface. The materials and shadow
// shaders discard what is less opaque than a threshold: the diffuse texture's
// alpha times the material's opacity times the opacity texture's red channel.
// A material whose smallest possible product stays above the threshold never
// cuts out, so its meshes can be drawn into the shadow maps without looking
// at their textures at all, which is most of the shadow maps' cost on a
// software rasteriser.
#include <string>

#include "lmr/material_config.hpp"

namespace kav {

// The opacity below which the shaders discard (ALPHA_CUTOFF in kav/material.glsl).
inline constexpr float alphaCutoff = 0.5f;

// The smallest value one channel of an image file holds (0 = red ... 3 = alpha),
// in [0, 1]; an empty path stands for the shared white texture (1). Files that
// cannot be read here (compressed containers, missing files) give 0, the value
// that never lets a material count as opaque.
float smallestChannelValue(const std::string& path, int channel);

// False only when no texel of the material's diffuse and opacity textures can
// bring the product of the three factors below the cut-off; filtering blends
// texels, so it cannot either.
bool materialMayCutOut(const lmr::material_config& material);

} // namespace kav
