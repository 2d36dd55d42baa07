#pragma once
// The value classes of the network module's script API and the two global
// functions whose bodies live with the bindings:
//   - the peer address (PeerRef: kind and id), compared field by field,
//     tested, described and copied; its signed property stores the kind in
//     the sign (a handle for values >= 0) and the id in the magnitude;
//   - the link sample (LinkSample, a connection's figures as the host last
//     reported them) with its freshness test against the transport clock;
//   - the text buffer (an EngineString);
//   - NewLocalPeerAddress: a locally numbered address from the module's
//     shared counter (0 is never handed out, 0xffffffff is followed by 1);
//   - MakeUniqueFilePath: a file name in a folder that no file has yet,
//     from a prefix, the date and time and a counter.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "net/session/peer_ref.h"
#include "net/support/script/net_thunks.h"

namespace engine::net_script {

inline bool NetIdEquals(const PeerRef& a, const PeerRef& b) { return a.isHandle == b.isHandle && a.value == b.value; }

// The counter shared with the module's other producer of local addresses.
uint32_t& LocalIdCounter();
// The next local id (the counter advanced).
uint32_t NextLocalPeerId();
// A new peer-address object {kind 0, the next local id} into *out; empty
// (the counter still advanced) when the class is not defined.
bool NewLocalPeerAddress(ScriptRef* out);

// The time a file name is stamped with: the six date and time numbers in
// GetCurrentDateTime's order, and milliseconds.
struct FileStamp {
  int32_t dateTime[6] = {};
  int32_t milliseconds = 0;
};
using FileExistsTest = bool (*)(std::string_view path);
// The first "<prefix>_<date>_<time>_<ms>_<counter>" in `directory` that
// `exists` denies, counting from 0. Empty, with a level-6 record, for a
// prefix that is not a plain file name and when the counter would pass
// 2^31 - 1.
EngineString MakeUniqueFilePathAt(std::string_view directory, std::string_view prefix, const FileStamp& stamp,
                                  FileExistsTest exists);
// The same stamped with the current time and tested against the files.
EngineString MakeUniqueFilePath(std::string_view directory, std::string_view prefix);

// The thunks of each value class's members.
const ThunkRow* PeerAddressThunks(int32_t* count);
const ThunkRow* LinkSampleThunks(int32_t* count);
const ThunkRow* TextBufferThunks(int32_t* count);

// The two functions' thunks.
bool NewLocalPeerAddressThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);
bool MakeUniqueFilePathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

inline constexpr uint32_t kNewLocalPeerAddressHash = 0xe3c6f0c8u;
inline constexpr uint32_t kMakeUniqueFilePathHash = 0xa52ca30fu;

}  // namespace engine::net_script
