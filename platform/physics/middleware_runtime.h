#pragma once
// The physics and navigation runtime's start-up side: the class descriptors
// and class-information records it reads, its thread slots (the calling
// thread's context and timing stream), registration nodes, named function
// entries, static objects and small constants that start-up hands it.
//
// Everything here is written by start-up steps before the program entry and
// read afterwards. The registries and list heads are constant-initialised,
// so that an entry made by a step that runs before their own file's
// initialisers is never lost; no constructor here reads a parent descriptor
// or a member list, since those may not be complete until start-up is over.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/stream.h"
#include "platform/physics/physics_engine.h"

namespace engine::phx {

// ---------------------------------------------------------------------------
// Class descriptors

struct MiddlewareEnumItem {
  const char* name;
  int32_t value;
};

struct MiddlewareClassEnum {
  const char* name;
  const MiddlewareEnumItem* items;
  int32_t itemCount;
  int32_t flags;
};

// One member a class adds to its parent. `enumeration` labels the member's
// values; in the lists that name one it is filled at start-up from the
// enumeration's reference variable.
struct MiddlewareClassMember {
  const char* name;
  uint32_t type;
  const MiddlewareClassEnum* enumeration;
  uint16_t offset;
  uint16_t flags;
};

class MiddlewareClassDescriptor {
 public:
  // Zero: "not built yet". Descriptors live in zero-filled storage and are
  // built in place by their start-up step.
  constexpr MiddlewareClassDescriptor() = default;
  // Records the values and enters the descriptor in the class registry;
  // reads neither `parent` nor the entries of `members`.
  MiddlewareClassDescriptor(const char* name, const MiddlewareClassDescriptor* parent, uint32_t objectSize,
                            const void* interfaces, uint32_t interfaceCount, const MiddlewareClassEnum* enums,
                            uint32_t enumCount, const MiddlewareClassMember* members, uint32_t memberCount,
                            const void* defaults, const void* attributes, uint32_t flags, uint32_t version);

  const char* name = nullptr;
  const MiddlewareClassDescriptor* parent = nullptr;
  uint32_t objectSize = 0;
  const void* interfaces = nullptr;
  uint32_t interfaceCount = 0;
  const MiddlewareClassEnum* enums = nullptr;
  uint32_t enumCount = 0;
  const MiddlewareClassMember* members = nullptr;
  uint32_t memberCount = 0;
  const void* defaults = nullptr;
  const void* attributes = nullptr;
  uint32_t flags = 0;
  uint32_t version = 0;
  // Registry link (newest first).
  const MiddlewareClassDescriptor* nextRegistered = nullptr;
};

// The descriptors constructed so far, newest first.
const MiddlewareClassDescriptor* FirstRegisteredClass();
int32_t RegisteredClassCount();
// The first registered descriptor (in construction order) of that name; a
// name is unique only within the runtime's main set. Null when none.
const MiddlewareClassDescriptor* FindRegisteredClass(std::string_view name);

// The runtime's serializer: writes `object`, an object of the described
// class, to `writer`: the class name (16-bit length, bytes), the version
// (32-bit), then the value of every member from the root class down, each
// as many bytes as its type is wide. False, with what was written so far
// left in the stream, for a null argument, a chain deeper than 16 links, a
// member outside the object's size or a failed write.
bool SerializeClassObject(const void* object, const MiddlewareClassDescriptor* descriptor, ByteStream* writer);
// Bytes a member of that type takes (0 for an unknown type).
uint32_t MiddlewareMemberWidth(uint32_t type);

// ---------------------------------------------------------------------------
// Class-information records

using MiddlewareClassFunction = void (*)();
using MiddlewareClassStartup = uint64_t (*)();

struct MiddlewareClassInfo {
  const char* name;
  const void* classData;
  MiddlewareClassFunction firstFunction;
  MiddlewareClassFunction secondFunction;
  uint64_t startupValue;
  uint64_t objectSize;
};

// The class code of the runtime's recorded classes: per class index (0 to
// MiddlewareRecordedClassCount - 1) its data item, its two functions and its
// start-up function, all distinct. Out-of-range indexes give null.
inline constexpr int32_t MiddlewareRecordedClassCount = 306;
const void* MiddlewareClassData(int32_t index);
MiddlewareClassFunction MiddlewareClassFirstFunction(int32_t index);
MiddlewareClassFunction MiddlewareClassSecondFunction(int32_t index);
MiddlewareClassStartup MiddlewareClassStartupFunction(int32_t index);
// How often the class's start-up function ran (tests and reports).
int32_t MiddlewareClassStartupCalls(int32_t index);

// ---------------------------------------------------------------------------
// Thread slots

// A thread-local storage index (an engine ThreadSlot); `valid` is false
// until the slot is allocated and stays false when none was free.
struct MiddlewareThreadSlot {
  uint32_t index = 0;
  bool valid = false;
};

// The three slots: the context, the timing stream and one the program never
// reads.
extern constinit MiddlewareThreadSlot MiddlewareContextSlot;
extern constinit MiddlewareThreadSlot MiddlewareTimerSlot;
extern constinit MiddlewareThreadSlot MiddlewareSpareSlot;

// Makes the key of a slot (marks it valid) or leaves it invalid; true on
// success. Release deletes a valid key and marks the slot invalid.
bool AllocateThreadSlot(MiddlewareThreadSlot* slot);
void ReleaseThreadSlot(MiddlewareThreadSlot* slot);
// The calling thread's value of a valid slot; null for an invalid one.
void* ReadThreadSlot(const MiddlewareThreadSlot& slot);
bool WriteThreadSlot(const MiddlewareThreadSlot& slot, void* value);

// A thread's timing stream: records are appended while they fit.
struct MiddlewareTimerStream {
  uint8_t* write = nullptr;
  uint8_t* end = nullptr;
  // Appends `size` bytes when the write position is below the end and they
  // fit before it; false otherwise.
  bool Append(const void* record, size_t size);
};

// A thread's runtime context: the allocator every runtime object of the
// thread is made and freed with.
struct MiddlewareThreadContext {
  Allocator* allocator = nullptr;
  ThreadMemory* memory = nullptr;
};

// The calling thread's context and timing stream; null when the thread has
// not entered the runtime or the slot's key could not be made.
MiddlewareThreadContext* GetMiddlewareThreadContext();
MiddlewareTimerStream* GetMiddlewareTimerStream();

// Memory of a runtime object, through the calling thread's context (its
// allocator's allocate and free); a thread that has not entered the runtime
// takes the engine's memory directly. The context's allocator is the
// engine's memory too, whose blocks carry their own size and heap, so a
// block may be freed on any thread, entered or not.
void* AllocateRuntimeMemory(size_t size);
void FreeRuntimeMemory(void* block, size_t size);

// Stores the calling thread's context and stream in the slots the first
// time the thread enters the runtime (Engine::InitThread calls it); later
// calls keep what is stored. False when a slot is invalid.
bool EnterMiddlewareThread(ThreadMemory* memory);
// Clears the calling thread's slots and frees what EnterMiddlewareThread made.
void LeaveMiddlewareThread();

// ---------------------------------------------------------------------------
// Registration list, named function entries, static objects

struct MiddlewareRegistrationNode {
  const void* first;
  const void* second;
  MiddlewareRegistrationNode* next;
  const void* fourth;
};
extern constinit MiddlewareRegistrationNode* MiddlewareRegistrationList;

using MiddlewareEntryFunction = int32_t (*)(void* argument);

class MiddlewareFunctionEntry {
 public:
  constexpr MiddlewareFunctionEntry() = default;
  MiddlewareFunctionEntry(const char* name, MiddlewareEntryFunction function);
  MiddlewareFunctionEntry(const char* name, void** variable, MiddlewareEntryFunction function);

  const char* name = nullptr;
  void** variable = nullptr;
  MiddlewareEntryFunction function = nullptr;
  const MiddlewareFunctionEntry* nextEntry = nullptr;
};
const MiddlewareFunctionEntry* FirstFunctionEntry();
int32_t FunctionEntryCount();

// A static object of the runtime made by one of its constructors; `kind`
// tells which constructor, the arguments are kept as given.
struct MiddlewareStaticObject {
  constexpr MiddlewareStaticObject() = default;
  MiddlewareStaticObject(int32_t kind, uint64_t first = 0, uint64_t second = 0, uint64_t third = 0,
                         uint64_t fourth = 0);
  int32_t kind = 0;
  uint64_t arguments[4] = {};
  uint32_t field = 0;  // the field start-up updates atomically (one object)
  bool constructed = false;
};
// Destroys a static object (its exit routine).
void DestroyStaticObject(MiddlewareStaticObject* object);

// Runtime routines and constants start-up uses.
uint32_t PackColorBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
extern const int32_t MiddlewareFlagConstant;
extern const int32_t MiddlewareObjectConstants[2];
extern const float MiddlewareSplatConstants[3];
extern const float MiddlewareVectorPairSource[8];
extern const float MiddlewareBlockConstants[4][4];
int32_t MiddlewareStaticFunction(void* argument);

}  // namespace engine::phx
