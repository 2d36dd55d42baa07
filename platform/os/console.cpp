/*
 * Models a parent console in one process-wide record guarded by its mutex. A caller first needs
 * SetParentConsoleAvailable, then AttachConsole, and only then does GetStandardHandle give the
 * token that the write, size, fill and cursor calls accept. Those calls check the token and the
 * attachment again under the lock, while the plain getters and the buffer reset work detached too.
 */
#include "platform/os/console.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace engine::platform {

namespace {

struct ConsoleModel {
  std::mutex lock;
  bool available = false;
  bool attached = false;
  std::string written;
  Window* window = nullptr;
  ConsoleCoord size{80, 25};
  // Rows one after another without separators, so cell (x, y) is at y * size.x + x and the length
  // must stay size.x * size.y.
  std::string cells = std::string(80 * 25, ' ');
  ConsoleCoord cursor;
  bool cursorVisible = true;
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

// Accepts the parent's id only. A second attach fails until FreeConsole, which leaves `available`
// as it is, so attaching again can then work.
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
  // A handle kept from before FreeConsole is refused here, though the token stays the same address
  // and works again after a new attach.
  if (handle != OutputToken() || !m.attached || (characters == nullptr && length != 0)) return false;
  m.written.append(characters != nullptr ? characters : "", length);
  std::fwrite(characters, 1, length, stdout);
  return true;
}

void SetConsoleWindow(Window* window) {
  std::lock_guard<std::mutex> guard(Model().lock);
  Model().window = window;
}

Window* GetConsoleWindow() {
  std::lock_guard<std::mutex> guard(Model().lock);
  return Model().window;
}

bool GetConsoleScreenBufferSize(void* handle, ConsoleCoord* size) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  if (handle != OutputToken() || !m.attached || size == nullptr) return false;
  *size = m.size;
  return true;
}

uint32_t FillConsoleOutputCharacter(void* handle, char character, uint32_t count, ConsoleCoord at) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  if (handle != OutputToken() || !m.attached || at.x < 0 || at.y < 0 || at.x >= m.size.x || at.y >= m.size.y) return 0;
  // With 80 x 25 cells, (70, 24) starts at 24 * 80 + 70 = 1990, so a count of 100 is cut to the 10
  // cells left.
  const size_t start = static_cast<size_t>(at.y) * static_cast<size_t>(m.size.x) + static_cast<size_t>(at.x);
  const size_t written = std::min<size_t>(count, m.cells.size() - start);
  m.cells.replace(start, written, written, character);
  return static_cast<uint32_t>(written);
}

bool SetConsoleCursorPosition(void* handle, ConsoleCoord at) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  if (handle != OutputToken() || !m.attached || at.x < 0 || at.y < 0 || at.x >= m.size.x || at.y >= m.size.y)
    return false;
  m.cursor = at;
  return true;
}

bool SetConsoleCursorInfo(void* handle, uint32_t size, bool visible) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  // The size must be 1 to 100 but is not kept; only the visibility is.
  if (handle != OutputToken() || !m.attached || size < 1 || size > 100) return false;
  m.cursorVisible = visible;
  return true;
}

std::string ConsoleCells() {
  std::lock_guard<std::mutex> guard(Model().lock);
  return Model().cells;
}

ConsoleCoord ConsoleCursor() {
  std::lock_guard<std::mutex> guard(Model().lock);
  return Model().cursor;
}

bool ConsoleCursorVisible() {
  std::lock_guard<std::mutex> guard(Model().lock);
  return Model().cursorVisible;
}

void ResetConsoleBuffer(ConsoleCoord size) {
  ConsoleModel& m = Model();
  std::lock_guard<std::mutex> guard(m.lock);
  // At least one cell each way, so a zero or negative size still gives a grid with a valid (0, 0).
  m.size = {std::max<int16_t>(size.x, 1), std::max<int16_t>(size.y, 1)};
  m.cells.assign(static_cast<size_t>(m.size.x) * static_cast<size_t>(m.size.y), 'x');
  m.cursor = {};
  m.cursorVisible = true;
}

// Ends the attachment only; the text written so far stays for ConsoleWritten until it is cleared.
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
