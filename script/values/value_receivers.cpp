#include "script/values/value_receivers.h"

#include <mutex>

namespace engine {

namespace {

constexpr int kMaxReceivers = 32;

struct Receivers {
  std::mutex lock;
  const ScriptHolderTable* holders[kMaxReceivers] = {};
  ScriptValueReceiver receivers[kMaxReceivers] = {};
  int count = 0;
};

Receivers& Table() {
  static Receivers table;
  return table;
}

}  // namespace

bool RegisterValueReceiver(const ScriptHolderTable* holder, ScriptValueReceiver receiver) {
  if (holder == nullptr) return false;
  Receivers& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int i = 0; i < t.count; ++i) {
    if (t.holders[i] == holder) {
      t.receivers[i] = receiver;
      return true;
    }
  }
  if (t.count == kMaxReceivers) return false;
  t.holders[t.count] = holder;
  t.receivers[t.count] = receiver;
  ++t.count;
  return true;
}

void UnregisterValueReceiver(const ScriptHolderTable* holder) {
  Receivers& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int i = 0; i < t.count; ++i) {
    if (t.holders[i] != holder) continue;
    --t.count;
    t.holders[i] = t.holders[t.count];
    t.receivers[i] = t.receivers[t.count];
    return;
  }
}

int32_t ValueReceiverCount() {
  Receivers& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.count;
}

bool ReceiveScriptValue(ScriptObject* object, const ScriptValue& value) {
  if (object == nullptr || object->IsDestroyed()) return false;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder == nullptr) return false;
  ScriptValueReceiver receiver = nullptr;
  {
    Receivers& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (int i = 0; i < t.count && receiver == nullptr; ++i) {
      if (t.holders[i] == part->holder) receiver = t.receivers[i];
    }
  }
  return receiver != nullptr && receiver(part, value);
}

}  // namespace engine
