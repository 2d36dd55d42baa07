#pragma once
// The shapes in which the online service hands the client its answers and
// notifications (the stand-in service holds and passes these).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "services/client/record_conversion.h"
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
// The keyed record the service holds under a key: its text, its counted
// entries and the tick at which the service stamped it.
struct ServiceKeyedItem {
  struct Entry {
    int32_t a = 0;
    int64_t b = 0;
    std::string text;
  };
  std::string text;
  std::vector<Entry> entries;
  uint32_t stampMs = 0;
};
struct ServiceKeyedGroup {
  struct Item {
    int32_t a = 0;
    int32_t b = 0;
    std::string text;
    int32_t c = 1;
  };
  struct Entry {
    std::string text;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    std::vector<Item> items;
  };
  int32_t count = 0;
  bool flag = false;
  std::vector<Entry> entries;
};
using ServiceTextPairs = std::vector<std::pair<std::string, std::string>>;
// A session record: two texts, its text pairs, a flag and its items.
struct ServiceSessionItem {
  struct Item {
    std::string text;
    int32_t value = 0;
    bool flag = false;
    ServiceTextPairs pairs;
  };
  std::string first;
  std::string second;
  ServiceTextPairs pairs;
  bool flag = false;
  std::vector<Item> items;
};
// A named entry with its counted values.
struct ServiceRecordItem {
  struct Value {
    std::string text;
    int32_t a = 0, b = 0, c = 0, d = 0;
  };
  std::string text;
  std::vector<Value> values;
};

// Field 1 and 2 the texts, 3 the pairs' array, 4 the flag, 5 the items'
// array (each item {text, value, flag, its pairs' array}).
ServiceRecord SessionItemRecord(const ServiceSessionItem& item);
// Field 1 the text, 2 the values' array.
ServiceRecord RecordItemRecord(const ServiceRecordItem& item);


// Notifications.
struct ServiceCounterNotice {
  int32_t id = 0;
  int64_t value = 0;
};
struct ServiceRecordListNotice {
  int32_t id = 0;
  ServiceList<ServiceSessionItem> items;
};
// A record array of session records.
ScriptRef SessionItemArray(const ServiceSessionItem* items, int32_t count);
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
// The first item of a binary-record notice: four byte buffers and a text.
struct ServiceBinaryItem {
  const uint8_t* buffers[4] = {};
  uint32_t lengths[4] = {};
  EngineString text;
};
// A list of entries each under an id, with the time and value of the page.
struct ServicePairedEntry {
  int32_t id = 0;
  ServiceEntry entry;
};
struct ServicePairedPage {
  ServiceList<ServicePairedEntry> pairs;
  int64_t timeMs = 0;
  int32_t value = 0;
};
struct ServiceCounterPair {
  uint32_t a = 0;
  int64_t b = 0;
  int32_t c = 0;
  int64_t d = 0;
};

}  // namespace engine
