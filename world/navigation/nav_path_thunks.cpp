// Binding thunks of the script path class and of the agent class, and the
// entries they add to those classes' binding tables.
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_thunks.h"

namespace engine {

namespace {

// Has to equal the constant of the same name in nav_path_requests.cpp: a path boxed there by
// GetPathThunk is resolved here with this hash.
constexpr uint32_t kPathClass = 0xe8540d77u;
constexpr uint32_t kAgentClass = 0x1e61a67cu;
constexpr uint32_t kLinkClass = 0xdd762ac0u;
constexpr LogSite kBadChunk{5, "navigation", "a path splits into chunks of at least one point"};

void* ResolvePath(ScriptObject* self) { return GetNavValue<NavPointSet>(ScriptRef(self), kPathClass); }
void* ResolveAgent(ScriptObject* self) { return GetNavValue<NavPathFollower>(ScriptRef(self), kAgentClass); }

// Arity is the number of script arguments the thunk expects. On false the thunk has to return true
// straight away, without EndCall and without using the record pointer.
template <int Arity>
bool BeginPath(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, NavPointSet** path) {
  return BeginMethodCall<NavPointSet, &ResolvePath>(vm, self, argc, Arity, argv, path);
}
template <int Arity>
bool BeginAgent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, NavPathFollower** agent) {
  return BeginMethodCall<NavPathFollower, &ResolveAgent>(vm, self, argc, Arity, argv, agent);
}

// Test args.Failed() before using the pointer. A null can also arrive without a failure, and the
// callers differ there: appending skips it, while FollowPath is handed the null.
NavPointSet* PathArgument(ScriptArguments& args, int32_t index) {
  return GetNavValue<NavPointSet>(ScriptRef(args.Object(index)), kPathClass);
}

// The parent attachment of the entity an object argument carries (counted),
// or null without an entity. An entity without a parent link is placed by
// a link of its own that follows it: otherwise an agent anchored to it (or
// a path aimed at it) would have no place to go by.
TransformAttachment* EntityAttachment(ScriptObject* object) {
  const ScriptRef ref(object);
  Entity* entity = ResolveEntityScriptRef(&ref);
  if (entity == nullptr) return nullptr;
  const AttachmentRef attachment = entity->ParentAttachmentRef();
  TransformAttachment* raw = attachment.Get();
  // Both ways out give the caller a count of its own, which it must release or store:
  // NavPathSetTargetThunk releases it, NavAgentSetAnchor keeps it in the agent's handle.
  if (raw == nullptr) return NewEntityFollowAttachment(entity);
  raw->AddRef();
  return raw;
}

// Takes over the caller's count on the record. Boxing comes before the release because the release
// may give up the last count. A null record becomes a null object for the script.
void ReturnPathRecord(ScriptValue* result, NavPointSet* record) {
  ScriptRef object;
  if (record != nullptr) BoxNavValue(kPathClass, record, &object);
  ReleaseNavRecord(&record);
  ReturnObject(result, std::move(object));
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

bool NavPathAddEdgeUsageThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  // Works on the usage field inside the path itself. The removing thunk below passes the same
  // field, so a script has to make both calls on one path object.
  NavPathPost::AddEdgeUsage(&path->usage);
  return EndCall(vm);
}

bool NavPathRemoveEdgeUsageThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  NavPathPost::RemoveEdgeUsage(&path->usage);
  return EndCall(vm);
}

bool NavPathAppendPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<2>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  Float3 at;
  // Both arguments are read before the failure test. hasPoint is kept apart from it: if no point
  // was read and the call still has not failed, nothing is appended.
  const bool hasPoint = FiniteVector3Arg(args, 0, &at);
  const float switchDistance = FiniteFloatArg(args, 1);
  if (args.Failed()) return true;
  if (hasPoint) path->AppendPoint(at, switchDistance);
  return EndCall(vm);
}

bool NavPathAppendPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<1>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  NavPointSet* other = PathArgument(args, 0);
  if (args.Failed()) return true;
  if (other != nullptr) path->AppendPath(*other);
  return EndCall(vm);
}

bool NavPathClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  path->Clear();
  return EndCall(vm);
}

// Builds an array of new path objects with up to `size` points each and leaves the work of copying
// to MakeChunk. An empty path gives an empty array, since the loop never starts.
bool NavPathSplitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<1>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  const int32_t size = args.Int(0);
  if (args.Failed()) return true;
  // A chunk size below 1 would never end the chunks.
  if (size < 1) {
    RaiseNavScriptError(vm, kBadChunk);
    return EndCall(vm);
  }
  ScriptRef array;
  // If the array cannot be made, the call ends normally without a result being written.
  if (!NewNavNodeArray(kPathClass, &array)) return EndCall(vm);
  ScriptArrayPayload* items = GetScriptArray(array);
  // Consecutive chunks share no point; the one holding the last point takes
  // the target.
  for (int32_t c = 0; c < path->PointCount() && items != nullptr; c += size) {
    // The last argument marks the final chunk. For 10 points and size 4 it compares 4 with 10, 6
    // and 2, so only the chunk at 8 is final. Subtracting from the count avoids the sum c + size,
    // which could overflow for a huge size.
    NavPointSet* chunk = path->MakeChunk(c, size, size >= path->PointCount() - c);
    ScriptRef object;
    if (chunk != nullptr) BoxNavValue(kPathClass, chunk, &object);
    // Gives up the count MakeChunk returned; from here the boxed object stands for the chunk.
    ReleaseNavRecord(&chunk);
    // A chunk that could not be made is pushed as a null object, so the array positions still
    // match the chunk numbers.
    items->PushBack(ScriptValue::FromObject(object.Get()));
  }
  ReturnObject(result, std::move(array));
  return EndCall(vm);
}

bool NavPathGetLengthThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  ReturnFloat(result, path->GetLength());
  return EndCall(vm);
}

bool NavPathPointCountThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  ReturnInt(result, path->PointCount());
  return EndCall(vm);
}

// Derived from PointCount, so it agrees with NavPathPointCountThunk.
bool NavPathIsEmptyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  ReturnBool(result, path->PointCount() == 0);
  return EndCall(vm);
}

bool NavPathGetPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<1>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  const int32_t i = args.Int(0);
  if (args.Failed()) return true;
  Float3 at;
  ScriptRef vector;
  // The index goes to GetPoint as the script gave it. When GetPoint refuses it, no vector is made
  // and the script receives a null object instead of an error.
  if (path->GetPoint(i, &at)) NewScriptVector3(at, &vector);
  ReturnObject(result, std::move(vector));
  return EndCall(vm);
}

bool NavPathSetSwitchDistanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                   ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<2>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  const int32_t i = args.Int(0);
  const float value = FiniteFloatArg(args, 1);
  if (args.Failed()) return true;
  // The script sees SetSwitchDistance's own answer, so a refused index shows up as false rather
  // than as a script error.
  ReturnBool(result, path->SetSwitchDistance(i, value));
  return EndCall(vm);
}

bool NavPathSetTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPointSet* path;
  if (!BeginPath<1>(vm, self, argc, argv, &path)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* entity = args.Object(0);
  if (args.Failed()) return true;
  // An object without an entity gives null, and SetTarget is still called with it.
  TransformAttachment* attachment = EntityAttachment(entity);
  path->SetTarget(attachment);
  // Gives back the count taken by EntityAttachment. It has to follow SetTarget, because for a
  // newly made follow attachment this may be the only count until then.
  TransformAttachment::Release(attachment);
  return EndCall(vm);
}

bool NavPathAcceptsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<1>(vm, self, argc, argv, &path)) return true;
  ReturnBool(result, true);
  return EndCall(vm);
}

bool NavPathTargetObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPointSet* path;
  if (!BeginPath<0>(vm, self, argc, argv, &path)) return true;
  // What this should hand out is not settled: nothing.
  ReturnObject(result, ScriptRef());
  return EndCall(vm);
}

// ---------------------------------------------------------------------------
// Agents

bool NavAgentFollowPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathFollower* agent;
  if (!BeginAgent<1>(vm, self, argc, argv, &agent)) return true;
  ScriptArguments args(vm, argv);
  NavPointSet* path = PathArgument(args, 0);
  if (args.Failed()) return true;
  // The path may be null here; unlike the append thunk, this one passes it on and leaves the case
  // to FollowPath.
  agent->FollowPath(path);
  return EndCall(vm);
}

bool NavAgentStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathFollower* agent;
  if (!BeginAgent<0>(vm, self, argc, argv, &agent)) return true;
  agent->Stop();
  return EndCall(vm);
}

bool NavAgentCopyPointsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPathFollower* agent;
  if (!BeginAgent<0>(vm, self, argc, argv, &agent)) return true;
  // ReturnPathRecord releases the record that CopyPoints hands out, so it must not be released
  // again here.
  ReturnPathRecord(result, agent->CopyPoints());
  return EndCall(vm);
}

bool NavAgentIgnoreThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathFollower* agent;
  if (!BeginAgent<1>(vm, self, argc, argv, &agent)) return true;
  return EndCall(vm);
}

bool NavAgentGetAnchor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathFollower* agent;
  if (!BeginPropertyCall<NavPathFollower, &ResolveAgent>(vm, self, argc, value, &agent)) return true;
  // The handle is copied under the agent's lock, and the lock is dropped when the lambda returns.
  // The script object is then built from the copy, so no script allocation happens while the lock
  // is held.
  NavHandleRecord copy = [agent] {
    MutexLock guard(agent->lock);
    return NavHandleRecord(agent->handle);
  }();
  MakeNavHandleObject(&copy, value);
  return EndCall(vm);
}

// Replaces only the attachment of the agent's handle and keeps the handle's other fields. An
// object that carries no entity leaves the current anchor in place.
bool NavAgentSetAnchor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathFollower* agent;
  if (!BeginPropertyCall<NavPathFollower, &ResolveAgent>(vm, self, argc, value, &agent)) return true;
  ScriptRef given;
  if (!NavObjectPayload(vm, value, &given)) return true;
  // The attachment is looked up, or made, before the lock is taken, which keeps the locked part
  // down to the exchange of one pointer.
  if (TransformAttachment* attachment = EntityAttachment(given.Get())) {
    MutexLock guard(agent->lock);
    // Setting the same entity again works because the new count was taken first: with one count
    // held by the agent it goes from 1 to 2, this release brings it back to 1, and the store below
    // keeps that one.
    ReleaseAttachment(&agent->handle.attachment);
    agent->handle.attachment = attachment;  // the count taken above
  }
  return EndCall(vm);
}

// Picks the entries to add by class hash; a hash that matches no branch adds nothing. `slot` is
// passed by value, so the caller does not learn how many slots were used.
void AddNavNativeEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  // Asked first: when it returns true the class is done, and none of the branches below run for
  // it.
  if (AddNavApiEntries(classHash, t, slot)) return;
  if (classHash == kPathClass) {
    // The signature has to agree with the arity in the thunk: VectorInt goes with BeginPath<1>,
    // VoidVectorFloat with BeginPath<2>. Slots are given out in the order of these lines.
    t->AddMethod(0x2c49b45fu, &NavPathPointCountThunk, s::IntOf, t->Slot(slot++));
    t->AddMethod(0x69550509u, &NavPathGetPointThunk, s::VectorInt, t->Slot(slot++));
    t->AddMethod(0x1cc85c82u, &NavPathIsEmptyThunk, s::BoolOf, t->Slot(slot++));
    t->AddMethod(0xd73ff5beu, &NavPathClearThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0x386f9c77u, &NavPathSetSwitchDistanceThunk, s::BoolIntFloat, t->Slot(slot++));
    t->AddMethod(0xd8e00b57u, &NavPathAppendPathThunk, s::VoidPath, t->Slot(slot++));
    t->AddMethod(0xc4007206u, &NavPathSplitThunk, s::ObjectInt, t->Slot(slot++));
    t->AddMethod(0x0c6d9208u, &NavPathSetTargetThunk, s::VoidAttached, t->Slot(slot++));
    t->AddMethod(0xc462f8a0u, &NavPathTargetObjectThunk, s::AttachedOf, t->Slot(slot++));
    t->AddMethod(0x269abe3cu, &NavPathGetLengthThunk, s::FloatOf, t->Slot(slot++));
    t->AddMethod(0xfd3bcfffu, &NavPathAddEdgeUsageThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0x2e191a7du, &NavPathRemoveEdgeUsageThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0xee9acd0cu, &NavPathAcceptsThunk, s::BoolPath, t->Slot(slot++));
    t->AddMethod(0x09848b23u, &NavPathAppendPointThunk, s::VoidVectorFloat, t->Slot(slot++));
  } else if (classHash == kLinkClass) {
    AddNavLinkEntries(t, slot);
  } else if (classHash == 0xae578ab7u) {
    AddNavMovementSettingsEntries(t, slot);
  } else if (classHash == 0x8a9e7aacu) {
    AddNavUsageSettingsEntries(t, slot);
  } else if (classHash == 0x3e3975c7u || classHash == 0x412399d5u || classHash == 0x0547953cu) {
    // These three hashes repeat the request, settings and finder constants of
    // nav_path_requests.cpp. If they differ, that function finds no matching class and adds no
    // entries.
    AddNavPathRequestEntries(classHash, t, slot);
  } else if (classHash == 0xab56fda6u) {
    AddNavLinkDetectorEntries(t, slot);
  } else if (classHash == 0xf6327bcbu || classHash == 0xc2d61b81u || classHash == 0x4be41b04u) {
    AddNavCornerWalkEntries(classHash, t, slot);
  } else if (classHash == 0x58ef8056u) {
    AddNavShapeEntries(t, slot);
  } else if (classHash == 0x98781137u || classHash == 0xec8d479au || classHash == 0x7e8819fcu) {
    AddNavBlockerEntries(classHash, t, slot);
  } else if (classHash == 0x26032844u) {
    AddNavAgentEntries(t, slot);
  } else if (classHash == kAgentClass) {
    // Only methods are added here. The class's anchor property is added by AddNavTrailingEntries,
    // with a slot supplied by its caller.
    t->AddMethod(0x8e7ce9a2u, &NavAgentFollowPathThunk, s::VoidPath, t->Slot(slot++));
    t->AddMethod(0x6c82a204u, &NavAgentStopThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0x274624a2u, &NavAgentCopyPointsThunk, s::PathOf, t->Slot(slot++));
    t->AddMethod(0x2fa1ce25u, &NavAgentIgnoreThunk, s::VoidObject, t->Slot(slot++));
  }
}

// The path follower lists its property after its script-implemented members.
void AddNavTrailingEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  // One property is added, so the slot is used as given and not advanced. It is registered with
  // native accessors, unlike the plain field properties of the path requests, because access has
  // to go through the agent's lock.
  if (classHash == kAgentClass)
    t->AddProperty(0xa89e716eu, &NavAgentGetAnchor, &NavAgentSetAnchor, ScriptPropertyNativeAccessors, t->Slot(slot));
}

}  // namespace engine
