/*
 * Keeps the process-wide and per-thread state the physics runtime works on. Descriptors and
 * function entries link themselves into lists as they are constructed, and SerializeClassObject
 * writes an object by walking its descriptor's parents. For threads, the context and timer slots
 * must be allocated before EnterMiddlewareThread, which points them at the calling thread's own
 * ThreadState; the getters then find it until LeaveMiddlewareThread clears the slots. Runtime
 * memory goes through the allocator in that context, or straight to the engine when the thread has
 * none.
 */
#include "platform/physics/middleware_runtime.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/thread_slot.h"

namespace engine::phx {

// ---------------------------------------------------------------------------
// Class descriptors

namespace {

// Constant-initialised: descriptors built before this file's own
// initialisers still land in the registry.
constinit const MiddlewareClassDescriptor* g_firstClass = nullptr;
constinit int32_t g_classCount = 0;

}  // namespace

// nextRegistered takes the old head in the initialiser list, before the body makes this descriptor
// the head; registering A and then B gives B, A, null. Nothing here unlinks a descriptor, so it
// has to live as long as the list is walked.
MiddlewareClassDescriptor::MiddlewareClassDescriptor(const char* name, const MiddlewareClassDescriptor* parent,
                                                     uint32_t objectSize, const void* interfaces,
                                                     uint32_t interfaceCount, const MiddlewareClassEnum* enums,
                                                     uint32_t enumCount, const MiddlewareClassMember* members,
                                                     uint32_t memberCount, const void* defaults,
                                                     const void* attributes, uint32_t flags, uint32_t version)
    : name(name),
      parent(parent),
      objectSize(objectSize),
      interfaces(interfaces),
      interfaceCount(interfaceCount),
      enums(enums),
      enumCount(enumCount),
      members(members),
      memberCount(memberCount),
      defaults(defaults),
      attributes(attributes),
      flags(flags),
      version(version),
      nextRegistered(g_firstClass) {
  g_firstClass = this;
  ++g_classCount;
}

const MiddlewareClassDescriptor* FirstRegisteredClass() { return g_firstClass; }
int32_t RegisteredClassCount() { return g_classCount; }

const MiddlewareClassDescriptor* FindRegisteredClass(std::string_view name) {
  // The list runs newest first; the oldest match is the one wanted.
  const MiddlewareClassDescriptor* found = nullptr;
  // The walk goes to the end without stopping at a match, so that older ones overwrite newer ones.
  // With "A", "B" and a second "A" registered in that order, it meets the second "A" first and
  // answers the first.
  for (const MiddlewareClassDescriptor* d = g_firstClass; d != nullptr; d = d->nextRegistered)
    if (d->name != nullptr && name == d->name) found = d;
  return found;
}

// The type is the index into the table: 3 is a half of 2 bytes, 6 a pointer-sized value of 8. Type
// 0 and types from 10 up have width 0, which SerializeClassObject treats as a failure.
uint32_t MiddlewareMemberWidth(uint32_t type) {
  // bool, byte, half, int, unsigned, pointer-sized, enum, float, double
  constexpr uint32_t Widths[10] = {0, 1, 1, 2, 4, 4, 8, 4, 4, 8};
  return type < 10 ? Widths[type] : 0;
}

// The output is a 16-bit name length, the name without its terminator, the version, then the
// members' raw bytes in the machine's own byte order with no padding between them. Checks and
// writes are interleaved, so a false answer may leave part of the record in the writer.
bool SerializeClassObject(const void* object, const MiddlewareClassDescriptor* descriptor, ByteStream* writer) {
  constexpr int32_t MaxChain = 16;
  if (object == nullptr || descriptor == nullptr || writer == nullptr || descriptor->name == nullptr) return false;
  const MiddlewareClassDescriptor* chain[MaxChain + 1];
  int32_t links = 0;
  for (const MiddlewareClassDescriptor* d = descriptor; d != nullptr; d = d->parent) {
    // Seventeen classes fit: the last is stored while links is 16, and an eighteenth finds links
    // at 17 and fails. The same limit ends a parent chain that loops back on itself.
    if (links > MaxChain) return false;
    chain[links++] = d;
  }
  const std::string_view name(descriptor->name);
  if (name.size() > 0xFFFF) return false;
  const uint16_t nameLength = static_cast<uint16_t>(name.size());
  if (!writer->Write(&nameLength, sizeof(nameLength)) || !writer->Write(name.data(), name.size()) ||
      !writer->Write(&descriptor->version, sizeof(descriptor->version)))
    return false;
  const auto* bytes = static_cast<const uint8_t*>(object);
  // The chain was gathered from the class up to its root, so walking it backwards writes the
  // root's members first: for C derived from B derived from A, the order is A, B, C.
  for (int32_t k = links - 1; k >= 0; --k) {
    const MiddlewareClassDescriptor* d = chain[k];
    for (uint32_t m = 0; m < d->memberCount; ++m) {
      const MiddlewareClassMember& member = d->members[m];
      const uint32_t width = MiddlewareMemberWidth(member.type);
      // Offsets are applied to the start of the whole object, so inherited members are also
      // checked against the size of the class being written, not of the parent that lists them. A
      // member of width 8 at offset 12 needs an object of at least 20 bytes.
      if (width == 0 || uint32_t{member.offset} + width > descriptor->objectSize) return false;
      if (!writer->Write(bytes + member.offset, width)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Class code of the recorded classes

namespace {

constexpr int32_t RecordedCount = MiddlewareRecordedClassCount;
constinit int32_t g_startupCalls[RecordedCount] = {};
constinit int32_t g_functionCalls[2][RecordedCount] = {};
const uint64_t ClassDataItems[RecordedCount] = {};

// Each class's functions touch a counter of their own, so no two of them
// have the same code (and none is folded into another).
template <int32_t N>
void FirstClassFunction() {
  ++g_functionCalls[0][N];
}
template <int32_t N>
void SecondClassFunction() {
  ++g_functionCalls[1][N];
}
// The unsigned product wraps modulo 2^64, and because the factor is odd, different values of N
// still give different results.
template <int32_t N>
uint64_t ClassStartupFunction() {
  ++g_startupCalls[N];
  // The first class's start-up value is 0, like several of the runtime's.
  return static_cast<uint64_t>(N) * 0x9E3779B97F4A7C15ull;
}

struct ClassCode {
  MiddlewareClassFunction first;
  MiddlewareClassFunction second;
  MiddlewareClassStartup startup;
};

// Expands the index pack into one entry per class, so entry k holds the three functions
// instantiated for k. The array sits in a struct because a function cannot return a bare array.
template <int32_t... N>
constexpr auto MakeClassCode(std::integer_sequence<int32_t, N...>) {
  struct Table {
    ClassCode code[sizeof...(N)];
  };
  return Table{{{&FirstClassFunction<N>, &SecondClassFunction<N>, &ClassStartupFunction<N>}...}};
}

constexpr auto ClassCodeTable = MakeClassCode(std::make_integer_sequence<int32_t, RecordedCount>{});

// The accessors below share this check, so an index outside the table gives null, or 0 for the
// call count, instead of a read past the arrays.
bool InRange(int32_t index) { return index >= 0 && index < RecordedCount; }

}  // namespace

const void* MiddlewareClassData(int32_t index) { return InRange(index) ? &ClassDataItems[index] : nullptr; }
MiddlewareClassFunction MiddlewareClassFirstFunction(int32_t index) {
  return InRange(index) ? ClassCodeTable.code[index].first : nullptr;
}
MiddlewareClassFunction MiddlewareClassSecondFunction(int32_t index) {
  return InRange(index) ? ClassCodeTable.code[index].second : nullptr;
}
MiddlewareClassStartup MiddlewareClassStartupFunction(int32_t index) {
  return InRange(index) ? ClassCodeTable.code[index].startup : nullptr;
}
int32_t MiddlewareClassStartupCalls(int32_t index) { return InRange(index) ? g_startupCalls[index] : 0; }

// ---------------------------------------------------------------------------
// Thread slots

constinit MiddlewareThreadSlot MiddlewareContextSlot;
constinit MiddlewareThreadSlot MiddlewareTimerSlot;
constinit MiddlewareThreadSlot MiddlewareSpareSlot;

// The slots are the engine's per-thread slots (its thread-local storage).
bool AllocateThreadSlot(MiddlewareThreadSlot* slot) {
  if (slot == nullptr) return false;
  const int32_t index = ThreadSlot::Allocate();
  // A failed allocation also stores index 0, which may be a real slot, so only the valid flag
  // tells whether the index can be used.
  slot->index = index >= 0 ? static_cast<uint32_t>(index) : 0;
  slot->valid = index >= 0;
  return slot->valid;
}

// Clearing the flag makes a second release do nothing, so an index that has since gone to another
// user is not freed through this slot.
void ReleaseThreadSlot(MiddlewareThreadSlot* slot) {
  if (slot == nullptr || !slot->valid) return;
  ThreadSlot::Free(static_cast<int32_t>(slot->index));
  slot->valid = false;
}

// Null means either that the slot was not allocated or that this thread has stored nothing in it;
// EnterMiddlewareThread relies on the second to see a first entry.
void* ReadThreadSlot(const MiddlewareThreadSlot& slot) {
  return slot.valid ? ThreadSlot::Get(static_cast<int32_t>(slot.index)) : nullptr;
}

// The values point into the thread's own storage: nothing to destroy.
bool WriteThreadSlot(const MiddlewareThreadSlot& slot, void* value) {
  return slot.valid && ThreadSlot::Set(static_cast<int32_t>(slot.index), value, nullptr);
}

// A record is taken whole or not at all. With 24 bytes left, a record of 24 fits and brings write
// to end; after that even an empty record is refused, since write must be below end.
bool MiddlewareTimerStream::Append(const void* record, size_t size) {
  if (write == nullptr || record == nullptr || write >= end || size > static_cast<size_t>(end - write)) return false;
  std::memcpy(write, record, size);
  write += size;
  return true;
}

namespace {

// Runtime objects of a thread go through the engine's memory of the thread.
class EngineMemoryAllocator final : public Allocator {
 public:
  void* Allocate(size_t size) override { return Engine::Allocate(size); }
  void Free(void* block, size_t size) override { Engine::Free(block, size); }
};

// One allocator serves every context and is never destroyed: a context may
// still be in its slot while the thread's exit handlers or the process's
// static destructors free runtime objects, and it must not point at an
// allocator that has gone (the thread's state below is left trivially
// destructible for the same reason).
EngineMemoryAllocator& ContextAllocator() {
  static auto* allocator = new EngineMemoryAllocator;
  return *allocator;
}

constexpr size_t TimerBufferSize = 1024;

struct ThreadState {
  MiddlewareThreadContext context;
  MiddlewareTimerStream stream;
  uint8_t buffer[TimerBufferSize];
};

// The thread's own storage; the slots point into it while the thread is in
// the runtime.
thread_local ThreadState t_state;
static_assert(std::is_trivially_destructible_v<ThreadState>, "the slots may outlive the thread's exit handlers");

}  // namespace

MiddlewareThreadContext* GetMiddlewareThreadContext() {
  return static_cast<MiddlewareThreadContext*>(ReadThreadSlot(MiddlewareContextSlot));
}

MiddlewareTimerStream* GetMiddlewareTimerStream() {
  return static_cast<MiddlewareTimerStream*>(ReadThreadSlot(MiddlewareTimerSlot));
}

void* AllocateRuntimeMemory(size_t size) {
  MiddlewareThreadContext* context = GetMiddlewareThreadContext();
  if (context != nullptr && context->allocator != nullptr) return context->allocator->Allocate(size);
  return Engine::Allocate(size);
}

// The size must be the one the block was allocated with, as it is passed on to the allocator. A
// block obtained under ContextAllocator may be freed after the thread has left, because that
// allocator forwards to the same engine calls as the fallback.
void FreeRuntimeMemory(void* block, size_t size) {
  if (block == nullptr) return;
  MiddlewareThreadContext* context = GetMiddlewareThreadContext();
  if (context != nullptr && context->allocator != nullptr) {
    context->allocator->Free(block, size);
  } else {
    Engine::Free(block, size);
  }
}

// A thread that is already in gets the new memory but keeps its allocator and its place in the
// timer buffer: after 100 recorded bytes, a second entry goes on at byte 100.
bool EnterMiddlewareThread(ThreadMemory* memory) {
  if (!MiddlewareContextSlot.valid || !MiddlewareTimerSlot.valid) return false;
  ThreadState& state = t_state;
  state.context.memory = memory;
  if (ReadThreadSlot(MiddlewareContextSlot) == nullptr) {
    state.context.allocator = &ContextAllocator();
    if (!WriteThreadSlot(MiddlewareContextSlot, &state.context)) return false;
  }
  if (ReadThreadSlot(MiddlewareTimerSlot) == nullptr) {
    state.stream.write = state.buffer;
    state.stream.end = state.buffer + TimerBufferSize;
    if (!WriteThreadSlot(MiddlewareTimerSlot, &state.stream)) return false;
  }
  return true;
}

// The slots are cleared before the state, so the getters answer null by the time the context and
// stream are emptied. The null timer slot also makes the next entry start again at the beginning
// of the buffer.
void LeaveMiddlewareThread() {
  WriteThreadSlot(MiddlewareContextSlot, nullptr);
  WriteThreadSlot(MiddlewareTimerSlot, nullptr);
  t_state.context = {};
  t_state.stream = {};
}

// ---------------------------------------------------------------------------
// Registration list, named function entries, static objects

constinit MiddlewareRegistrationNode* MiddlewareRegistrationList = nullptr;

namespace {
constinit const MiddlewareFunctionEntry* g_firstEntry = nullptr;
constinit int32_t g_entryCount = 0;
}  // namespace

// Delegates with a null variable, so the linking and counting happen once, in the constructor
// below.
MiddlewareFunctionEntry::MiddlewareFunctionEntry(const char* name, MiddlewareEntryFunction function)
    : MiddlewareFunctionEntry(name, nullptr, function) {}

MiddlewareFunctionEntry::MiddlewareFunctionEntry(const char* name, void** variable, MiddlewareEntryFunction function)
    : name(name), variable(variable), function(function), nextEntry(g_firstEntry) {
  g_firstEntry = this;
  ++g_entryCount;
}

const MiddlewareFunctionEntry* FirstFunctionEntry() { return g_firstEntry; }
int32_t FunctionEntryCount() { return g_entryCount; }

MiddlewareStaticObject::MiddlewareStaticObject(int32_t kind, uint64_t first, uint64_t second, uint64_t third,
                                               uint64_t fourth)
    : kind(kind), arguments{first, second, third, fourth}, constructed(true) {}

// Only the flag changes: the kind and arguments stay readable, and the storage remains the
// caller's.
void DestroyStaticObject(MiddlewareStaticObject* object) {
  if (object != nullptr) object->constructed = false;
}

// The first byte lands lowest: 0x11, 0x22, 0x33, 0x44 pack to 0x44332211. Each byte is widened to
// unsigned before its shift, because a fourth byte of 0x80 or more would otherwise reach the sign
// bit of an int.
uint32_t PackColorBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

const int32_t MiddlewareFlagConstant = 1;
const int32_t MiddlewareObjectConstants[2] = {0x40, 0x7F};
const float MiddlewareSplatConstants[3] = {0.5f, 1.0e-6f, 3.40282347e38f};
const float MiddlewareVectorPairSource[8] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
const float MiddlewareBlockConstants[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

int32_t MiddlewareStaticFunction(void* argument) { return argument != nullptr ? 1 : 0; }

}  // namespace engine::phx
