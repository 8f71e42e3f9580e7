// The project's own memory allocator: the subset of the Vulkan Memory Allocator
// interface that the resource layer calls (see ../../README.md).
#pragma once

#include <vulkan/vulkan.h>

VK_DEFINE_HANDLE(VmaAllocator)
VK_DEFINE_HANDLE(VmaAllocation)
