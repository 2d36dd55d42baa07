/*
 * Keeps a packed array of reason names with their hashes and translates between the two. Lookups
 * are linear scans over the first count_ entries, by name in Find and by hash in NameOfHash.
 * NameOfRecord builds on NameOfHash where a disconnect record carries a reason, and otherwise
 * picks a fixed text from the record's codes. Failed lookups give a generic answer instead of an
 * error.
 */
#include "net/session/reason_names.h"

#include <utility>

#include "engine/hash.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kDuplicate(5, "net", "disconnect reason {} is registered already");
constexpr LogSite kFull(5, "net", "disconnect reason table is full; {} is not registered");
constexpr LogSite kNotRegistered(5, "net", "disconnect reason {} is not registered");
constexpr LogSite kUnknownHash(5, "net", "no disconnect reason has the hash {}");

}  // namespace

uint32_t ReasonHash(std::string_view name) { return NameKeyHash(name); }

int32_t ReasonNameTable::Find(std::string_view name) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].name.View() == name) return i;
  }
  return -1;
}

uint32_t ReasonNameTable::Register(std::string_view name) {
  const uint32_t hash = ReasonHash(name);
  // Tested before the capacity, so a known name in a full table is reported as a duplicate and not
  // as refused.
  if (Find(name) >= 0) {
    kDuplicate.Log({name});
    return hash;
  }
  if (count_ >= kCapacity) {
    kFull.Log({name});
    return hash;
  }
  Entry& entry = entries_[count_++];
  entry.name = name;
  entry.hash = hash;
  return hash;
}

void ReasonNameTable::Unregister(std::string_view name) {
  const int32_t index = Find(name);
  if (index < 0) {
    kNotRegistered.Log({name});
    return;
  }
  const int32_t last = count_ - 1;
  // Filling the gap from the end keeps the entries packed, but an index held across a removal may
  // then mean another name. The test avoids moving the last entry onto itself.
  if (index != last) {
    entries_[index].name = std::move(entries_[last].name);
    entries_[index].hash = entries_[last].hash;
  }
  entries_[last].name = std::string_view();
  entries_[last].hash = 0;
  count_ = last;
}

uint32_t ReasonNameTable::HashOfName(std::string_view name) const {
  const int32_t index = Find(name);
  if (index >= 0) return entries_[index].hash;
  kNotRegistered.Log({name});
  return kGenericReasonHash;
}

EngineString ReasonNameTable::NameOfHash(uint32_t hash) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].hash == hash) return entries_[i].name;
  }
  // Comes after the scan, so a registered name with hash 0 would win over this text. It answers
  // without a warning.
  if (hash == 0) return EngineString(reason_names::NoneGiven);
  kUnknownHash.LogInt(static_cast<int32_t>(hash));
  return EngineString(reason_names::Generic);
}

EngineString ReasonNameTable::NameOfRecord(const PeerDisconnectRecord& record) const {
  using namespace reason_names;
  // The generic hash names no reason, so only then do codes 7 and 8 fall back to fixed texts. Code
  // 7 with hash 0 is not generic and gives "none given".
  const bool generic = record.reasonHash == kGenericReasonHash;
  switch (record.code) {
    case 7:
      if (!generic) return NameOfHash(record.reasonHash);
      // Code 7 with the generic hash and sub-code 10 gives "remote: timed out", while 10 as the
      // code itself gives "link: timed out".
      switch (record.subCode) {
        case 9:
        case 10: return EngineString(Remote9);
        case 14: return EngineString(Remote14);
        case 16: return EngineString(Remote16);
        default: return EngineString(RemoteOther);
      }
    case 8:
      if (!generic) return NameOfHash(record.reasonHash);
      return EngineString(Unspecified);
    case 2:
    case 5: return EngineString(Link2);
    case 6: return EngineString(Link6);
    case 9:
    case 10: return EngineString(Link9);
    case 14: return EngineString(Link14);
    case 16: return EngineString(Link16);
    default: return EngineString(Unspecified);
  }
}

}  // namespace engine
