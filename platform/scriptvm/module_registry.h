#pragma once
// The script module registry of the VM stand-in: module texts kept by name,
// as content hands them over for the objects it spawns or reloads. A text
// given again under a name replaces the first. The stand-in compiles
// nothing: it only keeps the texts for whoever asks.
//
// Script thread only.
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine::platform {

class ScriptModuleRegistry {
 public:
  // The process-wide registry.
  static ScriptModuleRegistry& Get();

  // Keeps `text` under `name`; false for an empty name.
  bool SetModuleText(std::string_view name, std::string_view text);
  // The text under the name, null when none was given.
  const EngineString* FindModuleText(std::string_view name) const;
  // Forgets the name's text; false when there was none.
  bool Remove(std::string_view name);
  int32_t Count() const;
  void Clear();

  // The module name of an object's script module: a fixed prefix before
  // the object's name.
  static EngineString ModuleNameFor(std::string_view objectName);
  static constexpr std::string_view ModulePrefix = "object:";

 private:
  ScriptModuleRegistry() = default;
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace engine::platform

namespace engine {
using platform::ScriptModuleRegistry;
}  // namespace engine
