/*
 * Gives scripts two reference-counted natives that turn a call into effect requests and surface
 * spawns. Attaching a script object puts a hook on its class; when the hook runs, it reads the
 * record from the object's first field into the native, and until then nothing is requested or
 * spawned. The request source builds one request from an attachment or a hit and sends it through
 * Submit, while the surface source resolves its inputs and ends in a spawn from its table's rows.
 * The thunks check and unpack script arguments, and two static binding tables tie them to hashes
 * and slots.
 */
#include "effects/gameplay/effect_sources.h"

#include <new>

#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "core/objects/transform_holder.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "effects/gameplay/surface_spawns.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_owner.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {

namespace {

// Writes the reference on both paths: a null object, or one with no scene object behind it,
// releases it, so a reused reference cannot keep an earlier target.
void PointAt(WeakRef* ref, const ScriptRef& object) {
  CompositeObject* scene = object ? SceneObjectOfScriptObject(object.Get()) : nullptr;
  if (scene != nullptr) {
    ref->Assign(scene, scene->WeakBlockSlot());
  } else {
    ref->Release();
  }
}

// The VM's fixed callables once an object has its record: nothing more to take.
bool RecordTaken(ScriptObject*) { return false; }

// The record the object stands for (its first field), of type T; null when
// the field holds none.
template <class T>
T* FieldRecord(ScriptObject* object) {
  ScriptValue field;
  // GetField reports success with 0, and a field that holds something other than a pointer counts
  // as no record.
  if (platform::GetField(object, 0, &field) != 0 || field.Tag() != ScriptValueTag::Pointer) return nullptr;
  // The step to RecordDescriptor is unchecked, so the field must hold a pointer stored as that
  // type; only the step on to T is tested, and gives null for another record type.
  return dynamic_cast<T*>(static_cast<RecordDescriptor*>(field.AsPointer()));
}

// The first-call hook: hands the record over once, then the class's other
// two callables become the fixed ones. True (nothing taken) without one.
template <class Native, class Record>
bool TakeRecord(ScriptObject* object) {
  Record* record = FieldRecord<Record>(object);
  Native* native = CountedNativeOf<Native>(object);
  // Leaving before the callables are changed keeps the class as it was, so a later call can still
  // take the record.
  if (record == nullptr || native == nullptr) return true;
  native->AttachRecord(DescriptorRef(record));
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    // The callables sit on the class and not on the object. Slot 0 is left alone here, so the hook
    // stays in place for it while slots 1 and 2 stop looking for a record.
    const ScriptObjectCallable fixed(&RecordTaken);
    scriptClass->ObjectCallable(1) = fixed;
    scriptClass->ObjectCallable(2) = fixed;
  }
  return false;
}

// Native and Record must be the pair that AttachRecord accepts, since the hook looks for just that
// record type in the object's field. A missing class means nothing is installed.
template <class Native, class Record>
void InstallFirstCallHook(ScriptObject* object) {
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable take(&TakeRecord<Native, Record>);
    scriptClass->ObjectCallable(0) = take;
  }
}

}  // namespace

// ---- the request source -------------------------------------------------------------

EffectRequestSource* EffectRequestSource::Create() { return new (std::nothrow) EffectRequestSource(); }

// fetch_sub returns the count before the decrement, so the holder that sees 1 took the last count
// and deletes. A new source starts at 1, which is the count its creator has to give back. The
// acquire-release order makes the other holders' writes visible before the delete.
void EffectRequestSource::Release(EffectRequestSource* source) {
  if (source != nullptr && source->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete source;
}

// A null reference fails the cast just as another type does, so a record once taken can be
// replaced by another set but not cleared from here.
void EffectRequestSource::AttachRecord(const DescriptorRef& set) {
  if (dynamic_cast<const ImpactEffectSet*>(set.Get()) != nullptr) record = set;
}

// Null until AttachRecord has accepted a set, which is what Submit tests.
const ImpactEffectSet* EffectRequestSource::Set() const { return dynamic_cast<const ImpactEffectSet*>(record.Get()); }

// The weak self is bound before the hook goes in; the hook finds this native again through the
// script object.
void EffectRequestSource::AttachScriptSelf(ScriptObject* object) {
  native_class_detail::BindWeakSelfTo(&weakSelf, object);
  InstallFirstCallHook<EffectRequestSource, ImpactEffectSet>(object);
}

// The shared end of both request methods. With three request rows and two surface rows, the same
// request is submitted three times, once for each row's record, and then SpawnFromRows is called
// once with both surface rows.
void EffectRequestSource::Submit(const EffectRequest& request, bool deferred, const SurfaceHit& hit,
                                 const Float3& direction) {
  const ImpactEffectSet* set = Set();
  if (set == nullptr) return;
  for (const RecordMapEntry& row : set->requests.entries) SubmitEffectRequest(row.record, request, deferred);
  // The object made by the spawn is not handed back, as the request methods return nothing to
  // scripts.
  SpawnFromRows(set->surfaces.entries, hit, {}, &direction, SourceSpawnScale);
}

// The pose comes from the attachment. For an identity rotation moved to (5, 0, 2) the request gets
// position (5, 0, 2) and vector (0, 0, 1), the third matrix row, and the surface spawn uses the
// same two values.
void EffectRequestSource::RequestOnA(const ScriptRef& entity, const ScriptRef& payload, bool deferred, float valueB,
                                     int32_t index) {
  const TransformAttachment* attachment = ResolveEntityParentAttachment(&entity);
  Matrix4 m;
  // The matrix has no usable value unless Evaluate succeeds, so this test must come before any
  // read of it.
  if (attachment == nullptr || !attachment->Evaluate(&m)) return;
  EffectRequest request;
  // Either source object may be unset; its reference is then empty and the request still goes out.
  PointAt(&request.linkRef, sourceA);
  PointAt(&request.ownerRef, sourceB);
  request.position = m.GetTranslation();
  request.vector = {m.m[2][0], m.m[2][1], m.m[2][2]};
  request.weight = 0.0f;
  request.valueB = valueB;
  request.index = index;
  request.payload = payload;
  request.valueC = SourceRequestValue;
  // There is no physics hit on this path, so a surface hit is made at the request's position.
  Submit(request, deferred, MakeSurfaceHitAt(request.position), request.vector);
}

// Takes position and target from a stored hit. The request's vector is not written here, so it
// keeps its default, and that default is also passed on as the spawn direction.
void EffectRequestSource::RequestOnB(const ScriptRef& hit, const ScriptRef& payload, bool deferred, float valueB,
                                     int32_t index) {
  const script::HitRecord* record = script::HitRecordOf(hit);
  // The record can exist without a hit in it, so both are tested before position and body are
  // read.
  if (record == nullptr || !record->hit.HasHit()) return;
  EffectRequest request;
  PointAt(&request.linkRef, sourceA);
  PointAt(&request.ownerRef, sourceB);
  const Vector4 p = record->hit.GetPosition();
  // The target names an object only when the hit has a body; the hit point is written to it either
  // way.
  if (phx::Body* body = record->hit.GetBody()) {
    request.target.SetObject(SceneObjectOfScriptObject(body->ownerObject));
  }
  request.target.x = p.x, request.target.y = p.y, request.target.z = p.z;
  request.position = {p.x, p.y, p.z};
  request.weight = 0.0f;
  request.valueB = valueB;
  request.index = index;
  request.payload = payload;
  request.valueC = SourceRequestValue;
  // The stored hit itself goes to the spawn, not just its position, so its other details stay
  // available there.
  SurfaceHit at;
  at.hit = record->hit;
  Submit(request, deferred, at, request.vector);
}

// ---- the surface source ---------------------------------------------------------------

SurfaceEffectSource* SurfaceEffectSource::Create() { return new (std::nothrow) SurfaceEffectSource(); }

// The same counting rule as for the request source: the caller that lowers the count from 1
// deletes, and null is ignored.
void SurfaceEffectSource::Release(SurfaceEffectSource* source) {
  if (source != nullptr && source->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete source;
}

// Anything but a surface table, null included, leaves the present record in place.
void SurfaceEffectSource::AttachRecord(const DescriptorRef& table) {
  if (dynamic_cast<const SurfaceEffectTable*>(table.Get()) != nullptr) record = table;
}

// Looked up again for each spawn, so a table attached later takes effect with the next call.
const SurfaceEffectTable* SurfaceEffectSource::Table() const {
  return dynamic_cast<const SurfaceEffectTable*>(record.Get());
}

// No weak self is kept here, unlike in the request source; the hook is all that ties the script
// object to its table.
void SurfaceEffectSource::AttachScriptSelf(ScriptObject* object) {
  InstallFirstCallHook<SurfaceEffectSource, SurfaceEffectTable>(object);
}

// The hit, vector and reference variants end here. A null direction is allowed and passed on as it
// is; without a table the result is null.
ScriptRef SurfaceEffectSource::SpawnAtHit(const SurfaceHit& hit, std::string_view surface, const Float3* direction,
                                          float scale) const {
  const SurfaceEffectTable* table = Table();
  if (table == nullptr) return {};
  return SpawnFromRows(table->surfaces.entries, hit, surface, direction, scale);
}

// Uses the direction stored beside the hit in the same record.
ScriptRef SurfaceEffectSource::SpawnAtHitObject(const ScriptRef& hit, std::string_view surface, float scale) const {
  const script::HitRecord* record = script::HitRecordOf(hit);
  if (record == nullptr) return {};
  SurfaceHit at;
  at.hit = record->hit;
  // A nonzero unset mark means the stored value must not be read, so null is passed in place of
  // its address.
  return SpawnAtHit(at, surface, record->direction.unset != 0 ? nullptr : &record->direction.value, scale);
}

ScriptRef SurfaceEffectSource::SpawnAtVectors(const Float3& at, const Float3& direction, std::string_view surface,
                                              float scale, bool scriptFlag) const {
  SurfaceHit hit = MakeSurfaceHitAt(at);
  // Added with an or, so that flags already set by MakeSurfaceHitAt are kept.
  if (scriptFlag) hit.flags |= SurfaceHit::ScriptFlag;
  return SpawnAtHit(hit, surface, &direction, scale);
}

// Differs from SpawnAtHitObject in taking the direction from a second script object and ignoring
// the one in the hit record.
ScriptRef SurfaceEffectSource::SpawnAtRefs(const ScriptRef& hit, const ScriptRef& direction, std::string_view surface,
                                           float scale) const {
  const script::HitRecord* record = script::HitRecordOf(hit);
  if (record == nullptr) return {};
  SurfaceHit at;
  at.hit = record->hit;
  Float3 d;
  // The address of the local vector is good for this call, which ends before the vector does; a
  // failed read passes null and the spawn goes ahead.
  return SpawnAtHit(at, surface, ReadFiniteScriptVector3(direction, &d) ? &d : nullptr, scale);
}

namespace {

// The matrix variants meet here. The whole matrix goes to the spawn in place of a hit and a
// direction, and a null model means that none was found or asked for.
ScriptRef SpawnAtMatrix(const SurfaceEffectTable* table, const ScriptRef& matrix, std::string_view surface, float scale,
                        const ModelInstance* model) {
  // The reference is tested first, so that a null matrix object is not looked into.
  const Matrix4* m = matrix ? GetBoxedMatrixOf(matrix.Get()) : nullptr;
  if (table == nullptr || m == nullptr) return {};
  return SpawnFromRowsAt(table->surfaces.entries, *m, surface, scale, model);
}

}  // namespace

// The same spawn as SpawnAtEntity makes, but with no model.
ScriptRef SurfaceEffectSource::SpawnAtPosition(const ScriptRef& matrix, std::string_view surface, float scale) const {
  return SpawnAtMatrix(Table(), matrix, surface, scale, nullptr);
}

ScriptRef SurfaceEffectSource::SpawnAtEntity(const ScriptRef& entity, const ScriptRef& matrix,
                                             std::string_view surface, float scale) const {
  // The hit is made at the matrix, on the model of the entity's object when
  // it has one; the entity only has to be alive.
  if (!entity || entity->IsDestroyed()) return {};
  const CompositeObject* object = ObjectOfEntity(ResolveEntityScriptRef(&entity));
  // An entity with no object, or an object with no model instance, still spawns: the model is just
  // null.
  return SpawnAtMatrix(Table(), matrix, surface, scale, object != nullptr ? object->GetModelInstance() : nullptr);
}

// Goes from script object to scene object to effect component, and a missing link at one of these
// steps ends the call quietly.
void DestroyObjectEmitters(const ScriptRef& object) {
  CompositeObject* scene = object ? SceneObjectOfScriptObject(object.Get()) : nullptr;
  if (scene == nullptr) return;
  // The cast does not adjust the pointer, so the scene object's own address has to serve as the
  // effect owner's address.
  if (EffectComponent* component = OwnerEffectComponent(reinterpret_cast<EffectOwner*>(scene))) {
    component->DetachAll();
  }
}

// ---- thunks ------------------------------------------------------------------------------

namespace {

// Gives CountedNativeOf the form of a plain function, so that it can be passed as a template
// argument to the Begin calls.
template <class T>
void* CountedSelf(ScriptObject* self) {
  return CountedNativeOf<T>(self);
}

// One body serves both source fields, as the member is chosen by the template argument. Like the
// other thunks it returns true at once when the Begin call refuses.
template <ScriptRef EffectRequestSource::*Field>
bool GetSourceObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestSource* source = nullptr;
  if (!BeginPropertyCall<EffectRequestSource, &CountedSelf<EffectRequestSource>>(vm, self, argc, value, &source)) {
    return true;
  }
  ReturnObject(value, (source->*Field).Get());
  return EndCall(vm);
}
// The argument is read into a local first, so a failed argument leaves the old source object in
// place.
template <ScriptRef EffectRequestSource::*Field>
bool SetSourceObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  EffectRequestSource* source = nullptr;
  if (!BeginPropertyCall<EffectRequestSource, &CountedSelf<EffectRequestSource>>(vm, self, argc, value, &source)) {
    return true;
  }
  ScriptArguments args(vm, value);
  ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return true;
  source->*Field = object;
  return EndCall(vm);
}

// The reading order is the script signature: two objects, a bool, a float and an int. It has to
// agree with the arity of 5 and with the checker given in the binding table.
template <void (EffectRequestSource::*Request)(const ScriptRef&, const ScriptRef&, bool, float, int32_t)>
bool RequestThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  EffectRequestSource* source = nullptr;
  if (!BeginMethodCall<EffectRequestSource, &CountedSelf<EffectRequestSource>>(vm, self, argc, 5, argv, &source)) {
    return true;
  }
  ScriptArguments args(vm, argv);
  ScriptRef from = args.ObjectRef(0);
  ScriptRef payload = args.ObjectRef(1);
  const bool deferred = args.Bool(2);
  const float valueB = FiniteFloatArg(args, 3);
  const int32_t index = args.Int(4);
  // One test after the reads covers all five arguments; the request must not start before it.
  if (args.Failed()) return true;
  (source->*Request)(from, payload, deferred, valueB, index);
  return EndCall(vm);
}

// Fixes the native type and its lookup for the surface thunks, which differ only in arity.
bool BeginSurfaceCall(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv,
                      SurfaceEffectSource** source) {
  return BeginMethodCall<SurfaceEffectSource, &CountedSelf<SurfaceEffectSource>>(vm, self, argc, arity, argv, source);
}

// Arguments are two vectors, a string, a float and a bool, matching the arity of 5.
bool SpawnAtVectorsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  SurfaceEffectSource* source = nullptr;
  if (!BeginSurfaceCall(vm, self, argc, 5, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  Float3 at, direction;
  // The second vector is not read when the first is refused, so neither local may be used unless
  // this is true.
  const bool vectors = FiniteVector3Arg(args, 0, &at) && FiniteVector3Arg(args, 1, &direction);
  const EngineString& surface = args.String(2);
  const float scale = FiniteFloatArg(args, 3);
  const bool flag = args.Bool(4);
  if (args.Failed()) return true;
  // When a vector was refused but the arguments did not fail, the script gets a null object and
  // the call still ends normally.
  ScriptRef made = vectors ? source->SpawnAtVectors(at, direction, surface.View(), scale, flag) : ScriptRef();
  ReturnObject(result, std::move(made));
  return EndCall(vm);
}

// The direction is not an argument here; it comes with the hit object.
bool SpawnAtHitObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  SurfaceEffectSource* source = nullptr;
  if (!BeginSurfaceCall(vm, self, argc, 3, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef hit = args.ObjectRef(0);
  const EngineString& surface = args.String(1);
  const float scale = FiniteFloatArg(args, 2);
  if (args.Failed()) return true;
  ReturnObject(result, source->SpawnAtHitObject(hit, surface.View(), scale));
  return EndCall(vm);
}

// Entity first, then matrix: both are plain object references, so swapping the two reads would
// still compile.
bool SpawnAtEntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  SurfaceEffectSource* source = nullptr;
  if (!BeginSurfaceCall(vm, self, argc, 4, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef entity = args.ObjectRef(0);
  ScriptRef matrix = args.ObjectRef(1);
  const EngineString& surface = args.String(2);
  const float scale = FiniteFloatArg(args, 3);
  if (args.Failed()) return true;
  ReturnObject(result, source->SpawnAtEntity(entity, matrix, surface.View(), scale));
  return EndCall(vm);
}

// Index 0 is the matrix here, while SpawnAtEntityThunk has it at index 1.
bool SpawnAtPositionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  SurfaceEffectSource* source = nullptr;
  if (!BeginSurfaceCall(vm, self, argc, 3, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef matrix = args.ObjectRef(0);
  const EngineString& surface = args.String(1);
  const float scale = FiniteFloatArg(args, 2);
  if (args.Failed()) return true;
  ReturnObject(result, source->SpawnAtPosition(matrix, surface.View(), scale));
  return EndCall(vm);
}

// The source is fetched only to check the call; the object whose effects are torn down is the
// argument.
bool DestroyEmittersThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  SurfaceEffectSource* source = nullptr;
  if (!BeginSurfaceCall(vm, self, argc, 1, argv, &source)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return true;
  DestroyObjectEmitters(object);
  return EndCall(vm);
}

// Checks for no result and a single entity argument, the form that DestroyEmittersThunk reads.
constexpr ScriptSignatureChecker CheckSignatureVoidClass4DA166ED = &CheckSignatureOf<sig::Void, sig::Entity>;

}  // namespace

// The table is a local static, so it is filled once, on the first call, and its address stays good
// afterwards. Slots 0 and 1 are methods, 2 and 3 properties; a new entry needs its own slot and a
// larger template count.
ScriptBindingTable* RequestSourceTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(0x90fe09feu, &RequestThunk<&EffectRequestSource::RequestOnA>,
                CheckSignatureVoidClass8C68A61DObjectBoolFloatInt, t.Slot(0));
    t.AddMethod(0xc046f10du, &RequestThunk<&EffectRequestSource::RequestOnB>,
                CheckSignatureVoidClassCBE7B392ObjectBoolFloatInt, t.Slot(1));
    t.AddProperty(0x51fc93e8u, &GetSourceObject<&EffectRequestSource::sourceA>,
                  &SetSourceObject<&EffectRequestSource::sourceA>, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0x7b3ef444u, &GetSourceObject<&EffectRequestSource::sourceB>,
                  &SetSourceObject<&EffectRequestSource::sourceB>, ScriptPropertyPlainField, t.Slot(3));
  });
  return &table;
}

// Built once in the same way. Each thunk must be paired with the checker for the arguments it
// reads, as the arity in the thunk and the checker are written separately.
ScriptBindingTable* SurfaceSourceTable() {
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    t.AddMethod(0x9e20d725u, &SpawnAtVectorsThunk, CheckSignatureClass4DA166EDVector3Vector3StringFloatBool,
                t.Slot(0));
    t.AddMethod(0x4a00ff57u, &SpawnAtHitObjectThunk, CheckSignatureClass4DA166EDClassCBE7B392StringFloat, t.Slot(1));
    t.AddMethod(0x95f944a8u, &SpawnAtEntityThunk, CheckSignatureClass4DA166EDClass4DA166EDClassCA91FE1DStringFloat,
                t.Slot(2));
    t.AddMethod(0x749a6bc4u, &SpawnAtPositionThunk, CheckSignatureClass4DA166EDClassCA91FE1DStringFloat, t.Slot(3));
    t.AddMethod(0xa4bb46d3u, &DestroyEmittersThunk, CheckSignatureVoidClass4DA166ED, t.Slot(4));
  });
  return &table;
}

}  // namespace engine::gameplay
