/*
 * Turns a method call on a replicated script object into an entity event and runs such events when
 * they arrive. Sending resolves the method to a field path, looks that path up in the class entry
 * to get the event kind, then writes the arguments into the replicator's writers and commits.
 * Receiving checks the kind, decodes the whole call and only then runs it. The kind is an index
 * into `methodPaths`, so both ends need that list in the same order.
 */
#include "net/replication/method_events.h"

#include "engine/log.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kNoPath(6, "net", "remote method of {} is on no object of its entity; call not sent");
constexpr LogSite kLargeEvent(4, "net", "remote method event {} (kind {}) takes {} bytes, more than half a packet");
constexpr LogSite kRefused(6, "net", "remote method event {} of {} refused: {}");

// Null and destroyed count alike as gone.
bool Alive(const ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

std::string_view ClassNameOf(const NetClassEntry* entry) {
  const ClassRef c = entry != nullptr ? entry->root.GetClass() : ClassRef();
  return c.Get() != nullptr ? c->Name().View() : std::string_view();
}

}  // namespace

void NativeBinding::Init(void* target, WeakRefBlock** targetSlot, void* newPointer, WeakRef* moved, int32_t newValue) {
  object.Assign(target, targetSlot);
  pointer = newPointer;
  if (moved != nullptr) {
    second = *moved;
    moved->Release();
  } else {
    second.Release();
  }
  value = newValue;
}

bool FindMethodPath(const MethodEventContext& context, const MethodReference& method, FieldPath* out) {
  if (context.entry == nullptr) return false;
  for (const FieldPath& path : context.entry->objectPaths) {
    ScriptValue value;
    // A path that does not resolve, or that holds something other than an object, is skipped; the
    // first match in list order wins.
    if (!ResolveFieldPath(context.object, path, &value) || !value.Is(ScriptValueTag::Object)) continue;
    ScriptObject* found = value.AsObject();
    // A gone object stands for a gone target, so a call made while the
    // object is being torn down still finds its place.
    if (found == method.target || (!Alive(found) && !Alive(method.target))) {
      *out = path;
      // The last step is the member index doubled, so member 3 is pushed as 6.
      return out->Push(method.memberIndex * 2);
    }
  }
  return false;
}

bool SendMethodEventOfKind(const MethodEventContext& context, int32_t kind, const std::vector<ScriptValue>& arguments) {
  if (!Alive(context.object.Get()) || context.entry == nullptr || context.replicator == nullptr) return false;
  // The range check comes before the event is begun, because from there on there is no early
  // return and the commit is always reached.
  if (kind < 0 || static_cast<size_t>(kind) >= context.entry->methodPaths.size()) return false;
  EntityEventWriter writer = context.replicator->BeginEntityEvent(context.entity, kind);
  bool wrote = writer.activeModes != 0;
  // With a limit of 1202 this gives 600: a payload of 600 bytes passes quietly and 601 is logged,
  // but still sent.
  const int32_t halfPacket = (net_settings::DatagramLimit.Value() - 2) / 2;
  for (int32_t m = 0; m < 3; ++m) {
    if (!writer.Active(m)) continue;
    BitWriter& w = writer.writers[m];
    // One failed writer makes the result false without stopping the others.
    if (!WriteEventCall(&w, *context.entry, kind, arguments, context.codecOwner)) wrote = false;
    // The whole stored payload, its kind and body marker included, is what
    // each update carries.
    const int32_t bytes = (w.BitsWritten() + 7) / 8;
    if (bytes > halfPacket) {
      const EngineString path = FormatFieldPathOf(context.entry->root, context.entry->methodPaths[static_cast<size_t>(kind)]);
      kLargeEvent.Log({path.View(), std::to_string(kind), std::to_string(bytes)});
    }
  }
  context.replicator->CommitEntityEvent(&writer);
  // The event went as written; a failed argument's text is not kept for
  // the next message.
  if (!wrote) ClearWriterErrorText();
  return wrote;
}

bool SendMethodEvent(const MethodEventContext& context, const MethodReference& method,
                     const std::vector<ScriptValue>& arguments) {
  if (!Alive(context.object.Get()) || context.entry == nullptr) return false;
  FieldPath path;
  if (!FindMethodPath(context, method, &path)) {
    ScriptClass* c = method.target != nullptr ? ScriptVm::ClassOfObject(method.target) : nullptr;
    kNoPath.Log({c != nullptr ? c->Name().View() : std::string_view()});
    return false;
  }
  const int32_t kind = FindMethodPathIndex(context.entry->methodPaths.data(),
                                           static_cast<int32_t>(context.entry->methodPaths.size()), path);
  // A path can lead to the object while its method is not among the entry's remote methods; such a
  // call is dropped without a log line.
  if (kind < 0) return false;
  return SendMethodEventOfKind(context, kind, arguments);
}

bool ReceiveMethodEvent(const MethodEventContext& context, PeerRef, BitReader* reader, int32_t kind) {
  // The count held for the whole call: the method may drop the object.
  const ScriptRef object = context.object;
  if (!Alive(object.Get())) return true;
  if (context.entry == nullptr || kind < 0 || static_cast<size_t>(kind) >= context.entry->methodPaths.size()) {
    return false;
  }
  RemoteCall call;
  if (!ReadEventCall(reader, *context.entry, kind, &call, context.codecOwner)) {
    kRefused.Log({std::to_string(kind), ClassNameOf(context.entry), std::string_view(GetReaderErrorText())});
    return false;
  }
  const std::vector<bool>& flags = context.entry->methodFlags;
  // The flag is tested after the read, so a flagged call has still consumed its arguments from the
  // reader. A kind beyond the end of the flag list counts as unflagged and runs.
  if (static_cast<size_t>(kind) < flags.size() && flags[static_cast<size_t>(kind)]) return true;
  return ExecuteReceivedCall(call, object);
}

}  // namespace engine
