#pragma once
// Counter tables at the online service, as an in-process stand-in: packs of
// counts (a table's name, integer settings, blocks of rows and the rows'
// bytes) are submitted and fetched through requests of the service
// (ServiceApi), which answer when the service pumps. Tests answer or fail
// each request themselves; with the in-process tables answering, a submit
// stores its packs by name and answers true, and fetches answer from the
// stored tables. The service's status flag is kept here too.
// Script thread (requests are answered on the thread that pumps).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/future.h"

namespace engine::platform {

struct CounterPackSetting {
  std::string key;
  int32_t value = 0;
};

// One counter's rows: rowCount rows from rowOffset in the pack's bytes,
// each the tuple's 16-bit ids (one per column name) and a 64-bit count,
// little-endian.
struct CounterPackBlock {
  uint64_t reserved = 0;  // written zero, not read
  std::string name;
  std::vector<std::string> columnNames;
  int32_t rowOffset = 0;
  int32_t rowCount = 0;
};

struct CounterPack {
  std::string name;
  std::vector<CounterPackSetting> settings;
  std::vector<CounterPackBlock> blocks;
  std::vector<uint8_t> bytes;
};

// The service operations the requests are recorded under.
enum CounterTableOp : uint32_t {
  CounterOpSubmitTables = 0x300,
  CounterOpFetchTable = 0x301,
  CounterOpFetchTables = 0x302,
};

class CounterTableService {
 public:
  // Each records its call (the pack or table names as the call's texts,
  // the asking options' option as its one number: the service reads it
  // with the request), writes the request id and returns the pending
  // result with one count.
  static FutureRef<bool> SubmitCounterTables(const std::vector<CounterPack>& packs, int32_t option,
                                             uint32_t* requestId);
  static FutureRef<CounterPack> FetchCounterTable(int32_t option, uint32_t* requestId);
  static FutureRef<std::vector<CounterPack>> FetchCounterTables(const std::vector<std::string>& names, int32_t option,
                                                                uint32_t* requestId);

  // Whether the in-process tables answer the requests (off: they wait for
  // ServiceApi::Answer or Fail).
  static void SetAnswering(bool on);
  static bool Answering();
  // The stored tables: the last submitted pack of each name, in the order
  // the names first came. A single fetch answers the most recent one (an
  // empty pack when there is none); a fetch by names answers one pack per
  // name, empty but named for a name not stored.
  static void StoreTable(const CounterPack& pack);
  static std::vector<CounterPack> StoredTables();
  static void ClearTables();

  // The flag the service reports to its listener's scripts.
  static void SetStatusFlag(bool on);
  static bool StatusFlag();
};

}  // namespace engine::platform
