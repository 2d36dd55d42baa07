// The map HUD's string-list objects and wrappers and its global functions:
// promises of a request's result, wrapping live and dead objects, counted
// property writes, and the functions as scripts call them.
#include <gtest/gtest.h>

#include "platform/host/host_services.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/hud/hud_script_objects.h"
#include "ui/hud/ui_load_request.h"
#include "ui/ui_runtime_hooks.h"

namespace engine::testing_ui {
namespace {

// Drives the HUD's script objects through a real VM and then checks their native parts. SetUp
// loads four native classes into the VM before anything is made, because NewList and the wrap
// calls pass no class of their own. Most tests read or write a property through vm, where a false
// return means the access worked, and compare the native state after it. Hooks and owner-view
// functions set by a test are shared outside the fixture, so TearDown empties them. The checker
// test at the end needs none of this and makes a fresh VM for each case.
struct HudScriptObjectsTest : ElementFixture {
  ClassRef listClass, sceneWrapperClass, linkWrapperClass, viewWrapperClass, thingClass;
  std::vector<UiDataLoadRequest*> handedOut;

  void SetUp() override {
    ElementFixture::SetUp();
    listClass = vm.CreateClass("StringList");
    LoadStringListClass(listClass.Get());
    sceneWrapperClass = vm.CreateClass("SceneWrapper");
    LoadSceneObjectWrapperClass(sceneWrapperClass.Get());
    linkWrapperClass = vm.CreateClass("LinkWrapper");
    LoadLinkWrapperClass(linkWrapperClass.Get());
    viewWrapperClass = vm.CreateClass("ViewWrapper");
    LoadViewOwnerWrapperClass(viewWrapperClass.Get());
    thingClass = vm.CreateClass("Thing");
  }
  void TearDown() override {
    // The promise test installs a callable that captures a local vector by reference, and that
    // vector is gone by the time TearDown runs. Emptying the hook keeps a later list from calling
    // into it.
    GetUiRuntimeHooks().stringListMaker = nullptr;
    SetOwnerViewFunctions(nullptr, nullptr);
    ReleaseStringListClass();
    ReleaseSceneObjectWrapperClass();
    ReleaseLinkWrapperClass();
    ReleaseViewOwnerWrapperClass();
    // Without this the references would live until the fixture's destructor, which runs after the
    // base class has already torn down.
    listClass = sceneWrapperClass = linkWrapperClass = viewWrapperClass = thingClass = ClassRef();
    ElementFixture::TearDown();
  }
  ScriptRef NewThing() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), thingClass, &ref);
    return ref;
  }
  // The names must be in the array before the list is made: the list asks the maker hook for its
  // request while it is being constructed, and the hook sees the names as they are then.
  ScriptRef NewList(std::initializer_list<const char*> names) {
    ScriptRef array;
    EXPECT_TRUE(NewScriptArray(&array, ScriptType::String()));
    for (const char* name : names) GetScriptArray(array)->PushBack(ScriptValue::FromString(name));
    ScriptRef list;
    NewStringListObject(&list, array.Get());
    return list;
  }
};

TEST_F(HudScriptObjectsTest, PromisesFollowTheRequestsResult) {
  // Without the UI module's callable: no request, no promise.
  ScriptRef bare = NewList({"menu"});
  ASSERT_NE(StringListObjectOf(bare.Get()), nullptr);
  EXPECT_EQ(StringListObjectOf(bare.Get())->request, nullptr);
  ScriptValue out;
  // The read itself succeeds and yields a null object, so a list without a request is no script
  // error.
  EXPECT_FALSE(vm.GetProperty(bare.Get(), StringListObject::PromiseProperty, &out));
  EXPECT_EQ(out.AsObject(), nullptr);

  std::vector<std::vector<EngineString>> asked;
  GetUiRuntimeHooks().stringListMaker = [&asked](const std::vector<EngineString>& names) -> void* {
    asked.push_back(names);
    return new UiDataLoadRequest();  // pending: its result is settled by hand below
  };
  ScriptRef list = NewList({"menu", "hud"});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].size(), 2u);
  StringListObject* object = StringListObjectOf(list.Get());
  ASSERT_NE(object->request, nullptr);
  ScriptValue first, second;
  EXPECT_FALSE(vm.GetProperty(list.Get(), StringListObject::PromiseProperty, &first));
  EXPECT_FALSE(vm.GetProperty(list.Get(), StringListObject::PromiseProperty, &second));
  ScriptRef a(first.AsObject()), b(second.AsObject());
  ASSERT_TRUE(a);
  // Each read makes a new promise instead of handing out a stored one, so a single result has to
  // settle several promises.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(GetScriptPromiseState(a), ScriptPromiseState::Pending);
  // Despite the call's name, code 9 rejects: both promises handed out earlier carry the code and
  // the text on.
  object->request->Result()->ResolveWithText(9, "no movie");
  for (const ScriptRef& p : {a, b}) {
    EXPECT_EQ(GetScriptPromiseState(p), ScriptPromiseState::Rejected);
    EXPECT_EQ(GetScriptPromiseCode(p), 9);
    EXPECT_EQ(GetScriptPromiseMessage(p).View(), "no movie");
  }
  // A promise of a settled (rejected) request rejects at once.
  ScriptValue late;
  EXPECT_FALSE(vm.GetProperty(list.Get(), StringListObject::PromiseProperty, &late));
  EXPECT_EQ(GetScriptPromiseState(ScriptRef(late.AsObject())), ScriptPromiseState::Rejected);
  // The promise property is read-only.
  EXPECT_TRUE(vm.SetProperty(list.Get(), StringListObject::PromiseProperty, &late));
  vm.ClearError();

  // An empty list: a request without a group resolves at once, so does its promise.
  GetUiRuntimeHooks().stringListMaker = [](const std::vector<EngineString>& names) -> void* {
    return NewLoadRequestFromNames(names);
  };
  ScriptRef empty = NewList({});
  ScriptValue resolved;
  EXPECT_FALSE(vm.GetProperty(empty.Get(), StringListObject::PromiseProperty, &resolved));
  EXPECT_EQ(GetScriptPromiseState(ScriptRef(resolved.AsObject())), ScriptPromiseState::Resolved);
  ScriptValue result;
  vm.InvokeByHash(empty.Get(), StringListObject::WaitMethod, 0, nullptr, &result);  // returns at once
}

// An operation handed to a script holds that script object until it goes;
// a consumer's result outlives the operation.
TEST_F(HudScriptObjectsTest, AnOperationHoldsItsScriptObjectUntilItGoes) {
  // The using declaration makes SetScriptObject callable from the test body, since a struct's
  // members are public.
  struct Handed : AsyncOperation {
    using AsyncOperation::SetScriptObject;
  };
  ScriptRef first = NewThing(), second = NewThing();
  // Counts are compared with this starting value, so the test does not depend on how many
  // references a new object begins with.
  const int32_t before = first->refCount;
  auto* operation = new Handed();
  EXPECT_EQ(operation->GetScriptObject(), nullptr);
  // The result is acquired while the operation lives. Once the operation has released its own
  // share, this is the one reference left, which the count of 1 below shows.
  AsyncResult* consumer = operation->Result()->Acquire();
  operation->SetScriptObject(first.Get());
  EXPECT_EQ(first->refCount, before + 1);
  // Replacing the object gives back the reference on the first and takes one on the second, so the
  // operation holds one object at a time.
  operation->SetScriptObject(second.Get());
  EXPECT_EQ(first->refCount, before);
  EXPECT_EQ(second->refCount, before + 1);
  AsyncOperation::Release(operation);
  EXPECT_EQ(second->refCount, before);
  EXPECT_EQ(consumer->RefCount(), 1);
  consumer->Release();
}

TEST_F(HudScriptObjectsTest, WrappersHoldTheirObjects) {
  ScriptRef thing = NewThing();
  ScriptRef wrapped;
  WrapInClassC8A16ABF(&wrapped, thing.Get());
  SceneObjectWrapper* wrapper = SceneObjectWrapperOf(wrapped.Get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->wrapped.Get(), thing.Get());
  EXPECT_TRUE(wrapper->IsWrappedValid());
  EXPECT_EQ(wrapper->weakSelf.Get(), wrapped.Get());

  // Set to the object it holds: alive, unchanged.
  ScriptObject* raw = thing.Get();
  // From here the wrapper's reference is what keeps the object alive. A setter that released the
  // old value before taking the new one would drop the count to zero and destroy the very object
  // it is about to store.
  thing.Reset();
  ScriptValue same = ScriptValue::FromObject(raw);
  EXPECT_FALSE(vm.SetProperty(wrapped.Get(), SceneObjectWrapper::WrappedProperty, &same));
  EXPECT_FALSE(raw->IsDestroyed());
  EXPECT_EQ(wrapper->wrapped.Get(), raw);

  // Wrapping a dead object gives null and makes nothing.
  ScriptRef dead = NewThing();
  // The flag is set by hand while `dead` still holds the memory, so the wrap function meets an
  // object that is marked destroyed but can still be read.
  dead->flags |= ScriptObject::DestroyedFlag;
  ScriptRef none;
  WrapInClassEC76D131(&none, dead.Get());
  EXPECT_FALSE(none);
  WrapInClassB673D7E4(&none, nullptr);
  EXPECT_FALSE(none);
}

TEST_F(HudScriptObjectsTest, TheViewWrapperRereadsItsViewOnEveryStore) {
  // Static, because the lambdas below capture nothing and could not reach ordinary locals.
  static int views[2];
  static ScriptObject* owners[2];
  // The first function maps an owner to its view, or to null when the table lacks it. The second
  // gives 0 for views[0] and -1 for anything else; a wrapper counts as valid with 0 and as invalid
  // with -1.
  SetOwnerViewFunctions(
      [](ScriptObject* owner) -> const void* {
        for (int i = 0; i < 2; ++i) {
          if (owners[i] == owner) return &views[i];
        }
        return nullptr;
      },
      [](const void* view) { return view == &views[0] ? 0 : -1; });
  ScriptRef first = NewThing(), second = NewThing();
  // The view owner's class is any class with a native part here.
  ScriptRef withPart;
  vm.CreateObject(environment.ObjectAllocator(), listClass, &withPart);
  owners[0] = withPart.Get();
  owners[1] = nullptr;
  ScriptRef wrapped;
  WrapInClassB673D7E4(&wrapped, withPart.Get());
  ViewOwnerWrapper* wrapper = ViewOwnerWrapperOf(wrapped.Get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->ownerView, &views[0]);
  EXPECT_TRUE(wrapper->IsWrappedValid());
  // `first` is not in the owners table, so the store must look the view up again and find null. A
  // wrapper that kept the view from its creation would still show &views[0] and pass as valid.
  ScriptValue other = ScriptValue::FromObject(first.Get());
  EXPECT_FALSE(vm.SetProperty(wrapped.Get(), ViewOwnerWrapper::WrappedProperty, &other));
  EXPECT_EQ(wrapper->ownerView, nullptr);
  EXPECT_FALSE(wrapper->IsWrappedValid());
}

TEST_F(HudScriptObjectsTest, GlobalFunctionsAsScriptsCallThem) {
  platform::TextTable::Clear();
  platform::TextTable::SetText("hello", "Hallo {0}");
  for (uint32_t hash : {0xf847c106u, 0x9e46ea67u, 0xd6c4980au, 0x94cf0e13u, 0xf0efe6acu, 0x1dd6e835u}) {
    const MapHudFunction* f = GetMapHudFunction(hash);
    ASSERT_NE(f, nullptr);
    // Thunk and checker go straight into the global scope, so the calls below take the VM's own
    // path, including the argument check, without a script environment.
    ScriptVm::BindMethod(vm.GlobalScope(), f->hash, f->thunk, f->checker, nullptr);
  }
  // The part before the comma is the text key and the rest fills the placeholder: "hello" finds
  // "Hallo {0}" and "Welt" replaces {0}.
  ScriptValue key = ScriptValue::FromString("hello,Welt"), result;
  vm.InvokeByHash(nullptr, 0xf847c106u, 1, &key, &result);
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_EQ(result.AsString()->View(), "Hallo Welt");
  ScriptValue plain = ScriptValue::FromString("hello");
  // This function returns the table's text as it stands, with the placeholder still in it.
  vm.InvokeByHash(nullptr, 0x9e46ea67u, 1, &plain, &result);
  EXPECT_EQ(result.AsString()->View(), "Hallo {0}");
  ScriptRef thing = NewThing();
  ScriptValue object = ScriptValue::FromObject(thing.Get());
  vm.InvokeByHash(nullptr, 0x94cf0e13u, 1, &object, &result);
  EXPECT_NE(SceneObjectWrapperOf(result.AsObject()), nullptr);
  // Two arguments: the count is reported and nothing is made.
  const int32_t errors = vm.ErrorCount();
  ScriptValue two[2] = {object, object};
  ScriptValue untouched;
  vm.InvokeByHash(nullptr, 0x94cf0e13u, 2, two, &untouched);
  EXPECT_GT(vm.ErrorCount(), errors);
  EXPECT_EQ(untouched.AsObject(), nullptr);
  vm.ClearError();
  platform::TextTable::Clear();
}

// A refused check files exactly one report, for the first thing that fails. In the second case the
// count, the result and both arguments are all wrong, yet only the count is reported; in the third
// the count fits, so the result is named and the argument is not.
TEST(HudCheckers, CountThenResultThenTheArgument) {
  using Kind = platform::VmReportKind;
  const ScriptType s = ScriptType::String(), other = ScriptType::Object("other");
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    // True when the checker refuses the call, which is also what the checker returns. `kind` is
    // compared only then, so its value in the first row has no effect.
    bool refused;
    Kind kind;
  };
  const Case cases[] = {
      {"strings fit", GetMapHudFunction(0xf847c106u)->checker, s, {s}, false, Kind::ArgumentType},
      {"two arguments: the count only", GetMapHudFunction(0xf847c106u)->checker, other, {other, other}, true,
       Kind::CallSiteArgumentCount},
      {"the result before the argument", &CheckSignatureClass2C24ADACClass40ACADD9, other, {other}, true,
       Kind::ResultType},
      {"no base classes", &CheckSignatureClassC8A16ABFClass4DA166ED, other, {other}, true, Kind::ResultType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new VM for each case keeps report 0 from being one left by the case before.
    ScriptVm vm;
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_EQ(c.checker(&context), c.refused);
    ASSERT_EQ(vm.ReportCount(), c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_EQ(vm.Report(0).kind, c.kind);
    }
  }
}

}  // namespace
}  // namespace engine::testing_ui
