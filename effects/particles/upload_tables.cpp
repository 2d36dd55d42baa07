/*
 * Hands out fixed-size slots from eight static layouts and tracks which slots are taken, under
 * which generation, and whether the bytes changed. A holder gets its handle from AllocateSlot and
 * writes through it into the shadow bytes, which sets the dirty bit; Upload then passes the whole
 * array to the GPU particle work for four of the kinds and clears the bit. Reset, and Start for
 * the texture kinds, invalidate all handles at once by moving the generation on, without visiting
 * the holders. Use marks and used count have to change together, since a full table is refused on
 * the count alone.
 */
#include "effects/particles/upload_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/gpu_particle_pool.h"

namespace engine {

namespace {

// Texture formats of the row tables: 4 and 8 bytes per texel.
constexpr int32_t RowFormatA = 1;
constexpr int32_t RowFormatB = 2;

// Indexed by the value of TableKind, so the rows must stay in enum order. In each row the resource
// covers the slots exactly: kind A has 256 * 288 = 73728 bytes, which is 4608 elements of 16; kind
// H has 256 slots of 1024 bytes in 1024 rows of 256, so a slot spans four rows.
constexpr TableLayout Layouts[] = {
    {TableKind::A, 256, 288, TableBacking::Buffers, 4608, 0, 0, {0, 0}, "particle structs"},
    {TableKind::B, 6000, 32, TableBacking::Buffers, 12000, 0, 0, {0, 0}, "particle emitters"},
    {TableKind::C, 1024, 64, TableBacking::Buffers, 4096, 0, 0, {0, 0}, "particle instances"},
    {TableKind::D, 256, 64, TableBacking::ConstantBuffer, 1024, 0, 0, {4, 1}, "particle parameters"},
    {TableKind::E, 512, 96, TableBacking::ConstantBuffer, 3072, 0, 0, {5, 1}, "particle constants"},
    {TableKind::F, 256, 160, TableBacking::ConstantBuffer, 2560, 0, 0, {6, 1}, "particle curves"},
    {TableKind::G, 256, 1024, TableBacking::Textures, 256, 1024, RowFormatA, {0, 0}, "particle rows A"},
    {TableKind::H, 256, 1024, TableBacking::Textures, 1024, 256, RowFormatB, {0, 0}, "particle rows B"},
};

int32_t FormatBytes(int32_t format) { return format == RowFormatB ? 8 : 4; }

}  // namespace

const TableLayout& LayoutOf(TableKind kind) { return Layouts[static_cast<int>(kind)]; }

int32_t TableTextureWidth(TableKind kind) {
  const TableLayout& layout = LayoutOf(kind);
  // Kind G gives 1024 / 4 = 256 texels, kind H 256 / 8 = 32; kinds without textures answer 0.
  return layout.backing == TableBacking::Textures ? static_cast<int32_t>(layout.rowBytes) / FormatBytes(layout.format)
                                                  : 0;
}

int32_t TableTextureRows(TableKind kind) {
  const TableLayout& layout = LayoutOf(kind);
  return layout.backing == TableBacking::Textures ? static_cast<int32_t>(layout.resourceCount) : 0;
}

// The result is the bit's position, but 0x4 and combinations of bits answer -1.
int32_t StageOfBit(uint32_t bit) {
  switch (bit) {
    case 0x1: return 0;
    case 0x2: return 1;
    case 0x10: return 4;
    case 0x8: return 3;
    default: return -1;
  }
}

ParticleUploadTable::ParticleUploadTable(TableKind kind) : layout_(&LayoutOf(kind)) {
  inUse_.assign(static_cast<size_t>(layout_->slots), 0);
  data_.assign(static_cast<size_t>(layout_->slots) * static_cast<size_t>(layout_->slotSize), 0);
  generation_ = 0;
  AdvanceGeneration();  // tables start at generation 1
  flags_ = 0;
}

ParticleUploadTable::~ParticleUploadTable() = default;

void ParticleUploadTable::AdvanceGeneration() {
  // The plain read is enough because callers hold the lock or, in the constructor, are alone with
  // the table. From 0xFFE the next generation is 0.
  uint32_t next = (generation_ + 1) & TableGenerationMask;
  if (next == TableGenerationMask) next = 0;  // 0xFFF would make a handle of all ones
  __atomic_store_n(&generation_, next, __ATOMIC_RELEASE);
}

int32_t ParticleUploadTable::InUseCount() const {
  return static_cast<int32_t>(std::count(inUse_.begin(), inUse_.end(), uint8_t{1}));
}

bool ParticleUploadTable::IsInUse(int32_t index) const {
  return index >= 0 && index < layout_->slots && __atomic_load_n(&inUse_[static_cast<size_t>(index)], __ATOMIC_RELAXED) != 0;
}

bool ParticleUploadTable::AllocateSlot(UploadSlot& holder) {
  // Holders that find the table full ask again every frame, from every
  // worker: they are refused without the lock.
  if (__atomic_load_n(&used_, __ATOMIC_ACQUIRE) >= layout_->slots) {
    holder.handle = NoTableSlot;
    return false;
  }
  // The count was read without the lock, so it is only a hint; the scan decides. With generation 1
  // and slot 5 free, the handle becomes 0x00100005.
  MutexLock lock(lock_);
  for (int32_t i = 0; i < layout_->slots; ++i) {
    if (__atomic_load_n(&inUse_[static_cast<size_t>(i)], __ATOMIC_RELAXED) == 0) {
      __atomic_store_n(&inUse_[static_cast<size_t>(i)], uint8_t{1}, __ATOMIC_RELAXED);
      __atomic_add_fetch(&used_, 1, __ATOMIC_RELEASE);
      // Last, released: a worker that sees the handle sees the slot in use.
      __atomic_store_n(&holder.handle, generation_ << 20 | static_cast<uint32_t>(i), __ATOMIC_RELEASE);
      return true;
    }
  }
  // Reached when other workers took the last slots between the count check and the lock.
  __atomic_store_n(&holder.handle, NoTableSlot, __ATOMIC_RELEASE);
  return false;
}

bool ParticleUploadTable::IsLive(ParticleTableHandle handle) const {
  if (handle == NoTableSlot || (handle >> 20) != Generation()) return false;
  const uint32_t index = handle & TableIndexMask;
  // The index field is 20 bits wide and can name more slots than the table has, so the range is
  // checked before the mark is read.
  return index < static_cast<uint32_t>(layout_->slots) && __atomic_load_n(&inUse_[index], __ATOMIC_RELAXED) != 0;
}

void ParticleUploadTable::ReleaseSlot(UploadSlot& holder) {
  // Cleared before the stale check, so the flag goes even when the handle is from an earlier
  // generation.
  if (holder.HasAcquiredField()) holder.acquired = 0;
  if (holder.handle == NoTableSlot || (holder.handle >> 20) != generation_) return;  // stale: not ours any more
  const uint32_t index = holder.handle & TableIndexMask;
  // The count drops only when a mark is really cleared, which keeps the two in step.
  if (index < static_cast<uint32_t>(layout_->slots) && __atomic_load_n(&inUse_[index], __ATOMIC_RELAXED) != 0) {
    __atomic_store_n(&inUse_[index], uint8_t{0}, __ATOMIC_RELAXED);
    __atomic_sub_fetch(&used_, 1, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&holder.handle, NoTableSlot, __ATOMIC_RELEASE);
}

uint8_t* ParticleUploadTable::SlotData(ParticleTableHandle handle) {
  if (!IsLive(handle)) return nullptr;
  // The pointer allows direct writes, but these do not set the dirty bit; only Write does that by
  // itself. Slot 3 of kind B starts at byte 96.
  return data_.data() + static_cast<size_t>(handle & TableIndexMask) * static_cast<size_t>(layout_->slotSize);
}

bool ParticleUploadTable::Write(ParticleTableHandle handle, const void* bytes, size_t size) {
  uint8_t* slot = SlotData(handle);
  if (slot == nullptr || bytes == nullptr) return false;
  // A shorter write leaves the rest of the slot's bytes as they were; a longer one is cut at the
  // slot size.
  std::memcpy(slot, bytes, std::min(size, static_cast<size_t>(layout_->slotSize)));
  MarkDirty();
  return true;
}

void ParticleUploadTable::Reset(bool markDirty) {
  MutexLock lock(lock_);
  for (uint8_t& mark : inUse_) __atomic_store_n(&mark, uint8_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&used_, 0, __ATOMIC_RELEASE);
  // Holders still carry their old handles, which now fail the generation comparison. The shadow
  // bytes are not cleared.
  AdvanceGeneration();
  if (markDirty) {
    MarkDirty();
  } else {
    flags_ &= ~1u;
  }
}

void ParticleUploadTable::Start() {
  if (layout_->backing == TableBacking::Textures) {
    // The row tables start empty with the device.
    MutexLock lock(lock_);
    std::fill(inUse_.begin(), inUse_.end(), uint8_t{0});
    __atomic_store_n(&used_, 0, __ATOMIC_RELEASE);
    AdvanceGeneration();
    __atomic_store_n(&flags_, 0u, __ATOMIC_RELEASE);
  }
  // Comes after the flags were zeroed, so the next Upload publishes. Kinds without textures keep
  // their slots and live handles here.
  MarkDirty();
}

void ParticleUploadTable::Upload() {
  if (!IsDirty()) return;
  PublishToDevicePool();
  // Kinds A, B, C and E hand nothing over in PublishToDevicePool, yet their bit is cleared too.
  __atomic_fetch_and(&flags_, ~1u, __ATOMIC_RELEASE);
}

void ParticleUploadTable::PublishToDevicePool() const {
  // The tables the GPU particle pool's passes read, by their kinds.
  GpuParticleTable table;
  switch (layout_->kind) {
    case TableKind::F: table = GpuParticleTable::Constants; break;
    case TableKind::G: table = GpuParticleTable::Ramps; break;
    case TableKind::H: table = GpuParticleTable::Curves; break;
    case TableKind::D: table = GpuParticleTable::States; break;
    default: return;
  }
  // The literals repeat slots times slot size of F, G, H and D. The check does not look at
  // Layouts, so a change of size there has to be made here as well.
  static_assert(256 * 160 == GpuParticleTableBytes[0] && 256 * 1024 == GpuParticleTableBytes[1] &&
                256 * 1024 == GpuParticleTableBytes[2] && 256 * 64 == GpuParticleTableBytes[3]);
  if (GpuParticleWork* work = GetGpuParticleHandover()) work->SetTable(table, data_.data(), data_.size());
}

namespace {

// Built in the module's order: C, E, B, F, G, H, D, A.
struct ParticleTables {
  ParticleUploadTable c{TableKind::C};
  ParticleUploadTable e{TableKind::E};
  ParticleUploadTable b{TableKind::B};
  ParticleUploadTable f{TableKind::F};
  ParticleUploadTable g{TableKind::G};
  ParticleUploadTable h{TableKind::H};
  ParticleUploadTable d{TableKind::D};
  ParticleUploadTable a{TableKind::A};
};

ParticleTables& Tables() {
  static ParticleTables tables;
  return tables;
}

}  // namespace

ParticleUploadTable& GetParticleTable(TableKind kind) {
  ParticleTables& t = Tables();
  switch (kind) {
    case TableKind::A: return t.a;
    case TableKind::B: return t.b;
    case TableKind::C: return t.c;
    case TableKind::D: return t.d;
    case TableKind::E: return t.e;
    case TableKind::F: return t.f;
    case TableKind::G: return t.g;
    // Kind H leaves the switch and takes the final return, so that each path returns a table.
    case TableKind::H: break;
  }
  return t.h;
}

// Distinct from each table's own lock, so it can be held across AllocateSlot, which takes the
// other one.
Mutex& ParticleTableLock() {
  static Mutex lock;
  return lock;
}

bool UploadSlot::AcquireFlagged() {
  // On a full table `acquired` keeps its former value.
  if (!Allocate()) return false;
  acquired = 1;
  return true;
}

}  // namespace engine
