#include "platform/online/service_api.h"

namespace engine::platform {

namespace {

constexpr int32_t kSlotCounts[ServiceHandlerTableKinds] = {7, 6, 2, 6, 6, 4, 3, 6};

struct ServiceState {
  ServiceHandlerTable tables[ServiceHandlerTableKinds] = {};
  bool installed[ServiceHandlerTableKinds] = {};
  std::vector<uint32_t> cancelled;
  int32_t shutdowns = 0;
};

ServiceState& State() {
  static ServiceState state;
  return state;
}

bool ValidKind(int32_t kind) { return kind >= 1 && kind <= ServiceHandlerTableKinds; }

}  // namespace

int32_t ServiceApi::SlotCount(int32_t kind) { return ValidKind(kind) ? kSlotCounts[kind - 1] : 0; }

void ServiceApi::DefaultHandler() {}

bool ServiceApi::InitHandlerTable(int32_t kind, ServiceHandlerTable* table) {
  if (!ValidKind(kind) || table == nullptr) return false;
  *table = ServiceHandlerTable{};
  table->kind = kind;
  table->slotCount = SlotCount(kind);
  for (int32_t i = 0; i < table->slotCount; ++i) table->slots[i] = &DefaultHandler;
  return true;
}

bool ServiceApi::SetHandlerTable(int32_t kind, const ServiceHandlerTable* table) {
  if (!ValidKind(kind) || table == nullptr || table->kind != kind) return false;
  State().tables[kind - 1] = *table;
  State().installed[kind - 1] = true;
  return true;
}

const ServiceHandlerTable* ServiceApi::InstalledTable(int32_t kind) {
  if (!ValidKind(kind) || !State().installed[kind - 1]) return nullptr;
  return &State().tables[kind - 1];
}

bool ServiceApi::CallHandler(int32_t kind, int32_t slot) {
  const ServiceHandlerTable* table = InstalledTable(kind);
  if (table == nullptr || slot < 0 || slot >= table->slotCount || table->slots[slot] == nullptr) return false;
  table->slots[slot]();
  return true;
}

void ServiceApi::CancelRequest(uint32_t requestId) { State().cancelled.push_back(requestId); }

const std::vector<uint32_t>& ServiceApi::CancelledRequests() { return State().cancelled; }

void ServiceApi::Shutdown() {
  ServiceState& state = State();
  for (int32_t i = 0; i < ServiceHandlerTableKinds; ++i) {
    state.tables[i] = ServiceHandlerTable{};
    state.installed[i] = false;
  }
  ++state.shutdowns;
}

int32_t ServiceApi::ShutdownCount() { return State().shutdowns; }

void ServiceApi::Reset() { State() = ServiceState{}; }

}  // namespace engine::platform
