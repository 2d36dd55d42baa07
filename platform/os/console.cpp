#include "platform/os/console.h"

#include <cstdio>
#include <mutex>

namespace engine::platform {

namespace {

struct ConsoleModel {
  std::mutex lock;
  bool available = false;
  bool attached = false;
  std::string written;
};

ConsoleModel& Model() {
  static ConsoleModel model;
  return model;
}

// The handle is a token: the model itself.
void* OutputToken() { return &Model(); }

}  // namespace

void SetParentConsoleAvailable(bool available) {
  std::lock_guard<std::mutex> guard(Model().lock);
  Model().available = available;
}

bool AttachConsole(int32_t processId) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  if (processId != AttachParentProcess || !m.available || m.attached) return false;
  m.attached = true;
  return true;
}

void* GetStandardHandle(int32_t number) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.attached && number == StandardOutputHandleNumber ? OutputToken() : nullptr;
}

bool WriteConsole(void* handle, const char* characters, uint32_t length) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  if (handle != OutputToken() || !m.attached || (characters == nullptr && length != 0)) return false;
  m.written.append(characters != nullptr ? characters : "", length);
  std::fwrite(characters, 1, length, stdout);
  return true;
}

void FreeConsole() {
  std::lock_guard<std::mutex> guard(Model().lock);
  Model().attached = false;
}

std::string ConsoleWritten() {
  std::lock_guard<std::mutex> guard(Model().lock);
  return Model().written;
}

void ClearConsoleWritten() {
  std::lock_guard<std::mutex> guard(Model().lock);
  Model().written.clear();
}

}  // namespace engine::platform
