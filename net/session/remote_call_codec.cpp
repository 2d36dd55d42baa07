/*
 * Puts remote calls on the bit stream, reads them back and runs them. A call record is a tag, a
 * method number, an argument count and the arguments; event calls carry only the count and the
 * arguments, since their caller already knows the kind. Both directions look the method up in the
 * class layout and use its parameter list to code the values, so the two ends need matching
 * layouts. A call that was read goes to ExecuteReceivedCall, which finds the object holding the
 * method and hands it to the current invoker.
 */
#include "net/session/remote_call_codec.h"

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "net/session/path_text.h"
#include "net/session/value_stream.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr LogSite kEmptyPath(6, "net", "remote call without a method path dropped");
constexpr LogSite kHolderGone(6, "net", "remote call target is gone; call dropped");
constexpr LogSite kNoMethod(6, "net", "remote call names no method here; call dropped");
constexpr LogSite kRefused(6, "net", "remote call refused: {}");

BitStreamMessage kTagWrite{"remote call: the record's tag could not be written", -1};
BitStreamMessage kIndexWrite{"remote call: the method index could not be written", -1};
BitStreamMessage kCountWrite{"remote call: the argument count could not be written", -1};
BitStreamMessage kArgumentWrite{"remote call: an argument could not be written", -1};
BitStreamMessage kTagRead{"remote call: the record's tag does not match", -1};
BitStreamMessage kIndexRead{"remote call: the method index could not be read", -1};
BitStreamMessage kCountRead{"remote call: the argument count could not be read", -1};

// Either of the two attributes is enough, but the member must be callable as well.
bool IsRemoteMethod(const MemberInfo& member) {
  return member.IsCallable() && (member.Attribute(net_attributes::RemoteMethod) != nullptr ||
                                 member.Attribute(net_attributes::RemoteMethodMark) != nullptr);
}

// The default invoker. It turns the member index back into a name and calls by that name's hash,
// so it has no use for the argument index word. The method's result is dropped.
bool InvokeByName(ScriptObject* holder, uint32_t memberIndex, int32_t count, uint64_t, ScriptValue* arguments,
                  EngineString* error) {
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(holder);
  const ClassLayout* layout = scriptClass != nullptr ? platform::FindLayout(scriptClass) : nullptr;
  const MemberInfo* member = layout != nullptr ? layout->Member(memberIndex) : nullptr;
  if (member == nullptr || scriptClass->Vm() == nullptr) {
    *error = EngineString("no such member");
    return false;
  }
  ScriptValue result;
  if (!scriptClass->Vm()->InvokeByHash(holder, NameHash(member->name.View()), count, arguments, &result)) {
    *error = EngineString("the method could not be called");
    return false;
  }
  return true;
}

// Never null, since SetRemoteCallInvoker puts the default back for a null argument; ExecuteOn
// calls it without a check.
RemoteCallInvoker g_invoker = &InvokeByName;

bool WriteArguments(BitWriter* writer, const MemberInfo& method, const std::vector<ScriptValue>& arguments,
                    int32_t countBits, void* codecOwner = nullptr) {
  const auto count = static_cast<int32_t>(arguments.size());
  // The largest count the field can carry: 63 for the 6 bits of a call record, 255 for the 8 bits
  // of an event call.
  const int32_t limit = (1 << countBits) - 1;
  if (count > limit || count > static_cast<int32_t>(method.parameters.size()) ||
      !writer->WriteInt32B(kCallArgumentCountKey, countBits, static_cast<uint32_t>(count))) {
    writer->Fail(&kCountWrite);
    return false;
  }
  ValueStreamContext context;
  context.writer = writer;
  context.owner = codecOwner;
  for (int32_t i = 0; i < count; ++i) {
    // Each value is keyed by its parameter's name and coded by its declared type, so the reader
    // has to walk the same parameters in the same order.
    const platform::ScriptParameter& parameter = method.parameters[static_cast<size_t>(i)];
    if (!WriteScriptValue(FieldKey::Make(NameKeyHash(parameter.name.View())), parameter.type,
                          arguments[static_cast<size_t>(i)], &context)) {
      writer->Fail(&kArgumentWrite);
      return false;
    }
  }
  return true;
}

bool ReadArguments(BitReader* reader, const MemberInfo& method, RemoteCall* call, int32_t countBits,
                   void* codecOwner = nullptr) {
  uint32_t count = 0;
  if (!reader->ReadInt32B(kCallArgumentCountKey, countBits, &count)) {
    reader->Fail(&kCountRead);
    return false;
  }
  // Checked before the resize, so a count from the stream never makes room for more values than
  // the method takes.
  if (count != method.parameters.size()) {
    const EngineString path = FormatFieldPathOf(call->target, call->path);
    reader->FailFormatted("remote call: %u arguments for %s, which takes %zu", count, path.CStr(),
                          method.parameters.size());
    return false;
  }
  // Values are decoded in place. When one fails, the call is left partly filled and must not be
  // run.
  call->arguments.resize(count);
  ValueStreamContext context;
  context.reader = reader;
  context.owner = codecOwner;
  for (uint32_t i = 0; i < count; ++i) {
    const platform::ScriptParameter& parameter = method.parameters[i];
    if (!ReadScriptValue(FieldKey::Make(NameKeyHash(parameter.name.View())), parameter.type, &call->arguments[i],
                         &context)) {
      reader->FailFormatted("remote call: argument %s could not be read", parameter.name.CStr());
      return false;
    }
  }
  return true;
}

}  // namespace

// `kind` is a place in the entry's method paths and is not written here: the reader must be given
// the same one. An unknown kind returns false before anything is written.
bool WriteEventCall(BitWriter* writer, const NetClassEntry& entry, int32_t kind,
                    const std::vector<ScriptValue>& arguments, void* codecOwner) {
  if (kind < 0 || static_cast<size_t>(kind) >= entry.methodPaths.size()) return false;
  const MemberInfo* method = FindMemberAtPathOf(entry.root, entry.methodPaths[static_cast<size_t>(kind)]);
  if (method == nullptr) return false;
  return WriteArguments(writer, *method, arguments, 8, codecOwner);
}

bool ReadEventCall(BitReader* reader, const NetClassEntry& entry, int32_t kind, RemoteCall* call,
                   void* codecOwner) {
  if (kind < 0 || static_cast<size_t>(kind) >= entry.methodPaths.size()) return false;
  // Target and path are set before the arguments are read because ReadArguments names the method
  // from them in its error text.
  call->target = entry.root;
  call->path = entry.methodPaths[static_cast<size_t>(kind)];
  const MemberInfo* method = FindMemberAtPathOf(call->target, call->path);
  if (method == nullptr || !method->IsCallable()) return false;
  return ReadArguments(reader, *method, call, 8, codecOwner);
}

void SetRemoteCallInvoker(RemoteCallInvoker invoker) { g_invoker = invoker != nullptr ? invoker : &InvokeByName; }

// Packs the numbers 0, 1, 2 and so on into four bits each, lowest first: a count of 3 gives 0x210.
// Sixteen of them fill the word, so later arguments have no place in it.
uint64_t ArgumentIndexWord(int32_t count) {
  uint64_t word = 0;
  for (int32_t i = 0; i < count && i < 16; ++i) word |= static_cast<uint64_t>(i) << (4 * i);
  return word;
}

// With an entry the method goes out as its place in the entry's path list (6 bits), without one as
// its member index (10 bits). The reader must make the same choice, as the record does not say
// which was used.
bool WriteRemoteCall(FieldKey key, BitWriter* writer, const RemoteCall& call, const NetClassEntry* entry) {
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kTagWrite);
  if (entry != nullptr) {
    const int32_t index = FindMethodPathIndex(entry->methodPaths.data(), static_cast<int32_t>(entry->methodPaths.size()),
                                              call.path);
    if (index < 0) return false;
    if (!writer->WriteInt32B(kCallIndexKey, 6, static_cast<uint32_t>(index))) {
      writer->Fail(&kIndexWrite);
      return false;
    }
  } else {
    const uint32_t last = call.path.count > 0 ? call.path.steps[call.path.count - 1] : 0;
    // A step holds the member index doubled, so the low bit is dropped: step 14 is sent as 7, and
    // ReadRemoteCall makes 14 of it again.
    if (!writer->WriteInt32B(kCallMemberKey, 10, last >> 1)) {
      writer->Fail(&kIndexWrite);
      return false;
    }
  }
  const MemberInfo* method = FindMemberAtPathOf(call.target, call.path);
  if (method == nullptr) {
    writer->Fail(&kCountWrite);
    return false;
  }
  // The count takes 6 bits here, so ReadRemoteCall has to be given a countBits of 6 for such a
  // record.
  return WriteArguments(writer, *method, call.arguments, 6);
}

bool ReadRemoteCall(ScriptClass* receiving, FieldKey key, BitReader* reader, RemoteCall* call,
                    const NetClassEntry* entry, int32_t countBits) {
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kTagRead);
  // The record may be a reused one, and Push below would add its step to an old path.
  call->path = FieldPath();
  if (entry != nullptr) {
    call->target = entry->root;
    uint32_t index = 0;
    if (!reader->ReadInt32B(kCallIndexKey, 6, &index)) {
      reader->Fail(&kIndexRead);
      return false;
    }
    // Six bits can carry up to 63 however short the list is, so the index is checked before it is
    // used.
    if (index >= entry->methodPaths.size()) {
      const ClassRef c = entry->root.GetClass();
      reader->FailFormatted("remote call: method %u is past the %zu remote methods of %s", index,
                            entry->methodPaths.size(), c.Get() != nullptr ? c->Name().CStr() : "");
      return false;
    }
    call->path = entry->methodPaths[index];
  } else {
    call->target = ClassOrObjectRef::FromClass(ClassRef::FromClass(receiving));
    uint32_t member = 0;
    if (!reader->ReadInt32B(kCallMemberKey, 10, &member)) {
      reader->Fail(&kIndexRead);
      return false;
    }
    call->path.Push(member * 2);
  }
  const MemberInfo* method = FindMemberAtPathOf(call->target, call->path);
  // Without an entry any member index can arrive: only methods marked for
  // remote calls may run, or a peer could call anything.
  if (method == nullptr || !method->IsCallable() || (entry == nullptr && !IsRemoteMethod(*method))) {
    const ClassRef c = call->target.GetClass();
    reader->FailFormatted("remote call: no remote method at this place in %s",
                          c.Get() != nullptr ? c->Name().CStr() : "");
    return false;
  }
  return ReadArguments(reader, *method, call, countBits);
}

namespace {

bool ExecuteOn(const RemoteCall& call, const ScriptRef& target, ScriptValue* arguments) {
  if (call.path.count == 0) {
    kEmptyPath.Log();
    return false;
  }
  FieldPath holderPath = call.path;
  // Splits the path: with three steps, the first two lead from the target to the object that holds
  // the method, and the third names the method.
  const uint32_t last = holderPath.steps[--holderPath.count];
  ScriptRef holder;
  // Both ends are checked, since the target can be alive while the object further down the path is
  // gone.
  if (target.Get() == nullptr || target->IsDestroyed() || !ResolveFieldPathObject(target, holderPath, &holder) ||
      holder.Get() == nullptr || holder->IsDestroyed()) {
    kHolderGone.Log();
    return false;
  }
  // The method is looked up from the class in the record, while the holder was found from the live
  // target.
  const MemberInfo* method = FindMemberAtPathOf(call.target, call.path);
  if (method == nullptr || !method->IsCallable()) {
    kNoMethod.Log();
    return false;
  }
  const auto count = static_cast<int32_t>(method->parameters.size());
  // Too few values would let the invoker read past the array. Extra ones are let through, but only
  // the first `count` are announced.
  if (static_cast<int32_t>(call.arguments.size()) < count) {
    kNoMethod.Log();
    return false;
  }
  EngineString error;
  const bool ran = g_invoker(holder.Get(), last >> 1, count, ArgumentIndexWord(count), arguments, &error);
  // An invoker can refuse by returning false or by leaving an error text; either counts.
  if (!ran || !error.Empty()) {
    kRefused.Log({error.View()});
    return false;
  }
  return true;
}

}  // namespace

// The invoker gets a pointer it may write through, so a const call is run on a copy of its
// arguments.
bool ExecuteReceivedCall(const RemoteCall& call, const ScriptRef& target) {
  std::vector<ScriptValue> arguments = call.arguments;
  return ExecuteOn(call, target, arguments.data());
}

// Runs on the call's own values without a copy; they may be changed afterwards.
bool ExecuteReceivedCall(RemoteCall* call, const ScriptRef& target) {
  return ExecuteOn(*call, target, call->arguments.data());
}

}  // namespace engine
