#include "net/transport/transport_module.h"

namespace engine {

namespace {

EngineArray g_transportEntries;

}  // namespace

EngineArray& GetTransportEntryArray() { return g_transportEntries; }

bool TransportModule::Init(ServiceRegistry*) {
  if (g_transportEntries.capacity < TransportEntryReserve)
    g_transportEntries.Reserve(TransportEntryReserve, TransportEntryWord);
  return true;
}

void TransportModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
