// Barriers: what a command waits for, and image layouts.
#include "platform/render/vulkan/device_state.h"

#include <algorithm>

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

// Makes every write of the commands before visible to every command after
// (and, with `host`, to the host once the frame has finished): the
// dispatches, copies and fills of a frame are few, so one full barrier
// each way costs little and orders compute, transfer, indirect arguments
// and draws alike.
void MemoryBarrier(VkCommandBuffer cmd, bool host) {
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = host ? VK_PIPELINE_STAGE_2_HOST_BIT : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask =
      host ? VK_ACCESS_2_HOST_READ_BIT : VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = 1;
  dependency.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
}


namespace {

// The move of a whole image from its layout to `layout`, after whatever
// wrote it and before whatever reads or writes it next.
VkImageMemoryBarrier2 WholeImageBarrier(const Image* image, VkImageLayout layout) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = image->layout;
  barrier.newLayout = layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image->image;
  barrier.subresourceRange = {AspectOf(image->format), 0, static_cast<uint32_t>(image->levels), 0, 1};
  return barrier;
}

}  // namespace

bool Transition(VkCommandBuffer cmd, Image* image, VkImageLayout layout) {
  if (image->layout == layout) return false;
  VkImageMemoryBarrier2 barrier = WholeImageBarrier(image, layout);
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(cmd, &dependency);
  image->layout = layout;
  return true;
}



// Adds the image's move to `layout` (or, already there, the wait for what
// wrote it before) to the barriers gathered.
void AddImageBarrier(VulkanDevice::State& s, Image* image, VkImageLayout layout) {
  VkImageMemoryBarrier2 barrier = WholeImageBarrier(image, layout);
  s.barriers.push_back(barrier);
  image->layout = layout;
  // The barrier waits for what was written to it.
  s.written.erase(std::remove(s.written.begin(), s.written.end(), image), s.written.end());
}

void NoteWritten(VulkanDevice::State& s, Image* image) {
  if (std::find(s.written.begin(), s.written.end(), image) == s.written.end()) s.written.push_back(image);
}

bool WaitsForWritten(const VulkanDevice::State& s, Image* const* targets, size_t count) {
  for (const Image* image : s.written) {
    if (image->layout == VK_IMAGE_LAYOUT_GENERAL || std::find(targets, targets + count, image) != targets + count) {
      return true;
    }
  }
  return false;
}

// The unread images other than `keep` become readable.
void AddUnread(VulkanDevice::State& s, Image* const* keep, size_t keepCount) {
  for (Image* image : s.unread) {
    if (std::find(keep, keep + keepCount, image) == keep + keepCount) {
      AddImageBarrier(s, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
  }
  s.unread.clear();
}

// Records the barriers gathered, with a full memory barrier too when
// `memory` (toward the host when `host`), in one call; nothing when there
// is nothing to record.
void RecordBarriers(VulkanDevice::State& s, VkCommandBuffer cmd, bool memory, bool host) {
  if (s.barriers.empty() && !memory) return;
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = host ? VK_PIPELINE_STAGE_2_HOST_BIT : VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask =
      host ? VK_ACCESS_2_HOST_READ_BIT : VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.memoryBarrierCount = memory ? 1 : 0;
  dependency.pMemoryBarriers = &barrier;
  dependency.imageMemoryBarrierCount = static_cast<uint32_t>(s.barriers.size());
  dependency.pImageMemoryBarriers = s.barriers.data();
  vkCmdPipelineBarrier2(cmd, &dependency);
  if (cmd == s.frame) ++s.frameBarriers;
  if (memory) s.written.clear();
  s.barriers.clear();
}

// Before a dispatch, copy or fill: what earlier commands wrote (images of
// ended passes among it) is ready for it, unless the last command was
// already a full barrier.
void BarrierBefore(VulkanDevice::State& s) {
  AddUnread(s, nullptr, 0);
  if (s.barrierLast && s.barriers.empty()) return;
  RecordBarriers(s, s.frame, true);
}

// After one: what it wrote is ready for every later command.
void BarrierAfter(VulkanDevice::State& s) {
  RecordBarriers(s, s.frame, true);
  s.barrierLast = true;
}

// Before and after a dispatch, copy, fill or update that touches only
// buffers their caller orders (BarrierBuffers): no memory barrier of the
// device's own, only the moves of images gathered meanwhile (those of
// ended passes), which are the device's.
void OrderedBefore(VulkanDevice::State& s) {
  AddUnread(s, nullptr, 0);
  if (!s.barriers.empty()) RecordBarriers(s, s.frame, false);
  s.barrierLast = false;
}

bool Ordered(const Buffer* const* buffers, size_t count) {
  bool any = false;
  for (size_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr && !buffers[i]->ordered) return false;
    any = any || buffers[i] != nullptr;
  }
  return any;
}

namespace {

// Where and how a buffer's uses touch it, by use bit.
void StagesOf(uint32_t uses, VkPipelineStageFlags2* stages, VkAccessFlags2* access) {
  struct Touch {
    uint32_t use;
    VkPipelineStageFlags2 stages;
    VkAccessFlags2 access;
  };
  static constexpr Touch touches[] = {
      {BufferComputeRead, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT},
      {BufferComputeWrite, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT},
      {BufferTransferRead, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT},
      {BufferTransferWrite, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT},
      {BufferIndirectRead, VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT},
      {BufferShaderRead, VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
       VK_ACCESS_2_SHADER_STORAGE_READ_BIT},
      {BufferIndexRead, VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT, VK_ACCESS_2_INDEX_READ_BIT},
  };
  *stages = 0;
  *access = 0;
  for (const Touch& touch : touches) {
    if ((uses & touch.use) == 0) continue;
    *stages |= touch.stages;
    *access |= touch.access;
  }
}

}  // namespace

bool VulkanDevice::DoBarrierBuffers(Buffer* const* buffers, const uint32_t* before, const uint32_t* after,
                                    int32_t count) {
  State& s = *s_;
  if (lost_ || !inFrame_ || inPass_ || count < 0 ||
      (count > 0 && (buffers == nullptr || before == nullptr || after == nullptr)))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    if (buffers[i] == nullptr || !ValidBufferUses(before[i]) || !ValidBufferUses(after[i])) return false;
  }
  if (count == 0) return true;
  std::vector<VkBufferMemoryBarrier2> barriers(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    VkBufferMemoryBarrier2& barrier = barriers[static_cast<size_t>(i)];
    barrier = VkBufferMemoryBarrier2{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
    StagesOf(before[i], &barrier.srcStageMask, &barrier.srcAccessMask);
    StagesOf(after[i], &barrier.dstStageMask, &barrier.dstAccessMask);
    // Only a write has anything to make visible; a read before only waits.
    if ((before[i] & BufferWrites) == 0) barrier.srcAccessMask = 0;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = buffers[i]->buffer;
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    buffers[i]->ordered = true;
  }
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.bufferMemoryBarrierCount = static_cast<uint32_t>(barriers.size());
  dependency.pBufferMemoryBarriers = barriers.data();
  dependency.imageMemoryBarrierCount = static_cast<uint32_t>(s.barriers.size());
  dependency.pImageMemoryBarriers = s.barriers.data();
  vkCmdPipelineBarrier2(s.frame, &dependency);
  s.barriers.clear();
  ++s.frameBarriers;
  s.barrierLast = false;
  return true;
}

// An image the caller moves between layouts itself is no longer unread.
void Claim(VulkanDevice::State& s, Image* image) {
  s.unread.erase(std::remove(s.unread.begin(), s.unread.end(), image), s.unread.end());
}

namespace {

// The layout of an image for the uses its owner names (0: not a use
// TransitionImages takes).
VkImageLayout LayoutOfUses(const Image* image, uint32_t uses) {
  const bool depth = IsDepth(image->format);
  switch (uses) {
    case Sampled: return depth ? ReadOnlyDepth : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case ColourTarget: return depth ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case DepthTarget: return depth ? DepthLayout(image->format) : VK_IMAGE_LAYOUT_UNDEFINED;
    case Sampled | ColourTarget:
    case Sampled | DepthTarget: return VK_IMAGE_LAYOUT_GENERAL;
    default: return VK_IMAGE_LAYOUT_UNDEFINED;
  }
}

}  // namespace

bool VulkanDevice::DoTransitionImages(Image* const* images, const uint32_t* uses, int32_t count) {
  State& s = *s_;
  if (lost_ || !inFrame_ || inPass_ || count < 0 || (count > 0 && (images == nullptr || uses == nullptr))) return false;
  for (int32_t i = 0; i < count; ++i) {
    const Image* image = images[i];
    if (image == nullptr || !Explicit(image) || (image->usage & uses[i]) != uses[i]) return false;
    if (LayoutOfUses(image, uses[i]) == VK_IMAGE_LAYOUT_UNDEFINED) return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    Image* image = images[i];
    const VkImageLayout layout = LayoutOfUses(image, uses[i]);
    const bool written = std::find(s.written.begin(), s.written.end(), image) != s.written.end();
    if (image->layout != layout || written) AddImageBarrier(s, image, layout);
  }
  if (s.barriers.empty()) return true;
  // Each move waits for what was written to its image.
  RecordBarriers(s, s.frame, false);
  s.barrierLast = false;
  // The images' sampled layouts may have changed under bindings pushed.
  for (State::Pushed& pushed : s.pushed) pushed.valid = false;
  return true;
}

}  // namespace engine::platform::gpu
