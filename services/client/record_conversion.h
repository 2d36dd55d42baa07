#pragma once
// Service answers as records: lists of value pairs become script arrays of
// pair record objects, with the counts and the average the records carry;
// identity items, named lists, entries and entry pages become their
// records and objects.
// Script thread (the conversions make script objects).
#include <cstdint>
#include <string>
#include <vector>

#include "services/client/result_converters.h"
#include "engine/string.h"
#include "services/client/service_records.h"

namespace engine {

inline constexpr uint32_t ValuePairClassHash = 0xa36989da;
inline constexpr uint32_t PairSummaryClassHash = 0x407483fb;
inline constexpr uint32_t PairListsClassHash = 0xb327d698;

struct ServiceValuePair {
  int32_t first;
  int32_t second;
};

// A new empty array whose elements are objects of the record class, or of
// no class while that class is not defined: a record's array field exists
// whatever its list holds (objects that could not be made are appended as
// null values). Null only when no array could be made.
bool NewRecordArray(ScriptRef* out, uint32_t elementClassHash);
// A new array of strings holding the texts in order.
ScriptRef TextArrayOf(const std::vector<std::string>& texts);
// Appends an object of the record's class holding a copy of it; a null
// object value when none could be made.
void AppendRecordObject(const ScriptRef& array, uint32_t classHash, const ServiceRecord& record);

// {first, second}.
ServiceRecord PairRecord(const ServiceValuePair& pair);
// Field 1 counts the pairs whose first value is 0, field 2 the others;
// field 3 is the average second value of the first kind (0 when there are
// none), field 4 the array of every pair.
ServiceRecord PairSummaryRecord(const ServiceList<ServiceValuePair>& pairs);
// Field 1 the array of the first list's pairs, field 2 the value, field 3
// the array of the second list's.
ServiceRecord PairListsRecord(const ServiceList<ServiceValuePair>& firstList, int32_t value,
                              const ServiceList<ServiceValuePair>& secondList);

inline constexpr uint32_t IdentityClassHash = 0x22d4349e;
inline constexpr uint32_t NamedValueClassHash = 0x369d6bc8;
inline constexpr uint32_t NamedListClassHash = 0xe41fa132;

// The service's identity item: a 64-bit identifier and three texts.
struct ServiceIdentityItem {
  int64_t identifier = 0;
  EngineString first;
  EngineString second;
  EngineString third;
};
struct ServiceNamedValue {
  EngineString text;
  int32_t value = 0;
};
struct ServiceNamedList {
  EngineString text;
  ServiceList<ServiceNamedValue> items;
  int32_t first = 0;
  int32_t second = 0;
};

// Field 1 the identifier narrowed checked, fields 2, 3 and 5 the texts,
// field 4 an empty array of strings.
ServiceRecord IdentityRecord(const ServiceIdentityItem& item);
// Field 1 the text, field 2 the array of named values, fields 3 and 4.
ServiceRecord NamedListRecord(const ServiceNamedList& list);

// Converters of completed requests: an array of identity objects, and one
// named-list object.
ScriptResultRef ToIdentityArrayResult(const ServiceList<ServiceIdentityItem>& answer);
void ToNamedListValue(ScriptValue* out, const ServiceNamedList& answer);

inline constexpr uint32_t EntryClassHash = 0x3a772515;
inline constexpr uint32_t EntryDetailClassHash = 0x715adbe6;
inline constexpr uint32_t EntryPageClassHash = 0x8f7e3681;

struct ServiceEntryDetail {
  EngineString first;
  EngineString second;
  int64_t a = 0;
  int64_t b = 0;
};
// The service's entry: two texts, a value, a state (0, 1 or 2), a second
// value, its details and a third value.
struct ServiceEntry {
  EngineString first;
  EngineString second;
  int32_t valueA = 0;
  int32_t state = 0;
  int32_t valueB = 0;
  ServiceList<ServiceEntryDetail> details;
  int32_t valueC = 0;
};
struct ServiceEntryPage {
  ServiceList<ServiceEntry> entries;
  int64_t timeMs = 0;
  int32_t value = 0;
};

// Fields 1 and 2 the texts, 3 valueB, 4 to 6 whether the state is 0, 1 or 2
// (none for any other), 7 the details' array (null while that class is not
// defined), 8 valueA, 9 valueC.
ServiceRecord EntryRecord(const ServiceEntry& entry);
// Field 1 the time in whole seconds, 2 the value, 3 the entries' array.
ServiceRecord EntryPageRecord(const ServiceEntryPage& page);

inline constexpr uint32_t TextTripleClassHash = 0xbb372e00;

struct ServiceTextTriple {
  EngineString first;
  EngineString second;
  EngineString third;
};

// Converters of completed requests: an array of text-triple objects; one
// pair-summary object; one pair-lists object.
void ToTripleArrayValue(ScriptValue* out, const ServiceList<ServiceTextTriple>& answer);
struct ServicePairSummary {
  ServiceList<ServiceValuePair> pairs;
};
struct ServicePairLists {
  ServiceList<ServiceValuePair> first;
  int32_t value = 0;
  ServiceList<ServiceValuePair> second;
};
ScriptResultRef ToPairSummaryResult(const ServicePairSummary& answer);
ScriptResultRef ToPairListsResult(const ServicePairLists& answer);

}  // namespace engine
