#include "render/scene/scene_query.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/groups/object_groups.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/sensors.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/native_box.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constinit LogSite kUnusableFilter(5, "scene", "scene query: the shape filter cannot be used");

std::atomic<SceneTargetMeasurer> g_measurer{nullptr};
std::atomic<SceneObjectListSource> g_objectList{nullptr};
SceneQueryDispatcher* g_dispatcher = nullptr;
WeakRef g_queryClass;

void ArrayOfMembers(const std::vector<WeakRef>& members, ScriptRef* out) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Object(kSensorMemberClassName))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  for (const WeakRef& m : members) {
    auto* object = static_cast<ScriptObject*>(m.Get());
    if (object == nullptr || object->IsDestroyed()) continue;
    ScriptValue value;
    value.SetObject(object);
    array->PushBack(value);
  }
}

void CopyMembers(void* to, const void* from) {
  ::new (to) std::vector<WeakRef>(*static_cast<const std::vector<WeakRef>*>(from));
}
void ConvertMembers(void* record, ScriptValue* out) {
  ScriptRef array;
  ArrayOfMembers(*static_cast<const std::vector<WeakRef>*>(record), &array);
  out->SetObject(array.Get());
}
void DestroyMembers(void* record) {
  using Members = std::vector<WeakRef>;
  static_cast<Members*>(record)->~Members();
}
const ScriptEventRecordOps kMembersRecord{sizeof(std::vector<WeakRef>), &CopyMembers, &ConvertMembers,
                                          &DestroyMembers};

void DestroyQueryPart(ScriptNativePart* part) {
  SceneQuery::Release(static_cast<SceneQuery*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable kQueryHolder{&DestroyQueryPart};

bool ConstructQuery(ScriptClass*, void*, ScriptObject* instance) {
  auto* query = new (std::nothrow) SceneQuery();
  if (query == nullptr) return false;
  AssignWeak(&query->self, instance);
  if (!instance->InstallNativePart(&kQueryHolder, query)) SceneQuery::Release(query);
  return false;
}

SceneQuery* ResolveQuery(ScriptObject* self) { return SceneQueryOf(self); }

bool ResultsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 0, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments&) {
    ScriptRef out;
    q.GetResults(&out);
    ReturnObject(result, std::move(out));
  });
}

bool AwaitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 0, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments&) {
    ScriptRef promise;
    q.Await(&promise);
    ReturnObject(result, std::move(promise));
  });
}

bool ResolveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 1, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments& a) {
    ScriptRef results = a.ObjectRef(0);
    if (!a.Failed()) q.ResolveAwaiters(results);
  });
}

bool OptionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 1, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments& a) {
    const bool on = a.Bool(0);
    if (!a.Failed()) q.optionFlag = on;
  });
}

bool EntityPosition(ScriptObject* object, Float3* out) { return GetMemberPosition(object, out); }

}  // namespace

void SetSceneTargetMeasurer(SceneTargetMeasurer measurer) { g_measurer.store(measurer); }
void SetSceneObjectListSource(SceneObjectListSource source) { g_objectList.store(source); }

SceneQuery::~SceneQuery() = default;

void SceneQuery::Release(SceneQuery* query) {
  if (query != nullptr && AtomicDecrement(&query->count) <= 0) delete query;
}

SceneQuery::Snapshot SceneQuery::TakeSnapshot() const {
  Snapshot s;
  AssignWeak(&s.owner, script::IsAliveObject(owner) ? owner.Get() : nullptr);
  AssignWeak(&s.caster, script::IsAliveObject(caster) ? caster.Get() : nullptr);
  Float3 shift{0, 0, 0};
  if (script::IsAliveObject(offset) && ReadScriptVector3(offset, &shift)) s.offset = shift;
  if (const ScriptArrayPayload* names = script::IsAliveObject(groupNames) ? GetScriptArray(groupNames) : nullptr) {
    for (int32_t i = 0; i < names->Count(); ++i)
      if (names->At(i).Is(ScriptValueTag::String)) s.groups.emplace_back(names->At(i).AsString()->View());
  }
  s.limit = limit;
  s.useBounds = useBounds;
  return s;
}

void SceneQuery::CollectFrom(const Snapshot& s, std::vector<WeakRef>* out) const {
  Float3 origin;
  if (s.limit == 0 || !EntityPosition(static_cast<ScriptObject*>(s.owner.Get()), &origin)) return;
  origin = {origin.x + s.offset.x, origin.y + s.offset.y, origin.z + s.offset.z};
  std::vector<WeakRef> candidates;
  if (s.groups.empty()) {
    if (const SceneObjectListSource source = g_objectList.load()) source(&candidates);
  } else {
    // A member of several groups is measured once.
    std::unordered_set<void*> seen;
    for (const std::string& group : s.groups) {
      std::vector<WeakRef> members;
      GetObjectGroups().GetMemberRefs(group, &members);
      for (WeakRef& m : members)
        if (seen.insert(m.Get()).second) candidates.push_back(std::move(m));
    }
  }
  const SceneTargetMeasurer measure = g_measurer.load();
  auto* casterObject = static_cast<ScriptObject*>(s.caster.Get());
  std::vector<MeasuredTarget> targets;
  for (WeakRef& c : candidates) {
    MeasuredTarget t;
    t.target = std::move(c);
    if (casterObject != nullptr && measure != nullptr &&
        measure(static_cast<ScriptObject*>(t.target.Get()), casterObject, origin, s.useBounds, &t.point)) {
      const Float3 d{t.point.x - origin.x, t.point.y - origin.y, t.point.z - origin.z};
      t.d2 = d.x * d.x + d.y * d.y + d.z * d.z;
      t.state = TargetState::Visible;
      targets.push_back(std::move(t));
    }
  }
  std::sort(targets.begin(), targets.end(), [](const MeasuredTarget& a, const MeasuredTarget& b) { return a.d2 < b.d2; });
  // No line-of-sight test without a usable shape filter; the limit ends the
  // walk.
  for (MeasuredTarget& t : targets) {
    if (s.limit > 0 && static_cast<int32_t>(out->size()) >= s.limit) break;
    out->push_back(std::move(t.target));
  }
}

void SceneQuery::Collect(std::vector<WeakRef>* out) const { CollectFrom(TakeSnapshot(), out); }

void SceneQuery::GetResults(ScriptRef* out) const {
  out->Reset();
  std::vector<WeakRef> members;
  if (script::IsAliveObject(shapeFilter)) {
    // No shape class of this engine is usable as a line-of-sight shape yet.
    kUnusableFilter.Log();
    RaiseScriptError(nullptr, "The scene query's shape filter cannot be used.");
  } else {
    Collect(&members);
  }
  ArrayOfMembers(members, out);
}

void SceneQuery::SetQueued(bool queued) {
  if (queued == queued_) return;
  queued_ = queued;
  if (queued) {
    queuedSelf_ = ScriptRef::FromWeak(self);
    if (g_dispatcher != nullptr) g_dispatcher->Add(this, false);
  } else {
    if (g_dispatcher != nullptr) g_dispatcher->Remove(this, false);
    queuedSelf_.Reset();
  }
}

void SceneQuery::Await(ScriptRef* out) {
  out->Reset();
  {
    MutexLock guard(snapshotLock_);
    snapshot_ = TakeSnapshot();
  }
  NewScriptPromise(out);
  if (!*out) return;
  SetQueued(true);
  awaiters_.push_back(*out);
  // Cancelling from the script side rejects this promise alone.
  WeakRef queryObject = self;
  ScriptRef promise = *out;
  SetScriptPromiseCanceller(*out, [queryObject, promise]() {
    if (SceneQuery* q = SceneQueryOf(static_cast<ScriptObject*>(queryObject.Get()))) q->CancelAwaiter(promise);
    return true;
  });
}

void SceneQuery::ResolveAwaiters(const ScriptRef& results) {
  std::vector<ScriptRef> awaiters = std::move(awaiters_);
  awaiters_.clear();
  ScriptValue value;
  value.SetObject(results.Get());
  for (const ScriptRef& promise : awaiters) ResolveScriptPromise(promise, value);
  SetQueued(false);
}

void SceneQuery::CancelAwaiter(const ScriptRef& promise) {
  for (size_t i = 0; i < awaiters_.size(); ++i) {
    if (awaiters_[i].Get() != promise.Get()) continue;
    RejectScriptPromise(promise, kSceneQueryCancelledCode, "The scene query was cancelled.");
    awaiters_.erase(awaiters_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (awaiters_.empty()) SetQueued(false);
}

void SceneQuery::RunInstance() {
  Snapshot s;
  {
    MutexLock guard(snapshotLock_);
    s = snapshot_;
  }
  std::vector<WeakRef> members;
  CollectFrom(s, &members);
  ScriptVm* vm = GetScriptVm();
  const uint32_t handle = GetSceneQueryTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(kSceneQueryResultsSlot));
  if (vm == nullptr || handle == InvalidMemberHandle) return;
  const ScriptEventValue record = ScriptEventValue::Record(&members, kMembersRecord);
  PostScriptEventValues(&vm->EventQueue(), self, handle, &record, 1);
}

bool CreateSceneQueryDispatcher() {
  if (g_dispatcher != nullptr) return true;
  g_dispatcher = new (std::nothrow) SceneQueryDispatcher(&SceneQuery::RunInstance, "SceneQueries");
  return g_dispatcher != nullptr;
}

void DestroySceneQueryDispatcher() {
  if (g_dispatcher == nullptr) return;
  g_dispatcher->ApplyPending();
  delete g_dispatcher;
  g_dispatcher = nullptr;
}

SceneQueryDispatcher* GetSceneQueryDispatcher() { return g_dispatcher; }

void LoadSceneQueryClass(ScriptClass* c) {
  if (c == nullptr) return;
  const ScriptSizeCallable size([] { return sizeof(ScriptNativePart); });
  const ScriptSizeCallable alignment([] { return alignof(ScriptNativePart); });
  const ScriptConstructCallable construct(&ConstructQuery);
  c->SetCallbacks(&size, &alignment, &construct);
  g_queryClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetSceneQueryTable(), c);
}

void ForgetSceneQueryClass() { g_queryClass.Release(); }

SceneQuery* SceneQueryOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == &kQueryHolder ? static_cast<SceneQuery*>(part->word) : nullptr;
}

ScriptBindingTable* GetSceneQueryTable() {
  static ScriptBindingTableOf<12> table([](ScriptBindingTableOf<12>& t) {
    using Q = SceneQuery;
    constexpr uint32_t kPlain = ScriptPropertyPlainField;
    constexpr ScriptPropertyThunk filter = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::shapeFilter>;
    constexpr ScriptPropertyThunk caster = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::caster>;
    constexpr ScriptPropertyThunk rotation = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::rotation>;
    constexpr ScriptPropertyThunk offset = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::offset>;
    constexpr ScriptPropertyThunk owner = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::owner>;
    constexpr ScriptPropertyThunk groups = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::groupNames>;
    constexpr ScriptPropertyThunk limit = &script::IntFieldProperty<Q, &ResolveQuery, &Q::limit>;
    constexpr ScriptPropertyThunk bounds = &script::BoolFieldProperty<Q, &ResolveQuery, &Q::useBounds>;
    t.AddProperty(0xab34e875u, filter, filter, kPlain, t.Slot(0));
    t.AddProperty(0xeb401e09u, caster, caster, kPlain, t.Slot(1));
    t.AddProperty(0xddd9601cu, rotation, rotation, kPlain, t.Slot(2));
    t.AddProperty(0xed781cf3u, offset, offset, kPlain, t.Slot(3));
    t.AddProperty(0x7fd87290u, owner, owner, kPlain, t.Slot(4));
    t.AddProperty(0x66f5fc74u, groups, groups, kPlain, t.Slot(5));
    t.AddProperty(0xe9def2f5u, limit, limit, kPlain, t.Slot(6));
    t.AddProperty(0x6c471b95u, bounds, bounds, kPlain, t.Slot(7));
    t.AddMethod(0x6fdf366bu, &ResultsThunk, &CheckSignatureOf<expect::Class(0x40acadd9u)>, t.Slot(8));
    t.AddMethod(0x52a66c0cu, &AwaitThunk, &CheckSignatureOf<expect::Class(0xa1c0dae0u)>, t.Slot(9));
    t.AddMethod(kSceneQueryResultsHash, &ResolveThunk, &CheckSignatureOf<expect::Void, expect::Class(0x40acadd9u)>,
                t.Slot(kSceneQueryResultsSlot));
    t.AddMethod(0x31608fd1u, &OptionThunk, &CheckSignatureOf<expect::Void, expect::Bool>, t.Slot(11));
  });
  return &table;
}

}  // namespace engine
