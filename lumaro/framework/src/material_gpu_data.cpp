#include "lmr/material_gpu_data.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "lmr/image_loading.hpp"
#include "tsk/image_view.hpp"
#include "tsk/sampler.hpp"

namespace lmr {

namespace {

// A texture index field, named by its record and slot: the records are still
// being appended while users are collected, so no reference into them is kept.
struct texture_user {
    std::size_t mRecord = 0;
    std::size_t mSlot = 0;
};

// The textures to create and who uses them; files in the order of first use,
// so that a run gives the same indices every time.
struct texture_plan {
    std::vector<texture_user> mWhite;
    std::vector<texture_user> mFlatNormal;
    std::vector<std::pair<std::string, std::vector<texture_user>>> mFiles;
    std::unordered_map<std::string, std::size_t> mFileByPath;

    void add_file_user(std::string cleaned_path, texture_user user) {
        const auto [entry, added] = mFileByPath.try_emplace(cleaned_path, mFiles.size());
        if (added) {
            mFiles.emplace_back(std::move(cleaned_path), std::vector<texture_user>{});
        }
        mFiles[entry->second].second.push_back(user);
    }

    std::size_t texture_count() const {
        return mFiles.size() + (mWhite.empty() ? 0 : 1) + (mFlatNormal.empty() ? 0 : 1);
    }
};

material_gpu_data record_of(const material_config& config) {
    material_gpu_data record{};
    record.mDiffuseColor = config.mDiffuseColor;
    record.mAmbientColor = config.mAmbientColor;
    record.mSpecularColor = config.mSpecularColor;
    record.mEmissiveColor = config.mEmissiveColor;
    record.mTransparentColor = config.mTransparentColor;
    record.mReflectiveColor = config.mReflectiveColor;
    record.mExtraColor = config.mExtraColor;
    record.mOpacity = config.mOpacity;
    record.mBumpScaling = config.mBumpScaling;
    record.mShininess = config.mShininess;
    record.mShininessStrength = config.mShininessStrength;
    record.mRefractionIndex = config.mRefractionIndex;
    record.mReflectivity = config.mReflectivity;
    record.mExtraScalars = config.mExtraScalars;
    record.mCustomData0 = config.mCustomData0;
    record.mCustomData1 = config.mCustomData1;
    for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
        record.mTextureIndices[slot] = -1;
        record.mTextureOffsetTiling[slot] = config.texture_offset_tiling(slot);
    }
    return record;
}

tsk::owning_resource<tsk::image_sampler_t> make_image_sampler(tsk::root& root, tsk::owning_resource<tsk::image_t> image,
                                                              tsk::owning_resource<tsk::sampler_t> sampler) {
    const vk::Format format = image->format();
    const tsk::image_usage usage = image->usage();
    auto view = root.create_image_view(std::move(image), format, usage);
    return root.create_image_sampler(std::move(view), std::move(sampler));
}

constexpr float max_level_of_detail = 20.0f;
constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
// A normal along +z in a normal map's encoding; alpha 0.
constexpr std::array<std::uint8_t, 4> flat_normal{127, 127, 255, 0};

} // namespace

std::tuple<std::vector<material_gpu_data>, std::vector<tsk::owning_resource<tsk::image_sampler_t>>>
convert_for_gpu_usage(tsk::root& root, const std::vector<material_config>& configurations, tsk::sync sync) {
    std::vector<material_gpu_data> records;
    records.reserve(configurations.size());
    texture_plan plan;
    for (const auto& config : configurations) {
        records.push_back(record_of(config));
        for (std::size_t slot = 0; slot < material_config::texture_slot_count; ++slot) {
            const texture_user user{records.size() - 1, slot};
            const std::string& path = config.texture_path(slot);
            if (!path.empty()) {
                plan.add_file_user(clean_up_path(path), user);
            } else if (slot == normals_texture_slot) {
                plan.mFlatNormal.push_back(user);
            } else {
                plan.mWhite.push_back(user);
            }
        }
    }

    const std::size_t texture_count = plan.texture_count();
    std::vector<tsk::owning_resource<tsk::image_sampler_t>> image_samplers;
    if (texture_count == 0) {
        return {std::move(records), std::move(image_samplers)};
    }
    // Holders may not be copied, so the list must not grow by reallocation.
    image_samplers.reserve(texture_count);

    // Every upload but the last goes into the caller's command buffer, the first
    // of them taking the caller's before-operation barrier; the last is recorded
    // through the caller's sync itself, which adds its after-operation barrier
    // and submits everything at once.
    auto sync_for_next = [&sync, &image_samplers, texture_count]() -> tsk::sync {
        if (image_samplers.size() + 1 < texture_count) {
            return tsk::sync::auxiliary_with_barriers(sync, tsk::sync::use_master_before_handler, {});
        }
        return std::move(sync);
    };
    auto add = [&](tsk::owning_resource<tsk::image_sampler_t> image_sampler, const std::vector<texture_user>& users) {
        image_samplers.push_back(std::move(image_sampler));
        const auto index = static_cast<std::int32_t>(image_samplers.size() - 1);
        for (const auto& user : users) {
            records[user.mRecord].mTextureIndices[user.mSlot] = index;
        }
    };
    const auto one_pixel = [&](std::array<std::uint8_t, 4> colour) {
        auto sampler =
            root.create_sampler(tsk::filter_mode::nearest, tsk::border_handling_mode::repeat, max_level_of_detail);
        auto image = create_1px_texture(root, colour, vk::Format::eR8G8B8A8Unorm, tsk::memory_usage::device_local,
                                        texture_image_usage, sync_for_next());
        return make_image_sampler(root, std::move(image), std::move(sampler));
    };

    if (!plan.mWhite.empty()) {
        add(one_pixel(white), plan.mWhite);
    }
    if (!plan.mFlatNormal.empty()) {
        add(one_pixel(flat_normal), plan.mFlatNormal);
    }
    for (const auto& [path, users] : plan.mFiles) {
        auto sampler =
            root.create_sampler(tsk::filter_mode::trilinear, tsk::border_handling_mode::repeat, max_level_of_detail);
        auto image = create_image_from_file(root, path, false, sync_for_next());
        add(make_image_sampler(root, std::move(image), std::move(sampler)), users);
    }
    return {std::move(records), std::move(image_samplers)};
}

} // namespace lmr
