#pragma once
// The shapes in which the online service hands the client its answers and
// notifications (the stand-in service holds and passes these).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/string.h"
#include "services/client/result_converters.h"

namespace engine {

// What the service answers the immediate operations with (the shapes the
// stand-in service holds under the method's hash).
struct ServiceEntryListAnswer {
  bool firstFlag = false;
  bool secondFlag = false;
  std::vector<std::pair<std::string, int32_t>> entries;
};
struct ServiceCounterRecord {
  bool found = false;
  int32_t a = 0;
  int64_t b = 0;
  int32_t c = 0;
  int64_t d = 0;
};
struct ServiceKeyedItem {
  std::string text;
  int32_t value = 0;
};
struct ServiceKeyedGroup {
  struct Entry {
    std::string text;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
  };
  int32_t count = 0;
  bool flag = false;
  std::vector<Entry> entries;
};
struct ServiceSessionItem {
  std::string first;
  std::string second;
  bool flag = false;
};


// Notifications.
struct ServiceCounterNotice {
  int32_t id = 0;
  int64_t value = 0;
};
struct ServiceRecordListNotice {
  int32_t id = 0;
  ServiceList<ServiceSessionItem> items;
};
struct ServiceCountedText {
  int32_t a = 0;
  int64_t b = 0;
  EngineString text;
};
struct ServiceLabelledRecord {
  int32_t id = 0;
  EngineString a;
  EngineString b;
  EngineString label;
  int32_t n = 0;
};
struct ServiceCounterPair {
  uint32_t a = 0;
  int64_t b = 0;
  int32_t c = 0;
  int64_t d = 0;
};

}  // namespace engine
