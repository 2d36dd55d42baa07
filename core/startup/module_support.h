#pragma once
// Small helpers for module init and shutdown functions.
#include <new>

#include "engine/memory.h"

namespace engine {

struct ServiceRegistry;

// Creates a module's singleton state with the engine allocator unless it
// exists already; false when memory runs out.
template <class T>
bool CreateModuleState(T*& state) {
  if (state != nullptr) return true;
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  if (memory == nullptr) return false;
  state = ::new (memory) T();
  return true;
}

// Destroys the singleton state when there is one (safe when the init failed
// or never ran) and clears the pointer first.
template <class T>
void DestroyModuleState(T*& state) {
  if (state == nullptr) return;
  T* doomed = state;
  state = nullptr;
  doomed->~T();
  EngineFree(doomed);
}

// The checked form of an init: logs the module's own fatal message (title
// `shortText`, text `message`) when the work did not succeed, and returns
// the result. The start-up sequence then logs the position's message as
// well, so such a failure logs two messages.
bool FinishCheckedInit(bool succeeded, const char* shortText, const char* message);

}  // namespace engine
