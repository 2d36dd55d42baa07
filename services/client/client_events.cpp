/*
 * Turns an event number and native arguments into a queued call on the client's script object.
 * PostClientEvent checks the number, finds the binding handle for it, resolves the client's weak
 * script reference and hands the result to the script event queue. Record arguments carry the
 * operation table defined here, which copies a record, makes its script object and destroys the
 * copy.
 */
#include "services/client/client_events.h"

#include <new>

#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "services/client/client_bindings.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_records.h"

namespace engine {

namespace {

// Entry n - 1 belongs to event n, so the order here must follow ClientEvent.
constexpr uint32_t kEventHashes[ClientEventCount] = {
    0x0a05fab8, 0x6e77df7f, 0x52faa320, 0x182a7524, 0x769f009a, 0xbc9ab473, 0xc5ce4d81, 0x54a9a048,
    0xfc133e57, 0x0787269a, 0xd16e49f6, 0x2f9897b7, 0xebf2cd93, 0xea03b413, 0x253446ee, 0xc57a7c6f,
    0xe4b84f4b, 0xea48fa42, 0xb20b3ce4, 0x75bd52ad, 0x5e8b5670, 0x4ee3b267, 0x0cc2b55b, 0xd304617a,
    0xc477fe5b, 0x514b74b6, 0xa3c63882, 0x0241dcd8, 0x6ae43945, 0x1d2bb162, 0x66f3ac7e,
};

const ScriptEventRecordOps kRecordOps = {
    sizeof(ServiceRecord),
    [](void* to, const void* from) { ::new (to) ServiceRecord(*static_cast<const ServiceRecord*>(from)); },
    [](void* record, ScriptValue* out) {
      const auto* value = static_cast<const ServiceRecord*>(record);
      ScriptRef object;
      // A record without a layout names no class to build, so its argument becomes a null object.
      if (value->Layout() != nullptr) NewRecordObject(&object, value->Layout()->nameHash, *value);
      out->AdoptObject(object.Detach());
    },
    [](void* record) { static_cast<ServiceRecord*>(record)->~ServiceRecord(); },
};

}  // namespace

uint32_t ClientEventHash(int32_t event) {
  return event >= 1 && event <= ClientEventCount ? kEventHashes[event - 1] : 0;
}

const ScriptEventRecordOps& ServiceRecordEventOps() { return kRecordOps; }

bool PostClientEvent(ServiceClient* client, int32_t event, std::initializer_list<ScriptEventValue> arguments) {
  ScriptVm* vm = GetScriptVm();
  if (client == nullptr || vm == nullptr || event < 1 || event > ClientEventCount) return false;
  ScriptBindingTable* table = ClientBindingTable();
  // Event 1 maps to entry 109 and event 31 to entry 139; the range check above keeps other entries
  // out of reach.
  const uint32_t handle = table->HandleAt(ScriptBindingTable::SlotOffsetOf(FirstClientEventEntry + event - 1));
  ScriptRef target = ScriptRef::FromWeak(client->weakSelf);
  return PostScriptEventValues(&vm->EventQueue(), target.Get(), handle, arguments.begin(),
                               static_cast<int32_t>(arguments.size()));
}

}  // namespace engine
