#pragma once
// Disconnect reasons: a name locally, a 32-bit hash of the name on the wire.
// The table keeps the names its components registered (registration order;
// a removal moves the last entry into the gap) and turns the transport's
// record of why a peer went away back into a name.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "net/session/session_transport.h"

namespace engine {

// One-at-a-time over the name's characters as signed bytes, without a
// terminating zero (unlike NameHash): the empty name hashes to 0.
uint32_t ReasonHash(std::string_view name);

// Stands for no registered reason.
inline constexpr uint32_t kGenericReasonHash = 0x6e657447u;

// The reason names of the session and the transport's built-in ones.
namespace reason_names {
inline constexpr std::string_view Generic = "generic";
inline constexpr std::string_view ProtocolError = "protocol error";
inline constexpr std::string_view Stop = "stopped";
inline constexpr std::string_view Kick = "kicked";
// A host's refusals of a joiner it accepted at first, heard by the joiner.
inline constexpr std::string_view SessionFull = "the session is full";
inline constexpr std::string_view NoPlayerNumber = "no player number is free";
// A connect attempt that neither joined nor failed in its time.
inline constexpr std::string_view NoAnswer = "no answer in time";
inline constexpr std::string_view Remote9 = "remote: timed out";
inline constexpr std::string_view Remote14 = "remote: stalled";
inline constexpr std::string_view Remote16 = "remote: refused";
inline constexpr std::string_view RemoteOther = "remote: closed";
inline constexpr std::string_view Link2 = "link: connection failed";
inline constexpr std::string_view Link6 = "link: connection reset";
inline constexpr std::string_view Link9 = "link: timed out";
inline constexpr std::string_view Link14 = "link: stalled";
inline constexpr std::string_view Link16 = "link: refused";
inline constexpr std::string_view Unspecified = "unspecified";
// A peer that disconnected without naming a reason (hash 0, the empty name).
inline constexpr std::string_view NoneGiven = "none given";
}  // namespace reason_names

class ReasonNameTable {
 public:
  static constexpr int32_t kCapacity = 128;

  // The name's hash; a name registered already keeps its entry (warning),
  // and a full table refuses the name (warning): both still answer the hash.
  uint32_t Register(std::string_view name);
  void Unregister(std::string_view name);
  // The registered hash, else kGenericReasonHash (warning).
  uint32_t HashOfName(std::string_view name) const;
  // The registered name; "none given" for hash 0 (a peer that named no
  // reason); else the generic reason (warning).
  EngineString NameOfHash(uint32_t hash) const;
  // The name describing a disconnect record.
  EngineString NameOfRecord(const PeerDisconnectRecord& record) const;

  int32_t Count() const { return count_; }
  const EngineString& NameAt(int32_t index) const { return entries_[index].name; }
  uint32_t HashAt(int32_t index) const { return entries_[index].hash; }

 private:
  int32_t Find(std::string_view name) const;

  struct Entry {
    uint32_t hash = 0;
    EngineString name;
  };
  Entry entries_[kCapacity];
  int32_t count_ = 0;
};

}  // namespace engine
