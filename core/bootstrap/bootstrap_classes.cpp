/*
 * Makes the cluster proxy component and the clustering job usable from script, each as a script
 * class put together from a binding table, a traits struct and NativeScriptClass. The environment
 * runs the registered handlers when it builds a class; after that the thunks and accessors turn
 * script calls into calls and field writes on the native job. Registering the behaviour class also
 * copies its two member handles into variables shared with the component, which posts script
 * events through them. Releasing the classes sets those handles back to invalid, so that the
 * component stops posting.
 */
#include "core/bootstrap/bootstrap_classes.h"

#include <new>

#include "core/bootstrap/cluster_proxy.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "script/binding/signature.h"
#include "script/jobbindings/motion_thunks.h"

namespace engine {

namespace {

using namespace motion_thunks;
using J = ProxyClusterJob;
constexpr uint32_t Field = ScriptPropertyPlainField;

// ---- ProxyBehaviour ----------------------------------------------------------------------

using BehaviourTable = ScriptBindingTableOf<2>;
// These two slots have names because TakeBehaviourMembers reads them back; the clusterer's slots
// are needed only while its table is filled.
constexpr int32_t kActivatedSlot = BehaviourTable::Slot(0);
constexpr int32_t kReleasedSlot = BehaviourTable::Slot(1);
// The table is a function-local static, so the lambda fills it once, on the first call, whichever
// registration path gets here first.
BehaviourTable& BehaviourTableOf() {
  static BehaviourTable table([](BehaviourTable& t) {
    t.AddMember(0x8eaa65eau, kActivatedSlot);
    t.AddMember(0xd0b3cc76u, kReleasedSlot);
  });
  return table;
}
ScriptBindingTable* BehaviourTablePointer() { return &BehaviourTableOf(); }

// Unlike ClustererTraits this has no CreateDefault: a proxy component comes from its own factory
// and is a part of a composite object, which goes with the weak hold.
struct BehaviourTraits {
  using Native = ClusterProxyComponent;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ProxyBehaviourClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BehaviourTablePointer(); }
};
using BehaviourScript = NativeScriptClass<BehaviourTraits>;

// Until this has run both handles are invalid and the component drops its posts, so both
// registration paths call it right after registering the class.
void TakeBehaviourMembers() {
  ProxyActivatedMember() = BehaviourTableOf().HandleAt(kActivatedSlot);
  ProxyReleasedMember() = BehaviourTableOf().HandleAt(kReleasedSlot);
}

// ---- ProxyClusterer ----------------------------------------------------------------------

bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The argument is read before the job is touched, and a failed read leaves the job as it was.
  // AddMember only queues the object; it joins a cluster in the job's next Update.
  return Method<J, 1>(vm, self, argc, argv, [](J* job, ScriptArguments& a) {
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) job->AddMember(object);
  });
}
bool RemoveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<J, 1>(vm, self, argc, argv, [](J* job, ScriptArguments& a) {
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) job->RemoveMember(object);
  });
}
// Takes effect at once, whereas adding and removing wait for the next Update.
bool ClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<J, 0>(vm, self, argc, argv, [](J* job, ScriptArguments&) { job->Clear(); });
}
// The field is a template argument, so each property gets a plain function whose address fits the
// table, with no state to carry.
template <auto F>
bool IntGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<J>(vm, self, argc, value, [](J* job, ScriptValue* v) { ReturnInt(v, job->*F); });
}
// Stores any integer, negative ones included. The job copes with that: a maxClusters of -1 counts
// as 0 when proxies are handed out.
template <auto F>
bool IntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<J>(vm, self, argc, value, [](J* job, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) job->*F = v;
  });
}

using ClustererTable = ScriptBindingTableOf<10>;
// Ten entries fill slots 0 to 9, one each. A new entry needs the next slot and a larger size in
// ClustererTable.
ScriptBindingTable* ClustererTablePointer() {
  static ClustererTable table([](ClustererTable& t) {
    t.AddMethod(0x97e85999u, &AddThunk, &CheckSignatureVoidClass4DA166ED, t.Slot(0));
    t.AddMethod(0xe84664c8u, &RemoveThunk, &CheckSignatureVoidClass4DA166ED, t.Slot(1));
    t.AddMethod(0xd5be11b2u, &ClearThunk, &CheckSignatureVoid, t.Slot(2));
    t.AddProperty(0xe280517eu, &RefGet<&J::spawner>, &RefSet<&J::spawner>, Field, t.Slot(3));
    t.AddProperty(0x0c3b6ad6u, &RefGet<&J::speedCurve>, &RefSet<&J::speedCurve>, Field, t.Slot(4));
    t.AddProperty(0xe35a71eeu, &FloatGet<&J::nearSpeed>, &FiniteFloatSet<&J::nearSpeed>, Field, t.Slot(5));
    t.AddProperty(0x4833f62cu, &FloatGet<&J::nearDistance>, &FiniteFloatSet<&J::nearDistance>, Field, t.Slot(6));
    t.AddProperty(0x1a11aabcu, &IntGet<&J::maxClusters>, &IntSet<&J::maxClusters>, Field, t.Slot(7));
    t.AddProperty(0x772e7e6eu, &FloatGet<&J::clusterRadius>, &FiniteFloatSet<&J::clusterRadius>, Field, t.Slot(8));
    t.AddProperty(0x2cd22b56u, &IntGet<&J::maxMembers>, &IntSet<&J::maxMembers>, Field, t.Slot(9));
  });
  return &table;
}

struct ClustererTraits {
  using Native = ProxyClusterJob;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ProxyClustererClassHash;
  // ResolveProxyClusterer reads the job back through CountedNativeOf, so the hold and that lookup
  // belong together.
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return ClustererTablePointer(); }
  // A failed allocation gives null here instead of an exception.
  static ProxyClusterJob* CreateDefault() { return new (std::nothrow) ProxyClusterJob(); }
};
using ClustererScript = NativeScriptClass<ClustererTraits>;

void RegisterBehaviourHandler(ScriptClass* scriptClass) { RegisterProxyBehaviourClass(scriptClass); }

}  // namespace

void RegisterProxyBehaviourClass(ScriptClass* scriptClass) {
  BehaviourScript::Register(scriptClass);
  TakeBehaviourMembers();
}
void DefineProxyBehaviourClass(ScriptClass* scriptClass) {
  BehaviourScript::RegisterAlias(scriptClass);
  TakeBehaviourMembers();
}
void RegisterProxyClustererClass(ScriptClass* scriptClass) { ClustererScript::Register(scriptClass); }
void DefineProxyClustererClass(ScriptClass* scriptClass) { ClustererScript::RegisterAlias(scriptClass); }
ClassHandle& ProxyBehaviourClassHandle() { return BehaviourScript::Handle(); }
ClassHandle& ProxyClustererClassHandle() { return ClustererScript::Handle(); }

void RegisterBootstrapClasses(ScriptEnvironment* environment) {
  if (environment != nullptr) {
    // The behaviour class has a handler of its own instead of RegisterWith, because its
    // registration must also take the member handles.
    const ScriptEnvironmentHandler behaviour(&RegisterBehaviourHandler);
    environment->Register(ProxyBehaviourClassHash, &behaviour);
  }
  RegisterClusterProxyType();
  ClustererScript::RegisterWith(environment);
}

void ReleaseBootstrapClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  BehaviourScript::Release(environment);
  ClustererScript::Release(environment);
  // With the handles invalid, a proxy that outlives the classes posts nothing instead of using
  // handles of a released class.
  ProxyActivatedMember() = InvalidMemberHandle;
  ProxyReleasedMember() = InvalidMemberHandle;
}

ProxyClusterJob* ResolveProxyClusterer(const ScriptRef& object) {
  return CountedNativeOf<ProxyClusterJob>(object.Get());
}

}  // namespace engine
