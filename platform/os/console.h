#pragma once
// The console of the parent process, as a model: whether the parent has a
// console to attach to is set by the program or a test (none by default).
// While attached, the standard output handle (number -11) writes to the
// process's standard output and keeps what it wrote, so tests can read it.
#include <cstdint>
#include <string>

namespace engine::platform {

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

// What the attached console received, and clearing it.
std::string ConsoleWritten();
void ClearConsoleWritten();

}  // namespace engine::platform
