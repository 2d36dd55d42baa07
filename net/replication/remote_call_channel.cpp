/*
 * Carries script calls on replicated objects between peers. SendRemoteCall turns a call reference
 * into a path from the replicated object to a method, checks it against the descriptor, and passes
 * it to the owner or to the channel, which writes one message for each established peer. OnMessage
 * goes the other way: object id to local object, record to call, then execution. Both directions
 * depend on Bind having run and on the peer table that Attach and Detach keep by connection slot.
 */
#include "net/replication/remote_call_channel.h"

#include <string>

#include "engine/hash.h"
#include "engine/log.h"
#include "net/session/connection_manager.h"
#include "net/session/path_text.h"
#include "net/session/remote_call_codec.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

// The header sizes peers_ with a literal 32, and SlotIndexOf indexes it unchecked. With more slots
// than that, Attach would write past the array.
static_assert(kConnectionSlots == 32);

constexpr LogSite kNotACall(6, "net", "a remote call needs a call reference to a live object");
constexpr LogSite kNotReplicated(6, "net", "remote call: {} is not part of the replicated {}");
constexpr LogSite kNoMember(6, "net", "remote call: {} has no such member");
constexpr LogSite kNoRemoteMethod(6, "net", "remote call: {}{} is not a remote method");
constexpr LogSite kBadArguments(6, "net", "remote call: the values given do not fit {}{}");
constexpr LogSite kNoObject(6, "net", "a remote call names object {}, which is not here; dropped");

EngineString ClassNameOf(ScriptObject* object) {
  ScriptClass* c = ScriptVm::ClassOfObject(object);
  return c != nullptr ? c->Name() : EngineString();
}

// Whether the value can travel as the parameter type: the value writers
// take the payload as the type says, so another kind would arrive as a
// different value.
bool FitsParameter(const ScriptType& type, const ScriptValue& value) {
  switch (type.Kind()) {
    case ScriptTypeKind::Int: return value.Tag() == ScriptValueTag::Int;
    case ScriptTypeKind::Bool: return value.Tag() == ScriptValueTag::Bool;
    case ScriptTypeKind::Float: return value.Tag() == ScriptValueTag::Float;
    case ScriptTypeKind::String: return value.Tag() == ScriptValueTag::String;
    case ScriptTypeKind::Object:
      // Empty stands for a null object reference, so it fits an object parameter. No other kind
      // takes it here.
      return value.Tag() == ScriptValueTag::Object || value.Tag() == ScriptValueTag::Empty;
    default: return true;  // the type's own codec decides
  }
}

bool FitsMethod(const MemberInfo& method, const std::vector<ScriptValue>& arguments) {
  // The counts are compared first, which keeps parameters[i] in range in the loop below.
  if (arguments.size() != method.parameters.size()) return false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!FitsParameter(method.parameters[i].type, arguments[i])) return false;
  }
  return true;
}

}  // namespace

RemoteCallChannel::RemoteCallChannel() {
  for (ConnectionHandle& peer : peers_) peer = kInvalidConnectionHandle;
}

bool RemoteCallChannel::Bind(ConnectionManager* manager, ReplicationOwner* owner) {
  if (manager == nullptr || owner == nullptr) return false;
  // The id is acquired before any member is set, so a failure leaves the channel as it was.
  const int32_t first = manager->MessageIds().Acquire(kRemoteCallMessageKey, 1);
  if (first < 0) return false;
  manager_ = manager;
  owner_ = owner;
  firstId_ = first;
  return true;
}

void RemoteCallChannel::Close() {
  // The two null pointers shut both directions: SendCall refuses without a manager, OnMessage
  // without an owner. firstId_ keeps its old value, which nothing uses until Bind sets a new one.
  manager_ = nullptr;
  owner_ = nullptr;
  for (ConnectionHandle& peer : peers_) peer = kInvalidConnectionHandle;
}

bool RemoteCallChannel::AddTo(SmallList8* handlers) {
  return handlers != nullptr && handlers->FindOrAdd(kRemoteCallMessageKey, this) >= 0;
}

uint64_t RemoteCallChannel::Attach(ConnectionHandle handle) {
  peers_[SlotIndexOf(handle)] = handle;
  // The handle doubles as the token that OnMessage later compares with the sender's handle.
  return handle;
}

void RemoteCallChannel::Detach(ConnectionHandle handle, uint64_t) {
  // The slot may already belong to a newer connection. A late Detach of the older one must not
  // clear it, hence the comparison of the whole handle.
  if (peers_[SlotIndexOf(handle)] == handle) peers_[SlotIndexOf(handle)] = kInvalidConnectionHandle;
}

bool RemoteCallChannel::SendCall(int32_t id, const RemoteCall& call, const ReplicationDescriptor& descriptor) {
  if (manager_ == nullptr) return false;
  // One peer's failure doesn't stop the others, so false can mean that some peers did get the
  // call. With no established peer the result is true, though nothing was sent.
  bool wrote = true;
  for (ConnectionHandle peer : peers_) {
    if (peer == kInvalidConnectionHandle || !manager_->IsEstablished(peer)) continue;
    // A fresh writer per peer keeps the error flag and half-written bits of a failed message out
    // of the next one.
    BitWriter writer;
    manager_->BeginMessage(peer, firstId_, 0, &writer);
    if (!WriteObjectIdField(&writer, static_cast<uint32_t>(id)) ||
        !WriteRemoteCall(kRemoteCallRecordKey, &writer, call, &descriptor) || writer.errorFlag != 0) {
      wrote = false;
      continue;
    }
    manager_->SendToSlot(static_cast<uint32_t>(NextSequenceId()), peer, writer, kSendClass);
  }
  return wrote;
}

bool RemoteCallChannel::OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) {
  if (owner_ == nullptr || token != handle || peers_[SlotIndexOf(handle)] != handle) return false;
  int32_t messageId = 0;
  uint32_t remoteId = 0;
  // The message id is read only to reach the object id behind it; its value isn't used.
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &messageId) || !ReadObjectIdField(reader, &remoteId)) {
    return false;
  }
  int32_t localId = -1;
  owner_->MapRemoteId(&localId, remoteId);
  ScriptRef object;
  const ReplicationDescriptor* descriptor = nullptr;
  if (!owner_->FindCallTarget(localId, &object, &descriptor)) {
    // The object may have gone while the call travelled: not the peer's
    // fault, and the rest of the message is this call alone.
    kNoObject.Log({std::to_string(remoteId)});
    return true;
  }
  RemoteCall call;
  // The record is decoded against the class and descriptor of the local object, not against
  // anything the peer says about them.
  if (!ReadRemoteCall(ScriptVm::ClassOfObject(object.Get()), kRemoteCallRecordKey, reader, &call, descriptor)) {
    return false;
  }
  ExecuteReceivedCall(call, object);  // a refused call is logged there
  return true;
}

bool SendRemoteCall(const ObjectReplicaBase& replica, const ScriptRef& call) {
  ReplicationOwner* owner = replica.Owner();
  RemoteCallChannel* channel = owner != nullptr ? owner->CallChannel() : nullptr;
  // An owner that sends calls itself needs no channel, so the bound-channel test applies only to
  // the other owners.
  const bool ownerSends = owner != nullptr && owner->SendsCallsItself();
  if (!ownerSends && (channel == nullptr || !channel->IsBound())) return false;
  const platform::MemberRefData* bound = MemberRef::DataOf(call);
  const ScriptRef object = replica.Object();
  const ReplicationDescriptor* descriptor = replica.Descriptor();
  if (bound == nullptr || !IsAlive(bound->target) || !IsAlive(object) || descriptor == nullptr) {
    kNotACall.Log();
    return false;
  }
  FieldPath path;
  bool found = false;
  for (const FieldPath& objectPath : descriptor->objectPaths) {
    ScriptRef holder;
    // Each object path is resolved on the live object and compared by identity. If the same object
    // hangs under several paths, the first one in the descriptor is used.
    if (ResolveFieldPathObject(object, objectPath, &holder) && holder.Get() == bound->target.Get()) {
      path = objectPath;
      found = true;
      break;
    }
  }
  if (!found) {
    kNotReplicated.Log({ClassNameOf(bound->target.Get()).View(), ClassNameOf(object.Get()).View()});
    return false;
  }
  // The reference names its member by hash, the path by index. A target reached by path P whose
  // method is member 7 gives P followed by step 7, the form the method paths are compared in.
  const int32_t member = FindMemberByHash(bound->target.Get(), bound->memberHash);
  if (member < 0 || !path.Push(FieldPath::MemberStep(static_cast<uint32_t>(member)))) {
    kNoMember.Log({ClassNameOf(bound->target.Get()).View()});
    return false;
  }
  const EngineString className = ClassNameOf(object.Get());
  const MemberInfo* method = nullptr;
  // Being a member isn't enough: the full path must be listed among the descriptor's method paths.
  // Otherwise `method` stays null and the call is refused below.
  if (FindMethodPathIndex(descriptor->methodPaths.data(), static_cast<int32_t>(descriptor->methodPaths.size()),
                          path) >= 0) {
    method = FindMemberAtPathOf(descriptor->root, path);
  }
  if (method == nullptr) {
    kNoRemoteMethod.Log({className.View(), FormatFieldPathOf(descriptor->root, path).View()});
    return false;
  }
  if (!FitsMethod(*method, bound->arguments)) {
    kBadArguments.Log({className.View(), FormatFieldPathOf(descriptor->root, path).View()});
    return false;
  }
  // Placed after all the checks, so both routes send only calls that passed them. The owner gets
  // the nested target and member index, the channel the path from the root class.
  if (ownerSends) return owner->SendCall(replica.Id(), bound->target.Get(), static_cast<uint32_t>(member), bound->arguments);
  RemoteCall record;
  record.target = descriptor->root;
  record.path = path;
  record.arguments = bound->arguments;
  return channel->SendCall(replica.Id(), record, *descriptor);
}

}  // namespace engine
