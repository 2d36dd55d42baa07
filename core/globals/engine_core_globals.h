#pragma once
// Start-up globals of the engine core that the rest of the program reads:
// the lock of the script VM's handle table, the fine sine and cosine table,
// the circular list of auto-list nodes and the one-entry keyboard
// accelerator table (Ctrl+A). The engine core's run is the last of the
// program's runs.
#include <cstdint>

#include "core/globals/startup_globals.h"
#include "engine/sync.h"

namespace engine {

// Taken around every access to the script VM's handle table.
extern Mutex VmHandleTableLock;

// {sine, cosine} of i x SineCosineStep for i in 0..4095: the fine table of a
// two-level lookup whose coarse table has 8 entries, so the step is a full
// turn / 32,768, not / 4,096.
struct SineCosineEntry {
  float sine;
  float cosine;
};
inline constexpr int32_t SineCosineEntries = 4096;
inline constexpr float SineCosineStep = 6.28318530717958647692f / 32768.0f;
struct SineCosineTableData {
  SineCosineEntry entries[SineCosineEntries];
  uint8_t flag;  // cleared once the table is filled
};
extern SineCosineTableData SineCosineTable;
void FillSineCosineTable(SineCosineTableData& table);

// A node of a circular doubly linked list whose first node `head` points to.
struct AutoListNode {
  const void* operations = nullptr;
  AutoListNode* next = nullptr;
  AutoListNode* previous = nullptr;
};
// Links the node in as the last one (a lone node is its own next and
// previous and becomes the head).
void LinkAutoListNode(AutoListNode*& head, AutoListNode* node);
// Takes the node out again; the head moves on when it was the head, and
// becomes null with the last node.
void UnlinkAutoListNode(AutoListNode*& head, AutoListNode* node);
// The program's list and its node.
extern AutoListNode* AutoListHead;
extern AutoListNode EngineAutoListNode;

// Keyboard accelerators: modifier flags, key and command. The program's table
// holds one: Ctrl+A gives command 1. (A stand-in: nothing translates window
// messages through it yet.)
enum : uint8_t { AcceleratorVirtualKey = 0x01, AcceleratorControl = 0x08 };
struct AcceleratorEntry {
  uint8_t flags;
  uint16_t key;
  uint16_t command;
};
struct AcceleratorTable {
  const AcceleratorEntry* entries = nullptr;
  int32_t count = 0;
  // The command of the key with these modifiers, 0 when none.
  uint16_t Translate(uint16_t key, uint8_t flags) const;
};
extern StartupGlobal<AcceleratorTable> EngineAccelerators;

void BuildEngineCoreGlobals(GlobalsRun& run);

}  // namespace engine
