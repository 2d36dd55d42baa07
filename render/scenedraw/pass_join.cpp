/*
 * Lets successive draws into the same targets share one device pass. Begin keeps the open pass if
 * Same accepts the new one, else closes it first. While joining is on, End leaves the pass open
 * for the next Begin, until Close or SetJoining(false) ends it.
 */
#include "render/scenedraw/pass_join.h"

#include <algorithm>

namespace engine {

namespace gpu = platform::gpu;

bool PassJoin::Same(const gpu::PassDesc& pass) const {
  // A clear of its own is the new pass's first work: it cannot join.
  if (pass.clearColour || pass.clearDepth || pass.clearStencil) return false;
  return pass.colourCount == open_.colourCount && std::equal(pass.colours, pass.colours + pass.colourCount, open_.colours) &&
         pass.depth == open_.depth && pass.x == open_.x && pass.y == open_.y && pass.width == open_.width &&
         pass.height == open_.height;
}

bool PassJoin::Begin(const gpu::PassDesc& pass) {
  if (isOpen_ && Same(pass)) return true;
  Close();
  // On failure nothing is open, so a following End does nothing.
  if (!device_->BeginPass(pass)) return false;
  ++begun_;
  open_ = pass;
  isOpen_ = true;
  return true;
}

void PassJoin::End() {
  if (!isOpen_ || joining_) return;
  Close();
}

void PassJoin::Close() {
  if (!isOpen_) return;
  isOpen_ = false;
  device_->EndPass();
}

void PassJoin::SetJoining(bool on) {
  joining_ = on;
  if (!on) Close();
}

// Counts device passes, not Begin calls: three joined begins count as 1.
int32_t PassJoin::TakeBegun() {
  const int32_t begun = begun_;
  begun_ = 0;
  return begun;
}

}  // namespace engine
