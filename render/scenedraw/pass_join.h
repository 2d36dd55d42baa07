#pragma once
// Passes begun one after another over the same targets, with nothing
// between them that must stand outside a pass, run as one device pass:
// on the processor rasteriser each device pass is binned alone and ends
// with its threads meeting, which costs more than the draws of a small
// pass (the effects' decals, surfaces, billboards and particles each drew
// a few quads into the lit image in a pass of their own).
//
// While joining, End leaves the pass open, and the next Begin over the same
// targets, area and depth that clears nothing stays in it; any other Begin
// ends it first. The caller closes it (Close, or joining off) before work
// that stands between passes (transitions, barriers, dispatches, copies)
// and before beginning a pass of its own on the device. Not joining, Begin
// and End are the device's.
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

class PassJoin {
 public:
  explicit PassJoin(platform::gpu::Device* device) : device_(device) {}
  PassJoin(const PassJoin&) = delete;
  PassJoin& operator=(const PassJoin&) = delete;
  ~PassJoin() { Close(); }

  // False when the device refused the pass (nothing open then).
  bool Begin(const platform::gpu::PassDesc& pass);
  void End();
  void Close();
  // On: the passes after it join; off: a pass left open ends.
  void SetJoining(bool on);
  bool Joining() const { return joining_; }
  // Device passes begun through it since the last call (a test's count).
  int32_t TakeBegun();

 private:
  bool Same(const platform::gpu::PassDesc& pass) const;

  platform::gpu::Device* device_;
  platform::gpu::PassDesc open_{};
  bool isOpen_ = false;
  bool joining_ = false;
  int32_t begun_ = 0;
};

// Joining on for a scope, and back as it was after (a pass left open ends
// when it was off before).
class PassJoinScope {
 public:
  explicit PassJoinScope(PassJoin* join) : join_(join), was_(join->Joining()) { join_->SetJoining(true); }
  ~PassJoinScope() { join_->SetJoining(was_); }
  PassJoinScope(const PassJoinScope&) = delete;
  PassJoinScope& operator=(const PassJoinScope&) = delete;

 private:
  PassJoin* join_;
  bool was_;
};

}  // namespace engine
