#include "net/support/script/net_global_functions.h"

#include <iterator>
#include <string>

#include "engine/files.h"
#include "engine/log.h"
#include "net/replication/timed_fields.h"
#include "net/session/connection_manager.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_file_objects.h"
#include "net/support/script/net_link_identity.h"
#include "net/support/script/net_local_files.h"
#include "net/support/script/net_thunks.h"
#include "net/transport/transport_clock.h"

namespace engine::net_script {

namespace {

constexpr LogSite kNotPlainName(6, "net", "data folder: {} is not a plain file name");

void NoIndex(NetCall& call) { call.ReturnInt(-1); }
void NetClock(NetCall& call) { call.ReturnInt(GetNetClock()); }
void Yes(NetCall& call) { call.ReturnBool(true); }
void DataFolder(NetCall& call) {
  const std::string folder = GetNetworkDataFolder();
  call.ReturnString(folder);
}
// A name that is no plain file name gives the empty text.
void DataFile(NetCall& call) {
  const EngineString& name = call.String(0);
  if (call.Failed()) return;
  if (!IsPlainName(name.View())) {
    kNotPlainName.Log({name.View()});
    call.ReturnString({});
    return;
  }
  const std::string path = JoinPath(GetNetworkDataFolder(), name.View());
  call.ReturnString(path);
}
void Prune(NetCall& call) {
  const EngineString& pattern = call.String(0);
  if (!call.Failed()) PruneFiles(pattern.View());
}
void ClockDelay(NetCall& call) { call.ReturnInt(replication_settings::ClockDelayMs.Value()); }
void SetDoubleBuffer(NetCall& call) {
  const bool on = call.Bool(0);
  if (!call.Failed()) replication_settings::DoubleBuffer.SetBool(on);
}

// Message names live in the session's reason table (the name's hash goes
// on the wire); without a session there is no table and nothing changes.
void RegisterMessageName(NetCall& call) {
  const EngineString& name = call.String(0);
  if (call.Failed()) return;
  if (ConnectionManager* connections = SessionManager::GetConnectionManager())
    connections->ReasonNames().Register(name.View());
}
void UnregisterMessageName(NetCall& call) {
  const EngineString& name = call.String(0);
  if (call.Failed()) return;
  if (ConnectionManager* connections = SessionManager::GetConnectionManager())
    connections->ReasonNames().Unregister(name.View());
}

// A script reads only the module's own files (the link identities' key
// blocks it keeps beside its recordings): a plain name or a path the
// data-file function gave; any other path answers no object, so a script
// cannot read a file elsewhere on the machine.
void LoadFile(NetCall& call) {
  const EngineString& path = call.String(0);
  if (call.Failed()) return;
  const std::string file = NetworkDataFileOf(path.View());
  call.ReturnObject(file.empty() ? ScriptRef() : LoadFileObject(file));
}

void DefaultLink(NetCall& call) {
  ScriptRef made;
  LinkIdentityScript::Box(&made, DefaultLinkIdentity());
  call.ReturnObject(static_cast<ScriptRef&&>(made));
}
void NewLink(NetCall& call) {
  ScriptObject* blocks[4];
  for (int32_t i = 0; i < 4; ++i) blocks[i] = call.Object(i);
  const EngineString& text = call.String(4);
  if (call.Failed()) return;
  ScriptRef made;
  if (const auto record = LinkIdentityFrom(blocks[0], blocks[1], blocks[2], blocks[3], text.View()))
    LinkIdentityScript::Box(&made, *record);
  call.ReturnObject(static_cast<ScriptRef&&>(made));
}

const FunctionThunkRow kRows[] = {
    {0x371d0c4eu, &FunctionThunk<0, &NoIndex>},
    {0xcd32a98au, &FunctionThunk<0, &NetClock>},
    {0x46be4ce3u, &FunctionThunk<0, &Yes>},
    {0x8abe91a1u, &FunctionThunk<0, &Yes>},
    {0x601c0e98u, &FunctionThunk<0, &DataFolder>},
    {0xff8f6229u, &FunctionThunk<1, &DataFile>},
    {0x2498fa8eu, &FunctionThunk<1, &Prune>},
    {0xc78a9d06u, &FunctionThunk<0, &ClockDelay>},
    {0xd924c271u, &FunctionThunk<1, &SetDoubleBuffer>},
    {0x77d05680u, &FunctionThunk<1, &RegisterMessageName>},
    {0x65f289f3u, &FunctionThunk<1, &UnregisterMessageName>},
    {0x264d057du, &FunctionThunk<1, &LoadFile>},
    {0xf1745160u, &FunctionThunk<0, &DefaultLink>},
    {0xd25116b0u, &FunctionThunk<5, &NewLink>},
};

}  // namespace

const FunctionThunkRow* SessionFunctionThunks(int32_t* count) {
  *count = static_cast<int32_t>(std::size(kRows));
  return kRows;
}

}  // namespace engine::net_script
