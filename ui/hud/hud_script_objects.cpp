/*
 * Gives scripts a string-list object, three kinds of object wrapper and the global functions that
 * make them or look up a text. A call enters through a thunk that reads its argument, runs a
 * native function and returns the outcome to the script. The string-list object owns a load
 * request and shows its result as a script promise. A wrapper holds a counted reference to another
 * object, and each kind decides for itself when that object counts as valid. The owner-view
 * lookups come from outside through SetOwnerViewFunctions and are null until then.
 */
#include "ui/hud/hud_script_objects.h"

#include <atomic>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "core/objects/script/part_script.h"
#include "engine/script/values/script_class.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "ui/elements/ui_thunks.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/text_translator.h"
#include "ui/hud/ui_load_request.h"
#include "ui/ui_lookups.h"
#include "ui/ui_runtime_hooks.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

std::atomic<OwnerViewFunction> g_ownerView{nullptr};
ENGINE_HOOK_SLOT(OwnerViewFunctions, "map HUD", g_ownerView.load() != nullptr);
std::atomic<ViewSlotFunction> g_viewSlot{nullptr};

bool Live(const ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }
// Stricter than Live: the object must also have its native part. It is asked before the object is
// passed to lookups that work on a link or an owner view.
bool HasNative(ScriptObject* object) { return Live(object) && object->NativePart() != nullptr; }

// --- string-list object -------------------------------------------------------

bool WaitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<StringListObject, 0>(vm, self, argc, argv, [](StringListObject* o, ScriptArguments&) {
    // Without a request there is nothing to wait for and the call returns at once.
    if (o->request != nullptr) o->request->Wait();
  });
}
bool PromiseGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<StringListObject>(vm, self, argc, value, [](StringListObject* o, ScriptValue* v) {
    // Each read makes a new promise over the same result, so two reads give two promise objects.
    // The value is a null object when there is no request or no result.
    ScriptRef promise;
    o->ToPromise(&promise);
    ReturnObject(v, static_cast<ScriptRef&&>(promise));
  });
}
bool CheckVoid(ScriptCheckContext* context) { return CheckSignatureVoid(context); }

using ListTable = ScriptBindingTableOf<2>;
void BuildListTable(ListTable& t) {
  t.AddMethod(StringListObject::WaitMethod, &WaitThunk, &CheckVoid, t.Slot(0));
  t.AddProperty(StringListObject::PromiseProperty, &PromiseGet, &RejectPropertyWrite, ScriptPropertyReadOnly,
                t.Slot(1));
}

// --- wrappers -----------------------------------------------------------------

template <class W>
bool WrappedGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<W>(vm, self, argc, value, [](W* w, ScriptValue* v) { ReturnObject(v, w->wrapped.Get()); });
}
// Counted assignment, then the wrapper hears of the new object.
template <class W>
bool WrappedSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<W>(vm, self, argc, value, [](W* w, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    // A wrong argument leaves the wrapped object as it was, since the check comes before the
    // assignment.
    if (a.Failed()) return;
    w->wrapped = ScriptRef(object);
    w->OnWrappedObjectSet();
  });
}

template <class W>
ScriptBindingTable* WrapperTable() {
  // The static belongs to the template instance, so each wrapper type has a table of its own,
  // built on the first call.
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddProperty(W::WrappedProperty, &WrappedGet<W>, &WrappedSet<W>, ScriptPropertyPlainField, t.Slot(0));
  });
  return &table;
}

using ListScript =
    NativeScriptClass<UiCountedClassTraits<StringListObject, StringListObject::ClassHash, &GetStringListTable, false>>;
template <class W>
using WrapperScript = NativeScriptClass<UiCountedClassTraits<W, W::ClassHash, &WrapperTable<W>, false>>;

// Leaves `out` empty for a null or destroyed object, and also when the new instance has no native
// wrapper. A caller therefore gets either a complete wrapper or nothing.
template <class W>
void Wrap(ScriptRef* out, ScriptObject* object) {
  out->Reset();
  if (!Live(object)) return;
  NewUiInstance(out, WrapperScript<W>::Handle().Get());
  W* wrapper = CountedNativeOf<W>(out->Get());
  if (wrapper == nullptr) {
    out->Reset();
    return;
  }
  // The same two steps as the property setter, in the same order: OnWrappedObjectSet reads
  // `wrapped`, so the reference must be stored first.
  wrapper->wrapped = ScriptRef(object);
  wrapper->OnWrappedObjectSet();
}

// --- global function thunks -------------------------------------------------------

template <void (*Make)(ScriptRef*, ScriptObject*)>
bool ObjectFunctionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* object = args.Object(0);
  if (args.Failed()) return true;
  ScriptRef made;
  Make(&made, object);
  ReturnObject(result, static_cast<ScriptRef&&>(made));
  return EndCall(vm);
}

template <EngineString (*Text)(const EngineString&)>
bool TextFunctionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& key = args.String(0);
  if (args.Failed()) return true;
  // The text is a local copy, which keeps the view passed to ReturnString valid for that call.
  const EngineString text = Text(key);
  ReturnString(result, text.View());
  return EndCall(vm);
}

// The result class comes first and the argument class second, the same order as in the names of
// the functions below.
template <uint32_t Result, uint32_t Argument>
bool CheckObjectToObject(ScriptCheckContext* context) {
  return CheckSignatureOf<expect::Class(Result), expect::Class(Argument)>(context);
}
bool CheckStringString(ScriptCheckContext* context) { return CheckSignatureStringString(context); }

}  // namespace

bool CheckSignatureClass2C24ADACClass40ACADD9(ScriptCheckContext* context) {
  return CheckObjectToObject<0x2c24adacu, 0x40acadd9u>(context);
}
bool CheckSignatureClassC8A16ABFClass4DA166ED(ScriptCheckContext* context) {
  return CheckObjectToObject<0xc8a16abfu, 0x4da166edu>(context);
}
bool CheckSignatureClassEC76D131Class8C68A61D(ScriptCheckContext* context) {
  return CheckObjectToObject<0xec76d131u, 0x8c68a61du>(context);
}
bool CheckSignatureClassB673D7E4ClassDAC15C95(ScriptCheckContext* context) {
  return CheckObjectToObject<0xb673d7e4u, 0xdac15c95u>(context);
}

namespace {

// Each row joins a function's hash with its thunk and the signature check for it. A check must
// name the classes its thunk really takes and returns. GetMapHudFunction compares hashes row by
// row, so the order of the rows is free.
const MapHudFunction Functions[MapHudFunctionCount] = {
    {0xd6c4980au, &ObjectFunctionThunk<&NewStringListObject>, &CheckSignatureClass2C24ADACClass40ACADD9},
    {0x94cf0e13u, &ObjectFunctionThunk<&WrapInClassC8A16ABF>, &CheckSignatureClassC8A16ABFClass4DA166ED},
    {0xf0efe6acu, &ObjectFunctionThunk<&WrapInClassEC76D131>, &CheckSignatureClassEC76D131Class8C68A61D},
    {0x1dd6e835u, &ObjectFunctionThunk<&WrapInClassB673D7E4>, &CheckSignatureClassB673D7E4ClassDAC15C95},
    {0xf847c106u, &TextFunctionThunk<&TranslateToString>, &CheckStringString},
    {0x9e46ea67u, &TextFunctionThunk<&LocalizeString>, &CheckStringString},
};

}  // namespace

// --- StringListObject ---------------------------------------------------------------

void StringListObject::Release(StringListObject* object) {
  if (object != nullptr && object->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete object;
}

StringListObject::~StringListObject() {
  SetRequest(nullptr);
  weakSelf.Release();
}

// Takes over the caller's count, since none is added here. The new request is stored before the
// old one is released, so code run by that release does not find the old pointer in the object.
void StringListObject::SetRequest(UiDataLoadRequest* newRequest) {
  UiDataLoadRequest* old = request;
  request = newRequest;
  AsyncOperation::Release(old);
}

// Leaves `out` empty without a request, without a result or when no promise can be made. If the
// result is already settled, Then runs the continuation at once, and the promise is settled before
// it is handed out.
void StringListObject::ToPromise(ScriptRef* out) const {
  out->Reset();
  if (request == nullptr || request->Result() == nullptr) return;
  ScriptRef promise;
  NewScriptPromise(&promise);
  if (!promise) return;
  // Acquire is needed for more than the count: it moves a new result to the retrieved state. Then
  // drops a continuation added to a result that is still new, and the promise would never settle.
  AsyncResult* result = request->Result()->Acquire();
  // The continuation holds the promise and reads the result's state when it
  // runs (the result is alive then: it runs its own continuations).
  result->Then([promise, result](int32_t code, const EngineString& text, void*) {
    // The script may have destroyed the promise while the result was pending; there is nothing
    // left to settle then.
    if (!Live(promise.Get())) return;
    // A result settled with a text is passed on as a rejection: ResolveWithText(3, "x") rejects
    // with code 3 and "x". One settled with a pointer resolves the promise with a null object, so
    // the pointer itself does not reach the script.
    if (result->GetState() == AsyncResult::HoldsText) {
      RejectScriptPromise(promise, code, text.View());
    } else {
      ResolveScriptPromise(promise, ScriptValue::FromObject(nullptr));
    }
  });
  // Gives back the reference taken by Acquire above; the request keeps its own.
  result->Release();
  *out = promise;
}

// --- wrappers ---------------------------------------------------------------------

ObjectWrapper::~ObjectWrapper() {
  wrapped.Reset();
  weakSelf.Release();
}

void ObjectWrapper::Release(ObjectWrapper* wrapper) {
  if (wrapper != nullptr && wrapper->refCount.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete wrapper;
}

bool ObjectWrapper::IsWrappedValid() const { return Live(wrapped.Get()); }

// A live object is not enough for a link: it needs its native part and an attachment that reports
// itself valid.
bool LinkWrapper::IsWrappedValid() const {
  if (!HasNative(wrapped.Get())) return false;
  TransformAttachment* attachment = GetLinkAttachment(wrapped.Get());
  return attachment != nullptr && attachment->IsValid();
}

// The owner view is looked up once, when the object is set, and kept. Setting the lookup functions
// later does not refresh it; the next assignment of an object does.
void ViewOwnerWrapper::OnWrappedObjectSet() {
  const OwnerViewFunction ownerOf = g_ownerView.load();
  ownerView = ownerOf != nullptr && HasNative(wrapped.Get()) ? ownerOf(wrapped.Get()) : nullptr;
}

// The slot is asked for afresh on each call, unlike the owner view. A slot of -1 means not valid,
// as does a missing view or lookup function.
bool ViewOwnerWrapper::IsWrappedValid() const {
  const ViewSlotFunction slotOf = g_viewSlot.load();
  return ownerView != nullptr && slotOf != nullptr && slotOf(ownerView) != -1;
}

void SetOwnerViewFunctions(OwnerViewFunction owner, ViewSlotFunction slot) {
  g_ownerView.store(owner);
  g_viewSlot.store(slot);
}

// --- natives of the global functions -------------------------------------------------

void NewStringListObject(ScriptRef* out, ScriptObject* arrayObject) {
  std::vector<EngineString> names;
  if (Live(arrayObject)) {
    if (ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject))) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        if (const EngineString* text = array->At(i).AsString()) names.push_back(*text);
      }
    }
  }
  NewUiInstance(out, StringListClass());
  StringListObject* object = StringListObjectOf(out->Get());
  if (object == nullptr) return;
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  // The cast is unchecked, so an installed maker must return a UiDataLoadRequest or null. Its
  // count passes to the object. Without a maker the object has no request: waiting returns at once
  // and its promise is null.
  object->SetRequest(hooks.stringListMaker ? static_cast<UiDataLoadRequest*>(hooks.stringListMaker(names)) : nullptr);
}

void WrapInClassC8A16ABF(ScriptRef* out, ScriptObject* object) { Wrap<SceneObjectWrapper>(out, object); }
void WrapInClassEC76D131(ScriptRef* out, ScriptObject* object) { Wrap<LinkWrapper>(out, object); }
void WrapInClassB673D7E4(ScriptRef* out, ScriptObject* object) { Wrap<ViewOwnerWrapper>(out, object); }

// Null for a hash that is not in the table. The pointer refers to a static row and stays valid for
// the whole run.
const MapHudFunction* GetMapHudFunction(uint32_t hash) {
  for (const MapHudFunction& f : Functions) {
    if (f.hash == hash) return &f;
  }
  return nullptr;
}

// --- classes ------------------------------------------------------------------------

ScriptBindingTable* GetStringListTable() {
  static ListTable table(&BuildListTable);
  return &table;
}

StringListObject* StringListObjectOf(ScriptObject* object) { return CountedNativeOf<StringListObject>(object); }
SceneObjectWrapper* SceneObjectWrapperOf(ScriptObject* object) { return CountedNativeOf<SceneObjectWrapper>(object); }
LinkWrapper* LinkWrapperOf(ScriptObject* object) { return CountedNativeOf<LinkWrapper>(object); }
ViewOwnerWrapper* ViewOwnerWrapperOf(ScriptObject* object) { return CountedNativeOf<ViewOwnerWrapper>(object); }

void LoadStringListClass(ScriptClass* c) { ListScript::Register(c); }
void LoadSceneObjectWrapperClass(ScriptClass* c) { WrapperScript<SceneObjectWrapper>::Register(c); }
void LoadLinkWrapperClass(ScriptClass* c) { WrapperScript<LinkWrapper>::Register(c); }
void LoadViewOwnerWrapperClass(ScriptClass* c) { WrapperScript<ViewOwnerWrapper>::Register(c); }
void ReleaseStringListClass() { ListScript::Release(); }
void ReleaseSceneObjectWrapperClass() { WrapperScript<SceneObjectWrapper>::Release(); }
void ReleaseLinkWrapperClass() { WrapperScript<LinkWrapper>::Release(); }
void ReleaseViewOwnerWrapperClass() { WrapperScript<ViewOwnerWrapper>::Release(); }
// NewStringListObject makes its instances from this handle, while Wrap reads the handle of its
// wrapper type directly.
ClassRef StringListClass() { return ListScript::Handle().Get(); }
ClassRef SceneObjectWrapperClass() { return WrapperScript<SceneObjectWrapper>::Handle().Get(); }
ClassRef LinkWrapperClass() { return WrapperScript<LinkWrapper>::Handle().Get(); }
ClassRef ViewOwnerWrapperClass() { return WrapperScript<ViewOwnerWrapper>::Handle().Get(); }

}  // namespace engine
