#include "world/timeline/timeline_support_ops.h"

#include "engine/hash.h"
#include "engine/script/values/script_class.h"
#include "script/bitstream/bit_stream.h"
#include "world/timeline/timeline_natives.h"

namespace engine {

namespace {
// The field whose text tag the budget leaves room for.
constexpr uint32_t kBudgetFieldHash = 0xb2b09f5cu;
constexpr int32_t kPayloadBits = 1019;
}  // namespace

int32_t FieldPayloadBudget(uint8_t flag, uint8_t modeByte) {
  if (flag != 0) return 0x40000;
  switch (modeByte & 3) {
    case 1:
      return kPayloadBits - 8;
    case 2: {
      char text[16];
      return kPayloadBits - 16 - 8 * FormatFieldHashText(text, kBudgetFieldHash);
    }
    default:
      return kPayloadBits;
  }
}

int32_t FindMemberIndexByName(const ScriptClass* scriptClass, const char* name) {
  return scriptClass != nullptr ? scriptClass->FindMemberIndex(NameHash(name)) : -1;
}

ScriptObject* GetOwnerScriptObject(const TimelineOwnedNative* native) {
  if (native == nullptr) return nullptr;
  auto* object = static_cast<ScriptObject*>(native->owner.Get());
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

}  // namespace engine
