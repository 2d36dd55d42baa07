#include "core/globals/engine_core_globals.h"

#include "engine/sincos.h"

namespace engine {

constinit Mutex VmHandleTableLock;
constinit SineCosineTableData SineCosineTable{};
constinit AutoListNode* AutoListHead = nullptr;
constinit AutoListNode EngineAutoListNode;
constinit StartupGlobal<AcceleratorTable> EngineAccelerators;

namespace {
constexpr AcceleratorEntry kEngineAccelerators[1] = {{AcceleratorVirtualKey | AcceleratorControl, 0x41, 1}};
constexpr char kAutoListOperations = 0;  // the node's operations: none beyond its identity
}  // namespace

void FillSineCosineTable(SineCosineTableData& table) {
  for (int32_t i = 0; i < SineCosineEntries; ++i)
    SinCos(&table.entries[i].sine, &table.entries[i].cosine, static_cast<float>(i) * SineCosineStep);
  table.flag = 0;
}

void LinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr) return;
  if (head == nullptr) {
    node->next = node;
    node->previous = node;
    head = node;
    return;
  }
  node->next = head;
  node->previous = head->previous;
  head->previous->next = node;
  head->previous = node;
}

void UnlinkAutoListNode(AutoListNode*& head, AutoListNode* node) {
  if (node == nullptr || node->next == nullptr) return;
  if (node->next == node) {
    if (head == node) head = nullptr;
  } else {
    node->previous->next = node->next;
    node->next->previous = node->previous;
    if (head == node) head = node->next;
  }
  node->next = nullptr;
  node->previous = nullptr;
}

uint16_t AcceleratorTable::Translate(uint16_t key, uint8_t flags) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].key == key && entries[i].flags == flags) return entries[i].command;
  return 0;
}

void BuildEngineCoreGlobals(GlobalsRun& run) {
  run.InitMutex(VmHandleTableLock);
  FillSineCosineTable(SineCosineTable);  // never destroyed
  LinkAutoListNode(AutoListHead, &EngineAutoListNode);
  EngineAutoListNode.operations = &kAutoListOperations;
  run.AtExit([](void*) { UnlinkAutoListNode(AutoListHead, &EngineAutoListNode); }, nullptr);
  run.Build(EngineAccelerators, AcceleratorTable{kEngineAccelerators, 1});
}

}  // namespace engine
