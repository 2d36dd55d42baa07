#pragma once
// Binding tables: per bound class, the list of its script members and one
// 8-byte member-handle slot per entry.
//
// Layout: the entry array {items, i32 count, i32 capacity} (owning pointers,
// element word 0x8000008), then the slots, the first right after the array.
// An entry names its slot by its byte offset from the start of the table
// (16, 24, 32 ...); the VM writes the member's 32-bit handle into the slot's
// low four bytes when the table is applied. Slots of declared members
// (script-implemented, ScriptMemberEntry) are preset to InvalidMemberHandle
// right before their entry is added; method and property slots start at 0.
// Only property entries carry flags: 1 a plain field, 0 native accessor
// functions, 3 read-only.
//
// A class's table is a function-local static built on first use:
//
//   ScriptBindingTable* GetMotorTable() {
//     static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
//       t.AddProperty(0x1234u, &GetSpeed, &SetSpeed, ScriptPropertyPlainField, t.Slot(0));
//       t.AddMethod(0x5678u, &StopThunk, &CheckSignatureVoid, t.Slot(1));
//       t.AddMember(0x9abcu, t.Slot(2));
//     });
//     return &table;
//   }
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/array.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

inline constexpr uint32_t ScriptPropertyNativeAccessors = 0;
inline constexpr uint32_t ScriptPropertyPlainField = 1;
inline constexpr uint32_t ScriptPropertyReadOnly = 3;

struct ScriptBindingTable;

enum class ScriptEntryKind : uint8_t { Member = 1, Method = 2, Property = 3 };

// Base of the entries; allocated from the engine allocator. The virtual
// operations, in order: the deleting destructor, then Register, which binds
// the member in a scope and returns what the VM returned (the handle).
class ScriptBindingEntry {
 public:
  ScriptBindingEntry(const ScriptBindingEntry&) = delete;
  ScriptBindingEntry& operator=(const ScriptBindingEntry&) = delete;
  virtual ~ScriptBindingEntry() = default;
  virtual uint32_t Register(ScriptBindingTable* table, ScriptScope* scope) const = 0;

  virtual ScriptEntryKind Kind() const = 0;
  virtual uint32_t MemberHash() const = 0;
  virtual int32_t SlotOffset() const = 0;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

 protected:
  ScriptBindingEntry() = default;
};

// A script-implemented member.
class ScriptMemberEntry final : public ScriptBindingEntry {
 public:
  ScriptMemberEntry(uint32_t nameHash, int32_t slotOffset) : nameHash(nameHash), slotOffset(slotOffset) {}
  uint32_t Register(ScriptBindingTable* table, ScriptScope* scope) const override;
  ScriptEntryKind Kind() const override { return ScriptEntryKind::Member; }
  uint32_t MemberHash() const override { return nameHash; }
  int32_t SlotOffset() const override { return slotOffset; }

  uint32_t nameHash;
  int32_t slotOffset;
};

class ScriptMethodEntry final : public ScriptBindingEntry {
 public:
  ScriptMethodEntry(uint32_t nameHash, ScriptMethodThunk thunk, ScriptSignatureChecker checker, int32_t slotOffset)
      : nameHash(nameHash), thunk(thunk), checker(checker), slotOffset(slotOffset) {}
  uint32_t Register(ScriptBindingTable* table, ScriptScope* scope) const override;
  ScriptEntryKind Kind() const override { return ScriptEntryKind::Method; }
  uint32_t MemberHash() const override { return nameHash; }
  int32_t SlotOffset() const override { return slotOffset; }

  uint32_t nameHash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
  int32_t slotOffset;
};

class ScriptPropertyEntry final : public ScriptBindingEntry {
 public:
  ScriptPropertyEntry(uint32_t nameHash, ScriptPropertyThunk getter, ScriptPropertyThunk setter, uint32_t flags,
                      int32_t slotOffset)
      : nameHash(nameHash), getter(getter), setter(setter), flags(flags), slotOffset(slotOffset) {}
  uint32_t Register(ScriptBindingTable* table, ScriptScope* scope) const override;
  ScriptEntryKind Kind() const override { return ScriptEntryKind::Property; }
  uint32_t MemberHash() const override { return nameHash; }
  int32_t SlotOffset() const override { return slotOffset; }

  uint32_t nameHash;
  ScriptPropertyThunk getter;
  ScriptPropertyThunk setter;
  uint32_t flags;
  int32_t slotOffset;
};

// The entry array of a table; the slots follow in ScriptBindingTableOf.
struct ScriptBindingTable {
  static constexpr uint32_t EntryWord = 0x8000008u;  // owning pointers, alignment 8
  static constexpr int32_t FirstSlotOffset = 16;

  EngineArray entries;

  // Byte offset of slot `index`.
  static constexpr int32_t SlotOffsetOf(int32_t index) { return FirstSlotOffset + 8 * index; }

  int32_t EntryCount() const { return entries.count; }
  ScriptBindingEntry* EntryAt(int32_t index) const {
    return index >= 0 && index < entries.count ? static_cast<ScriptBindingEntry**>(entries.items)[index] : nullptr;
  }
  // The slot at a byte offset; the caller keeps the offset inside the table.
  uint64_t* SlotAt(int32_t offset) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<unsigned char*>(this) + offset);
  }
  // The 32-bit handle in a slot's low four bytes.
  uint32_t HandleAt(int32_t offset) {
    uint32_t handle;
    std::memcpy(&handle, SlotAt(offset), sizeof(handle));
    return handle;
  }
  // The handle of a script member by its name hash; the invalid handle when
  // the table has no such member.
  uint32_t MemberHandleOf(uint32_t memberHash) {
    for (int32_t i = 0; i < EntryCount(); ++i) {
      ScriptBindingEntry* entry = EntryAt(i);
      if (entry->Kind() == ScriptEntryKind::Member && entry->MemberHash() == memberHash) {
        return HandleAt(entry->SlotOffset());
      }
    }
    return InvalidMemberHandle;
  }

 protected:
  ScriptBindingTable() = default;
  ~ScriptBindingTable() { DestroyEntries(); }
  ScriptBindingTable(const ScriptBindingTable&) = delete;
  ScriptBindingTable& operator=(const ScriptBindingTable&) = delete;

  // Appends an owning pointer: stored at items[count] while there is room,
  // else the array grows by one. When the array cannot grow the entry is
  // deleted and false returned.
  bool Append(ScriptBindingEntry* entry);
  void DestroyEntries();
  static void WriteHandle(uint64_t* slot, uint32_t handle) { std::memcpy(slot, &handle, sizeof(handle)); }
};
static_assert(sizeof(ScriptBindingTable) == 16, "the slots start right after the entry array");

// A table with `SlotCount` slots. The Add operations refuse (false) a slot
// offset that is not one of the table's slots.
template <int32_t SlotCount>
struct ScriptBindingTableOf : ScriptBindingTable {
  static_assert(SlotCount > 0, "a table has at least one slot");
  uint64_t slots[SlotCount] = {};

  ScriptBindingTableOf() = default;
  // Builds the table: `build` adds the entries in slot order.
  template <class Build>
  explicit ScriptBindingTableOf(Build&& build) {
    build(*this);
  }

  static constexpr int32_t Slot(int32_t index) { return SlotOffsetOf(index); }
  static constexpr bool IsSlotOffset(int32_t offset) {
    return offset >= FirstSlotOffset && offset < SlotOffsetOf(SlotCount) && (offset - FirstSlotOffset) % 8 == 0;
  }

  bool AddMember(uint32_t nameHash, int32_t slotOffset) {
    if (!IsSlotOffset(slotOffset)) return false;
    // Addressed from the whole table: the base's SlotAt reaches past the base.
    const uint32_t handle = InvalidMemberHandle;
    std::memcpy(reinterpret_cast<unsigned char*>(this) + slotOffset, &handle, sizeof(handle));
    return Append(new ScriptMemberEntry(nameHash, slotOffset));
  }
  bool AddMethod(uint32_t nameHash, ScriptMethodThunk thunk, ScriptSignatureChecker checker, int32_t slotOffset) {
    if (!IsSlotOffset(slotOffset)) return false;
    return Append(new ScriptMethodEntry(nameHash, thunk, checker, slotOffset));
  }
  bool AddProperty(uint32_t nameHash, ScriptPropertyThunk getter, ScriptPropertyThunk setter, uint32_t flags,
                   int32_t slotOffset) {
    if (!IsSlotOffset(slotOffset)) return false;
    return Append(new ScriptPropertyEntry(nameHash, getter, setter, flags, slotOffset));
  }
};

}  // namespace engine
