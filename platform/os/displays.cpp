/*
 * Keeps one process-wide list behind a mutex: the setter moves a whole new list in and the getter
 * copies it out under the same lock, so a reader gets one complete list.
 */
#include "platform/os/displays.h"

#include <mutex>
#include <utility>

namespace engine::platform {

namespace {

struct DisplayList {
  std::mutex lock;
  std::vector<DisplayAdapter> adapters;
};

DisplayList& Displays() {
  static DisplayList* list = new DisplayList;  // kept until exit
  return *list;
}

}  // namespace

void SetDisplayAdapters(std::vector<DisplayAdapter> adapters) {
  DisplayList& list = Displays();
  std::lock_guard<std::mutex> guard(list.lock);
  list.adapters = std::move(adapters);
}

std::vector<DisplayAdapter> GetDisplayAdapters() {
  DisplayList& list = Displays();
  std::lock_guard<std::mutex> guard(list.lock);
  return list.adapters;
}

}  // namespace engine::platform
