#include "platform/online/service_api.h"

#include <deque>
#include <map>

namespace engine::platform {

namespace {

constexpr int32_t kSlotCounts[ServiceHandlerTableKinds] = {7, 6, 2, 6, 6, 4, 3, 6};

struct PendingEntry {
  SharedRef<RefCountedBase> result;
  void (*fail)(RefCountedBase* target, int32_t code, std::string_view message) = nullptr;
  const void* type = nullptr;
};

struct ServiceState {
  ServiceHandlerTable tables[ServiceHandlerTableKinds] = {};
  bool installed[ServiceHandlerTableKinds] = {};
  std::vector<uint32_t> cancelled;
  int32_t shutdowns = 0;
  std::mutex lock;  // calls, answers and the queue
  // The last `limit` calls, the first of them numbered `firstKept`; the
  // counts by operation cover every call.
  std::deque<ServiceCall> calls;
  size_t firstKept = 0;
  size_t limit = ServiceApi::DefaultCallRecordLimit;
  std::map<uint32_t, int32_t> counts;
  std::map<size_t, PendingEntry> pending;
  std::vector<std::function<void()>> queue;
  uint32_t nextRequestId = 1;
  ServiceApi::Transport transport = nullptr;
  std::map<uint32_t, std::string> texts;
  std::map<uint32_t, int64_t> numbers;
  struct Held {
    const void* type = nullptr;
    std::shared_ptr<const void> value;
  };
  std::map<std::pair<uint32_t, std::string>, Held> values;
};

ServiceState& State() {
  static ServiceState state;
  return state;
}

bool ValidKind(int32_t kind) { return kind >= 1 && kind <= ServiceHandlerTableKinds; }

// Keeps the call under the service's lock; returns its number. A pending
// request is numbered by its call and stays answerable once the record has
// let its call go.
void TrimCalls(ServiceState& state) {
  while (state.calls.size() > state.limit) {
    state.calls.pop_front();
    ++state.firstKept;
  }
}

size_t Keep(ServiceState& state, ServiceCall call) {
  const size_t index = state.firstKept + state.calls.size();
  ++state.counts[call.operation];
  state.calls.push_back(std::move(call));
  TrimCalls(state);
  return index;
}

template <class T>
void KeepLast(std::vector<T>* record, size_t limit) {
  if (record->size() > limit) record->erase(record->begin(), record->end() - static_cast<std::ptrdiff_t>(limit));
}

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

void ServiceApi::CancelRequest(uint32_t requestId) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.cancelled.push_back(requestId);
  KeepLast(&state.cancelled, state.limit);
}

void ServiceApi::CancelSend(SharedRef<RefCountedBase> source) {
  source.Reset();
  Call(ServiceOpCancelSend);
}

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

void ServiceApi::Begin(uint32_t* requestId, ServiceCall call, PendingAnswer pending) {
  ServiceState& state = State();
  Transport transport;
  size_t index;
  ServiceCall sent;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (requestId != nullptr) {
      *requestId = state.nextRequestId++;
      call.requestId = *requestId;
    }
    transport = state.transport;
    if (transport != nullptr) sent = call;
    index = Keep(state, std::move(call));
    state.pending[index] = PendingEntry{std::move(pending.result), pending.fail, pending.type};
  }
  if (transport != nullptr) transport(index, sent);
}

void ServiceApi::SetTransport(Transport transport) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.transport = transport;
}

const void* ServiceApi::ExpectedType(size_t callIndex) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.pending.find(callIndex);
  return it != state.pending.end() ? it->second.type : nullptr;
}

void ServiceApi::Call(ServiceCall call) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  Keep(state, std::move(call));
}

void ServiceApi::Call(uint32_t operation, std::vector<std::string> texts, std::vector<int64_t> numbers) {
  ServiceCall call;
  call.operation = operation;
  call.texts = std::move(texts);
  call.numbers = std::move(numbers);
  Call(std::move(call));
}

SharedRef<RefCountedBase> ServiceApi::Claim(size_t callIndex, const void* type) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.pending.find(callIndex);
  if (it == state.pending.end() || it->second.type != type) return nullptr;
  SharedRef<RefCountedBase> target = std::move(it->second.result);
  state.pending.erase(it);
  return target;
}

bool ServiceApi::Fail(size_t callIndex, int32_t code, std::string_view message) {
  ServiceState& state = State();
  PendingEntry entry;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.pending.find(callIndex);
    if (it == state.pending.end()) return false;
    entry = std::move(it->second);
    state.pending.erase(it);
  }
  Queue([target = entry.result, fail = entry.fail, text = std::string(message), code] {
    fail(target.Get(), code, text);
  });
  return true;
}

void ServiceApi::Queue(std::function<void()> work) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.queue.push_back(std::move(work));
}

int32_t ServiceApi::Pump() {
  ServiceState& state = State();
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    work.swap(state.queue);
  }
  // Work queued while this runs waits for the next pump.
  for (auto& item : work) item();
  return static_cast<int32_t>(work.size());
}

std::vector<ServiceCall> ServiceApi::Calls() {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return std::vector<ServiceCall>(state.calls.begin(), state.calls.end());
}

size_t ServiceApi::FirstKeptCall() {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.firstKept;
}

void ServiceApi::SetCallRecordLimit(size_t limit) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.limit = limit > 0 ? limit : 1;
  TrimCalls(state);
  KeepLast(&state.cancelled, state.limit);
}

size_t ServiceApi::CallRecordLimit() {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.limit;
}

int64_t ServiceApi::LastCallOf(uint32_t operation) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (size_t i = state.calls.size(); i > 0; --i) {
    if (state.calls[i - 1].operation == operation) return static_cast<int64_t>(state.firstKept + i - 1);
  }
  return -1;
}

int32_t ServiceApi::CountOf(uint32_t operation) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.counts.find(operation);
  return it != state.counts.end() ? it->second : 0;
}

void ServiceApi::SetText(uint32_t operation, std::string_view text) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.texts[operation] = std::string(text);
}

std::string ServiceApi::Text(uint32_t operation) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.texts.find(operation);
  return it != state.texts.end() ? it->second : std::string();
}

void ServiceApi::SetNumber(uint32_t operation, int64_t value) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.numbers[operation] = value;
}

int64_t ServiceApi::Number(uint32_t operation) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.numbers.find(operation);
  return it != state.numbers.end() ? it->second : 0;
}

void ServiceApi::StoreValue(uint32_t operation, std::string_view key, const void* type,
                            std::shared_ptr<const void> value) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.values[{operation, std::string(key)}] = ServiceState::Held{type, std::move(value)};
}

std::shared_ptr<const void> ServiceApi::LoadValue(uint32_t operation, std::string_view key, const void* type) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.values.find({operation, std::string(key)});
  if (it == state.values.end() || it->second.type != type) return nullptr;
  return it->second.value;
}

void ServiceApi::Reset() {
  ServiceState& state = State();
  std::map<size_t, PendingEntry> pending;
  std::vector<std::function<void()>> queue;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (int32_t i = 0; i < ServiceHandlerTableKinds; ++i) {
      state.tables[i] = ServiceHandlerTable{};
      state.installed[i] = false;
    }
    state.cancelled.clear();
    state.shutdowns = 0;
    state.calls.clear();
    state.firstKept = 0;
    state.limit = DefaultCallRecordLimit;
    state.counts.clear();
    pending.swap(state.pending);
    queue.swap(state.queue);
    state.nextRequestId = 1;
    state.transport = nullptr;
    state.texts.clear();
    state.numbers.clear();
    state.values.clear();
  }
  // Unanswered requests and queued work go outside the lock: their results'
  // continuations may reach the service again.
}

}  // namespace engine::platform
