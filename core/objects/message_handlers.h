#pragma once
// Message handler tables of object classes: part classes add prioritised
// handlers for message kinds; an object class runs a kind's handlers in
// ascending priority. A bit per part class keeps a class from registering
// twice into one table.
//
// Message kinds are process-wide integers, each taken once from
// NewTypeIndex. Tables are changed without a lock during start-up or class
// registration and only read afterwards.
#include <cstdint>

#include "engine/array.h"
#include "engine/memory.h"

namespace engine {

class CompositeObject;

// A new process-wide sequential index, from 0. Its counter is its own:
// hook kinds and class bits index 64-bit sets, so the engine's type ids
// must not use up its low values.
int32_t NewTypeIndex();

// A handler: the object and the message's argument; false stops a run.
using MessageHandler = bool (*)(CompositeObject* object, void* argument);

struct MessageHandlerEntry {
  uint32_t priority;
  MessageHandler handler;
};

class MessageHandlerTable {
 public:
  static constexpr int32_t ClassBits = 128;
  static constexpr uint32_t DefaultPriority = 10000;

  MessageHandlerTable() = default;
  ~MessageHandlerTable();
  MessageHandlerTable(const MessageHandlerTable&) = delete;
  MessageHandlerTable& operator=(const MessageHandlerTable&) = delete;

  // Sets a class's bit; false when it was set already (or is out of range).
  bool MarkClass(int32_t classBit);
  bool HasClass(int32_t classBit) const;

  // Binary search over the priorities: at an entry of equal priority, the
  // new handler goes before it; otherwise before the first larger one.
  bool Insert(int32_t kind, uint32_t priority, MessageHandler handler);
  // The kind's entries in ascending priority (null when none).
  const MessageHandlerEntry* Handlers(int32_t kind, int32_t* count) const;
  // Runs the kind's handlers in order; false at the first false.
  bool Run(int32_t kind, CompositeObject* object, void* argument) const;

 private:
  struct KindEntry {
    int32_t kind;
    EngineArray handlers;  // MessageHandlerEntry
  };
  EngineArray* FindKind(int32_t kind, bool create);
  const EngineArray* FindKind(int32_t kind) const;

  uint64_t classBits_[ClassBits / 64] = {};
  EngineArray kinds_;  // KindEntry
};

// One handler of a part class.
struct PartHandler {
  int32_t kind;
  MessageHandler handler;
};

// A part class's registration: once per table (its class bit), each handler
// at the default priority.
void RegisterPartClassHandlers(MessageHandlerTable* table, int32_t classBit, const PartHandler* handlers,
                               int32_t count);

// Message kinds of the object model (each taken once). Set-up runs the
// set-up kind, then the object's own set-up step, then the second set-up
// kind (SetUpCompositeObject); the end kind runs once when the object is
// torn down, before its parts go (CompositeObject::TearDown).
int32_t GetObjectSetupMessageKind();
int32_t GetObjectSecondSetupMessageKind();
int32_t GetObjectEndMessageKind();
// The set-up message's kind under its message name.
inline constexpr auto& ObjectSetupMessage = GetObjectSetupMessageKind;
int32_t GetCreateAttachmentMessageKind();
int32_t GetTransformMessageKind();
int32_t GetTransformUpdateMessageKind();

}  // namespace engine
