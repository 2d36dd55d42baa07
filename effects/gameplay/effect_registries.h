#pragma once
// The gameplay module's record registries: the request classes and the
// spawn classes (each type with its handler object, handler indices in
// registration order), the named effect definitions, the surface tables
// and the particle runtime's record types. Each is a type registry of the
// object model, made once on first use (thread-safe) and kept for the
// program; the effect tables are registered in the UI module's registry.
//
// A name registered already keeps its first entry: a second registration
// frees what it made and returns the listed entry.
#include <cstdint>
#include <string_view>

#include "core/objects/object_types.h"
#include "engine/array.h"
#include "engine/math.h"

namespace engine {
class KeyframeCurve;
}

namespace engine::gameplay {

// The class descriptor of the effect registries is the reflection's
// ClassDesc; the registries with handler arrays are type registries, and a
// registry entry is a type record of the object model.
using EffectClassDesc = ClassDesc;
using EffectRequestClassDesc = TypeRecordRegistry;
using EffectSpawnClassDesc = TypeRecordRegistry;
using RecordTypeEntry = MemberDesc;

// The type name that means "no record".
inline constexpr const char* RootRecordTypeName = NoneTypeName;

struct EffectRequest;
struct EffectRequestEvent;
struct SubRequestSlots;

// The behaviour of one handled record type: the request queue and the
// handlers' shared steps call these operations. The base does nothing: it
// refuses requests, reaches nothing, accepts every context and keeps the
// base score and threshold. The request classes' own handlers
// (effect_handlers.h) install the common Submit and their behaviour.
class EffectRequestHandler : public TypeHandlerBase {
 public:
  explicit EffectRequestHandler(std::string_view typeName) : typeName_(typeName) {}
  std::string_view TypeName() const { return typeName_; }

  // Carries the request out now (deferred false) or queues it; true when
  // taken.
  virtual bool Submit(const DescriptorRef&, const EffectRequest&, bool) { return false; }
  // Fills the sub-request slots (cleared by the caller).
  virtual void Expand(const DescriptorRef&, SubRequestSlots*, const EffectRequest&) {}
  // The request's reach, a distance.
  virtual float Weight(const DescriptorRef&, const EffectRequest&) { return 0.0f; }
  virtual void Execute(const DescriptorRef&, void*, const EffectRequest&, bool) {}
  virtual float Score(const DescriptorRef&, const EffectRequest&, float base) { return base; }
  virtual float Threshold(const DescriptorRef&, const EffectRequest&, float base) { return base; }
  virtual bool Accept(const DescriptorRef&, void*, const EffectRequest&) { return true; }
  // Turns a copy of the request into the sub-request of slot `slot`.
  virtual void MakeSubRequest(const DescriptorRef&, int32_t, const SubRequestSlots*, EffectRequest*) {}
  // The event's direction (the request's vector unless the class aims
  // from its owner).
  virtual Float3 Direction(const DescriptorRef&, void*, const EffectRequest& r);
  // The length of the candidate proximity test.
  virtual float CandidateLength(const DescriptorRef&, const EffectRequest&) { return 0.0f; }
  // Fills the event a hit target receives.
  virtual void FillEvent(const DescriptorRef&, void*, const EffectRequest&, EffectRequestEvent*) {}
  // The distance falloff of a value, with the curve's keys (null: none).
  virtual float Attenuate(const DescriptorRef&, const EffectRequest&, const KeyframeCurve*, float value) {
    return value;
  }

 private:
  std::string_view typeName_;
};

// Makes the handler of request class `handlerIndex` (0 to 6). The request
// classes' behaviour installs its maker when the program loads; without one
// (a program without that behaviour) the classes get base handlers.
using RequestHandlerFactory = EffectRequestHandler* (*)(int32_t handlerIndex, std::string_view typeName);
void SetRequestHandlerFactory(RequestHandlerFactory factory);
// The same for the two spawn classes (surface_spawns.h installs its maker).
using SpawnHandlerFactory = EffectRequestHandler* (*)(std::string_view typeName);
void SetSpawnHandlerFactory(SpawnHandlerFactory factory);

EffectRequestClassDesc* GetEffectRequestClassDesc();
// The folder the effect definitions not registered by the program are
// loaded from (relative to the working folder).
inline constexpr const char* EffectDefinitionFolder = "data/effects/";
TypeRecordRegistry* GetEffectDefinitionClassDesc();
EffectSpawnClassDesc* GetEffectSpawnClassDesc();
TypeRecordRegistry* GetSurfaceClassDesc();
TypeRecordRegistry* GetParticleRecordClassDesc();

// Registers a record type: plain (no handler), handled (a new handler, its
// position the type's handler index) or indexed (handler index -1).
RecordTypeEntry* AddRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                               const RecordTypeInfo& info);
RecordTypeEntry* AddHandledRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                                      const RecordTypeInfo& info);
RecordTypeEntry* AddIndexedRecordType(TypeRecordRegistry* registry, std::string_view name, std::string_view parent,
                                      const RecordTypeInfo& info);

// The handler of the record's type; null when the reference is empty or its
// type has no handler (a plain entry, or index -1): callers skip then.
inline EffectRequestHandler* GetRecordHandler(const TypeRecordRegistry* registry, const DescriptorRef* record) {
  return static_cast<EffectRequestHandler*>(GetTypeHandler(registry, record));
}

// Inserts an entry pointer into a name-sorted array of entries. Not found:
// at its sorted place. Found at i: policy 0 replaces the pointer there, 1
// keeps the listed one, 2 inserts the new one in front of it; any other
// policy changes nothing and answers -1. Returns the index (-1 also when
// memory runs out).
int32_t InsertEntry(EngineArray& entries, RecordTypeEntry* entry, int32_t policy);
// Binary searches of a name-sorted entry array: the index or -1.
int32_t FindEntryIndex(const EngineArray& entries, std::string_view name);

// A new record of the type registered under `key`, starting as a copy of
// `base` (the type's defaults when null) and read from the value or node;
// empty when the key names no type.
DescriptorRef CreateFromMemberDocument(const TypeRecordRegistry* registry, std::string_view key,
                                       const MemberDocument* value, const RecordDescriptor* base);
DescriptorRef CreateFromNode(const TypeRecordRegistry* registry, std::string_view key, const DocumentNode& node,
                             const RecordDescriptor* base);
// The same for the type that the value's type member names, from its
// defaults.
DescriptorRef CreateFromTypedMemberDocument(const TypeRecordRegistry* registry, const MemberDocument* value);

// Registers every record type of the module (request classes with handlers
// 0 to 6, spawn classes 0 and 1, the default definition, the two effect
// tables in the UI registry). Registering again changes nothing. The module
// start-up runs the parts one by one, in its own order.
void RegisterEffectRecordTypes();
// The default definition (pending), then the seven request classes.
void RegisterRequestRecordTypes();
// The default definition's type record once registered (pending until it
// is made), else null.
RecordTypeEntry* DefaultDefinitionEntry();
// Makes the pending default definition: the module hands it to the engine
// core's deferred calls; lookups by name make it on first use before that.
void CreateDefaultDefinition();
void RegisterSpawnRecordTypes();
// The particle runtime's record type (the particle effect of a spawn) in
// the particle record registry.
void RegisterParticleRecordType();
void RegisterImpactEffectSetType();
void RegisterSurfaceEffectTableType();

}  // namespace engine::gameplay
