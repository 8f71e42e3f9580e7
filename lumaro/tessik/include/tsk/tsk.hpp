// Umbrella header of the resource layer.
#pragma once

#include "tsk/attachment.hpp"
#include "tsk/bit_set.hpp"
#include "tsk/enums.hpp"
#include "tsk/errors.hpp"
#include "tsk/file.hpp"
#include "tsk/formats.hpp"
#include "tsk/input_description.hpp"
#include "tsk/log.hpp"
#include "tsk/owning_resource.hpp"
#include "tsk/renderpass.hpp"
#include "tsk/root.hpp"
#include "tsk/shader.hpp"
#include "tsk/unique_function.hpp"
