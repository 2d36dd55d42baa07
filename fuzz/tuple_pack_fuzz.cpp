// Counter tables fetched from the online service: the blocks of a pack and
// their rows (offsets, counts and column counts from the bytes) are read
// into counters without a read outside the pack's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/script/tuple_counter.h"

namespace {

// Input: a block count byte, then per block {column count byte, i32 offset,
// i32 row count}, then the pack's bytes.
template <class T>
bool Take(const uint8_t*& p, const uint8_t* end, T* out) {
  if (static_cast<size_t>(end - p) < sizeof(T)) return false;
  std::memcpy(out, p, sizeof(T));
  p += sizeof(T);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  uint8_t blocks = 0;
  if (!Take(p, end, &blocks)) return 0;
  engine::TupleCountPack pack;
  pack.name = "fuzz";
  for (uint8_t b = 0; b < (blocks & 7); ++b) {
    uint8_t columns = 0;
    engine::TupleCountBlock block;
    if (!Take(p, end, &columns) || !Take(p, end, &block.rowOffset) || !Take(p, end, &block.rowCount)) break;
    block.name = "block" + std::to_string(b);
    block.columnNames.assign(columns & 15, "c");
    pack.blocks.push_back(block);
  }
  pack.bytes.assign(p, end);
  engine::TupleCounterTable table;
  engine::TupleCounterTable::FromPack(&table, pack);
  for (const engine::TupleCountBlock& block : pack.blocks) {
    engine::TupleCounter counter;
    if (!engine::TupleCounter::FromBlock(&counter, block, pack.bytes)) continue;
    // Entries stay sorted, each tuple once, every count positive.
    for (size_t i = 0; i < counter.Entries().size(); ++i) {
      if (counter.Entries()[i].count <= 0) __builtin_trap();
      if (i > 0 && engine::CompareTuples(counter.Entries()[i - 1].tuple, counter.Entries()[i].tuple) >= 0) __builtin_trap();
    }
  }
  return 0;
}
