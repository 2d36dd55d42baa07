/*
 * Writes and reads the session's class tables and the header of an object creation, with each
 * reader taking its fields in the order the matching writer put them. A record starts with a tag
 * under the key its caller chose, followed by its fields under their own keys. The array templates
 * add a count and call the record functions for each element, and a host record nests such an
 * array for its parameters. The first failure puts a message on the stream and returns false
 * through all callers, so nothing after it is written or read.
 */
#include "net/session/class_tables.h"

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/name_hash_field.h"

namespace engine {

namespace {

// These messages aren't const because Fail takes a pointer to a mutable one.
BitStreamMessage kTagWrite{"class table: a record's tag could not be written", -1};
BitStreamMessage kTagRead{"class table: a record's tag does not match", -1};
// Each field of a record has its own message, so that an error text says
// which field of the table broke off.
BitStreamMessage kFieldWrite{"class table: an array count could not be written", -1};
BitStreamMessage kFieldRead{"class table: an array count could not be read", -1};
BitStreamMessage kPairFirstWrite{"class table: a pair's class id could not be written", -1};
BitStreamMessage kPairFirstRead{"class table: a pair's class id could not be read", -1};
BitStreamMessage kPairSecondWrite{"class table: a pair's schema hash could not be written", -1};
BitStreamMessage kPairSecondRead{"class table: a pair's schema hash could not be read", -1};
BitStreamMessage kHostIdWrite{"class table: a host record's entry id could not be written", -1};
BitStreamMessage kHostIdRead{"class table: a host record's entry id could not be read", -1};
BitStreamMessage kAliasAWrite{"class table: a host record's first alias could not be written", -1};
BitStreamMessage kAliasARead{"class table: a host record's first alias could not be read", -1};
BitStreamMessage kAliasBWrite{"class table: a host record's second alias could not be written", -1};
BitStreamMessage kAliasBRead{"class table: a host record's second alias could not be read", -1};
BitStreamMessage kParameterFirstWrite{"class table: a field parameter's first value could not be written", -1};
BitStreamMessage kParameterFirstRead{"class table: a field parameter's first value could not be read", -1};
BitStreamMessage kParameterSecondWrite{"class table: a field parameter's second value could not be written", -1};
BitStreamMessage kParameterSecondRead{"class table: a field parameter's second value could not be read", -1};
BitStreamMessage kCreationClassWrite{"class table: a creation's class id could not be written", -1};
BitStreamMessage kCreationClassRead{"class table: a creation's class id could not be read", -1};
// These two are for a count that breaks a limit; a count whose own bits couldn't be read or
// written gets the field messages further up.
BitStreamMessage kCountRead{"class table: an array count is out of range", -1};
BitStreamMessage kCountWrite{"class table: an array is too long to be written", -1};

constexpr LogSite kUnregisteredCreation(6, "net", "object of unregistered class {} is not written");

// The result comes from the error flag and not from the tag alone, so a writer that had already
// failed before this record is refused too.
bool OpenWrite(FieldKey key, BitWriter* writer) {
  if (!writer->WriteTag(key, kFieldTagBits)) writer->Fail(&kTagWrite);
  return writer->errorFlag == 0;
}

// A tag mismatch means that the two sides disagree about what comes next, so the record is given
// up before any of its fields is read.
bool OpenRead(FieldKey key, BitReader* reader) {
  if (!reader->CheckTag(key, kFieldTagBits)) reader->Fail(&kTagRead);
  return reader->errorFlag == 0;
}

// Returning false lets a caller report and leave in one statement. The default message is the one
// for array counts, so record fields have to name their own.
bool WriteFailed(BitWriter* writer, BitStreamMessage* message = &kFieldWrite) {
  writer->Fail(message);
  return false;
}

bool ReadFailed(BitReader* reader, BitStreamMessage* message = &kFieldRead) {
  reader->Fail(message);
  return false;
}

// Tag width depends on the stream's mode, so the minimum sizes below are computed per reader and
// can't be constants.
int32_t TagBits(const BitReader* reader, FieldKey key) { return GetTagBitCount(reader->modeByte, key.Hash()); }

// The fewest bits each record can take: every tag it carries and its
// values, a NameHash field without its text. Counting the inner tags keeps
// a peer's count from growing an array that the bits left could never fill.
int32_t MinNameHashBits(const BitReader* reader, FieldKey key) {
  // One bit says whether a text follows, and 32 bits hold the hash. Without tags that makes 33
  // bits; with three tags of 8 bits each it would be 57.
  return TagBits(reader, kNameHashTextPresentKey) + 1 + TagBits(reader, key) + TagBits(reader, kNameHashValueKey) + 32;
}

int32_t MinParameterRecordBits(const BitReader* reader, FieldKey key) {
  // The 64 are the two 32-bit parameters; with three 8-bit tags a record needs at least 88 bits.
  return TagBits(reader, key) + TagBits(reader, kParameterFirstKey) + TagBits(reader, kParameterSecondKey) + 64;
}

int32_t MinPairRecordBits(const BitReader* reader, FieldKey key) {
  // Without tags a pair needs 33 + 32 = 65 bits. If the pair record gains a field, this sum should
  // grow with it, or the count check becomes looser than it could be.
  return TagBits(reader, key) + MinNameHashBits(reader, kPairFirstKey) + TagBits(reader, kPairSecondKey) + 32;
}

int32_t MinHostRecordBits(const BitReader* reader, FieldKey key) {
  // Counts an empty parameter array, that is its 16-bit count and no elements: without tags 3 * 33
  // + 16 = 115 bits. An estimate above the real minimum would make ReadArray refuse valid tables.
  return TagBits(reader, key) + MinNameHashBits(reader, kHostRecordIdKey) + MinNameHashBits(reader, kHostRecordAliasAKey) +
         MinNameHashBits(reader, kHostRecordAliasBKey) + TagBits(reader, kArrayCountKey) + 16;
}

// The key is that of the enclosing array, the same for each element; the two values have keys of
// their own.
bool WriteParameterRecord(FieldKey key, BitWriter* writer, const FieldParameters& p) {
  if (!OpenWrite(key, writer)) return false;
  if (!writer->WriteInt32(kParameterFirstKey, 32, p.first)) return WriteFailed(writer, &kParameterFirstWrite);
  if (!writer->WriteInt32(kParameterSecondKey, 32, p.second)) return WriteFailed(writer, &kParameterSecondWrite);
  return true;
}

// On failure the values read so far stay in `p`, so its content counts only when this returns
// true.
bool ReadParameterRecord(FieldKey key, BitReader* reader, FieldParameters* p) {
  if (!OpenRead(key, reader)) return false;
  if (!reader->ReadInt32(kParameterFirstKey, 32, &p->first)) return ReadFailed(reader, &kParameterFirstRead);
  if (!reader->ReadInt32(kParameterSecondKey, 32, &p->second)) return ReadFailed(reader, &kParameterSecondRead);
  return true;
}

template <typename T, typename WriteOne>
bool WriteArray(FieldKey key, BitWriter* writer, const std::vector<T>& items, WriteOne writeOne) {
  // Checked on the full size before it is narrowed to 16 bits; a size of 65,537 would otherwise be
  // sent as 1. A refused array leaves no count in the stream.
  if (items.size() > static_cast<size_t>(kMaxTableElements)) {
    writer->Fail(&kCountWrite);
    return false;
  }
  if (!writer->WriteInt32B(kArrayCountKey, 16, static_cast<uint32_t>(items.size()))) return WriteFailed(writer);
  for (size_t i = 0; i < items.size(); ++i) {
    // The element writer has already put its own message on the stream, so none is added here.
    if (!writeOne(key, writer, items[i])) return false;
  }
  return true;
}

// minElementBits: the smallest element a reader could meet. A count needing
// more than the bits left is refused before the array grows.
template <typename T, typename ReadOne>
bool ReadArray(FieldKey key, BitReader* reader, std::vector<T>* items, int32_t minElementBits, ReadOne readOne) {
  uint32_t count = 0;
  if (!reader->ReadInt32B(kArrayCountKey, 16, &count)) return ReadFailed(reader);
  // The product is taken in 64 bits so that it can't overflow. With 65 bits per pair, a count of
  // 100 needs 6,500 bits and is refused when only 6,000 are left, before memory is taken for it.
  if (count > static_cast<uint32_t>(kMaxTableElements) ||
      static_cast<int64_t>(count) * minElementBits > reader->BitsLeft()) {
    reader->Fail(&kCountRead);
    return false;
  }
  // Replaces whatever the vector held. A count of 0 empties it and succeeds; if an element fails
  // later, the ones after it keep their default values.
  items->assign(count, T{});
  for (uint32_t i = 0; i < count; ++i) {
    if (!readOne(key, reader, &(*items)[i])) return false;
  }
  return true;
}

}  // namespace

// The first word goes out as a name hash, the second as 32 plain bits. ReadPairRecord has to
// mirror both the order and the kinds.
bool WritePairRecord(FieldKey key, BitWriter* writer, const PeerClassPair& pair) {
  if (!OpenWrite(key, writer)) return false;
  if (!writer->WriteNameHash(kPairFirstKey, pair.first)) return WriteFailed(writer, &kPairFirstWrite);
  if (!writer->WriteBits(kPairSecondKey, &pair.second, 32)) return WriteFailed(writer, &kPairSecondWrite);
  return true;
}

bool ReadPairRecord(FieldKey key, BitReader* reader, PeerClassPair* pair) {
  if (!OpenRead(key, reader)) return false;
  if (!reader->ReadNameHash(kPairFirstKey, &pair->first)) return ReadFailed(reader, &kPairFirstRead);
  // Read into a local first, so that a failure leaves pair->second as it was; pair->first has been
  // overwritten by then.
  uint32_t second = 0;
  if (!reader->ReadBits(kPairSecondKey, &second, 32)) return ReadFailed(reader, &kPairSecondRead);
  pair->second = second;
  return true;
}

bool WriteHostRecord(FieldKey key, BitWriter* writer, const HostClassRecord& record) {
  if (!OpenWrite(key, writer)) return false;
  if (!writer->WriteNameHash(kHostRecordIdKey, record.hostId)) return WriteFailed(writer, &kHostIdWrite);
  if (!writer->WriteNameHash(kHostRecordAliasAKey, record.aliasA)) return WriteFailed(writer, &kAliasAWrite);
  if (!writer->WriteNameHash(kHostRecordAliasBKey, record.aliasB)) return WriteFailed(writer, &kAliasBWrite);
  // The parameter elements are tagged with the parameters key, while their count uses the count
  // key that all arrays share.
  return WriteArray(kHostRecordParametersKey, writer, record.fieldParameters, WriteParameterRecord);
}

bool ReadHostRecord(FieldKey key, BitReader* reader, HostClassRecord* record) {
  if (!OpenRead(key, reader)) return false;
  if (!reader->ReadNameHash(kHostRecordIdKey, &record->hostId)) return ReadFailed(reader, &kHostIdRead);
  if (!reader->ReadNameHash(kHostRecordAliasAKey, &record->aliasA)) return ReadFailed(reader, &kAliasARead);
  if (!reader->ReadNameHash(kHostRecordAliasBKey, &record->aliasB)) return ReadFailed(reader, &kAliasBRead);
  // The nested array checks its own count against the bits left at this point. The outer check
  // assumed empty parameter arrays, so this second one is what bounds the parameters.
  return ReadArray(kHostRecordParametersKey, reader, &record->fieldParameters,
                   MinParameterRecordBits(reader, kHostRecordParametersKey), ReadParameterRecord);
}

bool WritePairArray(FieldKey key, BitWriter* writer, const std::vector<PeerClassPair>& pairs) {
  return WriteArray(key, writer, pairs, WritePairRecord);
}

bool ReadPairArray(FieldKey key, BitReader* reader, std::vector<PeerClassPair>* pairs) {
  // The array's key goes into the minimum because each element is tagged with it.
  return ReadArray(key, reader, pairs, MinPairRecordBits(reader, key), ReadPairRecord);
}

bool WriteHostRecordArray(FieldKey key, BitWriter* writer, const std::vector<HostClassRecord>& records) {
  return WriteArray(key, writer, records, WriteHostRecord);
}

bool ReadHostRecordArray(FieldKey key, BitReader* reader, std::vector<HostClassRecord>* records) {
  return ReadArray(key, reader, records, MinHostRecordBits(reader, key), ReadHostRecord);
}

bool WriteCreationHeader(BitWriter* writer, const NetClassRegistry& registry, ScriptObject* object, const PeerRef& owner) {
  // Returns false without failing the writer. The stream stays usable, and the caller has to look
  // at the result to know that no header was written.
  if (object == nullptr || object->IsDestroyed()) return false;
  ScriptClass* objectClass = ScriptVm::ClassOfObject(object);
  const NetClassEntry* entry = registry.FindByClass(objectClass);
  // The entry supplies the id that goes on the wire, so the class must be in the registry before
  // its objects can be announced.
  if (entry == nullptr) {
    kUnregisteredCreation.Log({objectClass != nullptr ? objectClass->Name().View() : std::string_view()});
    return false;
  }
  if (!writer->WriteNameHash(kCreationClassKey, entry->id)) return WriteFailed(writer, &kCreationClassWrite);
  return WritePeerRef(writer, kCreationOwnerKey, owner);
}

// Only decodes: whether the id names a registered class is left to the caller. On failure
// `classId` and `owner` may be partly filled.
bool ReadCreationHeader(BitReader* reader, uint32_t* classId, PeerRef* owner) {
  if (!reader->ReadNameHash(kCreationClassKey, classId)) return ReadFailed(reader, &kCreationClassRead);
  return ReadPeerRef(reader, kCreationOwnerKey, owner);
}

ClassTableRecordNames GetClassTableRecordNames() {
  return {InternedString::FromCString("PeerClassPair"), InternedString::FromCString("HostClassRecord")};
}

}  // namespace engine
