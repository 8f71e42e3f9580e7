// Placeholder until the recordings of the seven other passes land.
#include "Renderer/PostProcessingPass.hpp"

namespace kav {

void PostProcessingPass::depth_aware_downsampling(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&) {}
void PostProcessingPass::volumetric_lighting(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&, lmr::camera&) {}
void PostProcessingPass::bilateral_blur(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&,
                                        tsk::owning_resource<tsk::image_sampler_t>&) {}
void PostProcessingPass::upsampling(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&,
                                    tsk::owning_resource<tsk::image_sampler_t>&,
                                    tsk::owning_resource<tsk::image_sampler_t>&) {}
void PostProcessingPass::simple_blend(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&,
                                      tsk::owning_resource<tsk::image_sampler_t>&) {}
void PostProcessingPass::gauss_blur(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&) {}
void PostProcessingPass::bloom_blend(tsk::queue&, tsk::owning_resource<tsk::image_sampler_t>&,
                                     tsk::owning_resource<tsk::image_sampler_t>&) {}

} // namespace kav
