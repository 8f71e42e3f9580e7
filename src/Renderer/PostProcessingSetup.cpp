// Placeholder until the set-ups of the seven other passes land.
#include "Renderer/PostProcessingPass.hpp"

namespace kav {

void PostProcessingPass::init_depth_aware_downsampling(float, float) {}
void PostProcessingPass::init_volumetric_lighting(float, float, LightManager* lights, ShadowPass* shadows) {
    light_manager = lights;
    shadow_pass = shadows;
}
void PostProcessingPass::init_bilateral_blur(float, float, std::string) {}
void PostProcessingPass::init_upsampling(float, float) {}
void PostProcessingPass::init_simple_blend(float, float, std::string) {}
void PostProcessingPass::init_gauss_blur(float, float, std::string) {}
void PostProcessingPass::init_bloom_blend(float, float, std::string) {}

} // namespace kav
