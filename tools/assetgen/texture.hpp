#pragma once
// Procedural images for the models' materials: value noise, patterns, normal maps from height
// fields and text, written as PNG files.

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kav::assets {

struct image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    image(int w, int h, glm::vec4 fill = glm::vec4(0, 0, 0, 1));
    // Texture coordinates with v = 0 at the bottom row, as the show samples them.
    void set_uv(int x, int y, glm::vec4 c);
    [[nodiscard]] glm::vec4 at(int x, int y) const; // row 0 is the top of the picture
    void set(int x, int y, glm::vec4 c);
    // Alpha-blends colour c with coverage a into pixel (x, y) (row 0 at the top).
    void blend(int x, int y, glm::vec3 c, float a);
};

// Fills the image from f(u, v) with u to the right and v upwards, both in [0, 1).
image make_image(int w, int h, const std::function<glm::vec4(float, float)>& f);
// Normal map of a height field h(u, v); strength scales the slopes.
image make_normal_map(int w, int h, const std::function<float(float, float)>& height, float strength);

void write_png(const image& img, const std::filesystem::path& path);

// Tileable value noise with the given lattice period, in [0, 1]; fbm sums octaves.
float value_noise(float x, float y, int period, uint32_t seed);
float fbm(float u, float v, int base_period, int octaves, uint32_t seed);

// Text drawn with a TrueType font: lines are centred horizontally around cx, the first
// baseline at y (pixel rows from the top); returns the y below the last line.
class font {
public:
    explicit font(const std::filesystem::path& path);
    float draw_centered(image& img, const std::string& text, float cx, float y, float pixel_height,
                        glm::vec3 colour) const;
    [[nodiscard]] float text_width(const std::string& text, float pixel_height) const;

private:
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_info; // stbtt_fontinfo storage
};

} // namespace kav::assets
