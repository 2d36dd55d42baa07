/*
 * Takes the audio module's own copy of the configuration held in a typed record table, and uses it
 * in two handlers that pass load requests to the platform event system. Each handler reads the
 * copy's trace byte and compares a requested name with the event system's current one before it
 * loads. The number writer at the end works on a settings document and shares no state with the
 * handlers.
 */
#include "audio/audio_config.h"

#include <new>
#include <string>

#include "audio/audio_module.h"
#include "core/globals/command_registry.h"
#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

constexpr LogSite kTraceNamed(3, "audio", "audio configuration load for {}");
constexpr LogSite kTraceList(3, "audio", "audio configuration list load for {}");
constexpr LogSite kNotIterable(5, "audio", "audio configuration list of {} cannot be iterated");
constexpr LogSite kItemsFailed(5, "audio", "audio configuration list: {} items failed to load");

}  // namespace

AudioConfigRecord::~AudioConfigRecord() { Clear(); }

// Runs from the destructor and again before each copy in GetAudioConfig, so it has to leave a
// record that can be filled anew. That is why object is nulled after its count is dropped: a
// second Clear must not release the same count twice.
void AudioConfigRecord::Clear() {
  for (uint8_t& b : bytes) b = 0;
  CountedObject::Release(object);
  object = nullptr;
  value = 0;
  DestroyTripleStringArray(entries);
  pairs.Clear();
  first = EngineString();
  second = EngineString();
}

// Ids are not checked for duplicates. Find scans from the front, so of two records with the same
// id the one added first is the one returned.
bool TypedRecordTable::Add(int32_t id, const void* record) {
  if (count >= Capacity) return false;
  entries[count++] = Entry{id, record};
  return true;
}

const void* TypedRecordTable::Find(int32_t id) const {
  for (int32_t i = 0; i < count && i < Capacity; ++i) {
    if (entries[i].id == id) return entries[i].record;
  }
  return nullptr;
}

void GetAudioConfig(const TypedRecordTable& list, AudioConfigRecord* out) {
  if (out == nullptr) return;
  out->Clear();
  const auto* source = static_cast<const AudioConfigRecord*>(list.Find(GetAudioTypeIdB()));
  if (source == nullptr) return;
  for (int i = 0; i < 4; ++i) out->bytes[i] = source->bytes[i];
  // The copy takes its own count on the object, which Clear later gives back; the source record
  // keeps its count.
  if (source->object != nullptr) source->object->AddRef();
  out->object = source->object;
  out->value = source->value;
  const int32_t n = source->entries.count;
  // When the reservation fails, the copy simply has no entries and the remaining fields are still
  // copied.
  if (n > 0 && out->entries.Reserve(n, AudioConfigRecord::EntryWord)) {
    for (int32_t i = 0; i < n; ++i) {
      ::new (&ArrayAt<TripleStringEntry>(out->entries, i)) TripleStringEntry(ArrayAt<TripleStringEntry>(source->entries, i));
    }
    // The count is set only after all n elements are constructed in the raw storage.
    out->entries.count = n;
  }
  out->pairs.CopyFrom(source->pairs);
  out->first = source->first;
  out->second = source->second;
}

int32_t AudioLoadNamedHandler(const AudioLoadOwner& owner, void* object, const TypedRecordTable& records) {
  AudioConfigRecord config;
  GetAudioConfig(records, &config);
  if (config.Traces()) kTraceNamed.Log({owner.name.View()});
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  if (events == nullptr) return 0;
  const std::string_view key = owner.resourceName.View();
  // An empty key matches any current data; a key that is set must equal the current name, or the
  // request is dropped.
  if (!key.empty() && key != events->CurrentName().View()) return 0;
  const std::string name = NormalizePath(owner.lookupText.View());
  if (!events->KnowsName(name)) return 0;
  // A given object takes precedence over the configuration: first is consulted only when object is
  // null.
  if (object != nullptr) {
    events->LoadByNameWithObject(name, object);
  } else if (!config.first.Empty()) {
    events->LoadByOwnerName(owner.ownerField.View(), name);
  } else {
    events->LoadByName(name);
  }
  return 0;
}

bool AudioLoadListHandler(const AudioLoadOwner& owner, const AudioLoadCollection& collection,
                          const TypedRecordTable& records) {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  if (events == nullptr || !events->IsRunning()) return false;
  AudioConfigRecord config;
  GetAudioConfig(records, &config);
  if (config.Traces()) kTraceList.Log({owner.name.View()});
  // A collection that cannot be iterated is reported whatever data it names.
  if (!collection.IsIterable()) {
    kNotIterable.Log({owner.name.View()});
    return true;
  }
  const std::string_view key = collection.Name();
  if (!key.empty() && key != events->CurrentName().View()) return false;
  int32_t failed = 0;
  const bool iterated = collection.Iterate(
      [events](std::string_view name, void* item) { events->LoadByNameWithObject(name, item); }, &failed);
  if (!iterated) {
    kNotIterable.Log({owner.name.View()});
    return true;
  }
  // Items that failed one by one are only logged; the handler still answers true.
  if (failed >= 1) kItemsFailed.LogInt(failed);
  return true;
}

void WriteSettingNumber(MemberDocument* settings, std::string_view name, uint32_t value) {
  if (settings == nullptr) {
    SettingsLock lock(GetSettings());
    WriteSettingNumber(GetSettingsDocument(), name, value);
    return;
  }
  MemberDocument* parent = nullptr;
  EngineString key;
  if (!ResolveSettingsPath(settings, name, parent, key) || parent == nullptr) return;
  // A double holds every 32-bit unsigned value exactly, up to 4294967295, so the conversion loses
  // nothing.
  MemberDocument::SetMember(parent, key.View(), MemberDocument::FromNumber(static_cast<double>(value)));
}

}  // namespace engine
