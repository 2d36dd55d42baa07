#pragma once
// The audio entry of the start-up's typed record list, the copy the audio
// module takes of it, and the module's two configuration handlers, which ask
// the event system for audio data by name on behalf of an owner.
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/array.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

struct AudioConfigRecord {
  static constexpr uint32_t EntryWord = 0x8000038u;  // TripleStringEntry

  AudioConfigRecord() = default;
  AudioConfigRecord(const AudioConfigRecord&) = delete;
  AudioConfigRecord& operator=(const AudioConfigRecord&) = delete;
  ~AudioConfigRecord();

  // Byte 1 traces the configuration handlers.
  uint8_t bytes[4] = {};
  CountedObject* object = nullptr;  // counted
  uint64_t value = 0;
  EngineArray entries;  // TripleStringEntry
  StringPairMap pairs;
  EngineString first;  // not empty: loads go by the owner's name
  EngineString second;

  bool Traces() const { return bytes[1] != 0; }
  // Empties the record (the object's count released, the entries freed).
  void Clear();
};

// A typed record list of the start-up: up to 16 {id, record} entries found
// by a linear search on the id.
struct TypedRecordTable {
  static constexpr int32_t Capacity = 16;
  struct Entry {
    int32_t id = 0;
    const void* record = nullptr;
  };
  Entry entries[Capacity];
  int32_t count = 0;

  // False when the table is full.
  bool Add(int32_t id, const void* record);
  const void* Find(int32_t id) const;
};

// Copies the audio entry (id GetAudioTypeIdB) of `list` into `out` field by
// field; without one (or with a null record) `out` is a default record.
void GetAudioConfig(const TypedRecordTable& list, AudioConfigRecord* out);

// Who asks for audio data: its name (for the logs), the resource name that
// keys the load, the name loads by owner go under, and the text a lookup
// name is made of when the key is empty or already current.
struct AudioLoadOwner {
  EngineString name;
  EngineString resourceName;
  EngineString ownerField;
  EngineString lookupText;
};

// Named items to load, each with its object. Iterate calls `each` per item
// and answers false when the collection cannot be iterated; `failed` counts
// the items it could not hand over.
class AudioLoadCollection {
 public:
  virtual ~AudioLoadCollection() = default;
  virtual std::string_view Name() const = 0;
  // False for a collection that cannot be iterated at all (asked before its
  // name is looked at).
  virtual bool IsIterable() const { return true; }
  virtual bool Iterate(const std::function<void(std::string_view name, void* item)>& each, int32_t* failed) const = 0;
};

// Loads the owner's audio data by name; always 0.
int32_t AudioLoadNamedHandler(const AudioLoadOwner& owner, void* object, const TypedRecordTable& records);
// Loads every item of a collection that belongs to the runtime's current
// data; false when an iterable collection names other data, true otherwise
// (also when it failed or cannot be iterated: the failure is logged). False
// without a running event system.
bool AudioLoadListHandler(const AudioLoadOwner& owner, const AudioLoadCollection& collection,
                          const TypedRecordTable& records);

class MemberDocument;

// Sets the dotted name's last key in `settings` (null: the program's
// settings, under their lock) to the value as a number; nothing when the
// name does not resolve. The document is written as it is: no variable is
// told.
void WriteSettingNumber(MemberDocument* settings, std::string_view name, uint32_t value);

}  // namespace engine
