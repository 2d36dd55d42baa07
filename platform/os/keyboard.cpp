/*
 * Keeps one process-wide list of key events behind a mutex: sending appends a record, taking swaps
 * the whole list out and leaves it empty.
 */
#include "platform/os/keyboard.h"

#include <mutex>

namespace engine::platform {
namespace {

constexpr size_t kMaxRecorded = 1024;

std::mutex& RecordMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<KeyboardEventRecord>& Records() {
  static std::vector<KeyboardEventRecord> records;
  return records;
}

}  // namespace

void SendKeyboardEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) {
  std::lock_guard<std::mutex> lock(RecordMutex());
  // At the cap the oldest record goes, so the 1,025th event since a take pushes out the first.
  if (Records().size() >= kMaxRecorded) Records().erase(Records().begin());
  Records().push_back(KeyboardEventRecord{virtualKey, scanCode, flags});
}

std::vector<KeyboardEventRecord> TakeKeyboardEvents() {
  std::lock_guard<std::mutex> lock(RecordMutex());
  std::vector<KeyboardEventRecord> out;
  out.swap(Records());
  return out;
}

}  // namespace engine::platform
