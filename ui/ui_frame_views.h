#pragma once
// Views the frame drives beside the UI manager's own: each is updated in the
// UI update job and drawn in the UI render pass, and is stopped and freed
// when the module that made it shuts down (StopUiFrameViews).
//
// The list's own lock is taken alone: the passes copy the list under it
// and call the views after letting it go, so a view's calls may take the
// view and manager locks (in that order) and may add views.
#include <cstdint>
#include <memory>

namespace engine {

class UiFrameView {
 public:
  virtual ~UiFrameView() = default;
  virtual void Update(uint32_t frame) = 0;
  virtual void Draw() = 0;
  // Lets go of the view's movie; the view is freed after.
  virtual void Stop() = 0;
};

void AddUiFrameView(std::shared_ptr<UiFrameView> view);
void UpdateUiFrameViews(uint32_t frame);
void DrawUiFrameViews();
// Stops every view and lets go of the list's counts (a pass still drawing
// one frees it when it is done).
void StopUiFrameViews();
int32_t UiFrameViewCount();

}  // namespace engine
