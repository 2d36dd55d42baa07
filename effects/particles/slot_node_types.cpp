/*
 * Lets four slot holder types live inside document nodes. One class template supplies copying,
 * construction and destruction for each holder, and a static per holder keeps its single type
 * object. The setters build a node from a holder and its type, then assign it to the target. A
 * type is created on first request, and ids come from a shared counter, so the order of first
 * requests decides the ids.
 */
#include "effects/particles/slot_node_types.h"

#include <new>

namespace engine {

namespace {

// Kinds past the engine's own, one per holder kind.
constexpr int32_t CurveSlotKind = 25;
constexpr int32_t RowSlotAKind = 26;
constexpr int32_t RowSlotBKind = 27;
constexpr int32_t InstanceSlotKind = 28;

template <class Holder, int32_t Kind>
class SlotNodeType final : public DocumentNodeType {
 public:
  // Holders are built by placement new straight into the node's storage, so a larger one would
  // write past its end.
  static_assert(sizeof(Holder) <= DocumentNodeStorageSize, "a holder fits a node");
  SlotNodeType() { id = NodeTypeSerial++; }
  void Copy(void* destination, const void* source) const override {
    ::new (destination) Holder(*static_cast<const Holder*>(source));
  }
  // A null value gives a default-constructed holder, otherwise a copy; storage must be raw, since
  // nothing is destroyed here first.
  void Construct(void* storage, const void* value) const override {
    if (value != nullptr) {
      ::new (storage) Holder(*static_cast<const Holder*>(value));
    } else {
      ::new (storage) Holder();
    }
  }
  void Destroy(void* storage) const override { static_cast<Holder*>(storage)->~Holder(); }
  void Assign(void*, const void*) const override {}  // holders own their slots: nothing to take over
  int32_t GetKind() const override { return Kind; }
};

// The static's initializer runs once per holder and kind, so later calls return the same pointer,
// including null if the allocation failed.
template <class Holder, int32_t Kind>
const DocumentNodeType* Make() {
  static const SlotNodeType<Holder, Kind>* type = [] {
    auto* made = new (std::nothrow) SlotNodeType<Holder, Kind>();
    // An occupied kind keeps its present entry; the new type is still returned and used by the
    // setters.
    if (made != nullptr && ProcessNodeKindTables.kindTable[Kind] == nullptr) RegisterDocumentNodeType(made, -1);
    return made;
  }();
  return type;
}

template <class Holder>
void Store(const Holder& holder, const DocumentNodeType* type, DocumentNode& node) {
  node = DocumentNode(type, &holder);
}

}  // namespace

const DocumentNodeType* CurveSlotNodeType() { return Make<CurveSlot, CurveSlotKind>(); }
const DocumentNodeType* RowSlotANodeType() { return Make<RowSlotA, RowSlotAKind>(); }
const DocumentNodeType* RowSlotBNodeType() { return Make<RowSlotB, RowSlotBKind>(); }
const DocumentNodeType* InstanceSlotNodeType() { return Make<InstanceSlot, InstanceSlotKind>(); }

namespace {

// The four node types exist from start-up, made in this order by the
// particle runtime's initializers, before any module starts.
[[maybe_unused]] const bool g_nodeTypesMade =
    (CurveSlotNodeType(), RowSlotANodeType(), RowSlotBNodeType(), InstanceSlotNodeType()) != nullptr;

}  // namespace

void SetUploadSlot(const CurveSlot& holder, DocumentNode& node) { Store(holder, CurveSlotNodeType(), node); }
void SetUploadSlot(const RowSlotA& holder, DocumentNode& node) { Store(holder, RowSlotANodeType(), node); }
void SetUploadSlot(const RowSlotB& holder, DocumentNode& node) { Store(holder, RowSlotBNodeType(), node); }
void SetUploadSlot(const InstanceSlot& holder, DocumentNode& node) { Store(holder, InstanceSlotNodeType(), node); }

}  // namespace engine
