/*
 * Exercises the binary form of an object type, its map from key bits to components, the binding of
 * script fields to components, and the hook table the components fill. The fixture builds a source
 * type with three components; its tests either write it to bytes and read those into another type,
 * or resolve it in place after attaching script classes. The component keys overlap on purpose, so
 * that conflicts in the slot map show. Component types, hook indices and default-type listeners
 * are process-wide, which is why registration runs once and the listener test empties its list.
 */
#include "gameobjects/object_type.h"

#include <gtest/gtest.h>

#include <string>

#include "core/objects/message_handlers.h"
#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/stream.h"
#include "gameobjects/keyed_containers.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// A component type whose key lists bit `own` and, optionally, `also`.
class TestComponent : public GameComponentDescriptor {
 public:
  // Has to consume exactly what WriteBinary puts out, one integer. A difference would shift
  // whatever follows this component in the stream.
  bool ReadBinary(TaggedBinaryReader& reader) override { return reader.ReadInt(&power); }
  void WriteBinary(TaggedBinaryWriter& writer) const override { writer.WriteInt(power); }
  // The indices are kept in function-level statics, so all components of this class share one
  // provider index and one hook kind. MarkProvider accepts that index once per table: with three
  // components in a type, the second and third return early and the hook is inserted a single
  // time.
  void RegisterHooks(HookTable& table) override {
    static int32_t state = 0;
    static int32_t bit = -1;
    static int32_t kindState = 0;
    static int32_t kind = -1;
    if (!table.MarkProvider(DrawHookIndex(&state, &bit))) return;
    table.Insert(DrawHookIndex(&kindState, &kind), 100, &Hook);
  }
  // The kind is drawn at run time, so it is found by letting a throwaway component register into
  // an empty table and looking for the list that got an entry. The statics in RegisterHooks keep
  // the answer valid for later tables.
  static int32_t Kind() {
    HookTable probe;
    TestComponent c;
    c.RegisterHooks(probe);
    for (int32_t k = 0; k < HookTable::KindCount; ++k) {
      if (probe.lists[k].Count() > 0) return k;
    }
    return -1;
  }
  static bool Hook(GameObject*, void*, void*, void*) { return true; }
  int32_t power = 0;
};

TypeKey g_keyA;
TypeKey g_keyB;
TypeKey g_keyC;  // lists A's bit too

// The registration rows below carry no key, so each factory sets the descriptor's key itself.
DescriptorBase* CreateA() { auto* c = new TestComponent; c->typeKey = g_keyA; return c; }
DescriptorBase* CreateB() { auto* c = new TestComponent; c->typeKey = g_keyB; return c; }
DescriptorBase* CreateC() { auto* c = new TestComponent; c->typeKey = g_keyC; return c; }
// Makes a descriptor that is not a component descriptor, as material for the refusal test.
DescriptorBase* CreatePlain() { return new DescriptorBase; }

void RegisterTestTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // The factories copy a key at the moment they run, so the bits are filled in before any
  // component is made. A has bit 3, B bit 4, C bits 3 and 5.
  g_keyA.value[0] = 1u << 3;
  g_keyB.value[0] = 1u << 4;
  g_keyC.value[0] = (1u << 3) | (1u << 5);
  RegisterComponentType(nullptr, "TestCompA", "test", {&CreateA, nullptr, nullptr, nullptr});
  RegisterComponentType(nullptr, "TestCompB", "test", {&CreateB, nullptr, nullptr, nullptr});
  RegisterComponentType(nullptr, "TestCompC", "test", {&CreateC, nullptr, nullptr, nullptr});
  RegisterComponentType(nullptr, "TestPlain", "test", {&CreatePlain, nullptr, nullptr, nullptr});
}

// The type must be registered already, as the lookup result is used unchecked. The factory is
// called directly, so the link to the class record is set by hand. The caller owns the returned
// reference.
TestComponent* Make(const char* type, int32_t power) {
  PropertyDesc* p = GetModuleClassDesc()->FindProperty(type);
  auto* c = static_cast<TestComponent*>(p->create());
  c->typeRecord = p;
  c->power = power;
  return c;
}

std::string WriteType(const ObjectType& type, const StringPair* pairs, int32_t count) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  type.WriteBinary(writer, pairs, count);
  // The bytes are copied out because the view refers to the local stream. They may contain zeros,
  // so the length comes from the view and not from a terminator.
  return std::string(stream.View());
}

class ObjectTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestTypes();
    const char* names[] = {"a", "b", "c"};
    const char* types[] = {"TestCompA", "TestCompB", "TestCompC"};
    for (int32_t i = 0; i < 3; ++i) {
      TestComponent* c = Make(types[i], 10 + i);
      source.components.Add(names[i], c);
      // The table holds a reference of its own after Add, so the creating one is given back here.
      // Components a, b and c end up at positions 0, 1 and 2 with power 10, 11 and 12.
      CountedObject::Release(c);
    }
    source.name = "Crate";
  }
  ObjectType source;
};

TEST_F(ObjectTypeTest, BinaryRoundTripRebuildsTheSlotMapLaterEntriesWinning) {
  ComponentTable fresh;
  // An unused slot needs a marker of its own, because 0 is the valid position of the first
  // component.
  for (int32_t b = 0; b < ComponentTable::SlotCount; ++b) ASSERT_EQ(fresh.SlotFor(b), ComponentTable::InvalidSlot);

  const std::string bytes = WriteType(source, nullptr, 0);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  auto* type = new ObjectType;
  ASSERT_TRUE(type->ReadBinary(reader)) << reader.GetError();
  EXPECT_EQ(type->name.View(), "Crate");
  ASSERT_EQ(type->components.Count(), 3);
  EXPECT_EQ(static_cast<TestComponent*>(type->components.FindByName("c"))->power, 12);
  // Slots are filled in component order: a puts 0 under bit 3, b puts 1 under bit 4, then c puts 2
  // under bits 3 and 5. Component a can still be found by name but no longer through its bit.
  EXPECT_EQ(type->components.SlotFor(3), 2);  // A's bit, also listed by c
  EXPECT_EQ(type->components.SlotFor(4), 1);
  EXPECT_EQ(type->components.SlotFor(5), 2);
  EXPECT_EQ(type->components.SlotFor(6), ComponentTable::InvalidSlot);
  // Writing the rebuilt type again must give identical bytes, which also pins the order of the
  // components.
  EXPECT_EQ(WriteType(*type, nullptr, 0), bytes);
  // No script class: the binary form still registers the component hooks,
  // each provider class once.
  const int32_t kind = TestComponent::Kind();
  ASSERT_GE(kind, 0);
  EXPECT_EQ(type->hooks.List(kind)->Count(), 1);
  CountedObject::Release(type);
}

TEST_F(ObjectTypeTest, LinkPairsKeepTheFirstValueAndDropUnknownFields) {
  ScriptClass* script = new ScriptClass(nullptr, nullptr, "CrateScript");
  script->AddMember(NameHash("speed"), ScriptClass::FieldKind);
  script->AddMember(NameHash("target"), ScriptClass::FieldKind);
  // Members are speed 0 and target 1. The links come out in member order, so speed leads although
  // its pair is last. Of the two target pairs door wins because it comes first, and missing is
  // dropped as no member has that name.
  const StringPair pairs[] = {{"target", "door"}, {"missing", "x"}, {"target", "wall"}, {"speed", "fast"}};
  const std::string bytes = WriteType(source, pairs, 4);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ObjectType type;
  // The class has to be attached before the read, since the pair names are matched against its
  // members.
  type.scriptClass = ClassRef::Adopt(script);
  ASSERT_TRUE(type.ReadBinary(reader));
  ASSERT_EQ(type.objectLinks.count, 2);
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 0).memberIndex, 0);
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 0).name.View(), "fast");
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 1).memberIndex, 1);
  EXPECT_EQ(ArrayAt<NamedObjectLink>(type.objectLinks, 1).name.View(), "door");
}

TEST_F(ObjectTypeTest, ComponentFieldsBindToTheFirstComponentOfTheFieldsClass) {
  ScriptClass* compScript = new ScriptClass(nullptr, nullptr, "Wheel");
  // Component b, at position 1, gets the class Wheel. Three fields name that class, but plain has
  // no component flag and hidden is excluded, so a single binding remains: member 1 to component
  // 1.
  source.components.DescriptorAt(1)->scriptClass = ClassRef::Adopt(compScript);
  ScriptClass* script = new ScriptClass(nullptr, nullptr, "Car");
  script->AddMember(NameHash("plain"), ScriptClass::FieldKind, 0, NameHash("Wheel"));
  script->AddMember(NameHash("wheel"), ScriptClass::FieldKind, ComponentFieldFlag, NameHash("Wheel"));
  script->AddMember(NameHash("hidden"), ScriptClass::FieldKind, ComponentFieldFlag | ExcludedForObjectFlag,
                    NameHash("Wheel"));
  source.scriptClass = ClassRef::Adopt(script);
  source.Resolve();
  ASSERT_EQ(source.fieldBindings.count, 1);
  EXPECT_EQ(ArrayAt<FieldBinding>(source.fieldBindings, 0).memberIndex, 1);
  EXPECT_EQ(ArrayAt<FieldBinding>(source.fieldBindings, 0).componentSlot, 1);
  ASSERT_EQ(source.componentFieldBindings.count, 3);

  // This type has neither components nor a script class of its own. The one binding it reports
  // after Resolve comes from the source through baseDefault, which therefore has to be set first.
  ObjectType derived;
  derived.baseDefault.Assign(&source);
  derived.Resolve();
  EXPECT_EQ(derived.fieldBindings.count, 1);  // inherited
}

// A field typed as a base component class takes the first component whose
// class derives from it; a field of an unrelated class takes none.
TEST_F(ObjectTypeTest, ComponentFieldsOfABaseClassBindDerivedComponents) {
  platform::ScriptVm vm;
  const ClassRef base = vm.CreateClass("Wheel");
  const ClassRef derived = vm.CreateClass("SportWheel");
  // Derivation is recorded in the class layout, and the binding has to follow this parent link to
  // accept a SportWheel for a field typed Wheel.
  platform::LayoutOf(derived.Get())->SetParent(base);
  source.components.DescriptorAt(1)->scriptClass = derived;
  const ClassRef car = vm.CreateClass("Car");
  car->AddMember(NameHash("anyWheel"), ScriptClass::FieldKind, ComponentFieldFlag, NameHash("Wheel"));
  car->AddMember(NameHash("sport"), ScriptClass::FieldKind, ComponentFieldFlag, NameHash("SportWheel"));
  car->AddMember(NameHash("seat"), ScriptClass::FieldKind, ComponentFieldFlag, NameHash("Seat"));
  source.scriptClass = car;
  source.Resolve();
  // Both anyWheel and sport bind to component 1, so one component can serve several fields. Seat
  // matches no component and leaves no entry behind, not even an invalid one.
  ASSERT_EQ(source.fieldBindings.count, 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ArrayAt<FieldBinding>(source.fieldBindings, i).memberIndex, i);
    EXPECT_EQ(ArrayAt<FieldBinding>(source.fieldBindings, i).componentSlot, 1);
  }
  // The fixture's source outlives the local script machine, so its references to classes made
  // there are dropped while the machine still exists.
  source.components.DescriptorAt(1)->scriptClass = ClassRef();
  source.scriptClass = ClassRef();
}

TEST_F(ObjectTypeTest, MalformedStreamsFailCleanly) {
  const StringPair pairs[] = {{"target", "door"}};
  const std::string bytes = WriteType(source, pairs, 1);
  // Tries each proper prefix, from no bytes to one byte short. The full length is left out because
  // that stream is valid. The link pair is included so that cuts also fall behind the components.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MemoryStream in(bytes.data(), cut);
    TaggedBinaryReader reader(in);
    ObjectType type;
    EXPECT_FALSE(type.ReadBinary(reader)) << cut;
  }
  // Each case overwrites four bytes of a valid stream. The last offset continues from the
  // component count: 13, plus 4 for the count, plus 5 for the first component's name (a length and
  // the letter a), gives 22, where that component's class index is stored.
  struct Case {
    const char* what;
    size_t offset;  // where a u32 is overwritten
    uint32_t value;
  };
  // Offsets: tag 4, name (u32 length + 5) = 13, component count at 13.
  const Case cases[] = {
      {"wrong record tag", 0, 0x12345678u},
      {"component count above the bytes left", 13, 0x7fffffffu},
      {"class index past the registry", 13 + 4 + 5, 0xfffffff0u},
  };
  for (const Case& c : cases) {
    std::string patched = bytes;
    std::memcpy(&patched[c.offset], &c.value, 4);
    MemoryStream in(patched.data(), patched.size());
    TaggedBinaryReader reader(in);
    ObjectType type;
    EXPECT_FALSE(type.ReadBinary(reader)) << c.what;
    // The failure must also stay in the reader, so that code sharing the reader sees it without
    // the return value.
    EXPECT_TRUE(reader.Failed()) << c.what;
  }
}

// Reading a class's default type tells every default-type listener,
// including those a listener adds while it runs; the additions move the
// list's storage under the running listener.
TEST_F(ObjectTypeTest, ListenersAddedWhileTheDefaultTypeIsAnnouncedAreToldToo) {
  using Listener = DefaultTypeListener;
  constexpr uint32_t word = ElementWordOf<Listener>();
  EngineArray& listeners = DefaultTypeListeners();
  // The list is process-wide. The test needs it empty because it later destroys and frees whatever
  // the list contains.
  ASSERT_EQ(listeners.count, 0);
  struct Tally {
    int32_t first = 0;
    int32_t added = 0;
    ObjectType* seen = nullptr;
  } tally;
  // The listeners capture a pointer to the tally, so they count into the same object even after
  // the list has moved them.
  Tally* t = &tally;
  ::new (listeners.Grow(word)) Listener([t](ObjectType* type) {
    for (int32_t i = 0; i < 40; ++i) {
      ::new (DefaultTypeListeners().Grow(ElementWordOf<Listener>())) Listener([t](ObjectType*) { ++t->added; });
    }
    // Read after the additions: the capture must still be this listener's.
    ++t->first;
    t->seen = type;
  });

  // The type is made the default of its own class record, the condition for the announcement.
  // CountedRef(type) takes a second reference beside the one from new, hence both the Reset and
  // the Release at the end.
  PropertyDesc record;
  auto* type = new ObjectType;
  type->typeRecord = &record;
  record.defaultDescriptor = CountedRef(type);
  const std::string bytes = WriteType(source, nullptr, 0);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  EXPECT_TRUE(type->ReadBinary(reader));
  EXPECT_EQ(tally.first, 1);
  EXPECT_EQ(tally.seen, type);
  // The 40 additions ran once each within the same read. A loop that fixed the listener count
  // before starting would leave this at 0.
  EXPECT_EQ(tally.added, 40);

  // The listeners were built by placement new, so their destructors are run by hand before the
  // storage is freed. Left in the list, they would point at a tally that is gone once the test
  // returns.
  for (int32_t i = 0; i < listeners.count; ++i) ArrayAt<Listener>(listeners, i).~Listener();
  listeners.Free();
  record.defaultDescriptor.Reset();
  CountedObject::Release(type);
}

TEST(CountedDescriptorTest, NullWritesOnlyAllOnesAndReadsBackNull) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // A null descriptor is written as a class index with all bits set and nothing after it. Reading
  // it back succeeds with an empty reference, so null is a value here and not an error.
  WriteCountedDescriptor(writer, nullptr);
  ASSERT_EQ(stream.ByteSize(), 4u);
  EXPECT_EQ(stream.View(), std::string(4, '\xff'));
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  CountedRef out;
  EXPECT_TRUE(ReadCountedDescriptor(reader, &out));
  EXPECT_EQ(out.Get(), nullptr);
}

TEST(CountedDescriptorTest, AClassThatMakesNoComponentDescriptorIsRefused) {
  RegisterTestTypes();
  ModuleClassDesc* registry = GetModuleClassDesc();
  // The search stops at TestPlain and at nothing else, which is why the types are registered
  // first. The index it finds is valid, so the refusal below is due to the kind of object the
  // class makes and not to the lookup.
  uint32_t index = 0;
  while (registry->PropertyAt(static_cast<int32_t>(index))->name.View() != "TestPlain") ++index;
  MemoryStream in(&index, 4);
  TaggedBinaryReader reader(in);
  CountedRef out;
  EXPECT_FALSE(ReadCountedDescriptor(reader, &out));
  EXPECT_EQ(out.Get(), nullptr);
}

TEST(StringPairCodecTest, PairsGoThroughOneCodecAndAShortStreamIsNoPair) {
  const StringPairCodec* codec = GetStringPairCodec();
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(GetStringPairCodec(), codec);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  // One pair goes through the codec and the next through the plain function, into the same stream,
  // and the reads use both ways too. That works only while they share one format. The bar in
  // door|hinge is ordinary text and must not split the value.
  RefPairArray options;
  ASSERT_TRUE(codec->Write(StringPair{"target", "door|hinge"}, writer, options));
  WriteStringPair(StringPair{"speed", ""}, writer);

  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  StringPair first;
  ASSERT_TRUE(ReadStringPairWith(&first, reader, options));
  EXPECT_EQ(first.first.View(), "target");
  EXPECT_EQ(first.second.View(), "door|hinge");
  StringPair second;
  ASSERT_TRUE(ReadStringPair(&second, reader));
  EXPECT_EQ(second.first.View(), "speed");
  EXPECT_TRUE(second.second.Empty());
  // The stream ends after the name: the value is not read, and the read
  // says so.
  const std::string cut(stream.View().substr(0, 4 + 6));
  MemoryStream shortIn(cut.data(), cut.size());
  TaggedBinaryReader shortReader(shortIn);
  StringPair partial;
  EXPECT_FALSE(ReadStringPair(&partial, shortReader));
  // The name has already been stored when the read fails, so a caller has to go by the result and
  // not by whether the pair looks filled.
  EXPECT_EQ(partial.first.View(), "target");
}

TEST(HookTableTest, OrdersRunInOrderAndFalseStopsTheList) {
  // Static because the hooks are plain function pointers: a lambda converts to one only without
  // captures, and a static can be used without capturing it.
  static std::string trace;
  trace.clear();
  HookTable table;
  auto five = [](GameObject*, void*, void*, void*) { trace += "5"; return true; };
  auto stop = [](GameObject*, void*, void*, void*) { trace += "S"; return false; };
  auto late = [](GameObject*, void*, void*, void*) { trace += "L"; return true; };
  ASSERT_TRUE(table.Insert(0, 5, five));
  ASSERT_TRUE(table.Insert(0, 10000, late));
  // Inserted after late with the same order, yet it runs first: the traces 5S and 5SL show that a
  // newer entry goes ahead of older ones of equal order. RunUntilFalse therefore ends before late,
  // while RunAll ignores the results and reaches it.
  ASSERT_TRUE(table.Insert(0, 10000, stop));
  EXPECT_FALSE(table.List(0)->RunUntilFalse(nullptr, nullptr));
  EXPECT_EQ(trace, "5S");
  trace.clear();
  table.List(0)->RunAll(nullptr, nullptr);
  EXPECT_EQ(trace, "5SL");

  // Valid kinds are 0 to 63, one for each bit of the provider mask. Out-of-range numbers are
  // turned away without touching the table, so after these calls bit 63 is the only one set.
  EXPECT_FALSE(table.Insert(64, 1, five));
  EXPECT_FALSE(table.Insert(-1, 1, five));
  EXPECT_EQ(table.List(64), nullptr);
  EXPECT_TRUE(table.MarkProvider(63));
  EXPECT_FALSE(table.MarkProvider(63));
  EXPECT_FALSE(table.MarkProvider(64));
  EXPECT_EQ(table.registeredProviders, uint64_t{1} << 63);
}

// Hook kinds come from a counter of their own: the engine's type ids
// taken in between use none of its values, so the kinds stay small.
TEST(HookTableTest, TypeIndicesFollowEachOtherWhateverTypeIdsAreTaken) {
  // Earlier tests in the same process may have drawn indices already, so the checks compare the
  // two values and do not expect a fixed start.
  const int32_t first = NewTypeIndex();
  AllocateTypeId();
  AllocateTypeId();
  const int32_t second = NewTypeIndex();
  EXPECT_GE(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_LT(second, HookTable::KindCount);
}

}  // namespace
}  // namespace engine
