// The GPU path of the test setup: a real submission on the device, checked by
// the validation layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "gpu_test.hpp"
#include "tsk/sync.hpp"

namespace {

using kav_test::gpu_test;

TEST_F(gpu_test, clears_an_image_and_reads_the_colour_back) {
    // Kept short and raw on purpose: it proves the device, the queue and the
    // validation layer before the layer's own wrappers are used anywhere.
    vk::Device dev = device();
    auto& r = root();
    const vk::Extent3D extent{4, 4, 1};
    auto image = dev.createImageUnique(vk::ImageCreateInfo{
        .imageType = vk::ImageType::e2D,
        .format = vk::Format::eR8G8B8A8Unorm,
        .extent = extent,
        .mipLevels = 1,
        .arrayLayers = 1,
        .samples = vk::SampleCountFlagBits::e1,
        .tiling = vk::ImageTiling::eOptimal,
        .usage = vk::ImageUsageFlagBits::eTransferDst | vk::ImageUsageFlagBits::eTransferSrc,
        .initialLayout = vk::ImageLayout::eUndefined,
    });
    auto buffer = dev.createBufferUnique(vk::BufferCreateInfo{
        .size = 4 * 4 * 4,
        .usage = vk::BufferUsageFlagBits::eTransferDst,
    });
    const auto memory_props = r.physical_device().getMemoryProperties();
    auto find_type = [&](std::uint32_t bits, vk::MemoryPropertyFlags flags) {
        for (std::uint32_t i = 0; i < memory_props.memoryTypeCount; ++i) {
            if ((bits & (1u << i)) && (memory_props.memoryTypes[i].propertyFlags & flags) == flags) {
                return i;
            }
        }
        throw std::runtime_error("no memory type");
    };
    const auto image_req = dev.getImageMemoryRequirements(*image);
    auto image_memory = dev.allocateMemoryUnique(vk::MemoryAllocateInfo{
        .allocationSize = image_req.size,
        .memoryTypeIndex = find_type(image_req.memoryTypeBits, vk::MemoryPropertyFlagBits::eDeviceLocal),
    });
    dev.bindImageMemory(*image, *image_memory, 0);
    const auto buffer_req = dev.getBufferMemoryRequirements(*buffer);
    auto buffer_memory = dev.allocateMemoryUnique(vk::MemoryAllocateInfo{
        .allocationSize = buffer_req.size,
        .memoryTypeIndex = find_type(buffer_req.memoryTypeBits, vk::MemoryPropertyFlagBits::eHostVisible |
                                                                    vk::MemoryPropertyFlagBits::eHostCoherent),
    });
    dev.bindBufferMemory(*buffer, *buffer_memory, 0);

    auto pool = dev.createCommandPoolUnique({.queueFamilyIndex = r.queue_family_index()});
    auto cmds = dev.allocateCommandBuffersUnique(
        {.commandPool = *pool, .level = vk::CommandBufferLevel::ePrimary, .commandBufferCount = 1});
    auto& cmd = cmds.front();
    cmd->begin(vk::CommandBufferBeginInfo{.flags = vk::CommandBufferUsageFlagBits::eOneTimeSubmit});
    const vk::ImageSubresourceRange range{vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1};
    vk::ImageMemoryBarrier to_dst{
        .srcAccessMask = {},
        .dstAccessMask = vk::AccessFlagBits::eTransferWrite,
        .oldLayout = vk::ImageLayout::eUndefined,
        .newLayout = vk::ImageLayout::eTransferDstOptimal,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = *image,
        .subresourceRange = range,
    };
    cmd->pipelineBarrier(vk::PipelineStageFlagBits::eTopOfPipe, vk::PipelineStageFlagBits::eTransfer, {}, {}, {},
                         to_dst);
    cmd->clearColorImage(*image, vk::ImageLayout::eTransferDstOptimal,
                         vk::ClearColorValue(std::array<float, 4>{1.0f, 0.0f, 1.0f, 1.0f}), range);
    vk::ImageMemoryBarrier to_src = to_dst;
    to_src.srcAccessMask = vk::AccessFlagBits::eTransferWrite;
    to_src.dstAccessMask = vk::AccessFlagBits::eTransferRead;
    to_src.oldLayout = vk::ImageLayout::eTransferDstOptimal;
    to_src.newLayout = vk::ImageLayout::eTransferSrcOptimal;
    cmd->pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eTransfer, {}, {}, {},
                         to_src);
    cmd->copyImageToBuffer(
        *image, vk::ImageLayout::eTransferSrcOptimal, *buffer,
        vk::BufferImageCopy{.imageSubresource = {vk::ImageAspectFlagBits::eColor, 0, 0, 1}, .imageExtent = extent});
    const vk::MemoryBarrier to_host{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                    .dstAccessMask = vk::AccessFlagBits::eHostRead};
    cmd->pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eHost, {}, to_host, {}, {});
    cmd->end();
    auto fence = dev.createFenceUnique({});
    const vk::CommandBuffer raw = *cmd;
    r.graphics_queue().submit(vk::SubmitInfo{.commandBufferCount = 1, .pCommandBuffers = &raw}, *fence);
    ASSERT_EQ(dev.waitForFences(*fence, VK_TRUE, UINT64_MAX), vk::Result::eSuccess);

    const auto* pixels = static_cast<const std::uint8_t*>(dev.mapMemory(*buffer_memory, 0, VK_WHOLE_SIZE));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pixels[i * 4 + 0], 255);
        EXPECT_EQ(pixels[i * 4 + 1], 0);
        EXPECT_EQ(pixels[i * 4 + 2], 255);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
    dev.unmapMemory(*buffer_memory);
}

} // namespace

namespace {

TEST(headless_root, counts_the_errors_the_validation_layer_reports) {
    // A buffer of size zero is invalid usage that the layer must catch; the
    // driver itself does not care, so only the messenger can notice.
    kav_test::headless_root r;
    ASSERT_EQ(r.validation_error_count(), 0u);
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    const auto result = vkCreateBuffer(r.device(), &info, nullptr, &buffer);
    // Owned at once, so it goes before the device whatever the driver made of it.
    const vk::UniqueBuffer owned(result == VK_SUCCESS ? vk::Buffer(buffer) : vk::Buffer(),
                                 vk::ObjectDestroy<vk::Device, vk::DispatchLoaderStatic>(r.device()));
    EXPECT_GT(r.validation_error_count(), 0u);
}

} // namespace

namespace {

// Synchronization validation really is on in the fixture: the barrier and ordering
// tests of the suite pass on the in-order software driver whatever their barriers
// say, and fail only when the layer reports a hazard. Two fills of one buffer, with
// nothing between them and with a transfer barrier between them.
struct two_fills_case {
    std::string name;
    bool barrier;
    bool hazard_expected;
};
void PrintTo(const two_fills_case& c, std::ostream* os) {
    *os << c.name;
}

class synchronization_oracle : public gpu_test, public ::testing::WithParamInterface<two_fills_case> {};

TEST_P(synchronization_oracle, reports_a_write_after_write_hazard_only_without_a_barrier) {
    vk::Device dev = device();
    auto buffer = dev.createBufferUnique(vk::BufferCreateInfo{
        .size = 256,
        .usage = vk::BufferUsageFlagBits::eTransferDst,
    });
    const auto requirements = dev.getBufferMemoryRequirements(*buffer);
    std::uint32_t type = 0;
    while (!(requirements.memoryTypeBits & (1u << type))) {
        ++type;
    }
    auto memory = dev.allocateMemoryUnique(vk::MemoryAllocateInfo{
        .allocationSize = requirements.size,
        .memoryTypeIndex = type,
    });
    dev.bindBufferMemory(*buffer, *memory, 0);

    kav_test::submit_and_wait(root(), [&](vk::CommandBuffer cmd) {
        cmd.fillBuffer(*buffer, 0, VK_WHOLE_SIZE, 1u);
        if (GetParam().barrier) {
            const vk::MemoryBarrier between{.srcAccessMask = vk::AccessFlagBits::eTransferWrite,
                                            .dstAccessMask = vk::AccessFlagBits::eTransferWrite};
            cmd.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eTransfer, {}, between,
                                {}, {});
        }
        cmd.fillBuffer(*buffer, 0, VK_WHOLE_SIZE, 2u);
    });

    // Taken from the root, so the fixture's own count of errors stays for anything else.
    const auto errors = root().take_validation_errors();
    std::size_t hazards = 0;
    for (const auto& e : errors) {
        hazards += e.find("SYNC-HAZARD-WRITE-AFTER-WRITE") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(hazards, GetParam().hazard_expected ? 1u : 0u) << ::testing::PrintToString(errors);
    EXPECT_EQ(hazards, errors.size()) << "nothing but the hazard: " << ::testing::PrintToString(errors);
}

INSTANTIATE_TEST_SUITE_P(gpu_test_fixture, synchronization_oracle,
                         ::testing::Values(two_fills_case{"without_barrier", false, true},
                                           two_fills_case{"with_transfer_barrier", true, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace

namespace {

// A fixture whose root cannot be made, as on a machine without a Vulkan device.
class root_less_gpu_test : public gpu_test {
public:
    void TestBody() override {}
    void set_up_and_tear_down() {
        EXPECT_THROW(SetUp(), std::runtime_error);
        TearDown();
    }

protected:
    kav_test::headless_root_options root_options() const override { throw std::runtime_error("no Vulkan device"); }
};

TEST(gpu_test_fixture, tears_down_after_a_set_up_that_made_no_root) {
    // gtest runs TearDown even when SetUp failed: it must report, not crash.
    root_less_gpu_test fixture;
    fixture.set_up_and_tear_down();
    EXPECT_EQ(tsk::sync::default_queue, nullptr);
}

} // namespace
