/*
 * Turns a list of attachments, each holding one usage entry per subpass, into a Vulkan render
 * pass. root::create_renderpass drives the work: it converts each attachment into a description
 * and a clear value, checks each usage entry, and sorts it into a per-subpass gathering. The
 * gatherings are then laid out as reference lists in which the position is the shader location,
 * and the subpass descriptions point into those lists. Dependencies between neighbouring subpasses
 * and the outside start from defaults that a caller's handler may change before they are checked
 * and converted. A second handler may alter the whole configuration just before the create call,
 * so the order check, gather, lay out, point, alter, create has to be kept.
 */
#include "tsk/renderpass.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <span>

#include <fmt/format.h>

#include "tsk/errors.hpp"
#include "tsk/log.hpp"

namespace tsk {
namespace {

// Fills a location that no attachment claims. The position in a reference list is the shader
// location, so leaving a gap out would shift the later references to wrong locations.
constexpr vk::AttachmentReference unused_reference{.attachment = VK_ATTACHMENT_UNUSED,
                                                   .layout = vk::ImageLayout::eUndefined};

// References of one kind (input or colour) collected for one subpass: those with a
// shader location, and those without, which later fill the gaps in arrival order.
struct located_references {
    // Keyed by shader location. gather_use refuses a second reference for the same key, so an
    // entry is not overwritten once it is stored.
    std::map<std::int32_t, vk::AttachmentReference> mByLocation;
    // First in, first out: the order of the attachments decides which of these gets the lowest
    // free location.
    std::deque<vk::AttachmentReference> mUnlocated;
    // Resolve references kept in step with the colour ones (unused for input).
    std::map<std::int32_t, vk::AttachmentReference> mResolveByLocation;
    // Pushed and popped together with mUnlocated, so the front of one queue belongs to the front
    // of the other.
    std::deque<vk::AttachmentReference> mResolveUnlocated;
    // Stays -1 while no reference has a location. order_by_location then runs only as long as
    // unlocated references remain, and an empty gathering yields an empty list.
    std::int32_t mHighestLocation = -1;
};

// Working storage for one subpass, filled attachment by attachment. It is emptied into the render
// pass's own subpass data once all attachments have been seen, because only then are the gaps
// between locations known.
struct subpass_gathering {
    located_references mInputs;
    located_references mColors;
    std::vector<vk::AttachmentReference> mDepthStencils;
    std::vector<std::uint32_t> mPreserved;
};

// Picks one layout for a use that may have several roles: depth/stencil wins over colour, and
// colour over input. An entry marked as both colour and input therefore gives the colour layout.
// An entry with none of these roles gives UNDEFINED, which derive_layouts replaces before it can
// become a final layout.
vk::ImageLayout layout_of_use(const usage_type& use) {
    if (use.mUsedAsDepthStencil) {
        return vk::ImageLayout::eDepthStencilAttachmentOptimal;
    }
    if (use.mUsedAsColor) {
        return vk::ImageLayout::eColorAttachmentOptimal;
    }
    if (use.mUsedAsInput) {
        return vk::ImageLayout::eShaderReadOnlyOptimal;
    }
    return vk::ImageLayout::eUndefined;
}

// Storage wins over sampled: an image written by shaders rests in GENERAL.
std::optional<vk::ImageLayout> layout_for_usage_hint(image_usage usage) {
    if (any_of(usage, image_usage::shader_storage)) {
        return vk::ImageLayout::eGeneral;
    }
    if (any_of(usage, image_usage::sampled)) {
        return vk::ImageLayout::eShaderReadOnlyOptimal;
    }
    // No value means that the hint decides nothing, which leaves the fallback to the caller:
    // UNDEFINED for the usage before the pass, the layout of the last use for the usage after it.
    return std::nullopt;
}

// How many input and colour locations the device has. The references of a subpass
// are listed location by location, so a location beyond these would make a list
// that long (up to billions of entries) only for the device to reject it.
struct location_limits {
    std::uint32_t mInputLocations;
    std::uint32_t mColorLocations;
};

// Queried once per render pass creation and handed to each check, rather than asked of the driver
// again for every usage entry.
location_limits device_location_limits(vk::PhysicalDevice physical_device) {
    const auto limits = physical_device.getProperties().limits;
    return {.mInputLocations = limits.maxPerStageDescriptorInputAttachments,
            .mColorLocations = limits.maxColorAttachments};
}

// Has to run before gather_use sees the same entry. That function treats -1 as "no location",
// stores any other number as a location and casts the resolve index without looking at its range.
// The whole attachment list is passed in because a resolve target may come later in the list than
// the attachment being checked.
void check_usage_locations(const usage_type& use, std::size_t attachment_index, std::size_t subpass,
                           const location_limits& limits, std::span<const attachment> attachments) {
    const std::size_t attachment_count = attachments.size();
    // A location is looked at only if its role is used, so leftover numbers in an unused role do
    // no harm. With a count of 8, the locations -1 and 0 to 7 pass, while -2 and 8 throw.
    auto check = [&](bool used, std::int32_t location, const char* kind, std::uint32_t count) {
        if (used && location < -1) {
            throw runtime_error(fmt::format("Attachment[{}] has the {} location {} in subpass {}; a location must be "
                                            "-1 (not specified) or a shader location of 0 or more.",
                                            attachment_index, kind, location, subpass));
        }
        // The sign is tested before the cast: -1 would turn into 4294967295 and be refused as too
        // large, although it is the valid mark for an unspecified location.
        if (used && location >= 0 && static_cast<std::uint32_t>(location) >= count) {
            throw runtime_error(fmt::format("Attachment[{}] has the {} location {} in subpass {}, but the device "
                                            "supports only {} {} locations.",
                                            attachment_index, kind, location, subpass, count, kind));
        }
    };
    check(use.mUsedAsInput, use.mInputLocation, "input", limits.mInputLocations);
    check(use.mUsedAsColor, use.mColorLocation, "color", limits.mColorLocations);
    // -1 resolves into no attachment (VK_ATTACHMENT_UNUSED); any other index must name one of the list.
    if (use.mUsedAsColor && use.mResolve &&
        (use.mResolveAttachmentIndex < -1 ||
         (use.mResolveAttachmentIndex >= 0 &&
          static_cast<std::size_t>(use.mResolveAttachmentIndex) >= attachment_count))) {
        throw runtime_error(fmt::format("Attachment[{}] is resolved into attachment[{}] in subpass {}, but the "
                                        "renderpass has only {} attachments.",
                                        attachment_index, use.mResolveAttachmentIndex, subpass, attachment_count));
    }
    // A resolve writes the samples of one attachment into another one-sample
    // image: neither the attachment itself nor another multisampled one.
    if (use.mUsedAsColor && use.mResolve && use.mResolveAttachmentIndex >= 0) {
        // In range by now: the test above has thrown for any index at or beyond the attachment
        // count, so indexing the list below is valid.
        const auto target = static_cast<std::size_t>(use.mResolveAttachmentIndex);
        if (target == attachment_index) {
            throw runtime_error(fmt::format("Attachment[{}] is resolved into itself in subpass {}; a resolve needs "
                                            "another attachment of one sample.",
                                            attachment_index, subpass));
        }
        if (attachments[target].mSampleCount != vk::SampleCountFlagBits::e1) {
            throw runtime_error(fmt::format("Attachment[{}] is resolved into attachment[{}] in subpass {}, which has "
                                            "{} samples; a resolve target must have one sample.",
                                            attachment_index, target, subpass,
                                            static_cast<std::uint32_t>(attachments[target].mSampleCount)));
        }
    }
}

struct derived_layouts {
    vk::ImageLayout mInitial;
    vk::ImageLayout mFinal;
};

// Works out the layout an attachment is expected in when the pass begins and the one it is left
// in. The entry list must not be empty, since front() and back() are read when nothing is used;
// create_renderpass ensures this by comparing the entry counts first. Example: cleared, colour in
// subpass 0, input in subpass 1 and no hints gives UNDEFINED to SHADER_READ_ONLY_OPTIMAL.
derived_layouts derive_layouts(const attachment& a) {
    const auto& entries = a.mSubpassUsages.mEntries;
    const auto first_used = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.is_used(); });
    // The search runs from the back, so unused entries at the end of the list do not hide the last
    // real use.
    const auto last_used = std::find_if(entries.rbegin(), entries.rend(), [](const auto& e) { return e.is_used(); });
    const bool any_use = first_used != entries.end();
    const usage_type& first = any_use ? *first_used : entries.front();
    const usage_type& last = any_use ? *last_used : entries.back();

    vk::ImageLayout initial = vk::ImageLayout::eUndefined;
    // Loaded contents survive only if the initial layout matches the one the image is really in.
    // For a used attachment that is the layout of its first use, so the image must already be in
    // it when the pass begins; the hint about earlier usage is not consulted here.
    if (any_use && a.mLoadOperation == attachment_load_operation::load) {
        initial = layout_of_use(first);
    } else if (any_use && a.mLoadOperation == attachment_load_operation::clear) {
        // Cleared contents need no previous layout.
        initial = vk::ImageLayout::eUndefined;
    } else if (a.mImageUsageBefore) {
        // Reached when the attachment is unused or is neither loaded nor cleared. A hint that
        // names no layout falls back to UNDEFINED, which lets Vulkan discard the old contents.
        initial = layout_for_usage_hint(*a.mImageUsageBefore).value_or(vk::ImageLayout::eUndefined);
    }

    // The final layout is settled in steps, each overriding the one before: the last use, the hint
    // about later usage, the replacement for UNDEFINED, and presentation. Presentation comes last
    // because a swapchain image must be in PRESENT_SRC_KHR whatever the hint says.
    vk::ImageLayout final_layout = layout_of_use(last);
    if (a.mImageUsageAfter) {
        final_layout = layout_for_usage_hint(*a.mImageUsageAfter).value_or(final_layout);
    }
    if (final_layout == vk::ImageLayout::eUndefined) {
        // A pass may not end an attachment in UNDEFINED.
        final_layout = vk::ImageLayout::eShaderReadOnlyOptimal;
    }
    if (a.mStoreOperation == attachment_store_operation::store_for_presentation) {
        final_layout = vk::ImageLayout::ePresentSrcKHR;
    }

    // Must follow the steps above, as it copies their finished result. It also replaces an initial
    // layout taken from the earlier usage hint, so an untouched image that is stored for
    // presentation has PRESENT_SRC_KHR on both sides and no transition takes place.
    if (!any_use && a.mLoadOperation == attachment_load_operation::load) {
        // Loaded but never touched: the image stays in the layout it leaves in.
        initial = final_layout;
    }
    return {initial, final_layout};
}

// The first entry with a colour or depth/stencil role decides which kind of clear value is made;
// later entries are not looked at. Within one entry, colour is tested first.
vk::ClearValue clear_value_of(const attachment& a) {
    for (const auto& entry : a.mSubpassUsages.mEntries) {
        if (entry.mUsedAsColor) {
            return vk::ClearValue(vk::ClearColorValue(a.mColorClearValue));
        }
        if (entry.mUsedAsDepthStencil) {
            return vk::ClearValue(
                vk::ClearDepthStencilValue{.depth = a.mDepthClearValue, .stencil = a.mStencilClearValue});
        }
    }
    // Vulkan finds clear values by attachment index, so an attachment used as neither still needs
    // a slot. Without it, the values of the attachments after it would move down by one.
    return vk::ClearValue(vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
}

// Sorts one usage entry into the gathering of its subpass. The roles are tested independently, so
// an entry that is both input and colour adds a reference to each list, with the layout that suits
// that role. Locations must already have passed check_usage_locations.
void gather_use(subpass_gathering& gathering, const usage_type& use, std::uint32_t attachment_index,
                std::size_t subpass) {
    if (use.mUsedAsInput) {
        const vk::AttachmentReference reference{.attachment = attachment_index,
                                                .layout = vk::ImageLayout::eShaderReadOnlyOptimal};
        auto& inputs = gathering.mInputs;
        if (use.mInputLocation == -1) {
            log_warning(fmt::format("No layout location is specified for an input attachment in subpass {}. This "
                                    "might be problematic. Consider declaring it 'unused'.",
                                    subpass));
            inputs.mUnlocated.push_back(reference);
        } else if (inputs.mByLocation.contains(use.mInputLocation)) {
            throw runtime_error(fmt::format("Layout location {} is used multiple times for an input attachments in "
                                            "subpass {}. This is not allowed.",
                                            use.mInputLocation, subpass));
        } else {
            inputs.mByLocation[use.mInputLocation] = reference;
            inputs.mHighestLocation = std::max(inputs.mHighestLocation, use.mInputLocation);
        }
    }
    if (use.mUsedAsColor) {
        const vk::AttachmentReference reference{.attachment = attachment_index,
                                                .layout = vk::ImageLayout::eColorAttachmentOptimal};
        // Made for every colour use, resolved or not, because Vulkan requires the resolve list to
        // be as long as the colour list. A resolve index of -1 becomes 4294967295 in the cast,
        // which is the value of VK_ATTACHMENT_UNUSED.
        const vk::AttachmentReference resolve{
            .attachment = use.mResolve ? static_cast<std::uint32_t>(use.mResolveAttachmentIndex) : VK_ATTACHMENT_UNUSED,
            .layout = vk::ImageLayout::eColorAttachmentOptimal};
        auto& colors = gathering.mColors;
        if (use.mColorLocation == -1) {
            log_warning(fmt::format("No layout location is specified for a color attachment in subpass {}. This "
                                    "might be problematic. Consider declaring it 'unused'.",
                                    subpass));
            colors.mUnlocated.push_back(reference);
            colors.mResolveUnlocated.push_back(resolve);
        } else if (colors.mByLocation.contains(use.mColorLocation)) {
            throw runtime_error(fmt::format("Layout location {} is used multiple times for a color attachments in "
                                            "subpass {}. This is not allowed.",
                                            use.mColorLocation, subpass));
        } else {
            colors.mByLocation[use.mColorLocation] = reference;
            // Stored under the same key as the colour reference, which order_by_location relies on
            // when it looks the resolve reference up.
            colors.mResolveByLocation[use.mColorLocation] = resolve;
            colors.mHighestLocation = std::max(colors.mHighestLocation, use.mColorLocation);
        }
    }
    if (use.mUsedAsDepthStencil) {
        gathering.mDepthStencils.push_back(vk::AttachmentReference{
            .attachment = attachment_index, .layout = vk::ImageLayout::eDepthStencilAttachmentOptimal});
    }
    if (use.mPreserved) {
        gathering.mPreserved.push_back(attachment_index);
    }
}

// Walks the locations 0, 1, 2, ...: a located reference keeps its place, an
// unlocated one fills the next gap (first come, first placed), and a gap left
// over holds an unused reference. With resolve set, the resolve list is built in step.
void order_by_location(located_references& gathered, std::vector<vk::AttachmentReference>& out,
                       std::vector<vk::AttachmentReference>* resolve_out) {
    // Runs past the highest location while unlocated references remain. With references at 0 and 3
    // and A and B unlocated, the list becomes 0, A, B, 3. With A alone, position 2 holds the
    // unused reference; with a third unlocated one, C lands at 4. The unlocated queues are emptied
    // on the way, so a gathering can be laid out only once.
    for (std::int32_t k = 0; k <= gathered.mHighestLocation || !gathered.mUnlocated.empty(); ++k) {
        if (const auto found = gathered.mByLocation.find(k); found != gathered.mByLocation.end()) {
            out.push_back(found->second);
            if (resolve_out) {
                // The lookup finds its entry because gather_use fills both maps for each located
                // colour reference.
                resolve_out->push_back(gathered.mResolveByLocation.at(k));
            }
        } else if (!gathered.mUnlocated.empty()) {
            out.push_back(gathered.mUnlocated.front());
            gathered.mUnlocated.pop_front();
            if (resolve_out) {
                resolve_out->push_back(gathered.mResolveUnlocated.front());
                gathered.mResolveUnlocated.pop_front();
            }
        } else {
            out.push_back(unused_reference);
            if (resolve_out) {
                resolve_out->push_back(unused_reference);
            }
        }
    }
}

// The reads an attachment's next user may make: every attachment and shader read
// and the attachment writes (which must not overtake the previous writes).
constexpr memory_access attachment_and_shader_reads =
    memory_access::indirect_command_read | memory_access::index_read | memory_access::vertex_attribute_read |
    memory_access::uniform_read | memory_access::input_attachment_read | memory_access::shader_read |
    memory_access::color_attachment_read | memory_access::color_attachment_write |
    memory_access::depth_stencil_attachment_read | memory_access::depth_stencil_attachment_write |
    memory_access::color_attachment_read_noncoherent;

// The writes that a subpass makes available to whatever follows it, used as the default source
// access of every dependency that starts inside the pass.
constexpr memory_access attachment_writes =
    memory_access::color_attachment_write | memory_access::depth_stencil_attachment_write;

// Builds the starting record for one step in the chain of subpasses. Coming from outside, it waits
// for all earlier commands and any memory write, since the producer is unknown. Going outside, it
// covers any later memory read for the same reason. Between two subpasses, both sides are limited
// to the graphics stages.
renderpass_sync default_dependency(std::int32_t source, std::int32_t destination) {
    if (source == renderpass_sync::external) {
        return renderpass_sync{.mSourceStage = pipeline_stage::all_commands,
                               .mSourceAccess = write_memory_access{memory_access::memory_write},
                               .mDestinationStage = pipeline_stage::all_graphics,
                               .mDestinationAccess = read_memory_access{attachment_and_shader_reads},
                               .mSourceSubpass = source,
                               .mDestinationSubpass = destination};
    }
    if (destination == renderpass_sync::external) {
        return renderpass_sync{.mSourceStage = pipeline_stage::all_graphics,
                               .mSourceAccess = write_memory_access{attachment_writes},
                               .mDestinationStage = pipeline_stage::all_commands,
                               .mDestinationAccess = read_memory_access{memory_access::memory_read},
                               .mSourceSubpass = source,
                               .mDestinationSubpass = destination};
    }
    return renderpass_sync{.mSourceStage = pipeline_stage::all_graphics,
                           .mSourceAccess = write_memory_access{attachment_writes},
                           .mDestinationStage = pipeline_stage::all_graphics,
                           .mDestinationAccess = read_memory_access{attachment_and_shader_reads},
                           .mSourceSubpass = source,
                           .mDestinationSubpass = destination};
}

// Negative numbers other than the outside marker would be cast to huge subpass indices, so
// check_dependency_subpasses has to come first.
std::uint32_t to_vk_subpass(std::int32_t subpass) {
    return subpass == renderpass_sync::external ? VK_SUBPASS_EXTERNAL : static_cast<std::uint32_t>(subpass);
}

// The subpass fields a handler leaves must name outside (-1) or a subpass of the
// pass, and lead forwards; Vulkan's behaviour is undefined otherwise.
void check_dependency_subpasses(const renderpass_sync& record, std::size_t subpass_count) {
    // The sign is tested before the conversion to an unsigned type. In a pass of 3 subpasses, -1,
    // 0, 1 and 2 are accepted, while -2 and 3 are not.
    const auto names_a_subpass = [subpass_count](std::int32_t subpass) {
        return subpass == renderpass_sync::external ||
               (subpass >= 0 && static_cast<std::size_t>(subpass) < subpass_count);
    };
    const auto source = record.mSourceSubpass;
    const auto destination = record.mDestinationSubpass;
    if (!names_a_subpass(source) || !names_a_subpass(destination)) {
        throw runtime_error(fmt::format("The subpass dependency from subpass {} to subpass {} names a subpass the "
                                        "render pass does not have; it has {} subpasses and -1 stands for outside.",
                                        source, destination, subpass_count));
    }
    if (record.is_from_outside() && record.is_to_outside()) {
        throw runtime_error(fmt::format("The subpass dependency from subpass {} to subpass {} leads from outside the "
                                        "render pass to outside it.",
                                        source, destination));
    }
    // Outside is left out of the comparison because its marker is -1: a dependency from subpass 2
    // to outside would otherwise count as leading backwards. Equal numbers pass, as a subpass may
    // depend on itself.
    if (!record.is_from_outside() && !record.is_to_outside() && source > destination) {
        throw runtime_error(fmt::format("The subpass dependency from subpass {} to subpass {} leads backwards; a "
                                        "dependency may only lead to the same or a later subpass.",
                                        source, destination));
    }
}

// Checks and converts a record after the handler has had its turn, so that changes made there are
// covered as well. The source access is optional and is validated only when one is set.
vk::SubpassDependency to_vk_dependency(const renderpass_sync& record, std::size_t subpass_count) {
    if (record.mSourceAccess) {
        record.mSourceAccess->validate();
    }
    check_dependency_subpasses(record, subpass_count);
    // The destination access is deliberately not checked against the read-type
    // set: the defaults include attachment writes, which must wait as well.
    return vk::SubpassDependency{
        .srcSubpass = to_vk_subpass(record.mSourceSubpass),
        .dstSubpass = to_vk_subpass(record.mDestinationSubpass),
        .srcStageMask = to_vk_pipeline_stage_flags(record.mSourceStage),
        .dstStageMask = to_vk_pipeline_stage_flags(record.mDestinationStage),
        .srcAccessMask = to_vk_access_flags(record.mSourceAccess),
        .dstAccessMask = to_vk_access_flags(record.mDestinationAccess),
        .dependencyFlags = {},
    };
}

} // namespace

// Either handler may be empty and is then skipped. The synchronisation handler is called once per
// dependency, that is, once more than there are subpasses, in the order of the pass. An exception
// from a check or a handler leaves before the Vulkan object is created.
owning_resource<renderpass_t> root::create_renderpass(std::vector<attachment> attachments,
                                                      unique_function<void(renderpass_sync&)> sync_handler,
                                                      unique_function<void(renderpass_t&)> alter_config) {
    if (attachments.empty()) {
        throw runtime_error("No attachments have been passed to the creation of a renderpass.");
    }
    // The first attachment sets the number of subpasses, and the loop below holds all the others
    // to it.
    const std::size_t subpass_count = attachments.front().number_of_subpasses();
    if (subpass_count == 0) {
        throw runtime_error("The first attachment has no usage entries, so the renderpass would have no subpasses. "
                            "Give every attachment one usage entry per subpass.");
    }

    renderpass_t result;
    // One gathering per subpass, shared by all attachments. The outer loop goes over attachments
    // while Vulkan wants lists per subpass, so the data is turned around here.
    std::vector<subpass_gathering> gatherings(subpass_count);
    const location_limits limits = device_location_limits(physical_device());

    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const attachment& a = attachments[i];
        // The position in the caller's list is the attachment number. Descriptions and clear
        // values are appended in that same order, which keeps both lists in line with the
        // references.
        const auto attachment_index = static_cast<std::uint32_t>(i);
        // An invalid operation is reported before a wrong number of entries.
        const auto load = to_vk_load_operation(a.mLoadOperation);
        const auto store = to_vk_store_operation(a.mStoreOperation);
        // Stencil operations that are not set follow the general ones: an attachment that is
        // cleared and has no stencil load operation gets its stencil cleared too.
        const auto stencil_load = to_vk_load_operation(a.mStencilLoadOperation.value_or(a.mLoadOperation));
        const auto stencil_store = to_vk_store_operation(a.mStencilStoreOperation.value_or(a.mStoreOperation));
        // Checked before any entry is read, so that a shorter list is never read past its end.
        if (a.number_of_subpasses() != subpass_count) {
            throw runtime_error("All attachments must have the exact same number of subpasses!");
        }

        const auto layouts = derive_layouts(a);
        result.mAttachmentDescriptions.push_back(vk::AttachmentDescription{
            .flags = {},
            .format = a.mFormat,
            .samples = a.mSampleCount,
            .loadOp = load,
            .storeOp = store,
            .stencilLoadOp = stencil_load,
            .stencilStoreOp = stencil_store,
            .initialLayout = layouts.mInitial,
            .finalLayout = layouts.mFinal,
        });
        result.mClearValues.push_back(clear_value_of(a));

        for (std::size_t j = 0; j < subpass_count; ++j) {
            const usage_type& use = a.mSubpassUsages.mEntries[j];
            // Checking comes first so that no location outside the device's limits can enter the
            // gathering and stretch the list built from it.
            check_usage_locations(use, i, j, limits, attachments);
            gather_use(gatherings[j], use, attachment_index, j);
        }
    }

    // The descriptions point into these arrays: fill them all before taking pointers.
    result.mSubpassData.resize(subpass_count);
    for (std::size_t j = 0; j < subpass_count; ++j) {
        auto& data = result.mSubpassData[j];
        auto& gathering = gatherings[j];
        order_by_location(gathering.mInputs, data.mInputAttachments, nullptr);
        // Colour and resolve lists are written in one walk and end up equally long, which matters
        // because the description below passes a single count for both.
        order_by_location(gathering.mColors, data.mColorAttachments, &data.mResolveAttachments);
        data.mDepthStencilAttachments = std::move(gathering.mDepthStencils);
        data.mPreserveAttachments = std::move(gathering.mPreserved);
    }
    for (const auto& data : result.mSubpassData) {
        result.mSubpassDescriptions.push_back(vk::SubpassDescription{
            .flags = {},
            .pipelineBindPoint = vk::PipelineBindPoint::eGraphics,
            .inputAttachmentCount = static_cast<std::uint32_t>(data.mInputAttachments.size()),
            .pInputAttachments = data.mInputAttachments.data(),
            .colorAttachmentCount = static_cast<std::uint32_t>(data.mColorAttachments.size()),
            .pColorAttachments = data.mColorAttachments.data(),
            .pResolveAttachments = data.mResolveAttachments.empty() ? nullptr : data.mResolveAttachments.data(),
            // A second depth/stencil use in the same subpass has no effect.
            .pDepthStencilAttachment =
                data.mDepthStencilAttachments.empty() ? nullptr : &data.mDepthStencilAttachments.front(),
            .preserveAttachmentCount = static_cast<std::uint32_t>(data.mPreserveAttachments.size()),
            .pPreserveAttachments = data.mPreserveAttachments.data(),
        });
    }

    // outside -> 0, 0 -> 1, ..., n-1 -> outside; each record starts from its defaults.
    const auto last = static_cast<std::int32_t>(subpass_count);
    // One round more than there are subpasses. With 3 subpasses the pairs are -1 to 0, 0 to 1, 1
    // to 2 and 2 to -1; with a single one they are -1 to 0 and 0 to -1.
    for (std::int32_t k = 0; k <= last; ++k) {
        const std::int32_t source = k == 0 ? renderpass_sync::external : k - 1;
        const std::int32_t destination = k == last ? renderpass_sync::external : k;
        renderpass_sync record = default_dependency(source, destination);
        if (sync_handler) {
            // The handler gets the record by reference and may change every field, including the
            // subpass numbers. The record is made anew in each round, so a change does not carry
            // over to the next dependency.
            sync_handler(record);
        }
        result.mSubpassDependencies.push_back(to_vk_dependency(record, subpass_count));
    }

    // Runs when all lists are filled but nothing has been created, so its changes take effect in
    // the create call. What it changes is not checked again here. The subpass descriptions hold
    // pointers and counts for the arrays in mSubpassData, so growing one of those arrays calls for
    // updating its description too.
    if (alter_config) {
        alter_config(result);
    }

    // The counts are taken here, after the handler, so entries it added or removed are included.
    // Vulkan reads the arrays only during this call.
    result.mRenderPass = device().createRenderPassUnique(vk::RenderPassCreateInfo{
        .flags = {},
        .attachmentCount = static_cast<std::uint32_t>(result.mAttachmentDescriptions.size()),
        .pAttachments = result.mAttachmentDescriptions.data(),
        .subpassCount = static_cast<std::uint32_t>(result.mSubpassDescriptions.size()),
        .pSubpasses = result.mSubpassDescriptions.data(),
        .dependencyCount = static_cast<std::uint32_t>(result.mSubpassDependencies.size()),
        .pDependencies = result.mSubpassDependencies.data(),
    });
    return owning_resource<renderpass_t>(std::move(result));
}

} // namespace tsk
