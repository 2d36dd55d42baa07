/*
 * Keeps one list of shared frame views and runs each pass over a copy of it, so a view added
 * during a pass is first called in a later one.
 */
#include "ui/ui_frame_views.h"

#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {

std::mutex& ListLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::shared_ptr<UiFrameView>>& List() {
  static std::vector<std::shared_ptr<UiFrameView>> list;
  return list;
}
std::vector<std::shared_ptr<UiFrameView>> Copy() {
  std::lock_guard<std::mutex> hold(ListLock());
  // The copy is built before the lock is released.
  return List();
}

}  // namespace

void AddUiFrameView(std::shared_ptr<UiFrameView> view) {
  if (!view) return;
  std::lock_guard<std::mutex> hold(ListLock());
  List().push_back(std::move(view));
}

void UpdateUiFrameViews(uint32_t frame) {
  for (const std::shared_ptr<UiFrameView>& view : Copy()) view->Update(frame);
}

void DrawUiFrameViews() {
  for (const std::shared_ptr<UiFrameView>& view : Copy()) view->Draw();
}

void StopUiFrameViews() {
  std::vector<std::shared_ptr<UiFrameView>> stopped;
  {
    std::lock_guard<std::mutex> hold(ListLock());
    // The swap empties the list in one step, so two stops at once cannot both get the same entry.
    stopped.swap(List());
  }
  for (const std::shared_ptr<UiFrameView>& view : stopped) view->Stop();
}

int32_t UiFrameViewCount() {
  std::lock_guard<std::mutex> hold(ListLock());
  return static_cast<int32_t>(List().size());
}

}  // namespace engine
