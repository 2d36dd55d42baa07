#pragma once
// Message ids and handler sets. Every session message opens with a 5-bit
// id; components reserve blocks of consecutive ids under their own 32-bit
// key, in the order they start, and both peers must end up with the same
// table. A slot's handler set binds handlers to owner keys; the wildcard key
// matches every message.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

using ConnectionHandle = uint32_t;
inline constexpr ConnectionHandle kInvalidConnectionHandle = 0xffffffffu;

// Keys of the session's own components (both peers use the same values).
inline constexpr uint32_t kWildcardMessageKey = 0xffffffffu;
inline constexpr uint32_t kHandshakeKey = 0x48534b31u;
inline constexpr uint32_t kReplicationKey = 0x52504c31u;
inline constexpr uint32_t kPeerStatsKey = 0x9e59e143u;
inline constexpr uint32_t kSessionComponentKey = 0xb2c0f01au;
inline constexpr uint32_t kTimelineChannelKey = 0xe68681b9u;

// Ids that 5 bits can address.
inline constexpr int32_t kAddressableMessageIds = 32;

// The handler of a slot's messages.
class SlotHandler {
 public:
  virtual ~SlotHandler() = default;
  virtual uint64_t Attach(ConnectionHandle handle) = 0;
  // True when the message was handled. The reader stands at the message's
  // start, its id included.
  virtual bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) = 0;
  virtual void Detach(ConnectionHandle handle, uint64_t token) = 0;
};

class IdRangeTable {
 public:
  static constexpr int32_t kMaxEntries = 255;
  static constexpr int32_t kMaxBlocks = 32;

  struct Entry {
    int32_t localIndex = 0;
    uint32_t key = 0;
  };
  struct Block {
    int32_t firstId = 0;
    int32_t count = 0;
    uint32_t key = 0;
  };

  // The first id of the key's block: an existing block of the key is
  // answered as it is (count ignored); a new one is appended. -1, with
  // nothing changed, when the block would reach past the addressable ids
  // (id 31), for a negative count, or when the block table is full.
  int32_t Acquire(uint32_t key, int32_t count);
  void Clear();

  int32_t EntryCount() const { return entryCount_; }
  int32_t BlockCount() const { return blockCount_; }
  const Entry& EntryAt(int32_t id) const { return entries_[id]; }
  const Block& BlockAt(int32_t index) const { return blocks_[index]; }
  // The key owning an id; false for an id outside the entries.
  bool KeyOf(int32_t id, uint32_t* key) const {
    if (static_cast<uint32_t>(id) >= static_cast<uint32_t>(entryCount_)) return false;
    *key = entries_[id].key;
    return true;
  }

 private:
  Entry entries_[kMaxEntries];
  int32_t entryCount_ = 0;
  Block blocks_[kMaxBlocks];
  int32_t blockCount_ = 0;
};

// Up to 8 handlers, each with its owner key (item i goes with key i).
class SmallList8 {
 public:
  static constexpr int32_t kCapacity = 8;

  // The handler's index; a handler present already keeps its key. -1 when
  // the set is full.
  int32_t FindOrAdd(uint32_t key, SlotHandler* item);
  int32_t Find(const SlotHandler* item) const;
  // Takes the handler and its key out (later entries move down); false when
  // it is not in the set.
  bool Remove(const SlotHandler* item);
  void Clear() { itemCount = keyCount = 0; }
  int32_t Count() const { return itemCount; }

  SlotHandler* items[kCapacity] = {};
  int32_t itemCount = 0;
  uint32_t keys[kCapacity] = {};
  int32_t keyCount = 0;
};

}  // namespace engine
