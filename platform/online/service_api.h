#pragma once
// The online service that the service client drives, as an in-process
// stand-in. This first form keeps the eight handler tables a client installs
// (its own copies: the caller's tables are locals), calls their slots on
// request the way the service's pump would, records cancelled requests and
// counts shutdowns.
// Script thread.
#include <cstdint>
#include <vector>

namespace engine::platform {

// A handler slot. The slots of each kind have their own signatures; the
// table stores them untyped and the caller that fills a slot and the code
// that calls it agree on the type.
using ServiceHandler = void (*)();

inline constexpr int32_t ServiceHandlerTableKinds = 8;
inline constexpr int32_t ServiceHandlerSlotsMax = 8;

struct ServiceHandlerTable {
  int32_t kind = 0;       // 1..8 once initialised
  int32_t slotCount = 0;  // slots of the kind
  ServiceHandler slots[ServiceHandlerSlotsMax] = {};
};

class ServiceApi {
 public:
  // Slots per kind: 7, 6, 2, 6, 6, 4, 3, 6; 0 for a kind outside 1..8.
  static int32_t SlotCount(int32_t kind);
  // Prepares a table of `kind`: every slot holds DefaultHandler. False (the
  // table left) for a kind outside 1..8 or a null table.
  static bool InitHandlerTable(int32_t kind, ServiceHandlerTable* table);
  // Keeps a copy of an initialised table under its kind.
  static bool SetHandlerTable(int32_t kind, const ServiceHandlerTable* table);
  // The installed copy of a kind; null when none is installed.
  static const ServiceHandlerTable* InstalledTable(int32_t kind);
  // Calls an installed slot as the service's pump does; false when the
  // table is not installed, the slot lies outside it or holds null.
  static bool CallHandler(int32_t kind, int32_t slot);
  // Asks the service to cancel a numbered request; the outcome still comes
  // through the request's result. The stand-in records the ids.
  static void CancelRequest(uint32_t requestId);
  static const std::vector<uint32_t>& CancelledRequests();
  // Ends the service: the installed tables are forgotten.
  static void Shutdown();
  static int32_t ShutdownCount();

  // What the init puts in each slot: the service's own do-nothing answer.
  static void DefaultHandler();

  // Back to the first state (tests).
  static void Reset();
};

}  // namespace engine::platform
