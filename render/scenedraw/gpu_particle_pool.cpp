#include "render/scenedraw/gpu_particle_pool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include "render/shaders/particle_arguments_comp.spv.h"
#include "render/shaders/particle_emit_comp.spv.h"
#include "render/shaders/particle_simulate_comp.spv.h"
#include "render/shaders/particle_sort_comp.spv.h"
#include "render/shaders/particle_frag.spv.h"
#include "render/shaders/particle_vert.spv.h"
#include "render/scenedraw/particle_measure.h"
#include "render/scenedraw/shader_blocks.h"
#include "platform/render/vulkan/pipeline_cache.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// A compute shader's pipeline, from the device's one cache.
template <size_t N>
gpu::Pipeline* ComputeOf(gpu::Device* device, const uint32_t (&code)[N]) {
  return device->Pipelines().Compute(code, sizeof(code));
}

// The shaders' records (std430).
struct GpuParticle {
  float position[4];
  float velocity[4];
  float colour[4];
  float shape[4];
};
struct DrawConstants {
  float viewProjection[16];
  float right[4];
  float up[4];
  float depthTerms[4];
  uint32_t mode[4];
};
struct SimulateConstants {
  float viewProjection[16];
  float gravity[4];
  uint32_t lists[4];
  uint32_t sort[4];
};
// The std140 twins of the emit, argument and sort steps' blocks, one
// uvec4 each.
struct EmitConstants {
  uint32_t counts[4];  // particles in the batch, requests, the free list's first word, the live list's
};
struct ArgumentConstants {
  uint32_t lists[4];
};
struct SortConstants {
  uint32_t step[4];  // j, k, the keys' count
};
struct SortKey {
  float depth;
  uint32_t slot;
};
constexpr size_t ArgumentBytes = 13 * 4;
constexpr size_t SortedDrawOffset = 8 * 4;
constexpr uint32_t GroupSize = 64;
// Particles a draw's instance lays (its quads in the index buffer): the
// software device runs its vertex front end once an instance, which at one
// quad an instance cost about a microsecond a particle.
constexpr uint32_t QuadsPerInstance = 64;
constexpr size_t RequestWords = 20;
// Where each table starts in the tables buffer; the requests follow.
constexpr size_t TableOffsets[GpuParticleTableCount + 1] = {
    0, GpuParticleTableBytes[0], GpuParticleTableBytes[0] + GpuParticleTableBytes[1],
    GpuParticleTableBytes[0] + GpuParticleTableBytes[1] + GpuParticleTableBytes[2],
    GpuParticleTableBytes[0] + GpuParticleTableBytes[1] + GpuParticleTableBytes[2] + GpuParticleTableBytes[3]};
constexpr size_t RequestsOffset = TableOffsets[GpuParticleTableCount];
constexpr size_t ConstantRecordWords = 40;
constexpr size_t DrawBitsWord = 37;
constexpr size_t LifetimesWord = 7;
// The curve tables: a slot of four curves of CurveSamples, the size's
// second, the speed's third; the state records' words.
constexpr size_t CurveSlots = 256;
constexpr size_t CurveSlotWords = 256;
constexpr size_t CurveSamples = 64;
constexpr size_t SizeCurveWord = 64;
constexpr size_t SpeedCurveWord = 128;
constexpr size_t StateRecordWords = 16;
// Keys past the sorted count: below every depth, so they sort last.
constexpr float PadDepth = -3.0e38f;

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// A 16-bit float's value (the records' lifetimes are normal or zero).
float HalfValue(uint32_t half) {
  const uint32_t exponent = (half >> 10) & 0x1fu;
  if (exponent == 0) return 0.0f;
  const uint32_t bits = (half & 0x8000u) << 16 | (exponent - 15 + 127) << 23 | (half & 0x3ffu) << 13;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace

void GpuParticleWork::Add(const GpuParticleSpawn& spawn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spawn.Count() > 0 && spawns_.size() < MaxHeld) spawns_.push_back(spawn);
}

void GpuParticleWork::Take(std::vector<GpuParticleSpawn>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out->insert(out->end(), spawns_.begin(), spawns_.end());
  spawns_.clear();
}

void GpuParticleWork::SetTable(GpuParticleTable table, const void* bytes, size_t size) {
  const int32_t index = static_cast<int32_t>(table);
  if (index < 0 || index >= GpuParticleTableCount || bytes == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  tables_[index].assign(from, from + std::min(size, GpuParticleTableBytes[index]));
  changed_[index] = true;
}

void GpuParticleWork::UploadTables(GpuParticlePool* pool) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int32_t i = 0; i < GpuParticleTableCount; ++i) {
    if (!changed_[i] || pool == nullptr) continue;
    // Kept until the pool takes it (a refused copy is tried again).
    if (pool->UploadTable(static_cast<GpuParticleTable>(i), tables_[i].data(), tables_[i].size())) changed_[i] = false;
  }
}

void GpuParticleWork::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  spawns_.clear();
  for (int32_t i = 0; i < GpuParticleTableCount; ++i) {
    tables_[i].clear();
    changed_[i] = false;
  }
}

void GpuParticlePool::TakeWork() {
  // The particles of the emitters a reset released go; the spawns queued
  // before it were theirs.
  if (work_.clearRequested.exchange(false, std::memory_order_acq_rel)) {
    queued_.clear();
    Clear();
  }
  std::vector<GpuParticleSpawn> spawns;
  work_.Take(&spawns);
  for (const GpuParticleSpawn& spawn : spawns) Queue(spawn);
  work_.UploadTables(this);
  work_.liveByReadBack.store(liveCount_, std::memory_order_relaxed);
}

GpuParticlePool::GpuParticlePool(gpu::Device* device, int32_t capacity)
    : device_(device), capacity_(std::max(capacity, 1)), ownOrder_(device) {
  if (device_ == nullptr) return;
  const size_t slots = static_cast<size_t>(capacity_);
  // The pool lives in the device's own memory: the compute passes write
  // it, the host only starts it (through staging) and reads one count.
  particles_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, slots * sizeof(GpuParticle));
  lists_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, (3 * (slots + 1) + 1) * 4);
  tables_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, RequestsOffset + MaxSpawns * RequestWords * 4);
  sortCapacity_ = GroupSize;
  while (sortCapacity_ < slots) sortCapacity_ <<= 1;
  keys_ = device_->CreateDeviceBuffer(gpu::BufferKind::Storage, sortCapacity_ * sizeof(SortKey));
  arguments_ = device_->CreateDeviceBuffer(gpu::BufferKind::Indirect, ArgumentBytes);
  bool readBacks = true;
  for (gpu::Buffer*& readBack : readBack_) {
    readBack = device_->CreateBuffer(gpu::BufferKind::Storage, 16);
    readBacks = readBacks && readBack != nullptr;
  }
  indices_ = device_->CreateDeviceBuffer(gpu::BufferKind::Index, QuadsPerInstance * 6 * 4);
  const bool pipelines = ComputeOf(device_, kSpv_particle_emit_comp) != nullptr &&
                         ComputeOf(device_, kSpv_particle_arguments_comp) != nullptr &&
                         ComputeOf(device_, kSpv_particle_simulate_comp) != nullptr &&
                         ComputeOf(device_, kSpv_particle_sort_comp) != nullptr;
  ready_ = particles_ != nullptr && lists_ != nullptr && tables_ != nullptr && keys_ != nullptr &&
           arguments_ != nullptr && readBacks && indices_ != nullptr && pipelines;
  if (!ready_) return;
  drawBits_.assign(256, 0u);
  longestLives_.assign(256, 0.0f);
  constantWords_.assign(GpuParticleTableBytes[0] / 4, 0u);
  stateWords_.assign(GpuParticleTableBytes[3] / 4, 0u);
  sizeCurveMost_.assign(CurveSlots, 0.0f);
  speedCurveMost_.assign(CurveSlots, 0.0f);
  speedCurveLeast_.assign(CurveSlots, 0.0f);
  std::vector<uint32_t> quads;
  for (uint32_t q = 0; q < QuadsPerInstance; ++q) {
    for (uint32_t corner : {0u, 1u, 2u, 2u, 1u, 3u}) quads.push_back(q * 4 + corner);
  }
  device_->Update(indices_, 0, quads.data(), quads.size() * 4);
  // Tables nobody has written: zero records (no lifetime: a particle of
  // them lives one step).
  std::vector<uint8_t> zeros(RequestsOffset, 0);
  device_->Update(tables_, 0, zeros.data(), zeros.size());
  Clear();
}

GpuParticlePool::~GpuParticlePool() { Release(); }

void GpuParticlePool::Release() {
  if (device_ == nullptr) return;
  for (gpu::Buffer* buffer : {particles_, lists_, tables_, keys_, arguments_, indices_}) device_->DestroyBuffer(buffer);
  for (gpu::Buffer* buffer : readBack_) device_->DestroyBuffer(buffer);
  ready_ = false;
}

void GpuParticlePool::Clear() {
  if (!ready_ || device_->InFrame()) return;
  // The free list full, handing out the low slots first, and the live
  // lists empty; copied ahead of the next frame, after the frames still
  // running.
  std::vector<int32_t> words(3 * (static_cast<size_t>(capacity_) + 1) + 1, 0);
  words[0] = capacity_;
  for (int32_t i = 0; i < capacity_; ++i) words[static_cast<size_t>(1 + i)] = capacity_ - 1 - i;
  device_->Update(lists_, 0, words.data(), words.size() * 4);
  constexpr uint32_t Indices = QuadsPerInstance * 6;
  const uint32_t arguments[13] = {Indices, 0, 0, 0, 0, 0, 1, 1, Indices, 0, 0, 0, 0};
  device_->Update(arguments_, 0, arguments, sizeof(arguments));
  // Counts copied by frames before the clear are stale.
  for (bool& pending : readPending_) pending = false;
  liveCount_ = 0;
  sortedCount_ = 0;
  sortFrames_ = 0;
  sortSize_ = 0;
  softTime_ = 0.0f;
  for (int64_t& spawned : sortedSpawned_) spawned = 0;
  reaches_.clear();
  wholeUntil_ = -1.0;
}

bool GpuParticlePool::UploadTable(GpuParticleTable table, const void* bytes, size_t size) {
  const int32_t index = static_cast<int32_t>(table);
  if (!ready_ || bytes == nullptr || index < 0 || index >= GpuParticleTableCount) return false;
  size = std::min(size, GpuParticleTableBytes[index]);
  if (table == GpuParticleTable::Constants) {
    const size_t records = std::min<size_t>(size / (ConstantRecordWords * 4), drawBits_.size());
    for (size_t r = 0; r < records; ++r) {
      const uint8_t* record = static_cast<const uint8_t*>(bytes) + r * ConstantRecordWords * 4;
      std::memcpy(&drawBits_[r], record + DrawBitsWord * 4, 4);
      uint32_t lifetimes;
      std::memcpy(&lifetimes, record + LifetimesWord * 4, 4);
      const float longest = std::max(HalfValue(lifetimes & 0xffffu), HalfValue(lifetimes >> 16));
      longestLives_[r] = std::isfinite(longest) ? longest : 0.0f;
    }
  }
  // The host's copies of what the reaches read.
  if (table == GpuParticleTable::Constants && !constantWords_.empty()) {
    std::memcpy(constantWords_.data(), bytes, std::min(size, constantWords_.size() * 4));
  } else if (table == GpuParticleTable::States && !stateWords_.empty()) {
    std::memcpy(stateWords_.data(), bytes, std::min(size, stateWords_.size() * 4));
  } else if (table == GpuParticleTable::Curves && !sizeCurveMost_.empty()) {
    // A curve is read between its samples: never past the largest of them.
    const size_t slots = std::min<size_t>(size / (CurveSlotWords * 4), CurveSlots);
    for (size_t slot = 0; slot < slots; ++slot) {
      for (const auto& [first, most] :
           {std::pair{SizeCurveWord, &sizeCurveMost_}, std::pair{SpeedCurveWord, &speedCurveMost_}}) {
        float largest = 0.0f, least = HUGE_VALF;
        for (size_t i = 0; i < CurveSamples; ++i) {
          float sample;
          std::memcpy(&sample, static_cast<const uint8_t*>(bytes) + (slot * CurveSlotWords + first + i) * 4, 4);
          largest = std::isfinite(sample) ? std::max(largest, std::fabs(sample)) : HUGE_VALF;
          least = std::isfinite(sample) ? std::min(least, sample) : -HUGE_VALF;
        }
        (*most)[slot] = largest;
        if (most == &speedCurveMost_) speedCurveLeast_[slot] = least;
      }
    }
  }
  if (table == GpuParticleTable::Constants || table == GpuParticleTable::Curves) WidenReaches();
  // Inside a frame the copy is one of the frame's uses of the tables
  // (outside one it runs ahead of the frame, which waits for it).
  if (device_->InFrame() && !Order().Use({{tables_, gpu::BufferTransferWrite}})) return false;
  return device_->Update(tables_, TableOffsets[index], bytes, size);
}

void GpuParticlePool::Queue(const GpuParticleSpawn& spawn) {
  if (spawn.Count() > 0) queued_.push_back(spawn);
}

bool GpuParticlePool::Simulate(float dt, const Float3& gravity, const Matrix4& viewProjection) {
  if (!ready_ || !device_->InFrame()) return false;
  // The frame that last took this context has finished: what it copied is
  // readable now.
  const int32_t slot = device_->FrameSlot();
  gpu::Buffer* readBack = readBack_[slot];
  if (readPending_[slot]) {
    const int32_t* counts = static_cast<const int32_t*>(device_->Mapped(readBack));
    liveCount_ = counts[0];
    sortedCount_ = counts[1];
    if (sortedCount_ > 0) sortFrames_ = std::max(sortFrames_, gpu::FramesInFlight + 1);
  }

  // The requests as the emitters filled them, each with the first particle
  // of the batch it owns in its unused word 7; the batch holds no more
  // than the pool.
  std::vector<uint32_t> requests;
  requests.reserve(std::min<size_t>(queued_.size(), MaxSpawns) * RequestWords);
  uint32_t total = 0;
  int32_t used = 0;
  size_t taken = 0;
  softTime_ = std::max(softTime_ - std::max(dt, 0.0f), 0.0f);
  for (size_t f = std::size(sortedSpawned_) - 1; f > 0; --f) sortedSpawned_[f] = sortedSpawned_[f - 1];
  sortedSpawned_[0] = 0;
  for (; taken < queued_.size() && used < MaxSpawns; ++taken) {
    const GpuParticleSpawn& spawn = queued_[taken];
    const uint32_t room = static_cast<uint32_t>(capacity_) - total;
    if (room == 0) break;
    const uint32_t count = std::min(static_cast<uint32_t>(spawn.Count()), room);
    uint32_t words[RequestWords];
    std::memcpy(words, spawn.words, sizeof(words));
    words[2] = count;
    words[7] = total;
    requests.insert(requests.end(), words, words + RequestWords);
    const uint32_t record = std::min<uint32_t>(words[18] / 10u, static_cast<uint32_t>(drawBits_.size()) - 1u);
    // A sorted emitter's particles may live until the read-back sees them.
    // A soft emitter's particles live at most its longest lifetime (and
    // the step that starts them).
    if ((drawBits_[record] & GpuParticleDrawSoft) != 0) {
      softTime_ = std::max(softTime_, longestLives_[record] + 2.0f * std::max(dt, 0.0f));
    }
    if ((drawBits_[record] & GpuParticleDrawSorted) != 0) {
      sortFrames_ = gpu::FramesInFlight + 2;
      sortedSpawned_[0] += count;
    }
    AddReach(words, gravity);
    ++used;
    total += count;
    requested_ += count;
  }
  // Every live particle, the new ones among them, takes this step: the
  // reaches' oldest particles age by it (none older than its longest
  // life), a pull that is no longer the one they began with widens them by
  // the difference, then those whose particles have all died go.
  {
    const float step = std::max(dt, 0.0f);
    clock_ += step;
    for (Reach& reach : reaches_) {
      reach.age = std::min(static_cast<float>(clock_ - reach.first), reach.longest);
      const Float3 pull = RecordForce(reach.record) + gravity;
      const Float3 off{pull.x - reach.pull.x, pull.y - reach.pull.y, pull.z - reach.pull.z};
      reach.loosePull = std::max(reach.loosePull, std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z));
      if (!std::isfinite(reach.loosePull)) wholeUntil_ = std::max(wholeUntil_, reach.ends);
    }
    std::erase_if(reaches_, [this](const Reach& reach) { return reach.ends <= clock_; });
  }
  // What did not fit waits for the next frame.
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));

  const uint32_t freeBase = ListBase(0);
  const uint32_t readBase = ListBase(1 + current_);
  const uint32_t writeBase = ListBase(2 - current_);
  const uint32_t sortedAt = ListBase(3);
  bool ok = true;
  // Each step waits for what the one before wrote, as the order decides.
  constexpr uint32_t ReadWrite = gpu::BufferComputeRead | gpu::BufferComputeWrite;
  BufferOrder& order = Order();
  if (order_ == nullptr) order.BeginFrame();
  if (used > 0) {
    ok = order.Use({{tables_, gpu::BufferTransferWrite}}) &&
         device_->Update(tables_, RequestsOffset, requests.data(), requests.size() * 4);
  }
  device_->BindStorageAt(0, particles_);
  device_->BindStorageAt(1, lists_);
  device_->BindStorageAt(2, tables_);
  if (total > 0) {
    device_->BindPipeline(ComputeOf(device_, kSpv_particle_emit_comp));
    const EmitConstants counts{{total, static_cast<uint32_t>(used), freeBase, readBase}};
    device_->SetUniforms(&counts, sizeof(counts));
    ok = order.Use({{particles_, ReadWrite}, {lists_, ReadWrite}, {tables_, gpu::BufferComputeRead}}) && ok;
    ok = device_->Dispatch((total + GroupSize - 1) / GroupSize, 1, 1) && ok;
  }
  work_.lastRequests.store(used, std::memory_order_relaxed);
  work_.lastEmitDispatches.store(total > 0 ? 1 : 0, std::memory_order_relaxed);
  const bool sorting = sortFrames_ > 0;
  sortSize_ = 0;
  if (sorting) {
    --sortFrames_;
    int64_t most = std::max(sortedCount_, 0);
    for (int64_t spawned : sortedSpawned_) most += spawned;
    sortSize_ = GroupSize;
    while (sortSize_ < sortCapacity_ && static_cast<int64_t>(sortSize_) < most) sortSize_ <<= 1;
    ok = order.Use({{keys_, gpu::BufferTransferWrite}}) && ok;
    ok = device_->FillBuffer(keys_, 0, sortSize_ * sizeof(SortKey), FloatBits(PadDepth)) && ok;
  }
  device_->BindPipeline(ComputeOf(device_, kSpv_particle_arguments_comp));
  const ArgumentConstants bases{{freeBase, readBase, writeBase, sortedAt}};
  device_->SetUniforms(&bases, sizeof(bases));
  device_->BindStorageAt(0, arguments_);
  ok = order.Use({{arguments_, ReadWrite}, {lists_, ReadWrite}}) && ok;
  ok = device_->Dispatch(1, 1, 1) && ok;
  device_->BindPipeline(ComputeOf(device_, kSpv_particle_simulate_comp));
  SimulateConstants constants{};
  std::memcpy(constants.viewProjection, viewProjection.m, sizeof(constants.viewProjection));
  constants.gravity[0] = gravity.x, constants.gravity[1] = gravity.y, constants.gravity[2] = gravity.z;
  constants.gravity[3] = dt;
  std::memcpy(constants.lists, bases.lists, sizeof(bases.lists));
  constants.sort[0] = sortSize_;
  device_->SetUniforms(&constants, sizeof(constants));
  device_->BindStorageAt(0, particles_);
  device_->BindStorageAt(3, keys_);
  ok = order.Use({{arguments_, gpu::BufferIndirectRead},
                  {particles_, ReadWrite},
                  {lists_, ReadWrite},
                  {tables_, gpu::BufferComputeRead},
                  {keys_, ReadWrite}}) &&
       ok;
  ok = device_->DispatchIndirect(arguments_, 20) && ok;
  if (sorting) {
    // Farthest first: the sorted draw lays each over those behind it.
    device_->BindPipeline(ComputeOf(device_, kSpv_particle_sort_comp));
    for (uint32_t k = 2; k <= sortSize_; k <<= 1) {
      for (uint32_t j = k >> 1; j > 0; j >>= 1) {
        const SortConstants step{{j, k, sortSize_, 0}};
        device_->SetUniforms(&step, sizeof(step));
        ok = order.Use({{keys_, ReadWrite}}) && ok;
        ok = device_->Dispatch(sortSize_ / GroupSize, 1, 1) && ok;
      }
    }
  }
  // The survivors' and the sorted count, the host's a frame on (the draws'
  // instances the argument step sized from the list read, which the
  // survivors cannot outnumber; the vertex shader gives those past the
  // counts no area).
  ok = order.Use({{lists_, gpu::BufferTransferRead}, {readBack, gpu::BufferTransferWrite}}) && ok;
  ok = device_->CopyBuffer(lists_, writeBase * 4, readBack, 0, 4) && ok;
  ok = device_->CopyBuffer(lists_, sortedAt * 4, readBack, 4, 4) && ok;
  for (int32_t binding = 0; binding < 4; ++binding) device_->BindStorageAt(binding, nullptr);
  current_ ^= 1;
  readPending_[slot] = true;
  return ok;
}

void GpuParticlePool::AddReach(const uint32_t* w, const Float3& gravity) {
  auto word = [](const std::vector<uint32_t>& words, size_t at) { return at < words.size() ? words[at] : 0u; };
  auto real = [](uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  };
  auto length = [](const Float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  // The records the emit pass reads for this request (its words 16 and 18).
  const uint32_t record = std::min<uint32_t>(w[18] / 10u, static_cast<uint32_t>(drawBits_.size()) - 1u);
  const uint32_t state = std::min<uint32_t>(w[16] / 4u, static_cast<uint32_t>(drawBits_.size()) - 1u);
  const size_t c = static_cast<size_t>(record) * ConstantRecordWords;
  const size_t at = static_cast<size_t>(state) * StateRecordWords;
  auto constant = [&](size_t i) { return real(word(constantWords_, c + i)); };
  auto stateVector = [&](size_t i) {
    return Float3{real(word(stateWords_, at + i)), real(word(stateWords_, at + i + 1)), real(word(stateWords_, at + i + 2))};
  };
  const Float3 direction{real(w[8]), real(w[9]), real(w[10])};
  const Float3 second{real(w[12]), real(w[13]), real(w[14])};
  const float along = length(direction);
  // The start's distance from the place: the request's offset and the
  // record's shape (a shell, a box, a disc across the direction).
  float offset = length(Float3{real(w[4]), real(w[5]), real(w[6])});
  float turned = along;  // the direction's length as the emit pass uses it
  switch (word(constantWords_, c + 14)) {
    case 1: offset += std::max(std::fabs(constant(20)), std::fabs(constant(21))); break;
    case 2: offset += length(Float3{constant(23), constant(24), constant(25)}); break;
    case 3:
      offset += std::fabs(constant(23)) * length(second) * (1.0f + along);
      turned = 1.0f;  // made a unit by the cone
      break;
    default: break;
  }
  float speed = real(w[11]);
  if (!(speed > 0.0f)) speed = std::max(std::fabs(constant(1)), std::fabs(constant(2)));
  speed = turned * speed + std::fabs(constant(3));
  // Started in the emitter's space: its rows may stretch both.
  Float3 place;
  if ((word(stateWords_, at + 15) & GpuParticleLocalSpace) != 0) {
    float rows = 0.0f;
    for (size_t i = 0; i < 12; i += 4) {
      const Float3 row = stateVector(i);
      rows += row.x * row.x + row.y * row.y + row.z * row.z;
    }
    rows = std::sqrt(rows);
    offset *= rows;
    speed *= rows;
    place = stateVector(12);
  } else {
    place = stateVector(4);
  }
  const uint32_t lifetimes = word(constantWords_, c + LifetimesWord);
  // A lifetime of no finite half lives for ever on the device.
  const bool endless = ((lifetimes >> 10) & 0x1fu) == 0x1fu || ((lifetimes >> 26) & 0x1fu) == 0x1fu;
  const float longest = endless ? HUGE_VALF : std::max({HalfValue(lifetimes & 0xffffu), HalfValue(lifetimes >> 16), 1e-4f});
  Reach reach;
  reach.state = state, reach.record = record;
  reach.first = clock_;
  reach.low = Float3{place.x - offset, place.y - offset, place.z - offset};
  reach.high = Float3{place.x + offset, place.y + offset, place.z + offset};
  reach.speed = speed;
  reach.pull = RecordForce(record) + gravity;
  reach.longest = longest;
  float sizeFactor = 0.0f;
  RecordTerms(record, &reach.speedFactor, &reach.speedLeast, &sizeFactor);
  reach.halfWidth = std::max(std::fabs(constant(8)), std::fabs(constant(9)));
  // A quad's corner lies its half width times the root of two from its place.
  reach.quad = std::sqrt(2.0f) * reach.halfWidth * sizeFactor;
  // Its age reaches its lifetime after this step and the ones after it;
  // a step's rounding on the device is left a margin.
  reach.ends = clock_ + static_cast<double>(longest) + 1e-3;
  const bool finite = std::isfinite(reach.low.x) && std::isfinite(reach.low.y) && std::isfinite(reach.low.z) &&
                      std::isfinite(reach.high.x) && std::isfinite(reach.high.y) && std::isfinite(reach.high.z) &&
                      std::isfinite(reach.speed) && std::isfinite(reach.pull.x) && std::isfinite(reach.pull.y) &&
                      std::isfinite(reach.pull.z) && std::isfinite(reach.speedFactor) &&
                      std::isfinite(reach.speedLeast) &&
                      std::isfinite(reach.quad) && std::isfinite(reach.ends);
  if (!finite) {
    wholeUntil_ = std::isfinite(reach.ends) ? std::max(wholeUntil_, reach.ends) : HUGE_VAL;
    return;
  }
  // Into the latest reach of the same emitter begun within ReachSpan; past
  // MaxReaches into its latest whenever begun (its oldest spawn bounds the
  // moves of the newer).
  Reach* into = nullptr;
  for (auto it = reaches_.rbegin(); it != reaches_.rend(); ++it) {
    if (it->state == state && it->record == record) {
      into = &*it;
      break;
    }
  }
  if (into != nullptr && (clock_ - into->first <= ReachSpan || reaches_.size() >= MaxReaches)) {
    into->low = Float3{std::min(into->low.x, reach.low.x), std::min(into->low.y, reach.low.y),
                       std::min(into->low.z, reach.low.z)};
    into->high = Float3{std::max(into->high.x, reach.high.x), std::max(into->high.y, reach.high.y),
                        std::max(into->high.z, reach.high.z)};
    into->speed = std::max(into->speed, reach.speed);
    into->longest = std::max(into->longest, reach.longest);
    into->speedFactor = std::max(into->speedFactor, reach.speedFactor);
    into->speedLeast = std::min(into->speedLeast, reach.speedLeast);
    into->quad = std::max(into->quad, reach.quad);
    into->halfWidth = std::max(into->halfWidth, reach.halfWidth);
    into->ends = std::max(into->ends, reach.ends);
    return;
  }
  if (reaches_.size() >= MaxReaches) {
    wholeUntil_ = std::max(wholeUntil_, reach.ends);
    return;
  }
  reaches_.push_back(reach);
}

Float3 GpuParticlePool::RecordForce(uint32_t record) const {
  const size_t c = static_cast<size_t>(record) * ConstantRecordWords;
  auto real = [&](size_t i) {
    float value = 0.0f;
    if (c + i < constantWords_.size()) std::memcpy(&value, &constantWords_[c + i], 4);
    return value;
  };
  return Float3{real(4), real(5), real(6)};
}

void GpuParticlePool::RecordTerms(uint32_t record, float* speedFactor, float* speedLeast, float* sizeFactor) const {
  const size_t c = static_cast<size_t>(record) * ConstantRecordWords;
  uint32_t slot = 0;
  if (c + 31 < constantWords_.size()) slot = constantWords_[c + 31];
  const size_t curves = std::min<size_t>(slot, CurveSlots - 1);
  *speedFactor = speedCurveMost_[curves];
  *speedLeast = speedCurveLeast_[curves];
  *sizeFactor = sizeCurveMost_[curves];
}

void GpuParticlePool::WidenReaches() {
  for (Reach& reach : reaches_) {
    float speedFactor = 0.0f, speedLeast = 0.0f, sizeFactor = 0.0f;
    RecordTerms(reach.record, &speedFactor, &speedLeast, &sizeFactor);
    if (!std::isfinite(speedFactor) || !std::isfinite(speedLeast) || !std::isfinite(sizeFactor)) {
      wholeUntil_ = std::max(wholeUntil_, reach.ends);
      continue;
    }
    reach.speedFactor = std::max(reach.speedFactor, speedFactor);
    reach.speedLeast = std::min(reach.speedLeast, speedLeast);
    reach.quad = std::max(reach.quad, std::sqrt(2.0f) * reach.halfWidth * sizeFactor);
  }
}

void GpuParticlePool::AddReaches(std::vector<EffectReach>* out) const {
  for (const Reach& reach : reaches_) {
    // A particle of age t moved from its start by its first velocity times
    // the speed curve summed over its steps (at most `speed` times the
    // curve's largest factor times t) plus the pull times a sum that lies
    // between the curve's least factor (or 0) and its largest (or 1) times
    // t squared over two: the pull's part is a segment along the pull,
    // the rest a ball round it (a pull that changed since adds its change
    // to the ball).
    EffectReach capsule;
    const Float3 half{0.5f * (reach.high.x - reach.low.x), 0.5f * (reach.high.y - reach.low.y),
                      0.5f * (reach.high.z - reach.low.z)};
    const Float3 centre{reach.low.x + half.x, reach.low.y + half.y, reach.low.z + half.z};
    const float t = reach.age, fall = 0.5f * t * t;
    const float along[2] = {std::min(reach.speedLeast, 0.0f) * fall, std::max(reach.speedFactor, 1.0f) * fall};
    for (int32_t end = 0; end < 2; ++end) {
      capsule.points[end] = Float3{centre.x + reach.pull.x * along[end], centre.y + reach.pull.y * along[end],
                                   centre.z + reach.pull.z * along[end]};
    }
    capsule.points[2] = capsule.points[1];
    capsule.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z) +
                     reach.speedFactor * reach.speed * t + reach.loosePull * along[1] + reach.quad;
    // A ball of no size is still a place (a radius of 0 reads as a triangle).
    capsule.radius = std::max(capsule.radius, 1e-6f);
    out->push_back(capsule);
  }
}

gpu::Pipeline* GpuParticlePool::DrawPipelineFor(gpu::Format colour, bool sorted, bool depthTest) {
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_particle_vert;
  desc.vertexBytes = sizeof(kSpv_particle_vert);
  desc.fragmentCode = kSpv_particle_frag;
  desc.fragmentBytes = sizeof(kSpv_particle_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = colour;
  desc.hasDepth = depthTest;
  desc.stateWord = (sorted ? gpu::state::BlendAlpha : gpu::state::BlendAdd) | (depthTest ? gpu::state::DepthTest : 0u);
  return device_->Pipelines().Get(desc);
}

bool GpuParticlePool::Draw(gpu::Image* colour, gpu::Image* depth, const Matrix4& viewProjection, const Matrix4& view,
                           const Matrix4& projection, ParticleStepMeasure* measure, PassJoin* join) {
  if (!ready_ || colour == nullptr || !device_->InFrame()) return false;
  const gpu::Format format = device_->ImageFormat(colour);
  // With no soft particle alive the pass tests the depth (its early test
  // spares the fragments behind the scene); else the shader reads it.
  const bool passDepth = depth != nullptr && softTime_ <= 0.0f;
  gpu::Pipeline* added = DrawPipelineFor(format, false, passDepth);
  gpu::Pipeline* sorted = DrawPipelineFor(format, true, passDepth);
  if (added == nullptr || sorted == nullptr) return false;
  gpu::PassDesc pass;
  pass.colours[0] = colour;
  pass.colourCount = 1;
  if (passDepth) pass.depth = depth;
  // What the simulation wrote, read by the draws (met already where the
  // graph's pass declared DrawUses).
  const std::vector<GraphBufferUse> uses = DrawUses();
  const int32_t useCount = static_cast<int32_t>(uses.size());
  if (join != nullptr && Order().Waits(uses.data(), useCount)) join->Close();
  if (!Order().Use(uses.data(), useCount)) return false;
  if (join != nullptr ? !join->Begin(pass) : !device_->BeginPass(pass)) return false;
  DrawConstants constants{};
  std::memcpy(constants.viewProjection, viewProjection.m, sizeof(constants.viewProjection));
  // The camera's axes in the world: the view's rotation transposed.
  for (int32_t i = 0; i < 3; ++i) {
    constants.right[i] = view.m[i][0];
    constants.up[i] = view.m[i][1];
  }
  const Matrix4& p = projection;
  constants.depthTerms[0] = p.m[2][2], constants.depthTerms[1] = p.m[3][2];
  constants.depthTerms[2] = p.m[2][3], constants.depthTerms[3] = p.m[3][3];
  // The list the last simulation wrote (its count first).
  constants.mode[1] = ListBase(1 + current_);
  constants.mode[2] = sortSize_;
  const bool shaderDepth = depth != nullptr && !passDepth;
  constants.mode[3] = shaderDepth ? 1u : 0u;
  if (shaderDepth) device_->BindTexture(3, depth);
  device_->BindStorageAt(0, particles_);
  device_->BindStorageAt(1, lists_);
  device_->BindStorageAt(3, keys_);
  device_->BindIndexBuffer(indices_, 0);
  device_->BindPipeline(added);
  device_->SetUniforms(&constants, sizeof(constants));
  if (measure != nullptr) measure->BeginSamples(colour);
  bool ok = device_->DrawIndexedIndirect(arguments_, 0);
  if (sortSize_ > 0) {
    constants.mode[0] = 1;
    // The sorted draw's count: the sorted particles'.
    constants.mode[1] = ListBase(3);
    device_->BindPipeline(sorted);
    device_->SetUniforms(&constants, sizeof(constants));
    ok = device_->DrawIndexedIndirect(arguments_, SortedDrawOffset) && ok;
  }
  if (measure != nullptr) measure->EndSamples();
  if (join != nullptr) {
    join->End();
  } else {
    device_->EndPass();
  }
  for (int32_t binding : {0, 1, 3}) device_->BindStorageAt(binding, nullptr);
  return ok;
}

std::vector<GraphBufferUse> GpuParticlePool::DrawUses() const {
  if (!ready_) return {};
  return {{arguments_, gpu::BufferIndirectRead},
          {particles_, gpu::BufferShaderRead},
          {lists_, gpu::BufferShaderRead},
          {keys_, gpu::BufferShaderRead}};
}

std::vector<GpuParticlePool::LiveParticle> GpuParticlePool::LiveParticles() const {
  std::vector<LiveParticle> out;
  if (!ready_ || device_->InFrame()) return out;
  // Read back from the device (the frames before finished first).
  std::vector<int32_t> list(static_cast<size_t>(capacity_) + 1);
  std::vector<GpuParticle> particles(static_cast<size_t>(capacity_));
  if (!device_->ReadBuffer(lists_, ListBase(1 + current_) * 4, list.size() * 4, list.data()) ||
      !device_->ReadBuffer(particles_, 0, particles.size() * sizeof(GpuParticle), particles.data()))
    return out;
  const int32_t count = std::clamp(list[0], 0, capacity_);
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = list[static_cast<size_t>(1 + i)];
    if (slot < 0 || slot >= capacity_) continue;
    const GpuParticle& p = particles[static_cast<size_t>(slot)];
    LiveParticle live{slot, Float3{p.position[0], p.position[1], p.position[2]}, p.position[3], p.velocity[3], {},
                      p.shape[0]};
    std::memcpy(live.colour, p.colour, sizeof(live.colour));
    out.push_back(live);
  }
  return out;
}

std::vector<Float3> GpuParticlePool::LivePositions() const {
  std::vector<Float3> positions;
  for (const LiveParticle& p : LiveParticles()) positions.push_back(p.position);
  return positions;
}

std::vector<GpuParticlePool::SortedEntry> GpuParticlePool::SortedOrder() const {
  std::vector<SortedEntry> out;
  if (!ready_ || device_->InFrame()) return out;
  int32_t count = 0;
  std::vector<SortKey> keys(sortCapacity_);
  if (!device_->ReadBuffer(lists_, ListBase(3) * 4, 4, &count) ||
      !device_->ReadBuffer(keys_, 0, keys.size() * sizeof(SortKey), keys.data()))
    return out;
  count = std::clamp(count, 0, static_cast<int32_t>(sortSize_));
  for (int32_t i = 0; i < count; ++i) {
    out.push_back(SortedEntry{static_cast<int32_t>(keys[static_cast<size_t>(i)].slot), keys[static_cast<size_t>(i)].depth});
  }
  return out;
}

void AddGpuParticleBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  for (const auto& [spv, bytes, stage] :
       {std::tuple{kSpv_particle_vert, sizeof(kSpv_particle_vert), "particle.vert"},
        std::tuple{kSpv_particle_emit_comp, sizeof(kSpv_particle_emit_comp), "particle_emit.comp"},
        std::tuple{kSpv_particle_simulate_comp, sizeof(kSpv_particle_simulate_comp), "particle_simulate.comp"}}) {
    out->push_back(ShaderBlockLayout{"Particle", stage, spv, bytes, sizeof(GpuParticle),
                                     {O(GpuParticle, position), O(GpuParticle, velocity), O(GpuParticle, colour),
                                      O(GpuParticle, shape)}});
  }
  for (const auto& [spv, bytes, stage] :
       {std::tuple{kSpv_particle_vert, sizeof(kSpv_particle_vert), "particle.vert"},
        std::tuple{kSpv_particle_frag, sizeof(kSpv_particle_frag), "particle.frag"}}) {
    out->push_back(ShaderBlockLayout{"ParticleDrawConstants", stage, spv, bytes, sizeof(DrawConstants),
                                     {O(DrawConstants, viewProjection), O(DrawConstants, right), O(DrawConstants, up),
                                      O(DrawConstants, depthTerms), O(DrawConstants, mode)}});
  }
  out->push_back(ENGINE_BLOCK_LAYOUT(SimulateConstants, "SimulateConstants", kSpv_particle_simulate_comp,
                                     O(SimulateConstants, viewProjection), O(SimulateConstants, gravity),
                                     O(SimulateConstants, lists), O(SimulateConstants, sort)));
  out->push_back(ENGINE_BLOCK_LAYOUT(EmitConstants, "EmitConstants", kSpv_particle_emit_comp, O(EmitConstants, counts)));
  out->push_back(ENGINE_BLOCK_LAYOUT(ArgumentConstants, "ArgumentConstants", kSpv_particle_arguments_comp,
                                     O(ArgumentConstants, lists)));
  out->push_back(ENGINE_BLOCK_LAYOUT(SortConstants, "SortConstants", kSpv_particle_sort_comp, O(SortConstants, step)));
#undef O
}

}  // namespace engine
