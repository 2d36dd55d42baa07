#pragma once
// The class tables in the bit stream: a {class id, schema hash} pair (also
// any other pair of 32-bit words), a host class record with its field
// parameters, arrays of either behind a 16-bit count, and the header that
// names the class and owner of a registered object in its creation.
//
// Counts come from peers: an array count above the registry's 4,096
// entries, or above what the bits left could hold, fails the reader
// before anything grows.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "net/session/class_registry.h"
#include "net/session/peer_ref.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr FieldKey kPairFirstKey = FieldKey::Make(0x173d58c8u);
inline constexpr FieldKey kPairSecondKey = FieldKey::Make(0x064d2a2cu);
inline constexpr FieldKey kHostRecordIdKey = FieldKey::Make(0xe1196120u);
inline constexpr FieldKey kHostRecordAliasAKey = FieldKey::Make(0x7429ba5bu);
inline constexpr FieldKey kHostRecordAliasBKey = FieldKey::Make(0x038122b9u);
inline constexpr FieldKey kHostRecordParametersKey = FieldKey::Make(0xe26af955u);
inline constexpr FieldKey kArrayCountKey = FieldKey::Make(0xf30ac1deu);
inline constexpr FieldKey kParameterFirstKey = FieldKey::Make(0xea6bc8e4u);
inline constexpr FieldKey kParameterSecondKey = FieldKey::Make(0xa865d97bu);
inline constexpr FieldKey kCreationClassKey = FieldKey::Make(0x8168b6bau);
inline constexpr FieldKey kCreationOwnerKey = FieldKey::Make(0x92bc7bbeu);

inline constexpr int32_t kMaxTableElements = NetClassRegistry::kMaxEntries;

bool WritePairRecord(FieldKey key, BitWriter* writer, const PeerClassPair& pair);
bool ReadPairRecord(FieldKey key, BitReader* reader, PeerClassPair* pair);
bool WriteHostRecord(FieldKey key, BitWriter* writer, const HostClassRecord& record);
bool ReadHostRecord(FieldKey key, BitReader* reader, HostClassRecord* record);

// The count, then each element tagged with the array's own key.
bool WritePairArray(FieldKey key, BitWriter* writer, const std::vector<PeerClassPair>& pairs);
bool ReadPairArray(FieldKey key, BitReader* reader, std::vector<PeerClassPair>* pairs);
bool WriteHostRecordArray(FieldKey key, BitWriter* writer, const std::vector<HostClassRecord>& records);
bool ReadHostRecordArray(FieldKey key, BitReader* reader, std::vector<HostClassRecord>* records);

// The class id and the owner ({0, -1} for none) of an object of a
// registered class. A missing or destroyed object writes nothing; an
// unregistered class writes nothing and is logged.
bool WriteCreationHeader(BitWriter* writer, const NetClassRegistry& registry, ScriptObject* object, const PeerRef& owner);
bool ReadCreationHeader(BitReader* reader, uint32_t* classId, PeerRef* owner);

// The names of the two record types, for whoever lists the types a stream
// can carry: the pair first, the host record second. Interned on each call,
// so every call hands back the same two texts.
struct ClassTableRecordNames {
  InternedString pair;
  InternedString hostRecord;
};
ClassTableRecordNames GetClassTableRecordNames();

}  // namespace engine
