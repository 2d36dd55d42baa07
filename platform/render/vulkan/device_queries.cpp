// Sample, timer and stream output queries; stream output.
#include "platform/render/vulkan/device_state.h"

#include <vector>

// Vulkan records are written as {sType} with the rest zeroed, the API's own
// idiom.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace engine::platform::gpu {

namespace {
// Each kind has its own slot table, and the index in it is also the query's place in that kind's
// Vulkan pool.
std::vector<Query*>& SlotsOf(VulkanDevice::State& s, QueryKind kind) {
  return kind == QueryKind::Timer ? s.timerSlots : kind == QueryKind::StreamPrimitives ? s.streamSlots : s.sampleSlots;
}
}  // namespace

Query* VulkanDevice::DoCreateQuery(QueryKind kind) {
  State& s = *s_;
  if (lost_ || (kind == QueryKind::StreamPrimitives && !s.streamOutput)) return nullptr;
  std::vector<Query*>& slots = SlotsOf(s, kind);
  // The lowest free slot is taken. The table does not grow, since its entries mirror the pool's;
  // when all are in use the caller gets null.
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i] != nullptr) continue;
    slots[i] = new Query();
    slots[i]->kind = kind;
    slots[i]->slot = i;
    return slots[i];
  }
  return nullptr;
}

void VulkanDevice::DoDestroyQuery(Query* query) {
  if (query == nullptr) return;
  std::vector<Query*>& slots = SlotsOf(*s_, query->kind);
  if (query->slot < slots.size() && slots[query->slot] == query) slots[query->slot] = nullptr;
  delete query;
}

bool VulkanDevice::DoBeginQuery(Query* query) {
  State& s = *s_;
  // A query runs once per recorded frame: `ended` still set from an earlier end refuses a second
  // begin, which would reuse a pool entry not yet reset.
  if (!inFrame_ || query == nullptr || query->open || query->ended) return false;
  // Timers may span several passes; the other kinds must begin and end inside one.
  if (query->kind != QueryKind::Timer && !inPass_) return false;
  query->waiting = false;  // an earlier frame's result, not read, is dropped
  // No frame number reaches this value, so Ready and Result answer false until a new result is in.
  query->readyFrame = ~0ull;
  if (query->kind == QueryKind::Samples) {
    vkCmdBeginQuery(s.frame, s.samplePool, query->slot, s.preciseSamples ? VK_QUERY_CONTROL_PRECISE_BIT : 0);
  } else if (query->kind == QueryKind::StreamPrimitives) {
    s.beginIndexedQuery(s.frame, s.streamPool, query->slot, 0, 0);
  } else {
    // A timer owns two neighbouring entries: slot 3 writes its start to 6 and its end to 7.
    vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, s.timerPool, query->slot * 2);
  }
  query->open = true;
  return true;
}

bool VulkanDevice::DoEndQuery(Query* query) {
  State& s = *s_;
  if (!inFrame_ || query == nullptr || !query->open) return false;
  if (query->kind == QueryKind::Samples) {
    // The query stays open after this refusal, so it can still be ended inside a pass.
    if (!inPass_) return false;
    vkCmdEndQuery(s.frame, s.samplePool, query->slot);
  } else if (query->kind == QueryKind::StreamPrimitives) {
    if (!inPass_) return false;
    s.endIndexedQuery(s.frame, s.streamPool, query->slot, 0);
  } else {
    vkCmdWriteTimestamp2(s.frame, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, s.timerPool, query->slot * 2 + 1);
  }
  query->open = false;
  query->ended = true;
  return true;
}

bool VulkanDevice::Ready(const Query* query) const {
  const State& s = *s_;
  if (query == nullptr || query->ended) return false;
  if (!query->waiting) return s.frameNumber >= query->readyFrame;
  const FrameContext& context = s.contexts[query->context];
  // A result needs a later frame to have begun. If the context was submitted, its fence must also
  // have signalled; this asks without blocking.
  return s.frameNumber > context.number &&
         (!context.submitted || vkGetFenceStatus(s.device, context.fence) == VK_SUCCESS);
}

// Unlike Ready, this may block on the GPU. False leaves `value` untouched.
bool VulkanDevice::Result(const Query* query, uint64_t* value) const {
  if (query == nullptr || value == nullptr || query->ended) return false;
  if (query->waiting) {
    // Asked once a frame has begun after the one that ended it: that frame
    // is waited for (only that one).
    if (s_->frameNumber <= s_->contexts[query->context].number) return false;
    auto* self = const_cast<VulkanDevice*>(this);
    if (!self->WaitContext(query->context)) return false;
    // Checked again because the wait may already have collected this query's value.
    if (query->waiting) self->Harvest(query->context);
  }
  if (s_->frameNumber < query->readyFrame) return false;
  *value = query->value;
  return true;
}

bool VulkanDevice::HasStreamOutput() const { return s_->streamOutput && !lost_; }

bool VulkanDevice::DoBeginStreamOutput(Buffer* buffer, size_t offset) {
  State& s = *s_;
  // Only one stream output runs at a time. Vulkan wants the offset in multiples of 4, and it must
  // leave some room in the buffer.
  if (!inPass_ || !s.streamOutput || s.streaming || buffer == nullptr || buffer->kind != BufferKind::Stream ||
      offset % 4 != 0 || offset >= buffer->bytes)
    return false;
  const VkDeviceSize at = offset;
  // Capture may run to the buffer's end: 1024 bytes from offset 256 leave 768.
  const VkDeviceSize size = buffer->bytes - offset;
  s.bindStream(s.frame, 0, 1, &buffer->buffer, &at, &size);
  // No counter buffers are given, so writing starts at the bound offset and does not resume an
  // earlier capture.
  s.beginStream(s.frame, 0, 0, nullptr, nullptr);
  s.streaming = true;
  return true;
}

bool VulkanDevice::DoEndStreamOutput() {
  State& s = *s_;
  // The end must come in a pass and match a begin; clearing the flag lets the next begin through.
  if (!inPass_ || !s.streaming) return false;
  s.endStream(s.frame, 0, 0, nullptr, nullptr);
  s.streaming = false;
  return true;
}

}  // namespace engine::platform::gpu
