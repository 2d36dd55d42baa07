#pragma once
// The console of the parent process, as a model: whether the parent has a
// console to attach to is set by the program or a test (none by default).
// While attached, the standard output handle (number -11) writes to the
// process's standard output and keeps what it wrote, so tests can read it.
// The console's window (none by default) is a window a test or the program
// names; its screen buffer is a grid of character cells (80 x 25) with a
// cursor, which the fill and cursor calls change.
#include <cstdint>
#include <string>

namespace engine::platform {

class Window;

inline constexpr int32_t AttachParentProcess = -1;
inline constexpr int32_t StandardOutputHandleNumber = -11;

void SetParentConsoleAvailable(bool available);
// False when there is no console to attach to or one is attached already.
bool AttachConsole(int32_t processId);
// Null unless attached and asked for the standard output handle.
void* GetStandardHandle(int32_t number);
// False for a null handle or while detached.
bool WriteConsole(void* handle, const char* characters, uint32_t length);
void FreeConsole();

// The console's window, or null.
void SetConsoleWindow(Window* window);
Window* GetConsoleWindow();

struct ConsoleCoord {
  int16_t x = 0;
  int16_t y = 0;
};
// Each false for a handle that is not the standard output's.
bool GetConsoleScreenBufferSize(void* handle, ConsoleCoord* size);
// Writes `count` copies of the character from `at` on (row by row, up to
// the buffer's end); the cells written.
uint32_t FillConsoleOutputCharacter(void* handle, char character, uint32_t count, ConsoleCoord at);
bool SetConsoleCursorPosition(void* handle, ConsoleCoord at);
bool SetConsoleCursorInfo(void* handle, uint32_t size, bool visible);
// The buffer as rows of text, the cursor and whether it shows.
std::string ConsoleCells();
ConsoleCoord ConsoleCursor();
bool ConsoleCursorVisible();
// A buffer of that size, filled with 'x' (tests).
void ResetConsoleBuffer(ConsoleCoord size);

// What the attached console received, and clearing it.
std::string ConsoleWritten();
void ClearConsoleWritten();

}  // namespace engine::platform
