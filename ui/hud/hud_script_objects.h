#pragma once
// The map HUD's small script objects and its six global functions: the
// string-list object that holds a load request for its movie names (and
// makes script promises of its result), the three object wrappers, and the
// text functions.
#include <atomic>
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

struct ScriptBindingTable;
class UiDataLoadRequest;

class StringListObject {
 public:
  static constexpr uint32_t ClassHash = 0x2c24adacu;
  static constexpr uint32_t WaitMethod = 0x9cda030du;
  static constexpr uint32_t PromiseProperty = 0x56698053u;

  StringListObject() = default;
  StringListObject(const StringListObject&) = delete;
  StringListObject& operator=(const StringListObject&) = delete;
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(StringListObject* object);

  // Takes over the caller's count of the request (the old one is dropped).
  void SetRequest(UiDataLoadRequest* newRequest);
  // A new promise object settled by the request's result (null without a
  // request or a promise class).
  void ToPromise(ScriptRef* out) const;

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  UiDataLoadRequest* request = nullptr;

 private:
  ~StringListObject();
};

// The wrappers of a scene object (0xc8a16abf), a transform link
// (0xec76d131) and a view owner (0xb673d7e4): each holds a counted
// reference to its wrapped object.
class ObjectWrapper {
 public:
  ObjectWrapper() = default;
  ObjectWrapper(const ObjectWrapper&) = delete;
  ObjectWrapper& operator=(const ObjectWrapper&) = delete;
  virtual ~ObjectWrapper();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ObjectWrapper* wrapper);

  // Called whenever the wrapped object is stored.
  virtual void OnWrappedObjectSet() {}
  virtual bool IsWrappedValid() const;

  std::atomic<int32_t> refCount{1};
  WeakRef weakSelf;
  ScriptRef wrapped;
};

class SceneObjectWrapper final : public ObjectWrapper {
 public:
  static constexpr uint32_t ClassHash = 0xc8a16abfu;
  static constexpr uint32_t WrappedClass = 0x4da166edu;
  static constexpr uint32_t WrappedProperty = 0x160517cfu;
};

class LinkWrapper final : public ObjectWrapper {
 public:
  static constexpr uint32_t ClassHash = 0xec76d131u;
  static constexpr uint32_t WrappedClass = 0x8c68a61du;
  static constexpr uint32_t WrappedProperty = 0xa89e716eu;
  bool IsWrappedValid() const override;
};

class ViewOwnerWrapper final : public ObjectWrapper {
 public:
  static constexpr uint32_t ClassHash = 0xb673d7e4u;
  static constexpr uint32_t WrappedClass = 0xdac15c95u;
  static constexpr uint32_t WrappedProperty = 0x38517703u;
  // The wrapped object's view, read again whenever the object is stored
  // (also through the property), so it never names a view of an object
  // that was replaced.
  void OnWrappedObjectSet() override;
  bool IsWrappedValid() const override;
  const void* ownerView = nullptr;
};

// What the view-owner wrapper reads of another module's objects, through
// functions that module installs: the view an object owns (null when
// none) and the view's slot in the global view arrays (-1 none).
using OwnerViewFunction = const void* (*)(ScriptObject* owner);
using ViewSlotFunction = int32_t (*)(const void* view);
void SetOwnerViewFunctions(OwnerViewFunction owner, ViewSlotFunction slot);

StringListObject* StringListObjectOf(ScriptObject* object);
SceneObjectWrapper* SceneObjectWrapperOf(ScriptObject* object);
LinkWrapper* LinkWrapperOf(ScriptObject* object);
ViewOwnerWrapper* ViewOwnerWrapperOf(ScriptObject* object);

// The natives of the global functions.
void NewStringListObject(ScriptRef* out, ScriptObject* array);
void WrapInClassC8A16ABF(ScriptRef* out, ScriptObject* object);
void WrapInClassEC76D131(ScriptRef* out, ScriptObject* object);
void WrapInClassB673D7E4(ScriptRef* out, ScriptObject* object);

// The six global functions: hash, thunk and checker.
struct MapHudFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};
inline constexpr int32_t MapHudFunctionCount = 6;
// The checkers of the four object functions: argument class, result class.
bool CheckSignatureClass2C24ADACClass40ACADD9(ScriptCheckContext* context);
bool CheckSignatureClassC8A16ABFClass4DA166ED(ScriptCheckContext* context);
bool CheckSignatureClassEC76D131Class8C68A61D(ScriptCheckContext* context);
bool CheckSignatureClassB673D7E4ClassDAC15C95(ScriptCheckContext* context);
const MapHudFunction* GetMapHudFunction(uint32_t hash);

// The classes' registration and release, by class hash (the four classes
// above).
void LoadStringListClass(ScriptClass* scriptClass);
void LoadSceneObjectWrapperClass(ScriptClass* scriptClass);
void LoadLinkWrapperClass(ScriptClass* scriptClass);
void LoadViewOwnerWrapperClass(ScriptClass* scriptClass);
void ReleaseStringListClass();
void ReleaseSceneObjectWrapperClass();
void ReleaseLinkWrapperClass();
void ReleaseViewOwnerWrapperClass();
ClassRef StringListClass();
ClassRef SceneObjectWrapperClass();
ClassRef LinkWrapperClass();
ClassRef ViewOwnerWrapperClass();
ScriptBindingTable* GetStringListTable();

}  // namespace engine
