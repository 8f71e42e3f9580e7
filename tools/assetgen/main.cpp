// Writes the show's run-time assets (models with their textures, and the music) under the
// folder given as the only argument. The output depends on nothing but this program, so the
// build runs it again only when the program changes.

#include "models.hpp"
#include "music.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <runtime folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    using namespace kav::assets;
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> jobs = {
        {"wolf", write_wolf},
        {"goblin", write_goblin},
        {"basemodel", write_basemodel},
        {"sponza", write_sponza},
        {"city", write_city},
        {"tree", write_tree},
        {"helmet", write_helmet},
        {"emissive object", write_emissive_object},
        {"wall with holes", write_wall_with_holes},
        {"rotation cube", write_rotation_cube},
        {"info cube", write_info_cube},
        {"light sphere", write_light_sphere},
        {"music", [](const std::filesystem::path& r) { write_music({}, r / "sound/kav_sound_padded.mp3"); }},
    };
    // Every job writes files of its own, so they run side by side.
    std::vector<std::future<void>> running;
    running.reserve(jobs.size());
    for (const auto& job : jobs) {
        running.push_back(std::async(std::launch::async, job.second, root));
    }
    int failures = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        try {
            running[i].get();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Generating the %s failed: %s\n", jobs[i].first, e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
