/*
 * Assigns message ids by appending each new key's block after the last one, so ids follow from the
 * order and counts of the Acquire calls since Clear, and keeps handler sets as two packed parallel
 * arrays.
 */
#include "net/session/message_ids.h"

namespace engine {

int32_t IdRangeTable::Acquire(uint32_t key, int32_t count) {
  for (int32_t i = 0; i < blockCount_; ++i) {
    if (blocks_[i].key == key) return blocks_[i].firstId;
  }
  // Ids travel in 5 bits: a block past id 31 could never be addressed.
  if (count < 0 || blockCount_ >= kMaxBlocks || entryCount_ + count > kAddressableMessageIds) return -1;
  // firstId is taken before the loop advances entryCount_: with 3 entries and count 4 the block
  // covers ids 3 to 6, and 7 - 4 returns 3.
  blocks_[blockCount_++] = Block{entryCount_, count, key};
  for (int32_t i = 0; i < count; ++i) entries_[entryCount_++] = Entry{i, key};
  return entryCount_ - count;
}

void IdRangeTable::Clear() {
  entryCount_ = 0;
  blockCount_ = 0;
}

int32_t SmallList8::FindOrAdd(uint32_t key, SlotHandler* item) {
  const int32_t found = Find(item);
  if (found >= 0) return found;
  if (itemCount >= kCapacity || keyCount >= kCapacity) return -1;
  keys[keyCount++] = key;
  items[itemCount] = item;
  return itemCount++;
}

bool SmallList8::Remove(const SlotHandler* item) {
  const int32_t at = Find(item);
  if (at < 0) return false;
  // Handlers and keys shift alike to stay paired; indexes past the removed one drop by one.
  for (int32_t i = at; i + 1 < itemCount; ++i) items[i] = items[i + 1];
  items[--itemCount] = nullptr;
  if (at < keyCount) {
    for (int32_t i = at; i + 1 < keyCount; ++i) keys[i] = keys[i + 1];
    keys[--keyCount] = 0;
  }
  return true;
}

int32_t SmallList8::Find(const SlotHandler* item) const {
  for (int32_t i = 0; i < itemCount; ++i) {
    if (items[i] == item) return i;
  }
  return -1;
}

}  // namespace engine
