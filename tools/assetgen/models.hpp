#pragma once
// The show's models. Each writer puts its model file and textures under root, at the
// relative paths the program loads them from.

#include <filesystem>

namespace kav::assets {

void write_wolf(const std::filesystem::path& root);
void write_goblin(const std::filesystem::path& root);
void write_basemodel(const std::filesystem::path& root);
void write_sponza(const std::filesystem::path& root);
void write_city(const std::filesystem::path& root);
void write_tree(const std::filesystem::path& root);
void write_helmet(const std::filesystem::path& root);
void write_emissive_object(const std::filesystem::path& root);
void write_wall_with_holes(const std::filesystem::path& root);
void write_rotation_cube(const std::filesystem::path& root);
void write_info_cube(const std::filesystem::path& root);
void write_light_sphere(const std::filesystem::path& root);

} // namespace kav::assets
