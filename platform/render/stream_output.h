#pragma once
// Stream-output targets and primitive counts of the render device stand-in.
// A draw made while a target is bound emits its triangles into the target
// from the bound byte offset on; what does not fit before the target's end
// is dropped. A count query open during such draws counts the triangles
// written and the triangles the draws needed, and answers {written, needed}
// from the frame after the query ended (the device's frame counter; a query
// read in the frame it ended gives no answer yet). Reading takes the answer
// out. The counter-buffer form of the other backend counts vertices into a
// device buffer's counter instead (two u32: written, needed).
#include <cstdint>
#include <vector>

#include "engine/sync.h"
#include "platform/render/device_services.h"

namespace engine::platform {

class StreamOutput {
 public:
  // Binds `buffer` (null unbinds) with vertices of `stride` bytes; writing
  // starts at `byteOffset`.
  void Bind(CommandContext* context, DeviceBuffer* buffer, uint32_t byteOffset, uint32_t stride);
  void Unbind(CommandContext* context) { Bind(context, nullptr, 0, 0); }
  bool IsBound() const { return buffer_ != nullptr; }
  uint32_t WriteOffset() const { return offset_; }

  // Count queries by slot (0..SlotCount-1); a slot begun again restarts.
  static constexpr int32_t SlotCount = 1024;
  void BeginCount(CommandContext* context, int32_t slot);
  void EndCount(CommandContext* context, int32_t slot);
  // False until the frame after the query ended.
  bool ReadCount(int32_t slot, uint32_t* written, uint32_t* needed);

  // The counter form: counts go to `counter` (its first two u32) while it
  // is bound; null unbinds.
  void BindCounter(CommandContext* context, DeviceBuffer* counter);
  // Vertex counts of a counter buffer {written, needed}; false when it is
  // too small.
  static bool ReadCounter(DeviceBuffer* counter, uint32_t* written, uint32_t* needed);

  // A generation draw: `triangles` triangles emitted into the bound target.
  // Without a target nothing is written (and nothing counted). Only counted
  // here: no draw is recorded for it.
  void EmitTriangles(uint32_t triangles);

  int32_t OpenQueryCount() const;
  void Clear();

 private:
  struct Query {
    int32_t slot = -1;
    bool open = false;
    uint32_t frame = 0;
    uint32_t written = 0;
    uint32_t needed = 0;
  };
  Query* Find(int32_t slot);
  mutable Mutex mutex_;
  std::vector<Query> queries_;
  DeviceBuffer* buffer_ = nullptr;
  DeviceBuffer* counter_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t stride_ = 0;
};
StreamOutput* GetStreamOutput();

}  // namespace engine::platform
