#include "vma/vk_mem_alloc.h"
