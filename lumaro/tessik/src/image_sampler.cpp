#include "tsk/image_sampler.hpp"

namespace tsk {

owning_resource<image_sampler_t> root::create_image_sampler(owning_resource<image_view_t> image_view,
                                                            owning_resource<sampler_t> sampler) {
    // Reaching into an empty holder raises the uninitialised error before anything is kept.
    const vk::DescriptorImageInfo info{
        .sampler = sampler->handle(),
        .imageView = image_view->handle(),
        .imageLayout = image_view->get_image().target_layout(),
    };
    image_sampler_t result;
    result.mImageView = std::move(image_view);
    result.mSampler = std::move(sampler);
    result.mDescriptorInfo = info;
    result.mDescriptorType = vk::DescriptorType::eCombinedImageSampler;
    return owning_resource<image_sampler_t>(std::move(result));
}

} // namespace tsk
