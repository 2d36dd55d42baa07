#pragma once
// The desktop's display adapters as the headless window layer models them:
// each adapter with its outputs and each output with the display modes it
// offers. Nothing is read from a real machine: the list is empty until a
// host or a test sets it. Any thread may read or set it.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::platform {

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;  // Hz
};

struct DisplayOutput {
  std::string name;
  std::vector<DisplayMode> modes;
};

struct DisplayAdapter {
  std::string name;
  std::vector<DisplayOutput> outputs;
};

void SetDisplayAdapters(std::vector<DisplayAdapter> adapters);
// A copy of the list.
std::vector<DisplayAdapter> GetDisplayAdapters();

}  // namespace engine::platform
