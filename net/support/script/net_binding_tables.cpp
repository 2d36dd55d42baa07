/*
 * Joins the catalogue's rows to the native thunks by hash, giving one binding table per script
 * class and one binder per global function. NetBindingTable turns a class hash into a catalogue
 * index and calls the getter at that index, which fills its table on the first call through
 * FillBindingTable and FindThunk. Functions take a parallel path: registration hands the
 * environment a binder per row, and the binder looks the thunk up again when it runs. A row
 * without a thunk is skipped on both paths.
 */
#include "net/support/script/net_binding_tables.h"

#include <array>
#include <iterator>
#include <utility>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "net/session/session_job.h"
#include "net/support/script/net_binding_detail.h"
#include "net/support/script/net_catalogue.h"
#include "net/support/script/net_class_setup.h"
#include "net/support/script/net_component_classes.h"
#include "net/support/script/net_data_classes.h"
#include "net/support/script/net_global_functions.h"
#include "net/support/script/net_session_classes.h"
#include "net/support/script/net_value_classes.h"

namespace engine {

namespace net_script {

namespace {

using Table = NetTable;

// The classes whose member thunks exist, with their rows.
struct ClassThunks {
  uint32_t classHash;
  const ThunkRow* (*rows)(int32_t* count);
};
// Searched by hash, so the order here is free and need not follow the catalogue. The catalogue's
// three classes without rows have no entry.
constexpr ClassThunks kClassThunks[] = {
    {0x0341460fu, &PeerAddressThunks},
    {0x59b56a54u, &LinkSampleThunks},
    {0x2f1fbf26u, &TextBufferThunks},
    {0x28065f67u, &FloatRecord3Thunks},
    {0xd0d208a4u, &TransformSettingsThunks},
    {0x6acfbbf7u, &LinkedFloatRecord6Thunks},
    {0xa124f67fu, &LinkedFloatRecord3Thunks},
    {0xba7eb9c2u, &LinkedObjectRecordThunks},
    {0xfbdee776u, &StateNotifierThunks},
    {0x8319a301u, &ReceivedFlagThunks},
    {0x694d82ebu, &SentFlagThunks},
    {0xd3be287au, &ReceivedFloatThunks},
    {0x446e9fc1u, &SentFloatThunks},
    {0xb72f2d55u, &SmoothingReceiverThunks},
    {0xf92012cdu, &InterpolatingReceiverThunks},
    {0x8045f2f4u, &TransformReplicatorThunks},
    {0x5d80f489u, &RemoteTransformBufferThunks},
    {0x84a9f07au, &ConnectorThunks},
    {0x1105db87u, &HostReplicaThunks},
    {0x53e848a7u, &ConnectionViewThunks},
    {0x90fa4543u, &RemoteNetObjectThunks},
    {0x53c84380u, &ModedRemoteObjectThunks},
    {0x98932e95u, &RecordingPlaybackThunks},
    {0xf1dd24ddu, &PlaybackRemoteObjectThunks},
    {0xb67c1ca9u, &PairContainerThunks},
    {0x3e52a231u, &OwnedReplicatedThunks},
    {0xc51b8f4cu, &ReplicaHubThunks},
};

struct FunctionThunk {
  uint32_t hash;
  ScriptMethodThunk thunk;
};
const FunctionThunk kFunctionThunks[] = {
    {kNewLocalPeerAddressHash, &NewLocalPeerAddressThunk},
    {kMakeUniqueFilePathHash, &MakeUniqueFilePathThunk},
    {kSessionJobHandlerB, &ClearNetFrameTargetThunk},
    {kSessionJobHandlerA, &SetNetFrameTargetThunk},
    {0x1ea8ec0fu, &ObjectNoOpThunk},
    {0xfeb55c8bu, &SetScriptSwitchThunk},
    {0x29fc4f95u, &ObjectNoOpThunk},
    {0xaffd5a5bu, &VoidNoOpThunk},
    {0x42d1d90du, &ObjectNoOpThunk},
    {0x4328de3fu, &ObjectNoOpThunk},
    {0x369fac39u, &VoidNoOpThunk},
};

// The fixed table is searched before the session's rows, so a hash present in both resolves to the
// entry above. Null means the function is neither registered nor bound.
ScriptMethodThunk FindFunctionThunk(uint32_t hash) {
  for (const FunctionThunk& f : kFunctionThunks) {
    if (f.hash == hash) return f.thunk;
  }
  int32_t count = 0;
  const FunctionThunkRow* rows = SessionFunctionThunks(&count);
  for (int32_t i = 0; i < count; ++i) {
    if (rows[i].hash == hash) return rows[i].thunk;
  }
  return nullptr;
}

}  // namespace

void FillBindingTable(Table& table, const ClassInfo& info) {
  for (int32_t k = 0; k < info.rowCount; ++k) {
    const MemberRow& row = info.rows[k];
    // The slot comes from the row's position, not from the number of entries added. If row 1 has
    // no thunk, row 2 still lands on Slot(2), and native code reading a script member by its row
    // stays right.
    const int32_t slot = Table::Slot(k);
    // Script members are implemented by the script, so they are added before the thunk lookup and
    // need none.
    if (row.kind == RowKind::ScriptMember) {
      table.AddMember(row.hash, slot);
      continue;
    }
    const ThunkRow* thunks = FindThunk(info.hash, row.hash);
    if (thunks == nullptr) continue;
    // The row's kind and the thunk's must agree: a Method row whose thunk has only a getter adds
    // nothing. A property needs a getter, while its setter is passed on even when null.
    if (row.kind == RowKind::Method && thunks->method != nullptr) {
      table.AddMethod(row.hash, thunks->method, row.validator, slot);
    } else if (row.kind == RowKind::Property && thunks->getter != nullptr) {
      table.AddProperty(row.hash, thunks->getter, thunks->setter, row.flags, slot);
    }
  }
}

namespace {

template <int32_t Index>
ScriptBindingTable* TableAt() {
  // Each Index instantiates its own function and so its own static table, filled once on the first
  // call. The pointer handed out stays the same for the rest of the program.
  static Table table([](Table& t) { FillBindingTable(t, Classes()[Index]); });
  return &table;
}
template <size_t... I>
constexpr auto MakeTableGetters(std::index_sequence<I...>) {
  return std::array<ScriptBindingTable* (*)(), sizeof...(I)>{&TableAt<static_cast<int32_t>(I)>...};
}
// Holds only function pointers, so creating this array builds no table.
constexpr auto kTableGetters = MakeTableGetters(std::make_index_sequence<kClassCount>());

// One binder per catalogue row: binds the function on the global scope.
template <int32_t Index>
void BindFunctionAt(ScriptClass* global) {
  const FunctionInfo& function = Functions()[Index];
  const ScriptMethodThunk thunk = FindFunctionThunk(function.hash);
  // Runs when the environment calls the binder, so the global class is checked here and not at
  // registration.
  if (global == nullptr || thunk == nullptr) return;
  ScriptVm::BindMethod(global->Scope(), function.hash, thunk, function.validator, nullptr);
}
template <size_t... I>
constexpr auto MakeBinders(std::index_sequence<I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&BindFunctionAt<static_cast<int32_t>(I)>...};
}
constexpr auto kBinders = MakeBinders(std::make_index_sequence<kBinderCount>());

}  // namespace

// The member is looked up within its class because member hashes repeat across classes: 0x8e9eb028
// occurs in several. The result points into the class's own thunk rows and is not the caller's to
// free.
const ThunkRow* FindThunk(uint32_t classHash, uint32_t memberHash) {
  for (const ClassThunks& entry : kClassThunks) {
    if (entry.classHash != classHash) continue;
    int32_t count = 0;
    const ThunkRow* rows = entry.rows(&count);
    for (int32_t i = 0; i < count; ++i) {
      if (rows[i].hash == memberHash) return &rows[i];
    }
  }
  return nullptr;
}

// Registrar::Functions, for example, has five catalogue rows, all with thunks in kFunctionThunks,
// so it returns 5. A hash listed twice is registered and counted twice.
int32_t RegisterGlobalFunctions(ScriptEnvironment* environment, Registrar registrar) {
  if (environment == nullptr) return 0;
  int32_t registered = 0;
  for (int32_t i = 0; i < kBinderCount; ++i) {
    const FunctionInfo& function = Functions()[i];
    if (function.registrar != registrar || FindFunctionThunk(function.hash) == nullptr) continue;
    const ScriptEnvironmentHandler binder(kBinders[i]);
    environment->RegisterHash(function.hash, &binder);
    ++registered;
  }
  return registered;
}

void UnregisterGlobalFunctions(ScriptEnvironment* environment, Registrar registrar) {
  if (environment == nullptr) return;
  for (int32_t i = 0; i < kBinderCount; ++i) {
    const FunctionInfo& function = Functions()[i];
    // The same filter as in registration, so a function skipped there for want of a thunk is not
    // unregistered here.
    if (function.registrar == registrar && FindFunctionThunk(function.hash) != nullptr) {
      environment->Unregister(function.hash);
    }
  }
}

}  // namespace net_script

ScriptBindingTable* NetBindingTable(uint32_t classHash) {
  const int32_t index = net_script::ClassIndexOf(classHash);
  // The sign is tested before the cast, since -1 as size_t would index far past the array.
  return index >= 0 ? net_script::kTableGetters[static_cast<size_t>(index)]() : nullptr;
}

}  // namespace engine
