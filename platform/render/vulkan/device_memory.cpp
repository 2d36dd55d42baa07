// Memory, images and buffers: ranges of a few large allocations, uploads
// through the staging ring.
#include "platform/render/vulkan/device_state.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/render/vulkan/memory_types.h"

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

int64_t VulkanDevice::DeviceBytes() const {
  int64_t total = 0;
  for (const MemoryPool& pool : s_->pools) {
    for (int32_t b = 0; b < pool.ranges.BlockCount(); ++b) total += static_cast<int64_t>(pool.ranges.BlockBytes(b));
  }
  return total;
}

namespace {

// A range of memory of the type for the requirements; invalid when none.
// Its block's memory and mapping come with it (read under the lock: another
// thread may add a block meanwhile). Images (`optimal`) and buffers take
// blocks of their own, so that no buffer shares a page with an image
// whatever the device's bufferImageGranularity; *poolOut names the pool.
BlockRange Allocate(VulkanDevice::State& s, const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted, bool optimal,
                    int32_t* poolOut, VkDeviceMemory* memoryOut, uint8_t** mappedOut) {
  const int32_t type = FindMemoryType(s.memory, needs.memoryTypeBits, wanted);
  if (type < 0) return {};
  const int32_t poolIndex = type * 2 + (optimal ? 1 : 0);
  std::lock_guard<std::mutex> lock(s.memoryLock);
  MemoryPool& pool = s.pools[static_cast<size_t>(poolIndex)];
  BlockRange range = pool.ranges.Allocate(needs.size, needs.alignment);
  if (!range.Valid()) {
    const uint64_t bytes = std::max<uint64_t>(BlockSize, needs.size);
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = bytes;
    info.memoryTypeIndex = static_cast<uint32_t>(type);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(s.device, &info, nullptr, &memory) != VK_SUCCESS) return {};
    uint8_t* mapped = nullptr;
    // Buffers' blocks are mapped (the type is host-visible for them).
    if (!optimal && (s.memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
      void* pointer = nullptr;
      if (vkMapMemory(s.device, memory, 0, VK_WHOLE_SIZE, 0, &pointer) != VK_SUCCESS) {
        vkFreeMemory(s.device, memory, nullptr);
        return {};
      }
      mapped = static_cast<uint8_t*>(pointer);
    }
    pool.ranges.AddBlock(bytes);
    pool.memories.push_back(memory);
    pool.mapped.push_back(mapped);
    range = pool.ranges.Allocate(needs.size, needs.alignment);
  }
  *poolOut = poolIndex;
  if (range.Valid()) {
    *memoryOut = pool.memories[static_cast<size_t>(range.block)];
    *mappedOut = pool.mapped[static_cast<size_t>(range.block)];
  }
  return range;
}

void FreeRange(VulkanDevice::State& s, int32_t poolIndex, const BlockRange& range) {
  std::lock_guard<std::mutex> lock(s.memoryLock);
  s.pools[static_cast<size_t>(poolIndex)].ranges.Free(range);
}

}  // namespace

// Copies a block into the ring (a new chunk when the current one is full;
// no copy for null bytes); false without memory for a chunk.
bool Place(VulkanDevice& device, ConstantRing& ring, VkDeviceSize alignment, const void* bytes, size_t size,
           Buffer** bufferOut, VkDeviceSize* offsetOut, BufferKind kind) {
  while (true) {
    if (ring.chunk == ring.chunks.size()) {
      Buffer* chunk = device.DoCreateBuffer(kind, std::max<VkDeviceSize>(ring.chunkBytes, size));
      if (chunk == nullptr) return false;
      ring.chunks.push_back(chunk);
    }
    Buffer* chunk = ring.chunks[ring.chunk];
    const VkDeviceSize offset = (ring.used + alignment - 1) & ~(alignment - 1);
    if (offset + size <= chunk->bytes) {
      if (bytes != nullptr) std::memcpy(chunk->mapped + offset, bytes, size);
      ring.used = offset + size;
      *bufferOut = chunk;
      *offsetOut = offset;
      return true;
    }
    ++ring.chunk;
    ring.used = 0;
  }
}

Image* VulkanDevice::DoCreateImage(Format format, int32_t width, int32_t height, int32_t levels, uint32_t usage) {
  State& s = *s_;
  if (lost_ || width < 1 || height < 1 || levels < 1) return nullptr;
  int32_t chain = 1;
  while ((width >> chain) > 0 || (height >> chain) > 0) ++chain;
  if (levels > chain) return nullptr;
  if (IsDepth(format) != ((usage & DepthTarget) != 0) && (usage & (DepthTarget | ColourTarget)) != 0) return nullptr;
  if (IsCompressed(format) && (usage & (ColourTarget | DepthTarget)) != 0) return nullptr;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = ToVk(format);
  info.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  info.mipLevels = static_cast<uint32_t>(levels);
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if ((usage & ColourTarget) != 0) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if ((usage & DepthTarget) != 0) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto image = std::make_unique<Image>();
  if (vkCreateImage(s.device, &info, nullptr, &image->image) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(s.device, image->image, &needs);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  image->range = Allocate(s, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true, &image->memoryType, &memory, &mapped);
  if (!image->range.Valid()) {
    vkDestroyImage(s.device, image->image, nullptr);
    return nullptr;
  }
  vkBindImageMemory(s.device, image->image, memory, image->range.offset);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = image->image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.subresourceRange = {AspectOf(format), 0, static_cast<uint32_t>(levels), 0, 1};
  if (vkCreateImageView(s.device, &view, nullptr, &image->targetView) != VK_SUCCESS) {
    vkDestroyImage(s.device, image->image, nullptr);
    FreeRange(s, image->memoryType, image->range);
    return nullptr;
  }
  image->view = image->targetView;
  if (HasStencil(format)) {
    // A sampled view holds one aspect: shaders read the depth.
    view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCreateImageView(s.device, &view, nullptr, &image->view);
  }
  image->format = format;
  image->width = width;
  image->height = height;
  image->levels = levels;
  image->usage = usage;
  return image.release();
}

bool VulkanDevice::DoUploadImage(Image* image, int32_t level, const void* bytes, size_t size) {
  State& s = *s_;
  if (lost_ || image == nullptr || bytes == nullptr || level < 0 || level >= image->levels) return false;
  const int32_t w = std::max(1, image->width >> level);
  const int32_t h = std::max(1, image->height >> level);
  if (size != LevelBytes(image->format, w, h) || IsDepth(image->format)) return false;
  // The other levels keep their contents: the whole image moves between
  // layouts together.
  Claim(s, image);
  int32_t moves = 0;
  auto record = [&](VkCommandBuffer cmd, Buffer* staging, VkDeviceSize offset) {
    moves += Transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) ? 1 : 0;
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.imageSubresource = {AspectOf(image->format), static_cast<uint32_t>(level), 0, 1};
    copy.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    vkCmdCopyBufferToImage(cmd, staging->buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    moves += Transition(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) ? 1 : 0;
  };
  VkCommandBuffer cmd = CopyCommands();
  if (cmd == VK_NULL_HANDLE && inPass_) {
    // No copy is recorded inside a pass: it goes with the copies that run
    // ahead of the frame, which is right only for an image the frame has
    // not moved between layouts (a new image, or a texture the frame has
    // not written): it is in the layout it had when the frame began.
    const bool target = (image->usage & (ColourTarget | DepthTarget)) != 0;
    const bool untouched = image->layout == VK_IMAGE_LAYOUT_UNDEFINED ||
                           (!target && image->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL &&
                            image->writtenFrame != s.frameNumber);
    if (!untouched) return false;
    cmd = OpenUploads();
  }
  if (cmd == VK_NULL_HANDLE) return false;
  // Into the frame, or ahead of it: nothing waits here.
  Buffer* staging = nullptr;
  VkDeviceSize offset = 0;
  if (!Place(*this, *s.staging, 16, bytes, size, &staging, &offset, BufferKind::Storage)) return false;
  record(cmd, staging, offset);
  if (cmd == s.frame) {
    image->writtenFrame = s.frameNumber;
    s.frameBarriers += moves;
  }
  return true;
}

VkCommandBuffer VulkanDevice::CopyCommands() {
  State& s = *s_;
  if (inPass_) return VK_NULL_HANDLE;
  if (inFrame_) return s.frame;
  return OpenUploads();
}

VkCommandBuffer VulkanDevice::OpenUploads() {
  State& s = *s_;
  if (!Acquire()) return VK_NULL_HANDLE;
  if (!s.uploadsOpen) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkResetCommandBuffer(s.uploads, 0) != VK_SUCCESS || vkBeginCommandBuffer(s.uploads, &begin) != VK_SUCCESS) {
      return VK_NULL_HANDLE;
    }
    s.uploadsOpen = true;
    s.uploaded.clear();
    // After what the frames still running read and wrote.
    MemoryBarrier(s.uploads);
  }
  return s.uploads;
}

bool VulkanDevice::RunUploads() {
  State& s = *s_;
  if (!s.uploadsOpen) return true;
  s.uploadsOpen = false;
  MemoryBarrier(s.uploads);  // what the copies wrote, for what follows
  vkEndCommandBuffer(s.uploads);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &s.uploads;
  // The acquired context's fence: it was free (Acquire waited for it), and
  // it signals after every frame submitted before these copies.
  FrameContext& context = s.contexts[s.slot];
  vkResetFences(s.device, 1, &context.fence);
  VkResult result = vkQueueSubmit(s.queue, 1, &submit, context.fence);
  if (result == VK_SUCCESS) {
    context.submitted = true;
    result = WaitContext(s.slot) ? VK_SUCCESS : VK_ERROR_DEVICE_LOST;
  }
  if (result != VK_SUCCESS) {
    MarkLost(result);
    vkDeviceWaitIdle(s.device);
    return false;
  }
  // Every frame before has finished too: what they measured is read and
  // what waited for them freed.
  for (int32_t i = 0; i < FramesInFlight; ++i) {
    FrameContext& each = s.contexts[i];
    if (each.submitted) {
      each.submitted = false;
      Harvest(i);
    }
    if (i != s.slot) FlushContext(*this, each);
  }
  // The copies have run: their staging is free again.
  context.staging.Reset();
  return true;
}

void VulkanDevice::DoDestroyImage(Image* image) {
  if (image == nullptr) return;
  State& s = *s_;
  if (FrameContext* context = DoomTarget(); context != nullptr) {
    context->doomedImages.push_back(image);
    for (Image*& bound : s.textures) {
      if (bound == image) bound = nullptr;
    }
    return;
  }
  if (image->view != image->targetView) vkDestroyImageView(s.device, image->view, nullptr);
  vkDestroyImageView(s.device, image->targetView, nullptr);
  vkDestroyImage(s.device, image->image, nullptr);
  FreeRange(s, image->memoryType, image->range);
  delete image;
}

Format VulkanDevice::ImageFormat(const Image* image) const { return image != nullptr ? image->format : Format::Rgba8; }
int32_t VulkanDevice::ImageWidth(const Image* image) const { return image != nullptr ? image->width : 0; }
int32_t VulkanDevice::ImageHeight(const Image* image) const { return image != nullptr ? image->height : 0; }

Buffer* VulkanDevice::DoCreateBuffer(BufferKind kind, size_t bytes) { return MakeBuffer(kind, bytes, false); }

Buffer* VulkanDevice::DoCreateDeviceBuffer(BufferKind kind, size_t bytes) { return MakeBuffer(kind, bytes, true); }

Buffer* VulkanDevice::MakeBuffer(BufferKind kind, size_t bytes, bool deviceLocal) {
  State& s = *s_;
  if (lost_ || bytes == 0) return nullptr;
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = bytes;
  switch (kind) {
    case BufferKind::Vertex: info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT; break;
    case BufferKind::Index: info.usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT; break;
    // The uniform ring also stands in for an unbound storage buffer.
    case BufferKind::Uniform: info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT; break;
    case BufferKind::Storage:
    case BufferKind::Indirect: info.usage = VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT; break;
    case BufferKind::Stream:
      if (!s.streamOutput) return nullptr;
      info.usage = VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
      break;
  }
  info.usage |=
      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  auto buffer = std::make_unique<Buffer>();
  if (vkCreateBuffer(s.device, &info, nullptr, &buffer->buffer) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(s.device, buffer->buffer, &needs);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  const VkMemoryPropertyFlags wanted =
      deviceLocal ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                  : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  buffer->range = Allocate(s, needs, wanted, false, &buffer->memoryType, &memory, &mapped);
  if (!buffer->range.Valid()) {
    vkDestroyBuffer(s.device, buffer->buffer, nullptr);
    return nullptr;
  }
  vkBindBufferMemory(s.device, buffer->buffer, memory, buffer->range.offset);
  buffer->mapped = mapped != nullptr ? mapped + buffer->range.offset : nullptr;
  buffer->deviceLocal = deviceLocal;
  buffer->kind = kind;
  buffer->bytes = bytes;
  return buffer.release();
}

void* VulkanDevice::Mapped(Buffer* buffer) {
  return buffer != nullptr && !lost_ && !buffer->deviceLocal ? buffer->mapped : nullptr;
}

bool VulkanDevice::DoUpdate(Buffer* buffer, size_t offset, const void* bytes, size_t size) {
  State& s = *s_;
  if (lost_ || buffer == nullptr || bytes == nullptr || offset > buffer->bytes || size > buffer->bytes - offset)
    return false;
  if (!buffer->deviceLocal) {
    std::memcpy(buffer->mapped + offset, bytes, size);
    return true;
  }
  if (size == 0) return true;
  VkCommandBuffer cmd = CopyCommands();
  Buffer* staging = nullptr;
  VkDeviceSize from = 0;
  if (cmd == VK_NULL_HANDLE || !Place(*this, *s.staging, 16, bytes, size, &staging, &from, BufferKind::Storage))
    return false;
  const VkBufferCopy region{from, offset, size};
  if (inFrame_) {
    // After what the frame's earlier commands read of it, before what the
    // later ones read.
    // A buffer its caller orders waits as the caller said (BarrierBuffers).
    buffer->ordered ? OrderedBefore(s) : BarrierBefore(s);
    vkCmdCopyBuffer(cmd, staging->buffer, buffer->buffer, 1, &region);
    if (!buffer->ordered) BarrierAfter(s);
  } else {
    // Ahead of the next frame, whose commands wait for it (the barrier at
    // the end of those copies); after an earlier copy into the same buffer.
    if (std::find(s.uploaded.begin(), s.uploaded.end(), buffer) != s.uploaded.end()) {
      MemoryBarrier(cmd);
      s.uploaded.clear();
    }
    s.uploaded.push_back(buffer);
    vkCmdCopyBuffer(cmd, staging->buffer, buffer->buffer, 1, &region);
  }
  return true;
}

void VulkanDevice::DoDestroyBuffer(Buffer* buffer) {
  if (buffer == nullptr) return;
  State& s = *s_;
  if (FrameContext* context = DoomTarget(); context != nullptr) {
    context->doomedBuffers.push_back(buffer);
    for (Buffer*& bound : s.storage) {
      if (bound == buffer) bound = nullptr;
    }
    return;
  }
  vkDestroyBuffer(s.device, buffer->buffer, nullptr);
  FreeRange(s, buffer->memoryType, buffer->range);
  delete buffer;
}

}  // namespace engine::platform::gpu
