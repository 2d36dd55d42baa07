#pragma once
// The network transport's entry points in the module start-up order, and
// TransportEntryArray, the global array of 32-bit transport entries.
#include <cstdint>

#include "engine/array.h"

namespace engine {

struct ServiceRegistry;

// Element word of TransportEntryArray: alignment 8, size 4.
constexpr uint32_t TransportEntryWord = 0x8000004u;
// Entries the module init makes room for.
constexpr int32_t TransportEntryReserve = 102400;

EngineArray& GetTransportEntryArray();

struct TransportModule {
  // Reserves room for TransportEntryReserve entries unless the array has
  // that much already; never fails.
  static bool Init(ServiceRegistry* registry);
  // Does nothing: the array keeps its room for the rest of the process.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
