/*
 * Makes script objects that each carry a settle-once record, and lets native code settle, cancel
 * and read them. The object's native part holds a pointer to a heap record, and the address of the
 * holder table marks that pointer as a promise's. Every call that takes a promise goes through
 * RecordOf, which answers null for anything else, so such calls fall back to false or a default
 * value. Only the class pointer is atomic; the records have no lock.
 */
#include "script/values/script_promise.h"

#include <atomic>
#include <new>
#include <utility>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

std::atomic<ScriptClass*> g_promiseClass{nullptr};

struct PromiseRecord {
  ScriptPromiseState state = ScriptPromiseState::Pending;
  int32_t code = 0;
  EngineString message;
  ScriptValue value;
  ScriptPromiseCanceller canceller;
};

void DestroyPromisePart(ScriptNativePart* part);
// Serves twice: its function frees the record, and its address is the tag RecordOf compares before
// casting the word.
const ScriptHolderTable kPromiseHolder{&DestroyPromisePart};

void DestroyPromisePart(ScriptNativePart* part) {
  delete static_cast<PromiseRecord*>(part->word);
  // Cleared so that a second run would delete null, which does nothing.
  part->word = nullptr;
}

bool InstallRecord(ScriptObject* instance) {
  auto* record = new (std::nothrow) PromiseRecord();
  if (record == nullptr) return false;
  // The object owns the record only once this succeeds; until then it must be deleted here.
  if (!instance->InstallNativePart(&kPromiseHolder, record)) {
    delete record;
    return false;
  }
  return true;
}

bool ConstructPromisePart(ScriptClass*, void*, ScriptObject* instance) {
  if (instance != nullptr) InstallRecord(instance);
  return false;
}

PromiseRecord* RecordOf(const ScriptRef& ref) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  ScriptNativePart* part = object->NativePartAddress();
  // The word may be cast only after the holder matches, since another class's native part can hold
  // something else there.
  if (part == nullptr || part->holder != &kPromiseHolder) return nullptr;
  return static_cast<PromiseRecord*>(part->word);
}

}  // namespace

void SetScriptPromiseClass(ScriptClass* promiseClass) { g_promiseClass.store(promiseClass); }
ScriptClass* GetScriptPromiseClass() { return g_promiseClass.load(); }

void SetScriptPromiseCallbacks(ScriptClass* promiseClass) {
  if (promiseClass == nullptr) return;
  promiseClass->SetNativePartCallbacks(&ConstructPromisePart);
}

namespace {

// The class the environment builds under the promise class's hash, when a
// module registered one (the script library's Future): it becomes the
// promise class again after another one was taken away.
ScriptClass* RegisteredPromiseClass() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->HandlerCount(ScriptPromiseClassHash) == 0) return nullptr;
  const ClassRef built = environment->BuildClass(ScriptPromiseClassHash);
  // Stored so that the next NewScriptPromise finds the class without asking the environment.
  if (built) SetScriptPromiseClass(built.Get());
  return built.Get();
}

}  // namespace

void NewScriptPromise(ScriptRef* out) {
  // Cleared first, so each early return leaves the caller with null rather than an older object.
  out->Reset();
  ScriptClass* promiseClass = GetScriptPromiseClass();
  if (promiseClass == nullptr) promiseClass = RegisteredPromiseClass();
  ScriptVm* vm = promiseClass != nullptr ? promiseClass->Vm() : nullptr;
  if (vm == nullptr) return;
  ScriptConstructionRecord record;
  record.initializer = [](ScriptObject* instance, void*) { return InstallRecord(instance); };
  vm->CreateObjectWith(vm->ObjectAllocator(), ClassRef::FromClass(promiseClass), &record, out);
}

bool ResolveScriptPromise(const ScriptRef& promise, const ScriptValue& value) {
  PromiseRecord* record = RecordOf(promise);
  if (record == nullptr || record->state != ScriptPromiseState::Pending) return false;
  // The state changes before the canceller is dropped, so code run by the canceller's destruction
  // already finds the promise settled. The first settling wins: after a resolve, a reject with
  // code 3 returns false and the code stays 0.
  record->state = ScriptPromiseState::Resolved;
  record->value = value;
  // A settled promise cannot be cancelled; its canceller (which may hold
  // references) goes at once.
  record->canceller = nullptr;
  return true;
}

bool RejectScriptPromise(const ScriptRef& promise, int32_t code, std::string_view message) {
  PromiseRecord* record = RecordOf(promise);
  if (record == nullptr || record->state != ScriptPromiseState::Pending) return false;
  record->state = ScriptPromiseState::Rejected;
  record->code = code;
  record->message = message;
  record->canceller = nullptr;
  return true;
}

bool SetScriptPromiseCanceller(const ScriptRef& promise, ScriptPromiseCanceller canceller) {
  PromiseRecord* record = RecordOf(promise);
  if (record == nullptr) return false;
  // The state is not tested here; a canceller given to a settled promise is stored, but
  // CancelScriptPromise will not run it.
  record->canceller = std::move(canceller);
  return true;
}

bool CancelScriptPromise(const ScriptRef& promise) {
  PromiseRecord* record = RecordOf(promise);
  if (record == nullptr || record->state != ScriptPromiseState::Pending || record->canceller.IsEmpty()) return false;
  // Taken out first: the canceller may settle the promise.
  ScriptPromiseCanceller canceller = std::move(record->canceller);
  // Emptied before the call, so a nested or later cancel returns false. The record is not touched
  // after the call, and the promise stays Pending unless the canceller settles it.
  record->canceller = nullptr;
  return canceller();
}

bool IsScriptPromise(const ScriptRef& promise) { return RecordOf(promise) != nullptr; }

ScriptPromiseState GetScriptPromiseState(const ScriptRef& promise) {
  const PromiseRecord* record = RecordOf(promise);
  return record != nullptr ? record->state : ScriptPromiseState::Pending;
}

int32_t GetScriptPromiseCode(const ScriptRef& promise) {
  const PromiseRecord* record = RecordOf(promise);
  return record != nullptr ? record->code : 0;
}

ScriptValue GetScriptPromiseValue(const ScriptRef& promise) {
  const PromiseRecord* record = RecordOf(promise);
  return record != nullptr ? record->value : ScriptValue();
}

EngineString GetScriptPromiseMessage(const ScriptRef& promise) {
  const PromiseRecord* record = RecordOf(promise);
  return record != nullptr ? record->message : EngineString();
}

}  // namespace engine
