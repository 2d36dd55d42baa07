/*
 * Keeps, for each message kind, an array of handlers sorted by priority, and hands out the
 * process-wide numbers that identify the kinds. Registration marks a part class's bit in the table
 * and then inserts its handlers. A run looks up the kind and calls its handlers until one returns
 * false. The kind getters draw their number on first use, so no start-up order is needed between
 * them.
 */
#include "core/objects/message_handlers.h"

#include <atomic>
#include <new>

#include "engine/atomics.h"

namespace engine {

namespace {

constexpr uint32_t kHandlerWord = ElementWordOf<MessageHandlerEntry>();

// Mirrors the table's private KindEntry, which code at this scope cannot name. The element word
// made from it is used to grow and free the array of KindEntry, so the two structs must change
// together.
struct KindSlot {
  int32_t kind;
  EngineArray handlers;
};
constexpr uint32_t kKindWord = ElementWordOf<KindSlot>();

// Each state and value pair draws one index; later calls only load the stored value.
int32_t TakeKind(int32_t* state, int32_t* value) {
  RunOnce(state, [value] { AtomicStore(value, NewTypeIndex()); });
  return AtomicLoad(value);
}

}  // namespace

int32_t NewTypeIndex() {
  static std::atomic<int32_t> next{0};
  // Returns the value before the increment, so the first caller gets 0. Relaxed order is enough
  // because only uniqueness matters and no other data is published with the number.
  return next.fetch_add(1, std::memory_order_relaxed);
}

MessageHandlerTable::~MessageHandlerTable() {
  // The inner handler arrays go first, since their headers live in the storage that the next line
  // frees.
  for (int32_t i = 0; i < kinds_.count; ++i) ArrayAt<KindEntry>(kinds_, i).handlers.Free(kHandlerWord);
  kinds_.Free(kKindWord);
}

bool MessageHandlerTable::MarkClass(int32_t classBit) {
  if (classBit < 0 || classBit >= ClassBits || HasClass(classBit)) return false;
  // Bit 70, for example, is bit 6 of word 1.
  classBits_[classBit / 64] |= uint64_t{1} << (classBit % 64);
  return true;
}

bool MessageHandlerTable::HasClass(int32_t classBit) const {
  if (classBit < 0 || classBit >= ClassBits) return false;
  return (classBits_[classBit / 64] >> (classBit % 64)) & 1u;
}

// Searches linearly. The result points into the storage of kinds_, so don't hold it across a call
// that may add a kind.
EngineArray* MessageHandlerTable::FindKind(int32_t kind, bool create) {
  for (int32_t i = 0; i < kinds_.count; ++i) {
    if (ArrayAt<KindEntry>(kinds_, i).kind == kind) return &ArrayAt<KindEntry>(kinds_, i).handlers;
  }
  if (!create) return nullptr;
  const KindEntry fresh{kind, {}};
  auto* made = static_cast<KindEntry*>(kinds_.Grow(kKindWord, &fresh));
  return made != nullptr ? &made->handlers : nullptr;
}

const EngineArray* MessageHandlerTable::FindKind(int32_t kind) const {
  return const_cast<MessageHandlerTable*>(this)->FindKind(kind, false);
}

// With equal priorities the search stops at whichever equal entry it meets first, so registration
// order is not kept. Adding A, B and C at the same priority gives A, then B A, then B C A, because
// the third search starts at index 1. Handlers that depend on each other's order need different
// priorities.
bool MessageHandlerTable::Insert(int32_t kind, uint32_t priority, MessageHandler handler) {
  EngineArray* entries = FindKind(kind, true);
  if (entries == nullptr) return false;
  int32_t lo = 0;
  int32_t hi = entries->count;
  int32_t at = -1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) >> 1;
    const uint32_t p = ArrayAt<MessageHandlerEntry>(*entries, mid).priority;
    if (p == priority) {
      at = mid;
      break;
    }
    if (p < priority) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (at < 0) at = lo;
  const MessageHandlerEntry entry{priority, handler};
  return entries->InsertAt(at, 1, &entry, kHandlerWord) != nullptr;
}

const MessageHandlerEntry* MessageHandlerTable::Handlers(int32_t kind, int32_t* count) const {
  const EngineArray* entries = FindKind(kind);
  *count = entries != nullptr ? entries->count : 0;
  return entries != nullptr ? ArrayItems<MessageHandlerEntry>(*entries) : nullptr;
}

// A kind without handlers counts as a completed run and returns true.
bool MessageHandlerTable::Run(int32_t kind, CompositeObject* object, void* argument) const {
  int32_t count = 0;
  const MessageHandlerEntry* entries = Handlers(kind, &count);
  for (int32_t i = 0; i < count; ++i) {
    if (!entries[i].handler(object, argument)) return false;
  }
  return true;
}

void RegisterPartClassHandlers(MessageHandlerTable* table, int32_t classBit, const PartHandler* handlers,
                               int32_t count) {
  // The bit is set before the inserts, so a second call for the same class adds no duplicates.
  if (table == nullptr || !table->MarkClass(classBit)) return;
  for (int32_t i = 0; i < count; ++i) {
    table->Insert(handlers[i].kind, MessageHandlerTable::DefaultPriority, handlers[i].handler);
  }
}

// Each getter owns its statics, and constant initialisation makes them usable from other static
// initialisers. The numbers follow the order of first calls, so they can differ between runs and
// must not be stored.
#define OBJECT_MESSAGE_KIND(Getter)            \
  int32_t Getter() {                           \
    static constinit int32_t state = 0;        \
    static constinit int32_t value = -1;       \
    return TakeKind(&state, &value);           \
  }

OBJECT_MESSAGE_KIND(GetObjectSetupMessageKind)
OBJECT_MESSAGE_KIND(GetObjectSecondSetupMessageKind)
OBJECT_MESSAGE_KIND(GetObjectEndMessageKind)
OBJECT_MESSAGE_KIND(GetCreateAttachmentMessageKind)
OBJECT_MESSAGE_KIND(GetTransformMessageKind)
OBJECT_MESSAGE_KIND(GetTransformUpdateMessageKind)

#undef OBJECT_MESSAGE_KIND

}  // namespace engine
