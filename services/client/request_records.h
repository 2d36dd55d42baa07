#pragma once
// Answers that become records of the request subsystem's classes: typed
// documents (a class name and its data, read into an object of that class),
// with or without the per-key sequence check, and the pair-identity records
// with their entries and text pairs.
// Script thread (the conversions make script objects).
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "services/client/object_text.h"
#include "services/client/result_converters.h"
#include "services/client/service_records.h"

namespace engine {

inline constexpr uint32_t TypedDocumentClassHash = 0xe0749404;
inline constexpr uint32_t PairIdentityClassHash = 0xd89f8478;
inline constexpr uint32_t PairEntryClassHash = 0xd54f7b16;
inline constexpr uint32_t TextPairClassHash = 0x4c23476d;

struct ServiceTypedDocument {
  int64_t identifier = 0;
  EngineString text;
  int64_t sequence = 0;
  // The class the service files the document under; the record carries it
  // whether or not the text could be read.
  EngineString classHint;
};
struct ServiceTypedDocumentList {
  EngineString key;
  ServiceList<ServiceTypedDocument> items;
};
// An array of typed-document records {identifier narrowed checked, class
// hint, object}: every item, an empty text giving a null object.
ScriptResultRef ToTypedDocumentArrayResult(const ServiceTypedDocumentList& answer);
// The same under the sequence check of the list's key: a stale item fails
// the request with 164 (earlier counters kept); items without text or whose
// document names no known class are skipped, their sequence still stored.
ScriptResultRef ToCheckedTypedDocumentArrayResult(const ServiceTypedDocumentList& answer);

struct ServiceTextPairItem {
  EngineString first;
  EngineString second;
};
struct ServicePairEntry {
  EngineString text;
  int32_t a = 0;
  int32_t b = 0;
  int64_t c = 0;
  int64_t d = 0;
  int64_t e = 0;
  int32_t f = 0;
  ServiceList<ServiceTextPairItem> pairs;
};
struct ServicePairIdentity {
  ServiceList<ServicePairEntry> entries;
  EngineString first;
  EngineString second;
  int32_t a = 0;
  int32_t b = 0;
  ServiceList<ServiceTextPairItem> pairs;
};
// Field 1 the entries' array, 2 the pairs' array, 3 and 4 the texts, 5 and
// 6 the integers.
ServiceRecord PairIdentityRecord(const ServicePairIdentity& identity);
// An array of pair-identity objects, one per item (what the identity
// request answers and the record-list event carries).
void ToPairIdentityArrayValue(ScriptValue* out, const ServiceList<ServicePairIdentity>& answer);

}  // namespace engine
