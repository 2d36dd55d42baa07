// The binding tables of the query value classes: HitRecord, QueryFilter and
// LayerSet.
#include <string_view>

#include "engine/script/binding_table.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/hit_record.h"
#include "script/utility/library_tables.h"
#include "script/utility/query_filter.h"
#include "script/utility/utility_signatures.h"

namespace script {

using namespace engine;

namespace {

// Connects script calls to the native query values through tables that pair a hash with a thunk
// and a slot. A thunk hands self and a resolver such as ResolveHit to RunBoundMethod or
// RunBoundProperty, together with a lambda that takes the resolved native value, reads the
// arguments, runs the member and writes the result. A property has one thunk for both directions,
// and argc tells them apart: zero reads, anything else writes. The tables are function-local
// statics, filled on the first call, so later calls return the same pointer.
HitRecord* ResolveHit(ScriptObject* self) { return HitRecordOf(ScriptRef(self)); }
QueryFilter* ResolveFilter(ScriptObject* self) { return QueryFilterOf(ScriptRef(self)); }
LayerSet* ResolveLayers(ScriptObject* self) { return LayerSetOf(ScriptRef(self)); }

// --- HitRecord

template <void (HitRecord::*Get)(ScriptRef*) const>
bool HitObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The getter is a template argument because the thunk signature has no room for it: each
  // instantiation is a plain function whose address fits a table row. The bool of RunBoundMethod
  // is passed on unchanged.
  return RunBoundMethod<HitRecord>(vm, self, argc, 0, argv, &ResolveHit, [&](HitRecord& h, ScriptArguments&) {
    ScriptRef out;
    (h.*Get)(&out);
    // The reference is moved because the local is not needed after this.
    ReturnObject(result, std::move(out));
  });
}

template <EngineString (HitRecord::*Get)() const>
bool HitStringThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The native string must outlive the view: ReturnString reads characters that belong to the
  // local text, which lives until the lambda ends.
  return RunBoundMethod<HitRecord>(vm, self, argc, 0, argv, &ResolveHit, [&](HitRecord& h, ScriptArguments&) {
    const EngineString text = (h.*Get)();
    ReturnString(result, std::string_view(text));
  });
}

template <bool (HitRecord::*Get)() const>
bool HitBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<HitRecord>(vm, self, argc, 0, argv, &ResolveHit,
                                   [&](HitRecord& h, ScriptArguments&) { ReturnBool(result, (h.*Get)()); });
}

bool HitIndexThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The index comes from the physics hit inside the record, not from a HitRecord member function,
  // so HitObjectThunk and its siblings cannot take it as their Get argument.
  return RunBoundMethod<HitRecord>(vm, self, argc, 0, argv, &ResolveHit,
                                   [&](HitRecord& h, ScriptArguments&) { ReturnInt(result, h.hit.GetIndex()); });
}

bool HitHasHitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<HitRecord>(vm, self, argc, 0, argv, &ResolveHit,
                                   [&](HitRecord& h, ScriptArguments&) { ReturnBool(result, h.hit.HasHit()); });
}

bool HitSetPositionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The 1 after argc matches the single parameter read at index 0, and the result parameter is
  // left unnamed because a setter writes none.
  return RunBoundMethod<HitRecord>(vm, self, argc, 1, argv, &ResolveHit, [&](HitRecord& h, ScriptArguments& a) {
    ScriptRef vector = a.ObjectRef(0);
    // ObjectRef reports a bad argument through Failed, so the check has to come between reading
    // and storing. Without it a failed conversion would still overwrite the position.
    if (!a.Failed()) h.SetPosition(vector);
  });
}

// Get and Set are chosen together at compile time, so one instantiation serves as both accessors
// of a vector property. The getter fills a reference and the setter takes one, which is the shape
// shared by position, normal and direction.
template <void (HitRecord::*Get)(ScriptRef*) const, void (HitRecord::*Set)(const ScriptRef&)>
bool HitVectorProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<HitRecord>(vm, self, argc, value, &ResolveHit, [&](HitRecord& h) {
    // On a read, value is where the result goes; on a write, the same pointer holds the incoming
    // value. The early return keeps a read from falling through into the setter.
    if (argc == 0) {
      ScriptRef out;
      (h.*Get)(&out);
      return ReturnObject(value, std::move(out));
    }
    ScriptObject* object = nullptr;
    // When SetterObject returns false the record keeps its old vector. The raw pointer is wrapped
    // in a ScriptRef because the HitRecord setters take references.
    if (SetterObject(vm, value, &object)) (h.*Set)(ScriptRef(object));
  });
}

bool HitGetLayersThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HitObjectThunk<&HitRecord::GetLayers>(vm, self, argc, argv, result);
}

// --- QueryFilter

template <void (QueryFilter::*Op)()>
bool FilterActionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // Op must be a member of QueryFilter itself that takes nothing and returns void, as
  // ResetCollisionMask and UpdateLayerMask are.
  return RunBoundMethod<QueryFilter>(vm, self, argc, 0, argv, &ResolveFilter,
                                     [&](QueryFilter& f, ScriptArguments&) { (f.*Op)(); });
}

// Clear is inherited from the physics filter. A pointer to a base class member does not convert to
// a QueryFilter member pointer as a template argument, so FilterActionThunk cannot take it and the
// call is written out here.
bool FilterClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<QueryFilter>(vm, self, argc, 0, argv, &ResolveFilter,
                                     [&](QueryFilter& f, ScriptArguments&) { f.Clear(); });
}

// The clone is made by ToScriptObject, so it follows the rules of CopyTo: the clone gets its own
// copy of a live layer array but no layer set reference.
bool FilterCloneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<QueryFilter>(vm, self, argc, 0, argv, &ResolveFilter, [&](QueryFilter& f, ScriptArguments&) {
    ScriptRef out;
    f.ToScriptObject(&out);
    ReturnObject(result, std::move(out));
  });
}

template <void (QueryFilter::*Op)(const ScriptRef&)>
bool FilterObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // Op raises its own argument error for a null or destroyed object. The Failed check covers only
  // the conversion of the argument, so both layers are needed.
  return RunBoundMethod<QueryFilter>(vm, self, argc, 1, argv, &ResolveFilter, [&](QueryFilter& f, ScriptArguments& a) {
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) (f.*Op)(object);
  });
}

// ClearIgnored is inherited like Clear, and is therefore also called through a named thunk and not
// through FilterActionThunk.
void ClearIgnoredOf(QueryFilter& f) { f.ClearIgnored(); }

bool FilterClearIgnoredThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<QueryFilter>(vm, self, argc, 0, argv, &ResolveFilter,
                                     [&](QueryFilter& f, ScriptArguments&) { ClearIgnoredOf(f); });
}

bool FilterLayerSetProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<QueryFilter>(vm, self, argc, value, &ResolveFilter, [&](QueryFilter& f) {
    // Hands back the reference last stored, whether or not its object was alive when it was set.
    if (argc == 0) return ReturnObject(value, f.layerSet.Get());
    ScriptObject* object = nullptr;
    // Goes through SetLayerSet and not straight to the field, because the filter must also take
    // over the set's mask block. Writing layerSet alone would leave queries on the former mask.
    if (SetterObject(vm, value, &object)) f.SetLayerSet(ScriptRef(object));
  });
}

// Bits of one of the filter's words as bool properties: any bit of the mask
// reads true; setting true sets all of them, false clears all of them.
enum class FilterWord : uint8_t { Options, CollisionMask, Group };

// Maps a word to its storage in the filter, so that one bit template serves all three. The pointer
// is into the filter and is good only as long as the filter lives.
uint32_t* WordOf(QueryFilter& f, FilterWord word) {
  switch (word) {
    case FilterWord::Options:
      return &f.flags;
    case FilterWord::CollisionMask:
      return &f.mask;
    case FilterWord::Group:
      break;
  }
  // The cast gives the group word the same unsigned type as the other two, so the bit arithmetic
  // in FilterBitProperty is the same for each.
  return reinterpret_cast<uint32_t*>(&f.group);
}

// Word and Mask are compile-time arguments, so the bit needs no lookup when a script touches the
// property. With Mask 0x200 and a word of 0x201, a read gives true, and writing false leaves
// 0x001.
template <FilterWord Word, uint32_t Mask>
bool FilterBitProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<QueryFilter>(vm, self, argc, value, &ResolveFilter, [&](QueryFilter& f) {
    uint32_t* bits = WordOf(f, Word);
    if (argc == 0) return ReturnBool(value, (*bits & Mask) != 0);
    bool on = false;
    // A value that SetterBool refuses ends the write here, before the word is touched.
    if (!SetterBool(vm, value, &on)) return;
    *bits = on ? (*bits | Mask) : (*bits & ~Mask);
  });
}

// Short name for the address of one instantiation, typed as ScriptPropertyThunk so that it can
// fill the arrays in GetQueryFilterTable.
template <FilterWord Word, uint32_t Mask>
constexpr ScriptPropertyThunk kBit = &FilterBitProperty<Word, Mask>;

// --- LayerSet

bool LayersArrayProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<LayerSet>(vm, self, argc, value, &ResolveLayers, [&](LayerSet& l) {
    // This is the array last assigned, not the current mask: AddLayer changes the mask without
    // touching the array. LayersGetThunk builds its array from the mask instead.
    if (argc == 0) return ReturnObject(value, l.layers.Get());
    ScriptObject* object = nullptr;
    // SetLayers stores the array and recomputes the mask when the array is live and not empty. An
    // element that is no int raises an error and leaves the mask alone, but the array is already
    // stored by then.
    if (SetterObject(vm, value, &object)) l.SetLayers(ScriptRef(object));
  });
}

bool LayersGetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<LayerSet>(vm, self, argc, 0, argv, &ResolveLayers, [&](LayerSet& l, ScriptArguments&) {
    ScriptRef out;
    l.GetLayers(&out);
    ReturnObject(result, std::move(out));
  });
}

// The bit goes into the set's mask block, so filters sharing that block see the new layer too.
// Indices wrap modulo 32: adding 35 sets bit 3.
bool LayersAddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<LayerSet>(vm, self, argc, 1, argv, &ResolveLayers, [&](LayerSet& l, ScriptArguments& a) {
    const int32_t layer = a.Int(0);
    if (!a.Failed()) l.AddLayer(layer);
  });
}

// The clone has a mask block of its own, so adding a layer to it leaves the source and the filters
// that share the source's block unchanged.
bool LayersCloneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<LayerSet>(vm, self, argc, 0, argv, &ResolveLayers, [&](LayerSet& l, ScriptArguments&) {
    ScriptRef out;
    l.Clone(&out);
    ReturnObject(result, std::move(out));
  });
}

}  // namespace

ScriptBindingTable* GetHitRecordTable() {
  // The template argument is the number of slots and must match the rows below: 17 methods in
  // slots 0 to 16 and 3 properties in slots 17 to 19. A new row needs a higher count and a slot
  // index not yet taken.
  static ScriptBindingTableOf<20> table([](ScriptBindingTableOf<20>& t) {
    t.AddMethod(0x22b7e8afu, &HitObjectThunk<&HitRecord::GetHitObject>, sig::kObject, t.Slot(0));
    t.AddMethod(0xb25d2b00u, &HitObjectThunk<&HitRecord::GetPositionObject>, sig::kVector3, t.Slot(1));
    t.AddMethod(0xaefd86a3u, &HitObjectThunk<&HitRecord::GetNormalObject>, sig::kVector3, t.Slot(2));
    t.AddMethod(0x9c1480a9u, &HitStringThunk<&HitRecord::GetColliderName>, sig::kString, t.Slot(3));
    t.AddMethod(0x7f4ef3f9u, &HitStringThunk<&HitRecord::GetTreeNodeName>, sig::kString, t.Slot(4));
    t.AddMethod(0xd71da89au, &HitStringThunk<&HitRecord::GetNodeName>, sig::kString, t.Slot(5));
    t.AddMethod(0x12758d08u, &HitStringThunk<&HitRecord::GetColliderText>, sig::kString, t.Slot(6));
    t.AddMethod(0x779e7738u, &HitIndexThunk, sig::kInt, t.Slot(7));
    t.AddMethod(0xc716fb84u, &HitGetLayersThunk, sig::kArray, t.Slot(8));
    t.AddMethod(0xf6146bb5u, &HitStringThunk<&HitRecord::GetColliderNodeName>, sig::kString, t.Slot(9));
    t.AddMethod(0xc8d04505u, &HitStringThunk<&HitRecord::GetSurfaceName>, sig::kString, t.Slot(10));
    t.AddMethod(0x52ddb65fu, &HitHasHitThunk, sig::kBool, t.Slot(11));
    t.AddMethod(0x3e7cb5c8u, &HitBoolThunk<&HitRecord::GetNodeFlag11>, sig::kBool, t.Slot(12));
    t.AddMethod(0xa5e884d0u, &HitBoolThunk<&HitRecord::GetNodeFlag5>, sig::kBool, t.Slot(13));
    t.AddMethod(0x1fc7fb47u, &HitBoolThunk<&HitRecord::TestNodeFlags>, sig::kBool, t.Slot(14));
    t.AddMethod(0x88d07280u, &HitObjectThunk<&HitRecord::GetDirectionObject>, sig::kVector3, t.Slot(15));
    t.AddMethod(0x1b85b074u, &HitSetPositionThunk, sig::kVoidVector3, t.Slot(16));
    // The same thunk is given as getter and as setter, since it tells the two apart by argc.
    // Position can thus be set through this property and through the method in slot 16, and both
    // end in SetPosition.
    t.AddProperty(0xf48a3982u, &HitVectorProperty<&HitRecord::GetPositionObject, &HitRecord::SetPosition>,
                  &HitVectorProperty<&HitRecord::GetPositionObject, &HitRecord::SetPosition>,
                  ScriptPropertyNativeAccessors, t.Slot(17));
    t.AddProperty(0x03d487adu, &HitVectorProperty<&HitRecord::GetNormalObject, &HitRecord::SetNormal>,
                  &HitVectorProperty<&HitRecord::GetNormalObject, &HitRecord::SetNormal>,
                  ScriptPropertyNativeAccessors, t.Slot(18));
    t.AddProperty(0x78a7c8acu, &HitVectorProperty<&HitRecord::GetDirectionObject, &HitRecord::SetDirection>,
                  &HitVectorProperty<&HitRecord::GetDirectionObject, &HitRecord::SetDirection>,
                  ScriptPropertyNativeAccessors, t.Slot(19));
  });
  return &table;
}

ScriptBindingTable* GetQueryFilterTable() {
  using W = FilterWord;
  // The 40 slots are 7 methods (0 to 6), 2 object properties (7 and 8), 12 option bits (9 to 20),
  // 2 named flags (21 and 22), 10 mask bits (23 to 32) and 7 group bits (33 to 39). Growing one
  // run shifts the base of those after it.
  static ScriptBindingTableOf<40> table([](ScriptBindingTableOf<40>& t) {
    t.AddMethod(0xe4278625u, &FilterActionThunk<&QueryFilter::ResetCollisionMask>, sig::kVoid, t.Slot(0));
    t.AddMethod(0xd73ff5beu, &FilterClearThunk, sig::kVoid, t.Slot(1));
    t.AddMethod(0x996d0f52u, &FilterCloneThunk, sig::kObject, t.Slot(2));
    t.AddMethod(0x36d2b17fu, &FilterObjectThunk<&QueryFilter::AddIgnored>, sig::kVoidObject, t.Slot(3));
    t.AddMethod(0x72617911u, &FilterObjectThunk<&QueryFilter::RemoveIgnored>, sig::kVoidObject, t.Slot(4));
    t.AddMethod(0x9685bfd2u, &FilterClearIgnoredThunk, sig::kVoid, t.Slot(5));
    t.AddMethod(0x64d665c5u, &FilterActionThunk<&QueryFilter::UpdateLayerMask>, sig::kVoid, t.Slot(6));
    constexpr uint32_t kPlain = ScriptPropertyPlainField;
    t.AddProperty(0x09c4316fu, &FilterLayerSetProperty, &FilterLayerSetProperty, kPlain, t.Slot(7));
    // Binds the field directly, with no QueryFilter setter in between. Assigning the array does
    // not by itself go through UpdateLayerMask; that is the separate method in slot 6.
    constexpr ScriptPropertyThunk array = &ObjectFieldProperty<QueryFilter, &ResolveFilter, &QueryFilter::layerArray>;
    t.AddProperty(0xf8d552dfu, array, array, kPlain, t.Slot(8));
    // Bits 0 to 7, then 9 to 12 of the option word.
    const ScriptPropertyThunk options[12] = {
        kBit<W::Options, 1u << 0>, kBit<W::Options, 1u << 1>,  kBit<W::Options, 1u << 2>,
        kBit<W::Options, 1u << 3>, kBit<W::Options, 1u << 4>,  kBit<W::Options, 1u << 5>,
        kBit<W::Options, 1u << 6>, kBit<W::Options, 1u << 7>,  kBit<W::Options, 1u << 9>,
        kBit<W::Options, 1u << 10>, kBit<W::Options, 1u << 11>, kBit<W::Options, 1u << 12>};
    const uint32_t optionHashes[12] = {0x423206d4u, 0x9eceac76u, 0x0df27094u, 0x729160cfu,
                                       0xca4b48b6u, 0x9fe311beu, 0xeebf3c3au, 0x3fbf6ee2u,
                                       0xda8b0367u, 0xfa3e3df4u, 0x8cff024du, 0x27ce7801u};
    // Hash and thunk are paired by position, so both arrays must keep the same order. Bit 8 is
    // left out: index 7 is bit 7 in slot 16, while index 8 is bit 9 in slot 17.
    for (int32_t i = 0; i < 12; ++i) t.AddProperty(optionHashes[i], options[i], options[i], kPlain, t.Slot(9 + i));
    constexpr ScriptPropertyThunk flagA = kBit<W::Options, static_cast<uint32_t>(kPhysicsQueryFlagA)>;
    constexpr ScriptPropertyThunk flagB = kBit<W::Options, static_cast<uint32_t>(kPhysicsQueryFlagB)>;
    t.AddProperty(0x88c51fe8u, flagA, flagA, kPlain, t.Slot(21));
    t.AddProperty(0x6904b9ebu, flagB, flagB, kPlain, t.Slot(22));
    const ScriptPropertyThunk mask[10] = {
        kBit<W::CollisionMask, 1u << 0>, kBit<W::CollisionMask, 1u << 1>, kBit<W::CollisionMask, 1u << 2>,
        kBit<W::CollisionMask, 1u << 3>, kBit<W::CollisionMask, 1u << 4>, kBit<W::CollisionMask, 1u << 5>,
        kBit<W::CollisionMask, 1u << 6>, kBit<W::CollisionMask, 1u << 7>, kBit<W::CollisionMask, 1u << 8>,
        kBit<W::CollisionMask, 1u << 9>};
    const uint32_t maskHashes[10] = {0x5f30036eu, 0x53de705eu, 0x33cec7c8u, 0x6fffb6d9u, 0x083d47a6u,
                                     0x14f68b3du, 0xa1672491u, 0x79767742u, 0xfa3392c1u, 0xe8678a00u};
    // Here index and bit number agree: index 9 is bit 9 of the collision mask, in slot 32.
    for (int32_t i = 0; i < 10; ++i) t.AddProperty(maskHashes[i], mask[i], mask[i], kPlain, t.Slot(23 + i));
    // Bits 0, 1, 4, 7, 8, 12 and 16 of the word before the collision mask.
    const ScriptPropertyThunk group[7] = {kBit<W::Group, 1u << 0>, kBit<W::Group, 1u << 1>,
                                          kBit<W::Group, 1u << 4>, kBit<W::Group, 1u << 7>,
                                          kBit<W::Group, 1u << 8>, kBit<W::Group, 1u << 12>,
                                          kBit<W::Group, 1u << 16>};
    const uint32_t groupHashes[7] = {0x22bca48bu, 0x1db14d16u, 0x3efbc1cau, 0xd469b8bcu,
                                     0xb40209eeu, 0x4449fea0u, 0x2eecc72eu};
    // The last index, 6, is bit 16 and lands in slot 39, the end of the table.
    for (int32_t i = 0; i < 7; ++i) t.AddProperty(groupHashes[i], group[i], group[i], kPlain, t.Slot(33 + i));
  });
  return &table;
}

ScriptBindingTable* GetLayerSetTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddProperty(0x7e81ed59u, &LayersArrayProperty, &LayersArrayProperty, ScriptPropertyPlainField, t.Slot(0));
    t.AddMethod(0xcb7d9037u, &LayersGetThunk, sig::kArray, t.Slot(1));
    t.AddMethod(0x84c87a49u, &LayersAddThunk, sig::kVoidInt, t.Slot(2));
    // The hash equals that of the clone method in the filter table. The two do not clash, because
    // each class has its own table.
    t.AddMethod(0x996d0f52u, &LayersCloneThunk, sig::kLayers, t.Slot(3));
  });
  return &table;
}

}  // namespace script
