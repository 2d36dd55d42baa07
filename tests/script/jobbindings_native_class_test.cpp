/*
 * Checks the template that ties a native C++ type to a script class, using one native that
 * instances own by count and one they reach weakly. A small description struct tells the template
 * the name, the way of holding, the instance hook and the binding table. The fixture registers
 * both classes with a script environment, builds them in a VM and releases them afterwards.
 * Instances come either from the VM, as a script would make them, or by wrapping a native that
 * already exists. The tests follow reference counts, weak block counts and VM reports, since these
 * show who owns what at each step.
 */
#include "script/jobbindings/native_class.h"

#include <gtest/gtest.h>

#include "engine/memory.h"

#include "engine/script/script_environment.h"
#include "script/binding/thunk.h"

namespace engine {
namespace {

using namespace engine::literals;

// ---------------------------------------------------------------------------
// A counted native with a weak self reference, and its class.

struct Controller : CountedObject {
  // Constructions minus destructions across the whole type, so a test that relies on it sets it to
  // zero first.
  static inline int32_t live = 0;
  Controller() { ++live; }
  ~Controller() override { --live; }
  // Filled in by the class binding when an instance is made, not by the constructor.
  WeakRef weakSelf;
  float current = 0.0f;
};

bool GetCurrent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Controller* controller = nullptr;
  // The call fills in controller; when it refuses, the thunk returns true before the pointer is
  // used.
  if (!BeginPropertyCall(vm, self, argc, value, &controller)) return true;
  ReturnFloat(value, controller->current);
  return EndCall(vm);
}

bool SetCurrent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Controller* controller = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &controller)) return true;
  // The value slot that a getter writes its result to carries the new value here.
  ScriptArguments args(vm, value);
  const float current = args.Float(0);
  // Stores after the conversion has succeeded, so an argument of the wrong type leaves the old
  // value in place.
  if (!args.Failed()) controller->current = current;
  return EndCall(vm);
}

// Describes a native that its instances own: the holder keeps a count, the hook binds weakSelf,
// and the class is finalized after registration.
struct ControllerClass {
  using Native = Controller;
  static constexpr const char* Name = "TestController";
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() {
    // The static table is filled once, on the first call; its single slot backs the single
    // property.
    static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
      t.AddProperty("current"_nh, &GetCurrent, &SetCurrent, ScriptPropertyPlainField, t.Slot(0));
    });
    return &table;
  }
  // The count a new object starts with passes to the holder, so a script-made native has a count
  // of 1.
  static Controller* CreateDefault() { return new Controller(); }
};
using ControllerScript = NativeScriptClass<ControllerClass>;

// ---------------------------------------------------------------------------
// A native that someone else owns, reached weakly, and its class.

struct Panel : CountedObject {
  // Detaching tells the remaining weak references that the panel is gone, while the block itself
  // lives on until they let go.
  ~Panel() override { WeakRefBlock::DetachTarget(&block); }
  WeakRefBlock** WeakBlockSlot() { return &block; }
  // Null until the first weak use creates the block.
  WeakRefBlock* block = nullptr;
  int32_t hits = 0;
};

// Declared ahead because the class description needs the thunk for its table, while the thunk
// needs PanelScript, which is built from that description.
bool HitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result);

// Describes a native that its instances do not own. There is no CreateDefault, so an instance made
// by a script starts with an empty holder. The name hash is given here, whereas ControllerClass
// leaves it to be derived from the name.
struct PanelClass {
  using Native = Panel;
  static constexpr const char* Name = "TestPanel";
  static constexpr uint32_t ClassNameHash = "TestPanel"_nh;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() {
    static ScriptBindingTableOf<1> table(
        [](ScriptBindingTableOf<1>& t) { t.AddMethod("Hit"_nh, &HitThunk, nullptr, t.Slot(0)); });
    return &table;
  }
};
using PanelScript = NativeScriptClass<PanelClass>;

bool HitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 0) return vm->ReportArgumentCount(argc, 0, argv);
  Panel* panel = PanelScript::NativeOf(self);
  // Covers both an instance that was never given a panel and one whose panel has been deleted.
  // Both checks come before EnterCall, so a refused call is not entered.
  if (panel == nullptr) return vm->ReportBadSelf(self, argc, argv);
  vm->EnterCall(self, argc, argv);
  ReturnInt(result, ++panel->hits);
  return EndCall(vm);
}

// Gives each test a fresh VM and environment with both classes built, and puts the previous
// environment back afterwards.
class NativeClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    ControllerScript::RegisterWith(&environment_);
    PanelScript::RegisterWith(&environment_);
    // Registration has to come first: building creates the class object that the registered
    // bindings are installed on and that the handles then refer to.
    controllerClass_ = environment_.BuildClass(ControllerClass::Name);
    panelClass_ = environment_.BuildClass(PanelClass::Name);
  }
  void TearDown() override {
    // Names the environment explicitly, and a test that has already released its class can still
    // pass through here, because a second release finds nothing to do.
    ControllerScript::Release(&environment_);
    PanelScript::Release(&environment_);
    SetScriptEnvironment(previous_);
  }

  // Creates an object through the VM, as a script would, so the native is made by the class itself
  // and not passed in.
  ScriptRef NewInstance(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  // A slot without a block counts as 0, meaning that no weak reference has been made yet.
  static int32_t BlockCount(WeakRefBlock* const* slot) { return *slot != nullptr ? (*slot)->Count() : 0; }
  bool LastReportIs(platform::VmReportKind kind) const {
    return vm_.ReportCount() > 0 && vm_.Report(vm_.ReportCount() - 1).kind == kind;
  }

  // Declared before the environment, which takes its address, and so also destroyed after it and
  // after the class references.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef controllerClass_;
  ClassRef panelClass_;
};

TEST_F(NativeClassTest, RegistrationDescribesTheClassAndSetsItsHandle) {
  ASSERT_TRUE(controllerClass_);
  EXPECT_EQ(ControllerScript::ClassNameHash(), NameHash("TestController"));
  EXPECT_EQ(PanelScript::ClassNameHash(), "TestPanel"_nh);
  EXPECT_EQ(ControllerScript::Handle().Get().Get(), controllerClass_.Get());
  // The native part of an instance is a holder of two pointers, not the native object itself.
  EXPECT_EQ(controllerClass_->NativeSize(), 2 * sizeof(void*));
  EXPECT_EQ(controllerClass_->NativeAlignment(), alignof(void*));
  EXPECT_TRUE(controllerClass_->HasConstruct());
  EXPECT_FALSE(controllerClass_->InstanceHook().IsEmpty());
  EXPECT_TRUE(controllerClass_->IsFinalized());
  EXPECT_FALSE(panelClass_->IsFinalized());
  const platform::VmMemberInfo property = vm_.FindMember(controllerClass_->Scope(), "current"_nh);
  EXPECT_EQ(property.kind, platform::VmMemberKind::Property);
  EXPECT_EQ(property.flags, ScriptPropertyPlainField);
  // The handle holds one count of the class's block besides the class's own.
  EXPECT_EQ(BlockCount(controllerClass_->WeakBlockSlot()), 2);

  // Registering again replaces what the first registration installed.
  ControllerScript::Register(controllerClass_.Get());
  // Still 2: setting the handle again gives back the count it held before taking the new one.
  EXPECT_EQ(BlockCount(controllerClass_->WeakBlockSlot()), 2);
  // Finalizing ran once for each of the two registrations.
  EXPECT_EQ(controllerClass_->FinalizeCount(), 2);
  ScriptRef instance = NewInstance(controllerClass_);
  EXPECT_EQ(ControllerScript::NativeOf(instance.Get())->weakSelf.Get(), instance.Get());
}

TEST_F(NativeClassTest, AScriptInstanceOwnsItsNativeAndTheNativeKnowsItsInstance) {
  Controller::live = 0;
  ScriptRef instance = NewInstance(controllerClass_);
  ASSERT_TRUE(instance);
  Controller* native = ControllerScript::NativeOf(instance.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(Controller::live, 1);
  EXPECT_EQ(native->RefCount(), 1);  // the holder's
  EXPECT_EQ(native->weakSelf.Get(), instance.Get());
  EXPECT_EQ(instance->refCount, 1);  // the hook dropped the count it took
  EXPECT_EQ(BlockCount(instance->WeakBlockSlot()), 2);  // the instance's share and the weak self

  ScriptValue value = ScriptValue::FromFloat(2.5f);
  // False is the success result for property access; the value read back below confirms that the
  // setter ran.
  EXPECT_FALSE(vm_.SetProperty(instance.Get(), "current"_nh, &value));
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(instance.Get(), "current"_nh, &read));
  EXPECT_EQ(read.AsFloat(), 2.5f);

  instance.Reset();  // the instance goes, and with it the native
  EXPECT_EQ(Controller::live, 0);
}

// A back-reference bound first makes the object's block (1, then 2 with the
// reference); the same object again leaves the count; null lets it go.
TEST_F(NativeClassTest, BackReferencesCountTheBlockOnceAndNullReleasesIt) {
  ClassRef plainClass = vm_.CreateClass("Plain");
  ScriptRef held = NewInstance(plainClass);
  ScriptObject* object = held.Get();
  ASSERT_EQ(*object->WeakBlockSlot(), nullptr) << "no weak use yet";
  WeakRef back;
  native_class_detail::BindWeakSelfTo(&back, object);
  EXPECT_EQ(BlockCount(object->WeakBlockSlot()), 2);
  native_class_detail::BindWeakSelfTo(&back, object);
  EXPECT_EQ(BlockCount(object->WeakBlockSlot()), 2);
  // Binding to null drops the reference's share and leaves the 1 that belongs to the object.
  native_class_detail::BindWeakSelfTo(&back, nullptr);
  EXPECT_TRUE(back.IsNull());
  EXPECT_EQ(BlockCount(object->WeakBlockSlot()), 1);

  // Making a weak reference from null must give a null reference without allocating a block, hence
  // the comparison of live allocations.
  const int64_t blocks = GetAllocationStats().liveBlocks;
  EXPECT_TRUE(WeakRef::FromObject<ScriptObject>(nullptr).IsNull());
  EXPECT_EQ(GetAllocationStats().liveBlocks, blocks);
  EXPECT_EQ(WeakRef::FromObject(object).Get(), object);
}

TEST_F(NativeClassTest, WrappingAnExistingNativeCountsItAndBindsItsWeakSelf) {
  auto* native = new Controller();  // our count
  const EngineString name("wrapped controller");
  const int64_t instanceCallableRuns = vm_.InstanceCallableRuns();
  ScriptObject* out = nullptr;
  // The function hands back the same out pointer it was given.
  EXPECT_EQ(ControllerScript::CreateScriptInstance(&out, &name, native), &out);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ControllerScript::NativeOf(out), native);
  // One count is ours and one belongs to the instance.
  EXPECT_EQ(native->RefCount(), 2);
  EXPECT_EQ(native->weakSelf.Get(), out);
  EXPECT_EQ(vm_.InstanceCallableRuns(), instanceCallableRuns + 1);
  ASSERT_GT(vm_.CreationCount(), 0);
  const platform::VmCreation& creation = vm_.Creation(vm_.CreationCount() - 1);
  EXPECT_TRUE(creation.withRecord);
  EXPECT_EQ(creation.label, "wrapped controller");

  ScriptObject::Release(out);  // the instance gives back its count
  EXPECT_EQ(native->RefCount(), 1);
  // The native outlives its instance through our count, and its weak self reads as null once the
  // instance is gone.
  EXPECT_EQ(native->weakSelf.Get(), nullptr);

  // No class, or no environment: no instance and no count taken.
  const ClassRef none;
  // Any non-null value will do, as it is not dereferenced; the null check then proves that the
  // call wrote to out.
  out = reinterpret_cast<ScriptObject*>(&out);
  ControllerScript::CreateScriptInstance(&out, &name, &none, native);
  EXPECT_EQ(out, nullptr);
  SetScriptEnvironment(nullptr);
  // The class is valid this time, so the missing environment alone prevents the instance.
  ControllerScript::CreateScriptInstance(&out, &name, &controllerClass_, native);
  EXPECT_EQ(out, nullptr);
  SetScriptEnvironment(&environment_);
  EXPECT_EQ(native->RefCount(), 1);
  // Gives back the last count, which deletes the native.
  CountedObject::Release(native);
}

TEST_F(NativeClassTest, WeakHeldNativesAreReachedOnlyWhileTheyLive) {
  ScriptValue result;
  // Made by a script: an empty holder, so the methods report a bad self.
  ScriptRef empty = NewInstance(panelClass_);
  ASSERT_TRUE(empty);
  // The holder exists even though it refers to no panel, which is why NativeOf has to be checked
  // for null.
  EXPECT_TRUE(empty->HasNativePart());
  EXPECT_EQ(PanelScript::NativeOf(empty.Get()), nullptr);
  EXPECT_TRUE(vm_.InvokeByHash(empty.Get(), "Hit"_nh, 0, nullptr, &result));
  EXPECT_TRUE(LastReportIs(platform::VmReportKind::BadSelf));

  auto* panel = new Panel();
  const EngineString name("panel");
  ScriptObject* out = nullptr;
  PanelScript::CreateScriptInstance(&out, &name, panel);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PanelScript::NativeOf(out), panel);
  EXPECT_EQ(panel->RefCount(), 1);            // not counted by the holder
  EXPECT_EQ(BlockCount(&panel->block), 2);  // the panel's share and the holder's
  // Clears the bad-self report from above, so the zero reports expected below speak for this call
  // alone.
  vm_.ClearRecords();
  EXPECT_TRUE(vm_.InvokeByHash(out, "Hit"_nh, 0, nullptr, &result));
  EXPECT_EQ(result.AsInt(), 1);
  EXPECT_EQ(vm_.GetError().code, 0);
  EXPECT_EQ(vm_.ReportCount(), 0);

  ScriptObject::Release(out);  // the holder lets go of its reference
  EXPECT_EQ(BlockCount(&panel->block), 1);

  ScriptObject* second = nullptr;
  PanelScript::CreateScriptInstance(&second, &name, panel);
  ASSERT_NE(second, nullptr);
  // Ours was the only count, so the panel is destroyed here and its destructor detaches the block
  // that the second instance still shares.
  CountedObject::Release(panel);  // the owner deletes the panel
  EXPECT_EQ(PanelScript::NativeOf(second), nullptr);
  EXPECT_TRUE(vm_.InvokeByHash(second, "Hit"_nh, 0, nullptr, &result));
  EXPECT_TRUE(LastReportIs(platform::VmReportKind::BadSelf));
  ScriptObject::Release(second);
}

TEST_F(NativeClassTest, ReleaseWithoutAnEnvironmentLeavesTheHandle) {
  ASSERT_TRUE(ControllerScript::Handle().IsSet());
  SetScriptEnvironment(nullptr);
  // Without an argument the current environment is used; as there is none, the handle and the
  // registered handler both stay.
  ControllerScript::Release();
  EXPECT_TRUE(ControllerScript::Handle().IsSet());
  EXPECT_EQ(environment_.HandlerCount(ControllerScript::ClassNameHash()), 1);

  SetScriptEnvironment(&environment_);
  ControllerScript::Release();
  EXPECT_FALSE(ControllerScript::Handle().IsSet());
  EXPECT_EQ(environment_.HandlerCount(ControllerScript::ClassNameHash()), 0);
  EXPECT_EQ(BlockCount(controllerClass_->WeakBlockSlot()), 1);  // the class's own share
  EXPECT_FALSE(ControllerScript::Handle().Get());

  ControllerScript::Release(&environment_);  // a second time: nothing left to release
  EXPECT_FALSE(ControllerScript::Handle().IsSet());

  // Without a handle no instance can be made from it.
  Controller native;
  ScriptObject* out = nullptr;
  ControllerScript::CreateScriptInstance(&out, nullptr, &native);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace engine
