#include "render/scenedraw/gpu_particle_pool.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "render/shaders/colour_frag.spv.h"
#include "render/shaders/particle_arguments_comp.spv.h"
#include "render/shaders/particle_emit_comp.spv.h"
#include "render/shaders/particle_simulate_comp.spv.h"
#include "render/shaders/particle_vert.spv.h"
#include "render/scenedraw/shader_blocks.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// The shaders' records (std430).
struct GpuParticle {
  float position[4];
  float velocity[4];
  float colour[4];
  float shape[4];
};
struct SpawnRecord {
  float origin[4];
  float velocity[4];
  float colour[4];
  uint32_t extra[4];
};
struct DrawConstants {
  float viewProjection[16];
  float right[4];
  float up[4];
};
constexpr size_t ListHeader = 4;  // the count before the slots
constexpr size_t ArgumentBytes = 32;
constexpr uint32_t GroupSize = 64;

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

}  // namespace

void GpuParticleWork::Add(const GpuParticleSpawn& spawn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (collecting && spawn.count > 0) spawns_.push_back(spawn);
}

void GpuParticleWork::Take(std::vector<GpuParticleSpawn>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out->insert(out->end(), spawns_.begin(), spawns_.end());
  spawns_.clear();
}

void GpuParticleWork::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  spawns_.clear();
}

GpuParticleWork& FrameGpuParticleWork() {
  static GpuParticleWork work;
  return work;
}

GpuParticlePool::GpuParticlePool(gpu::Device* device, int32_t capacity)
    : device_(device), capacity_(std::max(capacity, 1)) {
  if (device_ == nullptr) return;
  const size_t slots = static_cast<size_t>(capacity_);
  const size_t listBytes = ListHeader + slots * 4;
  particles_ = device_->CreateBuffer(gpu::BufferKind::Storage, slots * sizeof(GpuParticle));
  free_ = device_->CreateBuffer(gpu::BufferKind::Storage, listBytes);
  live_[0] = device_->CreateBuffer(gpu::BufferKind::Storage, listBytes);
  live_[1] = device_->CreateBuffer(gpu::BufferKind::Storage, listBytes);
  records_ = device_->CreateBuffer(gpu::BufferKind::Storage, MaxSpawns * sizeof(SpawnRecord));
  arguments_ = device_->CreateBuffer(gpu::BufferKind::Indirect, ArgumentBytes);
  readBack_ = device_->CreateBuffer(gpu::BufferKind::Storage, 16);
  indices_ = device_->CreateBuffer(gpu::BufferKind::Index, 6 * 4);
  emit_ = device_->CreateComputePipeline(kSpv_particle_emit_comp, sizeof(kSpv_particle_emit_comp));
  sizing_ = device_->CreateComputePipeline(kSpv_particle_arguments_comp, sizeof(kSpv_particle_arguments_comp));
  simulate_ = device_->CreateComputePipeline(kSpv_particle_simulate_comp, sizeof(kSpv_particle_simulate_comp));
  ready_ = particles_ != nullptr && free_ != nullptr && live_[0] != nullptr && live_[1] != nullptr &&
           records_ != nullptr && arguments_ != nullptr && readBack_ != nullptr && indices_ != nullptr &&
           emit_ != nullptr && sizing_ != nullptr && simulate_ != nullptr;
  if (!ready_) return;
  const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
  device_->Update(indices_, 0, quad, sizeof(quad));
  Clear();
}

GpuParticlePool::~GpuParticlePool() { Release(); }

void GpuParticlePool::Release() {
  if (device_ == nullptr) return;
  for (gpu::Buffer* buffer : {particles_, free_, live_[0], live_[1], records_, arguments_, readBack_, indices_}) {
    device_->DestroyBuffer(buffer);
  }
  for (gpu::Pipeline* pipeline : {emit_, sizing_, simulate_}) device_->DestroyPipeline(pipeline);
  for (const DrawPipeline& draw : drawPipelines_) device_->DestroyPipeline(draw.pipeline);
  drawPipelines_.clear();
  ready_ = false;
}

void GpuParticlePool::Clear() {
  if (!ready_ || device_->InFrame()) return;
  // The free list full, handing out the low slots first.
  auto* freeWords = static_cast<int32_t*>(device_->Mapped(free_));
  freeWords[0] = capacity_;
  for (int32_t i = 0; i < capacity_; ++i) freeWords[1 + i] = capacity_ - 1 - i;
  for (gpu::Buffer* list : live_) static_cast<int32_t*>(device_->Mapped(list))[0] = 0;
  const uint32_t arguments[8] = {6, 0, 0, 0, 0, 0, 1, 1};
  device_->Update(arguments_, 0, arguments, sizeof(arguments));
  const uint32_t zero = 0;
  device_->Update(readBack_, 0, &zero, 4);
  pending_ = false;
  liveCount_ = 0;
}

void GpuParticlePool::Queue(const GpuParticleSpawn& spawn) {
  if (spawn.count > 0) queued_.push_back(spawn);
}

bool GpuParticlePool::Simulate(float dt, const Float3& gravity) {
  if (!ready_ || !device_->InFrame()) return false;
  // The frame before has finished: what it copied is readable now.
  if (pending_) liveCount_ = static_cast<const int32_t*>(device_->Mapped(readBack_))[0];

  // The spawn records, each with the first particle of the batch it owns;
  // the batch holds no more than the pool.
  auto* records = static_cast<SpawnRecord*>(device_->Mapped(records_));
  uint32_t total = 0;
  int32_t used = 0;
  size_t taken = 0;
  for (; taken < queued_.size() && used < MaxSpawns; ++taken) {
    const GpuParticleSpawn& spawn = queued_[taken];
    const uint32_t room = static_cast<uint32_t>(capacity_) - total;
    if (room == 0) break;
    const uint32_t count = std::min(static_cast<uint32_t>(spawn.count), room);
    SpawnRecord& r = records[used++];
    r = SpawnRecord{{spawn.origin.x, spawn.origin.y, spawn.origin.z, spawn.spread},
                    {spawn.velocity.x, spawn.velocity.y, spawn.velocity.z, spawn.lifetime},
                    {spawn.colour[0], spawn.colour[1], spawn.colour[2], spawn.colour[3]},
                    {FloatBits(spawn.halfSize), spawn.seed, total, count}};
    total += count;
    requested_ += count;
  }
  // What did not fit waits for the next frame.
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));

  gpu::Buffer* reading = live_[current_];
  gpu::Buffer* writing = live_[current_ ^ 1];
  bool ok = true;
  if (total > 0) {
    device_->BindPipeline(emit_);
    const uint32_t counts[4] = {total, static_cast<uint32_t>(used), 0, 0};
    device_->SetUniforms(counts, sizeof(counts));
    device_->BindStorageAt(0, particles_);
    device_->BindStorageAt(1, free_);
    device_->BindStorageAt(2, reading);
    device_->BindStorageAt(3, records_);
    ok = device_->Dispatch((total + GroupSize - 1) / GroupSize, 1, 1) && ok;
  }
  device_->BindPipeline(sizing_);
  device_->BindStorageAt(0, arguments_);
  device_->BindStorageAt(2, reading);
  device_->BindStorageAt(3, writing);
  ok = device_->Dispatch(1, 1, 1) && ok;
  device_->BindPipeline(simulate_);
  const float step[4] = {gravity.x, gravity.y, gravity.z, dt};
  device_->SetUniforms(step, sizeof(step));
  device_->BindStorageAt(0, particles_);
  device_->BindStorageAt(1, free_);
  ok = device_->DispatchIndirect(arguments_, 20) && ok;
  // The survivors' count: the draw's instances, and the host's a frame on.
  ok = device_->CopyBuffer(writing, 0, arguments_, 4, 4) && ok;
  ok = device_->CopyBuffer(writing, 0, readBack_, 0, 4) && ok;
  for (int32_t slot = 0; slot < 4; ++slot) device_->BindStorageAt(slot, nullptr);
  current_ ^= 1;
  pending_ = true;
  return ok;
}

gpu::Pipeline* GpuParticlePool::DrawPipelineFor(gpu::Format colour, bool depth) {
  for (const DrawPipeline& draw : drawPipelines_) {
    if (draw.colour == colour && draw.depth == depth) return draw.pipeline;
  }
  gpu::PipelineDesc desc;
  desc.vertexCode = kSpv_particle_vert;
  desc.vertexBytes = sizeof(kSpv_particle_vert);
  desc.fragmentCode = kSpv_colour_frag;
  desc.fragmentBytes = sizeof(kSpv_colour_frag);
  desc.colourCount = 1;
  desc.colourFormats[0] = colour;
  desc.hasDepth = depth;
  desc.stateWord = gpu::state::BlendAdd | (depth ? gpu::state::DepthTest : 0u);
  gpu::Pipeline* pipeline = device_->CreatePipeline(desc);
  if (pipeline != nullptr) drawPipelines_.push_back(DrawPipeline{colour, depth, pipeline});
  return pipeline;
}

bool GpuParticlePool::Draw(gpu::Image* colour, gpu::Image* depth, const Matrix4& viewProjection, const Matrix4& view) {
  if (!ready_ || colour == nullptr || !device_->InFrame()) return false;
  gpu::Pipeline* pipeline = DrawPipelineFor(device_->ImageFormat(colour), depth != nullptr);
  if (pipeline == nullptr) return false;
  gpu::PassDesc pass;
  pass.colours[0] = colour;
  pass.colourCount = 1;
  pass.depth = depth;
  if (!device_->BeginPass(pass)) return false;
  DrawConstants constants{};
  std::memcpy(constants.viewProjection, viewProjection.m, sizeof(constants.viewProjection));
  // The camera's axes in the world: the view's rotation transposed.
  for (int32_t i = 0; i < 3; ++i) {
    constants.right[i] = view.m[i][0];
    constants.up[i] = view.m[i][1];
  }
  device_->BindPipeline(pipeline);
  device_->SetUniforms(&constants, sizeof(constants));
  device_->BindStorageAt(0, particles_);
  device_->BindStorageAt(2, live_[current_]);
  device_->BindIndexBuffer(indices_, 0);
  const bool ok = device_->DrawIndexedIndirect(arguments_, 0);
  device_->EndPass();
  device_->BindStorageAt(0, nullptr);
  device_->BindStorageAt(2, nullptr);
  return ok;
}

std::vector<Float3> GpuParticlePool::LivePositions() const {
  std::vector<Float3> positions;
  if (!ready_ || device_->InFrame()) return positions;
  const auto* list = static_cast<const int32_t*>(device_->Mapped(live_[current_]));
  const auto* particles = static_cast<const GpuParticle*>(device_->Mapped(particles_));
  const int32_t count = std::clamp(list[0], 0, capacity_);
  positions.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t slot = static_cast<uint32_t>(list[1 + i]);
    if (slot >= static_cast<uint32_t>(capacity_)) continue;
    const GpuParticle& p = particles[slot];
    positions.push_back(Float3{p.position[0], p.position[1], p.position[2]});
  }
  return positions;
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
  out->push_back(ENGINE_BLOCK_LAYOUT(SpawnRecord, "SpawnRecord", kSpv_particle_emit_comp, O(SpawnRecord, origin),
                                     O(SpawnRecord, velocity), O(SpawnRecord, colour), O(SpawnRecord, extra)));
  out->push_back(ENGINE_BLOCK_LAYOUT(DrawConstants, "ParticleDrawConstants", kSpv_particle_vert,
                                     O(DrawConstants, viewProjection), O(DrawConstants, right), O(DrawConstants, up)));
#undef O
}

}  // namespace engine
