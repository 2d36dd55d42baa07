#pragma once
// GPU data tables of the particle runtime: fixed arrays of equally sized
// slots kept in a CPU shadow copy, which the kinds the drawing device's
// particle passes read hand to its pool once per frame when changed. A slot is owned through an UploadSlot holder whose
// handle carries the slot index (bits 0-19) and the table's generation
// (bits 20-31); 0xFFFFFFFF names no slot. A table reset moves the
// generation on, so handles from before it are stale and release nothing.
//
// Generations live in the handle's 12 bits: they wrap, and skip 0xFFF so no
// handle can equal 0xFFFFFFFF. Allocation takes the table's lock; release
// and upload run on the render side without it. A holder shared by
// workers (the settings' slots) is allocated under ParticleTableLock and
// looked at without it: the handle, the slot's use mark and the generation
// are written and read atomically, so that IsLive may be asked while
// another worker allocates.
#include <cstdint>
#include <vector>

#include "effects/particles/index_free_list.h"
#include "engine/sync.h"

namespace engine {

using ParticleTableHandle = uint32_t;
inline constexpr ParticleTableHandle NoTableSlot = 0xffffffffu;
inline constexpr uint32_t TableIndexMask = 0xfffffu;
inline constexpr uint32_t TableGenerationMask = 0xfffu;

enum class TableKind : uint8_t { A, B, C, D, E, F, G, H };
enum class TableBacking : uint8_t { Buffers, ConstantBuffer, Textures };

struct TableLayout {
  TableKind kind;
  int32_t slots;
  int32_t slotSize;
  TableBacking backing;
  uint32_t resourceCount;  // 16-byte elements (buffers) or rows (constant buffer, textures)
  uint32_t rowBytes;       // texture kinds: bytes per row
  int32_t format;          // texture kinds
  uint32_t bindValues[2];  // constant-buffer kinds: the two values of the binding
  const char* name;
};

// The layout of a kind.
const TableLayout& LayoutOf(TableKind kind);
// Texel widths of the two texture formats and the two texture capacities.
int32_t TableTextureWidth(TableKind kind);
int32_t TableTextureRows(TableKind kind);

class UploadSlot;

class ParticleUploadTable {
 public:
  explicit ParticleUploadTable(TableKind kind);
  ~ParticleUploadTable();
  ParticleUploadTable(const ParticleUploadTable&) = delete;
  ParticleUploadTable& operator=(const ParticleUploadTable&) = delete;

  const TableLayout& Layout() const { return *layout_; }
  TableKind Kind() const { return layout_->kind; }
  uint32_t Generation() const { return __atomic_load_n(&generation_, __ATOMIC_ACQUIRE); }
  // Writers on several workers mark the table at once: the bit is set
  // atomically.
  bool IsDirty() const { return (__atomic_load_n(&flags_, __ATOMIC_ACQUIRE) & 1u) != 0; }
  void MarkDirty() { __atomic_fetch_or(&flags_, 1u, __ATOMIC_RELEASE); }
  int32_t InUseCount() const;
  bool IsInUse(int32_t index) const;

  // The first free slot (scanning from 0), or false with the holder's handle
  // set to NoTableSlot.
  bool AllocateSlot(UploadSlot& holder);
  // Gives the holder's slot back when the handle is of this generation; a
  // stale handle is left as it is.
  void ReleaseSlot(UploadSlot& holder);
  // True when `handle` names a slot of the current generation.
  bool IsLive(ParticleTableHandle handle) const;
  // The slot's shadow bytes for a live handle; null otherwise.
  uint8_t* SlotData(ParticleTableHandle handle);
  // Copies `size` bytes (at most the slot size) into a live slot and marks
  // the table dirty; false for a stale or empty handle.
  bool Write(ParticleTableHandle handle, const void* bytes, size_t size);
  // Frees every slot and moves the generation on; the world reset leaves the
  // dirty bit clear.
  void Reset(bool markDirty = true);

  // With the render device: the row tables emptied, every table dirty.
  void Start();
  // Only when dirty: the kinds the device's particle passes read hand their
  // shadow copy to the frame's GPU particle work (the device uploads it);
  // the others are read where they live, on the CPU.
  void Upload();
  // After the shadow copy went to the device by another path (the shared
  // tables' buffers, ParticleRender::BindSharedTables).
  void ClearDirty() { __atomic_fetch_and(&flags_, ~1u, __ATOMIC_RELEASE); }

  const uint8_t* ShadowData() const { return data_.data(); }

 private:
  void AdvanceGeneration();
  // The kinds the device's particle passes read hand their shadow copy to
  // the frame's GPU particle work.
  void PublishToDevicePool() const;

  const TableLayout* layout_;
  uint32_t flags_ = 0;
  std::vector<uint8_t> inUse_;
  // Slots in use, read without the lock: a full table refuses at once.
  int32_t used_ = 0;
  std::vector<uint8_t> data_;
  uint32_t generation_ = 0;
  Mutex lock_;
};

// The stage a stage bit selects, -1 for other bits.
int32_t StageOfBit(uint32_t bit);

// The program's table of a kind (built on first use, in the module's order).
ParticleUploadTable& GetParticleTable(TableKind kind);
// The lock under which the settings' constant slots are re-taken.
Mutex& ParticleTableLock();

// A holder of one slot of its kind's table; destroying it gives the slot
// back (when still of the table's generation).
class UploadSlot {
 public:
  UploadSlot() = default;
  virtual ~UploadSlot() = default;
  // Holders own their slot: copies start without one, and an assignment
  // gives the destination's slot back (a handle is never copied).
  UploadSlot(const UploadSlot&) : handle(NoTableSlot) {}
  UploadSlot& operator=(const UploadSlot&) {
    if (handle != NoTableSlot) Release();
    handle = NoTableSlot;
    return *this;
  }

  virtual ParticleUploadTable* GetTable() const = 0;
  // Kinds A, D and F keep a second field cleared on release.
  virtual bool HasAcquiredField() const { return false; }

  bool Allocate() { return GetTable()->AllocateSlot(*this); }
  // Kinds D, F and B: Allocate, and `acquired` = 1 on success.
  bool AcquireFlagged();
  void Release() { GetTable()->ReleaseSlot(*this); }
  bool Write(const void* bytes, size_t size) { return GetTable()->Write(handle, bytes, size); }
  uint8_t* Data() { return GetTable()->SlotData(handle); }
  bool IsLive() const { return GetTable()->IsLive(__atomic_load_n(&handle, __ATOMIC_ACQUIRE)); }
  uint32_t Index() const { return handle & TableIndexMask; }

  ParticleTableHandle handle = NoTableSlot;
  uint8_t acquired = 0;
};

template <TableKind K, bool Acquired>
class UploadSlotOf : public UploadSlot {
 public:
  UploadSlotOf() = default;
  UploadSlotOf(const UploadSlotOf& other) : UploadSlot(other) {}
  UploadSlotOf& operator=(const UploadSlotOf& other) {
    UploadSlot::operator=(other);
    return *this;
  }
  // Gives the slot back (a stale handle is left alone).
  ~UploadSlotOf() override { GetParticleTable(K).ReleaseSlot(*this); }
  ParticleUploadTable* GetTable() const override { return &GetParticleTable(K); }
  bool HasAcquiredField() const override { return Acquired; }
};

// The effect objects' GPU parameter block handles are these holders: Allocate
// acquires the lowest free block under the table's lock, Release gives it
// back without one when the handle is of the table's generation.
using ParameterBlockHandle = UploadSlot;

using StructSlot = UploadSlotOf<TableKind::A, true>;
using EmitterSlot = UploadSlotOf<TableKind::B, false>;
using InstanceSlot = UploadSlotOf<TableKind::C, false>;
using ParamSlot = UploadSlotOf<TableKind::D, true>;
using CurveSlot = UploadSlotOf<TableKind::F, true>;
using RowSlotA = UploadSlotOf<TableKind::G, false>;
using RowSlotB = UploadSlotOf<TableKind::H, false>;


}  // namespace engine
