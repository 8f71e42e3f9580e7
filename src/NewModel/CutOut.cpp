#include "NewModel/CutOut.hpp"

#include <algorithm>
#include <cstddef>

#include <stb_image.h>

#include "lmr/image_loading.hpp"

namespace kav {

float smallestChannelValue(const std::string& path, int channel) {
    const std::string cleaned = lmr::clean_up_path(path);
    if (cleaned.empty()) {
        return 1.0f;
    }
    int width = 0;
    int height = 0;
    int inFile = 0;
    // Images without an alpha channel are opaque; the loader gives them alpha 1.
    if (channel == 3 && stbi_info(cleaned.c_str(), &width, &height, &inFile) == 1 && (inFile == 1 || inFile == 3)) {
        return 1.0f;
    }
    stbi_uc* pixels = stbi_load(cleaned.c_str(), &width, &height, &inFile, 4);
    if (pixels == nullptr) {
        return 0.0f;
    }
    stbi_uc smallest = 255;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count && smallest > 0; ++i) {
        smallest = std::min(smallest, pixels[4 * i + static_cast<std::size_t>(channel)]);
    }
    stbi_image_free(pixels);
    return static_cast<float>(smallest) / 255.0f;
}

bool materialMayCutOut(const lmr::material_config& material) {
    if (material.mOpacity < alphaCutoff) {
        return true;
    }
    const float alpha = smallestChannelValue(material.mDiffuseTex, 3);
    if (alpha * material.mOpacity < alphaCutoff) {
        return true;
    }
    return alpha * material.mOpacity * smallestChannelValue(material.mOpacityTex, 0) < alphaCutoff;
}

} // namespace kav
