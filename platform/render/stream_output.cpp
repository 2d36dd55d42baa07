/*
 * Simulates stream output on the CPU: it counts the triangles that fit in the bound buffer and
 * those that were asked for, but writes no vertex data. Bind sets the buffer and the write
 * position, and EmitTriangles advances that position and adds to the open queries and the bound
 * counter. A query goes through BeginCount, EndCount and, in a later frame, ReadCount. The mutex
 * guards the bindings and the query list.
 */
#include "platform/render/stream_output.h"

#include <algorithm>
#include <cstring>

namespace engine::platform {

namespace {

uint32_t CurrentFrame() {
  RenderDevice* device = GetRenderDevice();
  return device != nullptr ? device->FrameCounter() : 0;
}

}  // namespace

void StreamOutput::Bind(CommandContext* context, DeviceBuffer* buffer, uint32_t byteOffset, uint32_t stride) {
  MutexLock lock(mutex_);
  buffer_ = buffer;
  offset_ = buffer != nullptr ? byteOffset : 0;
  stride_ = buffer != nullptr ? stride : 0;
  if (context != nullptr) context->Record(ContextOp::BindStageResource, byteOffset, 5, stride, buffer);
}

// The caller holds the mutex; the pointer is good only until queries_ grows or loses an entry.
StreamOutput::Query* StreamOutput::Find(int32_t slot) {
  for (Query& query : queries_) {
    if (query.slot == slot) return &query;
  }
  return nullptr;
}

void StreamOutput::BeginCount(CommandContext* context, int32_t slot) {
  if (slot < 0 || slot >= SlotCount) return;
  MutexLock lock(mutex_);
  Query* query = Find(slot);
  // A slot has at most one entry, so beginning it again restarts its counts and drops a result not
  // yet read.
  if (query == nullptr) {
    queries_.push_back(Query{});
    query = &queries_.back();
  }
  *query = Query{slot, true, 0, 0, 0};
  if (context != nullptr) context->Record(ContextOp::BeginStreamCount, static_cast<uint32_t>(slot));
}

void StreamOutput::EndCount(CommandContext* context, int32_t slot) {
  MutexLock lock(mutex_);
  Query* query = Find(slot);
  if (query == nullptr || !query->open) return;
  query->open = false;
  query->frame = CurrentFrame();
  if (context != nullptr) context->Record(ContextOp::EndStreamCount, static_cast<uint32_t>(slot));
}

bool StreamOutput::ReadCount(int32_t slot, uint32_t* written, uint32_t* needed) {
  MutexLock lock(mutex_);
  for (size_t i = 0; i < queries_.size(); ++i) {
    const Query& query = queries_[i];
    if (query.slot != slot) continue;
    // A result is held back during the frame in which EndCount ran, as a GPU result would arrive
    // later.
    if (query.open || query.frame == CurrentFrame()) return false;
    *written = query.written;
    *needed = query.needed;
    // Reading consumes the result: a second ReadCount for the slot returns false until it is
    // counted again.
    queries_.erase(queries_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

void StreamOutput::BindCounter(CommandContext* context, DeviceBuffer* counter) {
  MutexLock lock(mutex_);
  counter_ = counter;
  // Binding restarts the counter: its first 8 bytes hold two 32-bit counts, written then needed.
  if (counter != nullptr && counter->Size() >= 8) {
    void* bytes = counter->Map(0);
    if (bytes != nullptr) {
      std::memset(bytes, 0, 8);
      counter->Unmap();
    }
  }
  if (context != nullptr) context->Record(ContextOp::BindCounterBuffer, 0, 5, 0, counter);
}

bool StreamOutput::ReadCounter(DeviceBuffer* counter, uint32_t* written, uint32_t* needed) {
  if (counter == nullptr || counter->Size() < 8) return false;
  std::memcpy(written, counter->Data(), 4);
  std::memcpy(needed, counter->Data() + 4, 4);
  return true;
}

void StreamOutput::EmitTriangles(uint32_t triangles) {
  MutexLock lock(mutex_);
  if (buffer_ == nullptr || stride_ == 0) return;
  const uint64_t capacity = buffer_->Size();
  const uint64_t triangleBytes = uint64_t{3} * stride_;
  // The comparison keeps the unsigned subtraction from wrapping when the offset lies past the end.
  // Only whole triangles count: with stride 16 and 100 bytes left, a triangle takes 48 bytes, so
  // room is 2. Asking for 5 then writes 2 and moves the offset by 96.
  const uint64_t room = offset_ < capacity ? (capacity - offset_) / triangleBytes : 0;
  const uint32_t written = static_cast<uint32_t>(std::min<uint64_t>(room, triangles));
  offset_ += static_cast<uint32_t>(written * triangleBytes);
  for (Query& query : queries_) {
    if (!query.open) continue;
    query.written += written;
    query.needed += triangles;
  }
  if (counter_ != nullptr && counter_->Size() >= 8) {
    void* bytes = counter_->Map(0);
    if (bytes != nullptr) {
      uint32_t counts[2];
      std::memcpy(counts, bytes, 8);
      // The counter holds vertices where the queries hold triangles: 2 written of 5 adds 6 and 15.
      counts[0] += 3 * written;
      counts[1] += 3 * triangles;
      std::memcpy(bytes, counts, 8);
      counter_->Unmap();
    }
  }
}

int32_t StreamOutput::OpenQueryCount() const {
  MutexLock lock(mutex_);
  return static_cast<int32_t>(std::count_if(queries_.begin(), queries_.end(), [](const Query& q) { return q.open; }));
}

void StreamOutput::Clear() {
  MutexLock lock(mutex_);
  queries_.clear();
  buffer_ = nullptr;
  counter_ = nullptr;
  offset_ = 0;
  stride_ = 0;
}

StreamOutput* GetStreamOutput() {
  static StreamOutput output;
  return &output;
}

}  // namespace engine::platform
