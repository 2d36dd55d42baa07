#pragma once
// The service-document module's script classes: the active service, the
// service manager and the queue handle carry one count of their native (and
// the first two point back at their script object); the named-entry list is
// embedded in its object and points back at it; the small value classes
// carry a copy of their payload.
#include <atomic>
#include <cstdint>

#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ActiveService;
class NamedEntryList;
class ScriptClass;
class ScriptEnvironment;
class ServiceManager;
class TaskQueue;
struct ClassHandle;

inline constexpr uint32_t StringPairIntClassHash = 0xbc630fbf;
inline constexpr uint32_t ActiveServiceClassHash = 0xe24e455b;
inline constexpr uint32_t NamedEntryListClassHash = 0xd63d65ac;
inline constexpr uint32_t ObjectPairClassHash = 0xf1d0e46c;
inline constexpr uint32_t ObjectHolderClassHash = 0xd8041b97;
inline constexpr uint32_t IntegerValueClassHash = 0x2317d98c;
inline constexpr uint32_t TaskQueueHandleClassHash = 0x284f8d74;
inline constexpr uint32_t ServiceManagerClassHash = 0x5fa29f85;
inline constexpr uint32_t ServiceOwnerClassHash = 0x1188e100;

struct StringPairInt {
  EngineString first;
  EngineString second;
  int32_t value = 0;
};
struct ObjectPair {
  ScriptRef first;
  ScriptRef second;
};
struct ObjectHolder {
  ScriptRef object;
};
struct IntegerValue {
  int32_t value = 0;
};
// What scripts hand the manager as its owner.
struct ServiceOwner {
  ScriptRef object;
};

// What scripts hold of an active manager's queue: the queue and the active
// service, one count of each. Its two operations answer user queries with
// promises. Counted (atomic).
class TaskQueueHandle {
 public:
  // The platform's handle: takes a count of each; null when memory runs out.
  static TaskQueueHandle* Create(TaskQueue* queue, ActiveService* service);
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(TaskQueueHandle* handle);
  TaskQueue* Queue() const { return queue_; }
  ActiveService* Service() const { return service_; }

  // 1: the user name of the pair's first text, as a promise's script object.
  virtual bool RequestUserName(ScriptRef* out, const ScriptRef& pair);
  // 2: the user's picture at a size, likewise.
  virtual bool RequestUserPicture(ScriptRef* out, const ScriptRef& pair, int32_t size);

 protected:
  TaskQueueHandle(TaskQueue* queue, ActiveService* service);
  virtual ~TaskQueueHandle();

 private:
  std::atomic<int32_t> count_{1};
  TaskQueue* queue_ = nullptr;
  ActiveService* service_ = nullptr;
};

// Registers every class's definition with the environment; nothing without one.
void RegisterDocumentClasses(ScriptEnvironment* environment);
// Unregisters them and releases their handles; without an environment
// nothing happens and the handles stay set.
void ReleaseDocumentClasses(ScriptEnvironment* environment);
// The handler's work for class `classHash` on a class the environment built;
// false for a hash not of this module.
void RegisterDocumentClass(ScriptEnvironment* environment, uint32_t classHash);
void ReleaseDocumentClass(ScriptEnvironment* environment, uint32_t classHash);
bool DefineDocumentClass(uint32_t classHash, ScriptClass* scriptClass);
ClassHandle* DocumentClassHandle(uint32_t classHash);

// The value entry of the text pairs (SendTextToScriptObject reaches them
// through it): a text becomes the pair's first text. Installed at the
// module's start-up, removed at its shutdown.
bool RegisterDocumentValueReceivers();
void UnregisterDocumentValueReceivers();

// New objects wrapping an existing native with one more count of it: *out
// is cleared first and stays empty when the class is not defined.
bool BoxActiveService(ScriptRef* out, ActiveService* service);
bool BoxTaskQueueHandle(ScriptRef* out, TaskQueueHandle* handle);
bool BoxServiceManager(ScriptRef* out, ServiceManager* manager);

// Natives and payloads behind objects of the classes; null for an empty
// reference, a destroyed object, no part, or an object of another class.
ActiveService* ActiveServiceOf(const ScriptRef& object);
ServiceManager* ServiceManagerOf(const ScriptRef& object);
TaskQueueHandle* TaskQueueHandleOf(const ScriptRef& object);
StringPairInt* StringPairIntOf(const ScriptRef& object);
NamedEntryList* NamedEntryListOf(const ScriptRef& object);
ObjectPair* ObjectPairOf(const ScriptRef& object);
ObjectHolder* ObjectHolderOf(const ScriptRef& object);
IntegerValue* IntegerValueOf(const ScriptRef& object);
ServiceOwner* ServiceOwnerOf(const ScriptRef& object);

}  // namespace engine
