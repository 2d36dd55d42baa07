// Lists recorded by workers into command buffers of their own.
#include "platform/render/vulkan/device_state.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

// What a pass's targets look like to a list recorded for it.
void PassFormats(const PassDesc& pass, VkFormat colours[4], uint32_t* colourCount, VkFormat* depth) {
  *colourCount = 0;
  for (int32_t i = 0; i < pass.colourCount && i < 4; ++i) {
    colours[(*colourCount)++] = pass.colours[i] != nullptr ? ToVk(pass.colours[i]->format) : VK_FORMAT_UNDEFINED;
  }
  *depth = pass.depth != nullptr ? ToVk(pass.depth->format) : VK_FORMAT_UNDEFINED;
}

VulkanCommandList::VulkanCommandList(VulkanDevice* device)
    : CommandList(device), device_(device), s_(std::make_unique<State>()) {}

VulkanCommandList::~VulkanCommandList() {
  VulkanDevice::State& d = *device_->s_;
  for (int32_t i = 0; i < FramesInFlight; ++i) {
    // A frame in flight may still run the list's commands.
    if (d.contexts[i].submitted) device_->WaitContext(i);
    if (s_->pools[i] != VK_NULL_HANDLE) vkDestroyCommandPool(d.device, s_->pools[i], nullptr);
    for (Buffer* chunk : s_->rings[i].chunks) device_->DoDestroyBuffer(chunk);
  }
}

CommandList* VulkanDevice::DoCreateCommandList() {
  State& s = *s_;
  if (lost_) return nullptr;
  std::unique_ptr<VulkanCommandList> list(new VulkanCommandList(this));
  VulkanCommandList::State& l = *list->s_;
  for (int32_t i = 0; i < FramesInFlight; ++i) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = s.queueFamily;
    if (vkCreateCommandPool(s.device, &poolInfo, nullptr, &l.pools[i]) != VK_SUCCESS) return nullptr;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = l.pools[i];
    allocate.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
    allocate.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(s.device, &allocate, &l.buffers[i]) != VK_SUCCESS) return nullptr;
    Buffer* first = DoCreateBuffer(BufferKind::Uniform, ListUniformBytes);
    l.rings[i].chunkBytes = ListUniformBytes;
    if (first == nullptr) return nullptr;
    l.rings[i].chunks.push_back(first);
  }
  l.buffer = l.buffers[0];
  l.uniforms = &l.rings[0];
  return list.release();
}

void VulkanDevice::DoDestroyCommandList(CommandList* list) {
  if (list == nullptr) return;
  // The frame being recorded may have executed the list's commands: its
  // command buffers go once that frame has run, as images and buffers do.
  if (FrameContext* context = DoomTarget(); context != nullptr) {
    context->doomedLists.push_back(list);
    return;
  }
  delete list;
}

bool VulkanCommandList::DoBegin(const PassDesc& pass) {
  State& l = *s_;
  // Recorded for the frame being recorded: its context's command buffer
  // and constants are the ones no frame in flight uses.
  if (device_->IsLost() || l.recording || !device_->InFrame()) return false;
  Image* first = pass.colourCount > 0 ? pass.colours[0] : pass.depth;
  if (first == nullptr) return false;
  l.slot = device_->s_->slot;
  l.buffer = l.buffers[l.slot];
  l.uniforms = &l.rings[l.slot];
  PassFormats(pass, l.colourFormats, &l.colourCount, &l.depthFormat);
  VkCommandBufferInheritanceRenderingInfo rendering{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_RENDERING_INFO};
  rendering.colorAttachmentCount = l.colourCount;
  rendering.pColorAttachmentFormats = l.colourFormats;
  rendering.depthAttachmentFormat = l.depthFormat;
  rendering.stencilAttachmentFormat =
      l.depthFormat == VK_FORMAT_D32_SFLOAT_S8_UINT ? l.depthFormat : VK_FORMAT_UNDEFINED;
  rendering.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkCommandBufferInheritanceInfo inheritance{VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO};
  inheritance.pNext = &rendering;
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
  begin.pInheritanceInfo = &inheritance;
  vkResetCommandBuffer(l.buffer, 0);
  vkBeginCommandBuffer(l.buffer, &begin);
  const int32_t width = pass.width > 0 ? pass.width : first->width;
  const int32_t height = pass.height > 0 ? pass.height : first->height;
  VkViewport viewport{static_cast<float>(pass.x), static_cast<float>(pass.y + height), static_cast<float>(width),
                      -static_cast<float>(height), 0.0f, 1.0f};
  VkRect2D scissor{{pass.x, pass.y}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
  vkCmdSetViewport(l.buffer, 0, 1, &viewport);
  vkCmdSetScissor(l.buffer, 0, 1, &scissor);
  DefaultStencil(l.buffer);
  l.uniforms->Reset();
  l.uniformBuffer = l.uniforms->chunks[0];
  l.uniformOffset = 0;
  l.uniformSize = 16;
  l.uniformsRefused = false;
  l.uniformsSet = false;
  l.pushedValid = false;
  l.pipeline = nullptr;
  for (Buffer*& bound : l.storage) bound = nullptr;
  for (Image*& texture : l.textures) texture = nullptr;
  l.recording = true;
  l.ended = false;
  draws_ = 0;
  triangles_ = 0;
  return true;
}

void VulkanCommandList::DoBindPipeline(Pipeline* pipeline) {
  if (!s_->recording || pipeline == nullptr || pipeline->compute) return;
  s_->pipeline = pipeline;
  vkCmdBindPipeline(s_->buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->pipeline);
}

bool VulkanCommandList::DoSetUniforms(const void* bytes, size_t size) {
  State& l = *s_;
  if (!l.recording) return false;
  l.uniformsRefused = true;
  if (bytes == nullptr || size == 0 || size > MaxConstantBytes) return false;
  Buffer* buffer = nullptr;
  VkDeviceSize offset = 0;
  if (!Place(*device_, *l.uniforms, device_->s_->uniformAlignment, bytes, size, &buffer, &offset)) return false;
  l.uniformBuffer = buffer;
  l.uniformOffset = offset;
  l.uniformSize = size;
  l.uniformsRefused = false;
  l.uniformsSet = true;
  return true;
}

void VulkanCommandList::DoBindStorage(Buffer* buffer) { s_->storage[0] = buffer; }

void VulkanCommandList::DoBindStorageAt(int32_t slot, Buffer* buffer) {
  if (slot >= 0 && slot < StorageSlots) s_->storage[slot] = buffer;
}

void VulkanCommandList::DoBindTexture(int32_t slot, Image* image) {
  if (slot >= 0 && slot < TextureSlots) s_->textures[slot] = image;
}

void VulkanCommandList::DoBindVertexBuffer(Buffer* buffer, size_t offset) {
  if (!s_->recording || buffer == nullptr) return;
  const VkDeviceSize at = offset;
  vkCmdBindVertexBuffers(s_->buffer, 0, 1, &buffer->buffer, &at);
}

void VulkanCommandList::DoBindIndexBuffer(Buffer* buffer, size_t offset) {
  if (!s_->recording || buffer == nullptr) return;
  vkCmdBindIndexBuffer(s_->buffer, buffer->buffer, offset, VK_INDEX_TYPE_UINT32);
}

namespace {
void PushListBindings(VulkanDevice::State& d, VulkanCommandList::State& l) {
  if (l.pushedValid && l.pushedUniform == l.uniformBuffer->buffer && l.pushedOffset == l.uniformOffset &&
      l.pushedSize == l.uniformSize && std::equal(l.storage, l.storage + StorageSlots, l.pushedStorage) &&
      std::equal(l.textures, l.textures + TextureSlots, l.pushedTextures)) {
    return;
  }
  Push(d, l.buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, l.uniformBuffer->buffer, l.uniformOffset, l.uniformSize,
       l.storage, l.textures);
  l.pushedValid = true;
  l.pushedUniform = l.uniformBuffer->buffer;
  l.pushedOffset = l.uniformOffset;
  l.pushedSize = l.uniformSize;
  std::copy(l.storage, l.storage + StorageSlots, l.pushedStorage);
  std::copy(l.textures, l.textures + TextureSlots, l.pushedTextures);
}
}  // namespace

bool VulkanCommandList::DoDrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t vertexOffset,
                              uint32_t instanceCount) {
  State& l = *s_;
  if (!l.recording || l.pipeline == nullptr || indexCount == 0 || instanceCount == 0 || l.uniformsRefused ||
      !ConstantsFit(*device_, *l.pipeline, l.uniformsSet, l.uniformSize)) {
    return false;
  }
  PushListBindings(*device_->s_, l);
  vkCmdDrawIndexed(l.buffer, indexCount, instanceCount, firstIndex, vertexOffset, 0);
  ++draws_;
  triangles_ += static_cast<int64_t>(indexCount / 3) * instanceCount;
  return true;
}

bool VulkanCommandList::DoDraw(uint32_t vertexCount) {
  State& l = *s_;
  if (!l.recording || l.pipeline == nullptr || vertexCount == 0 || l.uniformsRefused ||
      !ConstantsFit(*device_, *l.pipeline, l.uniformsSet, l.uniformSize))
    return false;
  PushListBindings(*device_->s_, l);
  vkCmdDraw(l.buffer, vertexCount, 1, 0, 0);
  ++draws_;
  triangles_ += vertexCount / 3;
  return true;
}

bool VulkanCommandList::DoEnd() {
  State& l = *s_;
  if (!l.recording) return false;
  l.recording = false;
  l.ended = vkEndCommandBuffer(l.buffer) == VK_SUCCESS;
  return l.ended;
}

}  // namespace engine::platform::gpu
