/*
 * Builds RGBA images in memory with 8 bits per channel, from callbacks, height fields, noise and
 * text, and saves them as PNG. Pixel writes go through one setter that clips and rounds, so the
 * generators and the text drawing needn't check bounds themselves. Rows are stored top first,
 * while callbacks see v growing upwards, and the flip happens in a single place. The noise
 * functions are pure: the same coordinates, period and seed give the same value.
 */
#include "texture.hpp"

#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kav::assets {

// Widening w before multiplying keeps the byte count out of int arithmetic.
image::image(int w, int h, glm::vec4 fill) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            set(x, y, fill);
        }
    }
}

// Pixels outside the image are dropped silently, so shapes and glyphs may hang over an edge.
void image::set(int x, int y, glm::vec4 c) {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return;
    }
    const auto i = (static_cast<size_t>(y) * width + x) * 4;
    for (int k = 0; k < 4; ++k) {
        // Clamping comes before the cast, as a value above 1 would wrap in a byte. 0.5 becomes
        // 127.5 and rounds to 128.
        rgba[i + k] = static_cast<uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    }
}

void image::set_uv(int x, int y, glm::vec4 c) {
    set(x, height - 1 - y, c);
}

// Unlike writes, reads outside the image return the nearest edge pixel, so the image must have at
// least one pixel.
glm::vec4 image::at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const auto i = (static_cast<size_t>(y) * width + x) * 4;
    return glm::vec4(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]) / 255.0f;
}

// Needs its own bounds check: at() would clamp an outside position to an edge pixel. The pixel's
// old alpha is kept, so coverage changes colour only.
void image::blend(int x, int y, glm::vec3 c, float a) {
    if (x < 0 || y < 0 || x >= width || y >= height || a <= 0.0f) {
        return;
    }
    const glm::vec4 old = at(x, y);
    set(x, y, glm::vec4(glm::mix(glm::vec3(old), c, std::min(a, 1.0f)), old.a));
}

image make_image(int w, int h, const std::function<glm::vec4(float, float)>& f) {
    image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Sampling at pixel centres keeps u and v off the borders: with w = 4, u runs through
            // 0.125, 0.375, 0.625 and 0.875.
            img.set_uv(x, y,
                       f((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                         (static_cast<float>(y) + 0.5f) / static_cast<float>(h)));
        }
    }
    return img;
}

// Takes central differences one pixel to each side. They aren't divided by that distance, so for a
// smooth field, doubling the resolution roughly halves the slopes at equal strength. At the
// borders height is called slightly outside 0 to 1, and must repeat with period 1 for the map to
// tile.
image make_normal_map(int w, int h, const std::function<float(float, float)>& height, float strength) {
    const float du = 1.0f / static_cast<float>(w), dv = 1.0f / static_cast<float>(h);
    return make_image(w, h, [&](float u, float v) {
        const float hx = (height(u + du, v) - height(u - du, v)) * strength;
        const float hy = (height(u, v + dv) - height(u, v - dv)) * strength;
        const glm::vec3 n = glm::normalize(glm::vec3(-hx, -hy, 1.0f));
        // Maps components from -1..1 to 0..1; a flat area is stored as 128, 128, 255.
        return glm::vec4(n * 0.5f + 0.5f, 1.0f);
    });
}

void write_png(const image& img, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (stbi_write_png(path.string().c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4) == 0) {
        throw std::runtime_error("Couldn't write image '" + path.string() + "'");
    }
}

namespace {

uint32_t hash(int x, int y, uint32_t seed) {
    // Unsigned arithmetic makes the overflow well defined. Changing any constant here changes
    // every texture built on the noise.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float lattice(int x, int y, int period, uint32_t seed) {
    // The remainder of a negative number is negative in C++, hence the second step: with period 4,
    // -1 gives -1, then 3.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // 24 bits fit a float exactly, and both 0 and 1 can occur.
    return static_cast<float>(hash(x, y, seed) & 0xffffffu) / static_cast<float>(0xffffff);
}

} // namespace

float value_noise(float x, float y, int period, uint32_t seed) {
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
    // Smoothed weights have zero slope at the lattice points, which hides creases between cells;
    // 0.25 becomes 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float a = lattice(xi, yi, period, seed), b = lattice(xi + 1, yi, period, seed);
    const float c = lattice(xi, yi + 1, period, seed), d = lattice(xi + 1, yi + 1, period, seed);
    return glm::mix(glm::mix(a, b, sx), glm::mix(c, d, sx), sy);
}

// Each octave doubles the frequency and the wrap period together, so the sum still tiles over u
// and v from 0 to 1. Needs at least one octave, or the final division is 0 / 0.
float fbm(float u, float v, int base_period, int octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    int period = base_period;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * value_noise(u * static_cast<float>(period), v * static_cast<float>(period), period,
                                       seed + static_cast<uint32_t>(o) * 7919u);
        total += amplitude;
        amplitude *= 0.5f;
        period *= 2;
    }
    // Dividing by the summed amplitudes keeps the result in 0 to 1; three octaves add up to 0.875.
    return sum / total;
}

font::font(const std::filesystem::path& path) : m_info(sizeof(stbtt_fontinfo)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Couldn't read font '" + path.string() + "'");
    }
    m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto* info = reinterpret_cast<stbtt_fontinfo*>(m_info.data());
    // The font info keeps a pointer into m_data, so those bytes must stay in place and unchanged
    // while the font is used.
    if (stbtt_InitFont(info, m_data.data(), stbtt_GetFontOffsetForIndex(m_data.data(), 0)) == 0) {
        throw std::runtime_error("Couldn't parse font '" + path.string() + "'");
    }
}

// Treats each byte as one code point and doesn't break at newlines. Its advances and kerning must
// match those in draw_centered, or lines drift off centre.
float font::text_width(const std::string& text, float pixel_height) const {
    const auto* info = reinterpret_cast<const stbtt_fontinfo*>(m_info.data());
    const float scale = stbtt_ScaleForPixelHeight(info, pixel_height);
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(info, static_cast<unsigned char>(text[i]), &advance, &lsb);
        width += static_cast<float>(advance) * scale;
        if (i + 1 < text.size()) {
            width += static_cast<float>(stbtt_GetCodepointKernAdvance(info, static_cast<unsigned char>(text[i]),
                                                                      static_cast<unsigned char>(text[i + 1]))) *
                     scale;
        }
    }
    return width;
}

float font::draw_centered(image& img, const std::string& text, float cx, float y, float pixel_height,
                          glm::vec3 colour) const {
    const auto* info = reinterpret_cast<const stbtt_fontinfo*>(m_info.data());
    const float scale = stbtt_ScaleForPixelHeight(info, pixel_height);
    size_t start = 0;
    float baseline = y;
    // The <= lets empty text count as one blank line, and a trailing newline add another.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        float x = cx - text_width(line, pixel_height) * 0.5f;
        for (size_t i = 0; i < line.size(); ++i) {
            const int cp = static_cast<unsigned char>(line[i]);
            int w = 0, h = 0, xoff = 0, yoff = 0;
            unsigned char* bitmap = stbtt_GetCodepointBitmap(info, scale, scale, cp, &w, &h, &xoff, &yoff);
            // Only the drawing position is rounded; x stays fractional, so rounding errors don't
            // build up along the line.
            const int px = static_cast<int>(std::lround(x));
            const int py = static_cast<int>(std::lround(baseline));
            for (int by = 0; by < h; ++by) {
                for (int bx = 0; bx < w; ++bx) {
                    // The offsets lead from the pen position on the baseline to the bitmap's top
                    // left corner.
                    img.blend(px + xoff + bx, py + yoff + by, colour, static_cast<float>(bitmap[by * w + bx]) / 255.0f);
                }
            }
            stbtt_FreeBitmap(bitmap, nullptr);
            int advance = 0, lsb = 0;
            stbtt_GetCodepointHMetrics(info, cp, &advance, &lsb);
            x += static_cast<float>(advance) * scale;
            if (i + 1 < line.size()) {
                x += static_cast<float>(
                         stbtt_GetCodepointKernAdvance(info, cp, static_cast<unsigned char>(line[i + 1]))) *
                     scale;
            }
        }
        baseline += pixel_height * 1.25f;
        start = end + 1;
    }
    // This is the next free baseline: two lines from y = 100 at height 40 return 200.
    return baseline;
}

} // namespace kav::assets
