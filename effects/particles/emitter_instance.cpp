/*
 * Runs a particle emitter on the CPU. Initialize resolves the settings against the owner's model;
 * UpdateEmission then decides visibility, steps and retires the particles, while ComputeSpawnCount
 * and Spawn add new ones. The ring keeps full records and, when every particle needs only plain
 * motion, a copy of the changing fields as arrays for the vectorised loops; arraysCurrent_ tells
 * which side holds the latest values. Mesh and capsule emitters keep a cache of shapes that
 * UpdateTransform rebuilds and the spawn methods pick from by weight. A parent updates its
 * children itself and tells their listeners.
 */
#include "effects/particles/emitter_instance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>

#include "core/jobs/frame_pacing.h"
#include "core/scene/model_instance.h"
#include "effects/particles/draw_submission.h"
#include "effects/particles/particle_looks.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_math.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/matrix_lists.h"
#include "effects/runtime/particle_module.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/noise.h"
#include "engine/random.h"
#include "engine/shared_random.h"
#include "render/scene/model_instance.h"

namespace engine {

// Maps each component from -1..1 to a byte, taking ParticleHalf as one half: -1 gives 0 and 1
// gives 255, and values beyond are clamped. x lies in the lowest byte and w in the highest.
uint32_t PackOrientation(const Quaternion& q) {
  const float components[4] = {q.x, q.y, q.z, q.w};
  uint32_t packed = 0;
  for (int k = 0; k < 4; ++k) {
    packed |= static_cast<uint32_t>(ClampToInt(components[k] * ParticleHalf * 255.0f + 127.5f, 0, 255)) << (8 * k);
  }
  return packed;
}

// Rotations do not commute, so the order z, y, x is part of the meaning of the spin angles. Spawn
// and UpdateParticles both turn angles into an orientation here, which keeps a mesh from jumping
// on its first update.
Quaternion SpinOrientation(const Float3& angles) {
  const Quaternion x = Quaternion::FromAxisAngle(Float3{1.0f, 0.0f, 0.0f}, angles.x);
  const Quaternion y = Quaternion::FromAxisAngle(Float3{0.0f, 1.0f, 0.0f}, angles.y);
  const Quaternion z = Quaternion::FromAxisAngle(Float3{0.0f, 0.0f, 1.0f}, angles.z);
  return Quaternion::Multiply(Quaternion::Multiply(z, y), x);
}

// fmod keeps the sign of its first argument, so a negative remainder is lifted by one period: -1
// becomes SpinPeriod - 1. An angle that is not finite becomes 0, since it would otherwise stay
// that way at each later step. Wrapping also keeps long-lived spins from growing until float
// precision is lost.
float WrapSpinAngle(float angle) {
  if (!std::isfinite(angle)) return 0.0f;
  angle = std::fmod(angle, SpinPeriod);
  return angle < 0.0f ? angle + SpinPeriod : angle;
}

namespace {

constinit LogSite g_noSource(5, "particles", "emitter '{}' found no source node");
constinit LogSite g_noMeshSource(5, "particles", "mesh emitter '{}' has no mesh source");
constinit LogSite g_noMatrixRow(5, "particles", "mesh emitter '{}' has no matrix list");

const Float3 UnitX{1, 0, 0};
const Float3 UnitY{0, 1, 0};
const Float3 UnitZ{0, 0, 1};


// The upper end of the random steering phases drawn in Spawn: one full circle in radians.
constexpr float TwoTurnPhase = 6.28318530718f;

// `a` where `c` holds, else `b`: a choice of bits, not a branch.
inline float Pick(bool c, float a, float b) {
  uint32_t ia;
  uint32_t ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // True gives 0 - 1 = 0xffffffff, which keeps all bits of a; false gives 0, which keeps all bits
  // of b. The bits are copied unchanged, so even a NaN or a negative zero passes through as it
  // was.
  const uint32_t mask = 0u - static_cast<uint32_t>(c);
  const uint32_t bits = (ia & mask) | (ib & ~mask);
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

// The constants of one update over the arrays.
struct ArrayStep {
  float dt = 0.0f;
  float growth = 0.0f;  // dt x the size growth
  float drag = 0.0f;
  float gravity[3] = {};
  float angularDrag = 0.0f;
  float scale = 1.0f;
  float sizeFloor = 0.0f;  // mesh particles' least size
  bool motionCurve = false;
  // The motion curve's value at x = 1, sampled once per update; it has a meaning only with
  // motionCurve set.
  float motionSample = 0.0f;
};

// One particle's age, size and motion for a step, shared by the loops
// below: it takes and returns values, so that each loop keeps its own
// restrict arrays and still vectorises with this inlined.
struct Advanced {
  float e;      // the step's time for this particle (0 once it is past its life)
  float age;    // its age after the step
  float grown;  // its size after the step
  bool moving;
  float vx, vy, vz;  // velocity and place after the step, where it moves
  float x, y, z;
};

// The velocity is stepped first and the place then moves by the new velocity. With dt 0.5, drag 1,
// no gravity and vx 2, damp is 0.5, vx becomes 1 and x moves by 0.5. Swapping the two steps would
// make this path drift from the record path, whose results it has to match.
[[gnu::always_inline]] inline Advanced Advance(const ArrayStep& step, float age, float ageRate, float size,
                                               uint32_t flags, float vx, float vy, float vz, float x, float y,
                                               float z) {
  Advanced a;
  // Death is an age strictly above 1, the same test the record update and RetireExpiredParticles
  // use. A dead particle gets no time, so its age and place stand still, but its size below still
  // grows by the whole step, as in UpdateParticles.
  a.e = age > 1.0f ? 0.0f : step.dt;
  a.age = age + a.e * ageRate;
  a.grown = size + step.growth;
  a.moving = (flags & 1u) == 0;
  // Without the floor at 0 a strong drag over a long frame would turn the particle round: drag 30
  // at dt 0.05 would give a factor of -0.5.
  const float damp = std::max(1.0f - a.e * step.drag, 0.0f);
  const float fall = a.e * step.scale;
  a.vx = vx * damp + step.gravity[0] * fall;
  a.vy = vy * damp + step.gravity[1] * fall;
  a.vz = vz * damp + step.gravity[2] * fall;
  a.x = x + a.vx * a.e;
  a.y = y + a.vy * a.e;
  a.z = z + a.vz * a.e;
  return a;
}

// Every value below is computed and then chosen by a bit mask (Pick): a
// store the condition skips would keep the loops from being vectorised, and
// the arrays come as restrict parameters so that the compiler knows they
// are apart.
//
// Sprites and trails: age, size, motion, spin, motion factor and radius.
void StepSpinning(const ArrayStep& step, int32_t begin, int32_t end, float* __restrict x, float* __restrict y,
                  float* __restrict z, float* __restrict vx, float* __restrict vy, float* __restrict vz,
                  float* __restrict age, const float* __restrict ageRate, float* __restrict size,
                  float* __restrict radius, float* __restrict rotation, float* __restrict angularSpeed,
                  const float* __restrict motionBase, float* __restrict motionFactor,
                  const uint32_t* __restrict flags) {
  const float angularDrag = step.angularDrag;
  const float emitterScale = step.scale;
  const bool motionCurve = step.motionCurve;
  const float motionSample = step.motionSample;
  for (int32_t i = begin; i < end; ++i) {
    const Advanced a = Advance(step, age[i], ageRate[i], size[i], flags[i], vx[i], vy[i], vz[i], x[i], y[i], z[i]);
    age[i] = a.age;
    const float e = a.e;
    const float grown = a.grown;
    size[i] = grown;
    const bool moving = a.moving;
    const float spinDrag = e * angularDrag;
    const float w = angularSpeed[i];
    // Drag brings the spin to rest from either side without crossing zero: with spinDrag 0.5, a
    // speed of 0.3 and one of -0.3 both end at 0, while 2 becomes 1.5. Both results are computed
    // and the sign of w chooses between them.
    const float down = std::max(w - spinDrag, 0.0f);
    const float up = std::min(w + spinDrag, 0.0f);
    const float slowed = Pick(w > 0.0f, down, Pick(w < 0.0f, up, w));
    const float turned = rotation[i] + e * slowed;
    const float base = motionBase[i];
    const float sampled = motionSample + base;
    // The record path's 1 + (base - 1) x with x at 1, which can round
    // apart from base itself.
    const float ramped = 1.0f + (base - 1.0f);
    const float factor = Pick(motionCurve, sampled, ramped);
    // Bit 0x200 is the mirror flag drawn in SetSpawnFlags; it shows as a negative motion factor.
    const float signedFactor = Pick((flags[i] & 0x200u) != 0, -factor, factor);
    vx[i] = Pick(moving, a.vx, vx[i]);
    vy[i] = Pick(moving, a.vy, vy[i]);
    vz[i] = Pick(moving, a.vz, vz[i]);
    x[i] = Pick(moving, a.x, x[i]);
    y[i] = Pick(moving, a.y, y[i]);
    z[i] = Pick(moving, a.z, z[i]);
    angularSpeed[i] = Pick(moving, slowed, w);
    rotation[i] = Pick(moving, turned, rotation[i]);
    motionFactor[i] = Pick(moving, signedFactor, motionFactor[i]);
    const float extent = std::max(0.0f, grown) * emitterScale + MinExtentPad;
    // A particle no larger than MinExtentPad keeps the radius it had, just as the record update
    // leaves p.radius alone for it.
    radius[i] = Pick(grown > MinExtentPad, extent, radius[i]);
  }
}

// Mesh particles: age, size, motion and the radius of a moving one.
void StepMeshes(const ArrayStep& step, int32_t begin, int32_t end, float* __restrict x, float* __restrict y,
                float* __restrict z, float* __restrict vx, float* __restrict vy, float* __restrict vz,
                float* __restrict age, const float* __restrict ageRate, float* __restrict size,
                float* __restrict radius, const uint32_t* __restrict flags) {
  const float emitterScale = step.scale;
  const float sizeFloor = step.sizeFloor;
  for (int32_t i = begin; i < end; ++i) {
    const Advanced a = Advance(step, age[i], ageRate[i], size[i], flags[i], vx[i], vy[i], vz[i], x[i], y[i], z[i]);
    age[i] = a.age;
    const float grown = a.grown;
    size[i] = grown;
    const bool moving = a.moving;
    vx[i] = Pick(moving, a.vx, vx[i]);
    vy[i] = Pick(moving, a.vy, vy[i]);
    vz[i] = Pick(moving, a.vz, vz[i]);
    x[i] = Pick(moving, a.x, x[i]);
    y[i] = Pick(moving, a.y, y[i]);
    z[i] = Pick(moving, a.z, z[i]);
    // The floor is the largest size the settings allow, so a shrinking mesh keeps bounds wide
    // enough for its full size. UpdateParticles uses the same value, maxParticleSize.
    const float extent = std::max(sizeFloor, grown) * emitterScale + MinExtentPad;
    radius[i] = Pick(moving, extent, radius[i]);
  }
}

SteeringSettings SteeringOf(const EmitterSettings& s) {
  SteeringSettings steering;
  steering.speed = s.steeringSpeed;
  steering.speedCurve = s.steeringCurve;
  steering.speedMode = s.steeringMode;
  steering.twistRates = s.steeringRates;
  return steering;
}

}  // namespace

// Gives the neutral factor 1 when there is no owner, or when its descriptor is not an
// EffectModuleDescriptor, so callers can multiply by the result without a test of their own.
float OwnerFactor(const EffectInstance* owner, bool timeScale) {
  const auto* module =
      owner != nullptr ? dynamic_cast<const EffectModuleDescriptor*>(owner->descriptor.Get()) : nullptr;
  if (module == nullptr) return 1.0f;
  return timeScale ? module->timeScale : module->scale;
}

namespace {

}  // namespace

// Both statics are initialised on the first call, and the language makes that happen once even
// when several workers arrive together. The second static exists only to run ShareRandomGenerator
// a single time, before any caller gets the generator.
RandomGenerator& SharedParticleRandom() {
  static RandomGenerator generator(0x5eed1234u);
  // Every emitter draws from it, and emitters update on several workers.
  static const bool shared = ShareRandomGenerator(&generator);
  (void)shared;
  return generator;
}

bool MatchNodePattern(std::string_view pattern, std::string_view name) {
  // Iterative glob with one backtrack point: `*` matches any run.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star swallows one more character and matching resumes behind it.
      // For "a*c" against "abc" the star first matches nothing, c fails against b, the star takes
      // b, and c then matches. Remembering only the latest star is enough, because a later star
      // can absorb whatever an earlier one would have.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The whole pattern has to be used up, apart from trailing stars, which may match nothing:
  // "arm*" accepts "arm", but "arm*x" does not.
  return p == pattern.size();
}

// The same formula as the extent in StepSpinning; the two must stay equal, or a particle's bounds
// would change with the path its emitter takes. A negative size counts as 0 and leaves only the
// pad.
float SimpleExtentRadius(const EmitterInstance& instance, const ParticleRecord& particle) {
  return std::max(0.0f, particle.size) * instance.scale + MinExtentPad;
}

// ----- the ring ---------------------------------------------------------------

bool ParticleRing::Grow(int32_t n) {
  // A true result promises at least n usable slots. Growing may move records and change head_ and
  // tail_, so slot numbers worked out before the call no longer hold.
  if (n <= capacity_) return true;
  WriteBack();  // the records move; the arrays are refilled by the next UseArrays
  if (count_ == 0 && n <= storageCapacity_) {  // a cleared ring reuses its storage
    capacity_ = storageCapacity_;
    head_ = tail_ = 0;
    return true;
  }
  if (n > (1 << 24)) return false;  // a ring this large is a runaway spawn
  // Grows by half beyond the need, so that repeated pushes do not copy the ring each time: a
  // request for 100 slots allocates 150. A request for 1 gives exactly 1.
  const int32_t newCapacity = std::max(n, n * 3 / 2);
  // On a cache line: with the record's size a multiple of 16, the front
  // fields the draw touches (ParticleRecord) never span three lines.
  static_assert(sizeof(ParticleRecord) % 16 == 0);
  static_assert(offsetof(ParticleRecord, renderFlags) + sizeof(uint16_t) <= 80);
  auto* items = static_cast<ParticleRecord*>(EngineAlloc(sizeof(ParticleRecord) * static_cast<size_t>(newCapacity), 64));
  // On failure the old storage, head and count are untouched, so the ring goes on working with the
  // particles it had.
  if (items == nullptr) return false;
  std::memset(static_cast<void*>(items), 0, sizeof(ParticleRecord) * static_cast<size_t>(newCapacity));
  const int32_t oldCapacity = count_ > 0 ? capacity_ : 0;
  if (items_ != nullptr && oldCapacity > 0) std::memcpy(static_cast<void*>(items), items_, sizeof(ParticleRecord) * static_cast<size_t>(oldCapacity));
  if (count_ == 0) head_ = tail_ = 0;
  // Slots are taken modulo the capacity, so a run that wrapped at the old end would have a gap
  // once the capacity grows. Take old capacity 6, new capacity 10 and a full ring. With the head
  // at 1, the one wrapped record moves from slot 0 to slot 6, which is the new tail. With the head
  // at 4, the two older records move from slots 4 and 5 to 8 and 9, the head becomes 8 and the
  // wrapped four stay where they are.
  if (count_ > 0 && head_ + count_ > oldCapacity) {
    const int32_t older = oldCapacity - head_;  // from the head to the old end
    const int32_t wrapped = count_ - older;     // from index 0 on
    if (wrapped < older) {
      // The short wrapped part follows the old end.
      std::memcpy(static_cast<void*>(items + oldCapacity), items, sizeof(ParticleRecord) * static_cast<size_t>(wrapped));
      std::memset(static_cast<void*>(items), 0, sizeof(ParticleRecord) * static_cast<size_t>(wrapped));
      tail_ = oldCapacity + wrapped - 1;
    } else {
      // The older part moves to the new end.
      const int32_t newHead = newCapacity - older;
      // The old and new places may overlap, so this has to be a memmove. The slots left behind,
      // from the old head up to the new one, are then cleared.
      std::memmove(static_cast<void*>(items + newHead), items + head_, sizeof(ParticleRecord) * static_cast<size_t>(older));
      std::memset(static_cast<void*>(items + head_), 0, sizeof(ParticleRecord) * static_cast<size_t>(newHead - head_));
      head_ = newHead;
    }
  }
  EngineFree(items_);
  items_ = items;
  capacity_ = newCapacity;
  storageCapacity_ = newCapacity;
  return true;
}

// Adds a particle as the newest. False means the ring could not grow and the particle was not
// stored.
bool ParticleRing::Push(const ParticleRecord& particle) {
  if (!Grow(count_ + 1)) return false;
  // A particle the arrays cannot represent sends the ring back to its records. This must come
  // before the new record is stored, since WriteBack copies the old particles' array values and
  // leaves arraysCurrent_ false, which also skips the array copy below.
  if (arraysCurrent_ && !FitsArrays(particle)) WriteBack();
  if (count_ == 0) head_ = 0;
  tail_ = (head_ + count_) % capacity_;
  ++count_;
  // The record is written even while the arrays are current, because it alone carries the fields
  // the arrays lack, such as layers, light and slot ids.
  items_[tail_] = particle;
  if (arraysCurrent_) CopyToArrays(particle, tail_);
  return true;
}

void ParticleRing::DropOldest(int32_t n) {
  n = std::clamp(n, 0, count_);
  if (n == 0) return;
  count_ -= n;
  if (count_ == 0) {
    head_ = 0;
    tail_ = 0;
    return;
  }
  // The head is counted back from the tail, which does not move. With capacity 6, tail 1 and 4
  // particles left, 1 - 4 + 1 is -2, and adding the capacity gives 4: slots 4, 5, 0 and 1. The
  // remainder of a negative number is negative in C++, hence the addition and the second
  // remainder.
  head_ = ((tail_ - count_ + 1) % capacity_ + capacity_) % capacity_;
}

// A zero capacity makes the next Push go through Grow, which takes the kept storage back without
// allocating. The array values are dropped without a write-back, as no particle is left to need
// them.
void ParticleRing::Clear() {
  head_ = 0;
  tail_ = 0;
  count_ = 0;
  capacity_ = 0;  // the storage stays for the next spawns
  arraysCurrent_ = false;
}

// Leaves the ring empty but usable: with storageCapacity_ at 0 the next Push allocates afresh. The
// array pointers are reset with their storage, since they all point into that one block.
void ParticleRing::FreeStorage() {
  EngineFree(items_);
  items_ = nullptr;
  capacity_ = storageCapacity_ = head_ = tail_ = count_ = 0;
  EngineFree(arrayStorage_);
  arrayStorage_ = nullptr;
  arrays_ = ParticleArrays{};
  arrayCapacity_ = 0;
  arraysCurrent_ = false;
}

// Tells whether a particle changes only in fields the arrays hold. The mask 0xc40 joins 0x40,
// 0x400 and 0x800. Layer 3 is not tested, as the update animates only layers 0, 1, 2 and 4.
bool ParticleRing::FitsArrays(const ParticleRecord& p) {
  // Colliding, steered and stretched (render flags 0x400, 0x800) particles.
  if ((p.flags & 0xc40u) != 0 || (p.steerFlags & 1u) != 0) return false;
  // A layer whose mode names it and whose rate is not zero advances its
  // frame every update (and may end the particle's life).
  for (int32_t layer : {0, 1, 2, 4}) {
    if (p.layers[layer].mode == layer && std::fabs(p.layers[layer].rate) >= ParticleEps) return false;
  }
  return true;
}

// All or nothing: one unfit particle keeps the whole ring on its records, so everything is checked
// before anything is copied. False is no error; the caller then takes the record path.
bool ParticleRing::UseArrays() {
  if (arraysCurrent_) return true;
  for (int32_t i = 0; i < count_; ++i) {
    if (!FitsArrays(items_[(head_ + i) % capacity_])) return false;
  }
  if (arrayCapacity_ < capacity_) {
    // Arrays of four-byte fields, each starting on a cache line.
    const size_t stride = (static_cast<size_t>(capacity_) * 4 + 63) / 64 * 64;
    void* storage = EngineAlloc(stride * ArrayCount, 64);
    // The old, smaller arrays are kept until the new block exists, so a failed allocation leaves a
    // valid state behind.
    if (storage == nullptr) return false;
    EngineFree(arrayStorage_);
    arrayStorage_ = storage;
    arrayCapacity_ = capacity_;
    auto* base = static_cast<uint8_t*>(storage);
    float** floats[] = {&arrays_.x,    &arrays_.y,       &arrays_.z,    &arrays_.vx,     &arrays_.vy,
                        &arrays_.vz,   &arrays_.age,     &arrays_.ageRate, &arrays_.size, &arrays_.radius,
                        &arrays_.rotation, &arrays_.angularSpeed, &arrays_.motionBase, &arrays_.motionFactor};
    // The extra one is the flags array, which follows the float arrays in the block. A field added
    // to the list above needs ArrayCount raised to match, and a line in both CopyToArrays and
    // CopyToRecord.
    static_assert(std::size(floats) + 1 <= ArrayCount);
    for (size_t k = 0; k < std::size(floats); ++k) *floats[k] = reinterpret_cast<float*>(base + stride * k);
    arrays_.flags = reinterpret_cast<uint32_t*>(base + stride * std::size(floats));
  }
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t slot = (head_ + i) % capacity_;
    // A particle has the same slot number in the arrays as in the records, so head, tail and
    // wrapping serve both.
    CopyToArrays(items_[slot], slot);
  }
  arraysCurrent_ = true;
  return true;
}

// Must name the same fields as CopyToRecord. A field copied only this way would lose its changes
// when the arrays are written back.
void ParticleRing::CopyToArrays(const ParticleRecord& p, int32_t slot) {
  const ParticleArrays& a = arrays_;
  a.x[slot] = p.position.x;
  a.y[slot] = p.position.y;
  a.z[slot] = p.position.z;
  a.vx[slot] = p.velocity.x;
  a.vy[slot] = p.velocity.y;
  a.vz[slot] = p.velocity.z;
  a.age[slot] = p.age;
  a.ageRate[slot] = p.ageRate;
  a.size[slot] = p.size;
  a.radius[slot] = p.radius;
  a.rotation[slot] = p.rotation;
  a.angularSpeed[slot] = p.angularSpeed;
  a.motionBase[slot] = p.motionBase;
  a.motionFactor[slot] = p.motionFactor;
  a.flags[slot] = p.flags;
}

void ParticleRing::CopyToRecord(int32_t slot) const {
  const ParticleArrays& a = arrays_;
  ParticleRecord& p = items_[slot];
  p.position = Float3{a.x[slot], a.y[slot], a.z[slot]};
  p.velocity = Float3{a.vx[slot], a.vy[slot], a.vz[slot]};
  p.age = a.age[slot];
  p.ageRate = a.ageRate[slot];
  p.size = a.size[slot];
  p.radius = a.radius[slot];
  p.rotation = a.rotation[slot];
  p.angularSpeed = a.angularSpeed[slot];
  p.motionBase = a.motionBase[slot];
  p.motionFactor = a.motionFactor[slot];
  p.flags = a.flags[slot];
}

// After the copy the records count as the current side, because whoever asked may now change them
// and the arrays would not follow. The next UseArrays fills the arrays again. It is callable on a
// const ring, since it changes where the values are held and not what they are.
void ParticleRing::WriteBack() const {
  if (!arraysCurrent_) return;
  for (int32_t i = 0; i < count_; ++i) CopyToRecord((head_ + i) % capacity_);
  arraysCurrent_ = false;
}

// Index 0 is the oldest particle and Count() - 1 the newest. It reads whichever side is current,
// which spares a write-back when only ages are wanted. The index is not checked.
float ParticleRing::AgeAt(int32_t i) const {
  const int32_t slot = (head_ + i) % capacity_;
  return arraysCurrent_ ? arrays_.age[slot] : items_[slot].age;
}

void ParticleRing::SetAgeAt(int32_t i, float age) {
  const int32_t slot = (head_ + i) % capacity_;
  if (arraysCurrent_) {
    arrays_.age[slot] = age;
  } else {
    items_[slot].age = age;
  }
}

// ----- the instance ---------------------------------------------------------------

void* EmitterInstance::operator new(size_t size) {
  // An operator new that may throw must not return null, or the constructor would run on a null
  // block; failure is therefore turned into bad_alloc.
  void* block = EngineAllocSecondary(size, alignof(EmitterInstance));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void EmitterInstance::operator delete(void* block) noexcept { EngineFree(block); }

EmitterInstance::EmitterInstance() : randomGenerator(&SharedParticleRandom()) { ResetBounds(); }

EmitterInstance::~EmitterInstance() { Destroy(); }

void EmitterInstance::AddRef() { AtomicIncrement(&refCount_); }

// A static method, so that null can be passed. The instance may be gone when this returns, and a
// caller must not touch it afterwards unless it holds another reference.
void EmitterInstance::Release(EmitterInstance* instance) {
  if (instance != nullptr && AtomicDecrement(&instance->refCount_) <= 0) delete instance;
}

int32_t EmitterInstance::RefCount() const { return AtomicLoad(&refCount_); }

// The empty box is inside out, with its minimum above its maximum, so the first GrowBounds sets
// all six sides without a special case.
void EmitterInstance::ResetBounds() {
  boundsMin = Float3{EmptyBoundsExtent, EmptyBoundsExtent, EmptyBoundsExtent};
  boundsMax = Float3{-EmptyBoundsExtent, -EmptyBoundsExtent, -EmptyBoundsExtent};
}

void EmitterInstance::GrowBounds(const Float3& c, float r) {
  boundsMin = Float3{std::min(boundsMin.x, c.x - r), std::min(boundsMin.y, c.y - r), std::min(boundsMin.z, c.z - r)};
  boundsMax = Float3{std::max(boundsMax.x, c.x + r), std::max(boundsMax.y, c.y + r), std::max(boundsMax.z, c.z + r)};
}

void EmitterInstance::Initialize(ModelInstance* ownerModel) {
  EmitterSettings* s = settings;
  // Once failed is set nothing in this method clears it, and RefreshRenderState, UpdateEmission
  // and Spawn return at once from then on.
  if (s == nullptr) {
    failed = 1;
    return;
  }
  model = ownerModel;
  // What the draw shows of the settings' sprites (their sheet's image).
  if (s->geometryKind != 2) ParticleLooks::Set(s, LookOf(*s));
  // 1. Layer blocks by geometry kind.
  for (auto& block : layerBlocks) block = nullptr;
  // Kind 0 uses all five layers, kind 1 only layer 4, and other kinds leave the pointers null.
  if (s->geometryKind == 0) {
    for (int i = 0; i < 5; ++i) layerBlocks[i] = &s->layers[i];
  } else if (s->geometryKind == 1) {
    layerBlocks[4] = &s->layers[4];
  }
  // 2-4.
  maxParticleSize = s->size.Maximum();
  // Steering needs both a speed, given by a curve (mode 1) or a value of at least ParticleEps, and
  // a twist rate about some axis. Otherwise it stays off, which also leaves the array path open in
  // UpdateFitsArrays.
  steering = (s->steeringMode == 1 || s->steeringSpeed >= ParticleEps) &&
                     (std::fabs(s->steeringRates.x) > ParticleEps || std::fabs(s->steeringRates.y) > ParticleEps ||
                      std::fabs(s->steeringRates.z) > ParticleEps)
                 ? 1
                 : 0;
  // The near fade has to end below its start and the far fade above it, each by at least
  // ParticleEps, so no ramp has zero width. A near fade from 2 to 5, for example, ends just below
  // 2 afterwards. This changes the settings themselves, so other emitters that use them see it
  // too.
  s->nearFade.end = std::min(s->nearFade.end, s->nearFade.start - ParticleEps);
  s->farFade.end = std::max(s->farFade.end, s->farFade.start + ParticleEps);
  // 5. The source node.
  if (ownerModel != nullptr) {
    source = nullptr;
    sourceNodes.clear();
    SceneNodeTree& nodes = ownerModel->Nodes();
    const std::string_view pattern = s->nodePattern.View();
    if (!pattern.empty()) {
      // A plain name is looked up directly. A pattern with a star, or any pattern of a mesh
      // emitter, collects every matching node, since a mesh emitter may emit from several.
      if (pattern.find('*') == std::string_view::npos && s->shapeKind != 1) {
        source = nodes.FindByName(pattern);
      } else {
        for (int32_t i = 0; i < nodes.Count(); ++i) {
          if (MatchNodePattern(pattern, nodes.At(i)->name.View())) sourceNodes.push_back(nodes.At(i));
        }
      }
    } else {
      source = ownerModel->OwnNode();
    }
    // One collected node becomes the source. With none, or with several, the emitter stands at the
    // model's own node.
    if (source == nullptr) source = sourceNodes.size() == 1 ? sourceNodes.front() : ownerModel->OwnNode();
    // A mesh emitter whose sources are skinned emits from triangles that
    // change shape, not only place.
    if (s->shapeKind == 1) {
      for (const SceneNode* node : sourceNodes) {
        if ((node->roleFlags & SceneNode::RoleSkinned) != 0) stateFlags |= EmitterDeformingSources;
      }
    }
    if (source == nullptr) {
      failed = 1;
      g_noSource.Log({name.View()});
      return;
    }
    if (s->lightMode == 1) stateFlags |= EmitterRenderSwitchA;
  }
  // 6. Mesh particles and layer 3 take an emitter record of their own.
  if (s->geometryKind == 2 || (s->geometryKind == 0 && s->layers[3].enabled)) {
    // Releasing first lets Initialize run again without holding on to the slot of an earlier run.
    emitterSlot.Release();
    emitterSlot.Allocate();
  }
  // 8-11.
  transformSource = source;
  // Must be set before the axis is computed: ComputeEmissionAxis reads this flag to decide whether
  // the axis is turned into world space.
  if (s->localSpace) stateFlags |= EmitterLocalSpace;
  if (source != nullptr) {
    Float3 axis;
    if (ComputeEmissionAxis(&axis)) direction = NormalizeOr(axis, UnitY);
  }
  if (s->collide) {
    stateFlags |= EmitterCollides;
    if (s->collideSecond) stateFlags |= EmitterCollidesSecond;
  }
  scale = OwnerFactor(owner, false) * s->scale;
  // 12. Particles of the attached shape can start heading away from a named
  // node of the owner's model; a name the model lacks leaves them the
  // emitter's own directions.
  attachmentTarget = nullptr;
  if (s->shapeKind == 2 && s->targetSwitch && ownerModel != nullptr) {
    attachmentTarget = ownerModel->Nodes().FindByName(s->targetName.View());
  }
  // 13. Size and rotation switches.
  emitFlags &= static_cast<uint16_t>(~(EmitSizeChanges | EmitRotates));
  if (s->geometryKind == 2) {
    // -1 stands for not loaded, so a repeated Initialize keeps the source it has and only an
    // emitter without one loads it.
    if (meshSourceId == -1) meshSourceId = MeshSource::Load(s->meshName.View());
    if (meshSourceId == -1) {
      g_noMeshSource.Log({name.View()});
      failed = 1;
      return;
    }
    // Only a root emitter of shape 2 places its meshes by a matrix list. A child has no row, so
    // Spawn does not require one of it.
    if ((stateFlags & EmitterChild) == 0 && matrixListRow == -1 && s->shapeKind == 2) {
      matrixListRow = FindOrCreateMatrixListRow(source, s->meshName.View(), s->materialName.View());
      if (matrixListRow == -1) {
        g_noMatrixRow.Log({name.View()});
        failed = 1;
      }
    }
  } else {
    if ((stateFlags & EmitterChild) == 0 && s->shapeKind == 2) {
      // -1 means that no bone set was found. That is not a failure here: Spawn checks for it and
      // spawns nothing.
      boneSet = ownerModel != nullptr ? GetBoneSet(ownerModel, std::string_view(), s->bonePrefix.View()) : -1;
    }
    const int k = s->geometryKind == 1 ? 1 : 0;
    const RotationBlock& r = s->rotation[k];
    if (r.constantRotation || r.randomStartAngle || r.startAngle.x != 0.0f || r.startAngle.y != 0.0f ||
        r.angularSpeed.x != 0.0f || r.angularSpeed.y != 0.0f) {
      emitFlags |= EmitRotates;
    }
    const MotionBlock& m = s->motion[k];
    // A motion factor that is a constant 1 changes nothing, so it does not count. A curve, or a
    // range with either end other than 1, does.
    if (s->size.mode == 1 ||
        (m.mode != 0 && (m.parameter.mode == 1 || m.parameter.min != 1.0f || m.parameter.max != 1.0f))) {
      emitFlags |= EmitSizeChanges;
    }
  }
  // Both places start equal, so particles of the first frame are not strewn along a path from the
  // origin to the emitter.
  position = OwnerPosition();
  previousPosition = position;
}

Float3 EmitterInstance::OwnerPosition() const {
  if (source != nullptr) return source->worldPosition;
  return owner != nullptr ? owner->GetAttachPosition(nullptr) : Float3{};
}

// Gives the axis in local space for a local-space emitter and in world space otherwise. On false
// the output is untouched, and callers keep the direction they had.
bool EmitterInstance::ComputeEmissionAxis(Float3* out) const {
  if (settings == nullptr) return false;
  const int32_t shape = std::clamp(settings->shapeKind, 0, 4);
  // Shape 4 reads no entry of axisChoice and takes choice 2, which is +Y. Choices 0 to 5 are the
  // signed axes and 6 is the custom axis, with +Z when that has no length.
  const int32_t choice = shape == 4 ? 2 : settings->axisChoice[shape];
  if (choice < 0 || choice > 6) return false;
  const Float3 axes[6] = {UnitX, -UnitX, UnitY, -UnitY, UnitZ, -UnitZ};
  Float3 axis = choice == 6 ? NormalizeOr(settings->customAxis, UnitZ) : axes[choice];
  if ((stateFlags & EmitterLocalSpace) == 0 && model != nullptr) axis = model->world.TransformDirection(axis);
  *out = axis;
  return true;
}

// A null pointer changes nothing. Besides seeding the generator in use, this sets seeded, which
// makes each Spawn call start its local generator from the same seed.
void EmitterInstance::SetSeed(const int32_t* seedValue) {
  if (seedValue == nullptr) return;
  seed = *seedValue;
  randomGenerator->Seed(static_cast<uint32_t>(seed));
  seeded = 1;
}

// Starts the emitter's clock again without touching living particles. EmitSnap makes the next mesh
// or capsule rebuild run even for a model whose flags would skip it, and clearing burstDone lets
// the burst fire again. EmitFirstFrame comes back only while EmitSpawned is unset.
void EmitterInstance::RestartCore() {
  emitFlags &= static_cast<uint16_t>(~(EmitPausedUnseen | EmitFirstFrame));
  if ((emitFlags & EmitSpawned) == 0) emitFlags |= EmitFirstFrame;
  emitFlags |= EmitSnap | EmitRestarted | EmitEmitting;
  emitterTime = 0.0f;
  startTime = TotalTime;
  burstDone = 0;
}

void EmitterInstance::Restart() {
  const float p = settings != nullptr ? settings->childProbability : 2.0f;
  if (p <= 1.0f) {
    const float u = randomGenerator->NextFloatInRange(0.0f, 1.0f);
    if (p < u) return;
  }
  RestartCore();
  for (int32_t i = 0; i < eventChildCount; ++i) eventChildren[i]->Restart();
  for (int32_t i = 0; i < continuousChildCount; ++i) continuousChildren[i]->Restart();
  for (int32_t i = 0; i < eventGpuChildCount; ++i) eventGpuChildren[i].child->Restart();
  for (int32_t i = 0; i < continuousGpuChildCount; ++i) continuousGpuChildren[i].child->Restart();
}

void EmitterInstance::ClearParticles() {
  particles.Clear();
  drawnCount = 0;
  stateFlags &= static_cast<uint16_t>(~EmitterResetRequested);
  for (int32_t i = 0; i < eventChildCount; ++i) eventChildren[i]->ClearParticles();
  for (int32_t i = 0; i < continuousChildCount; ++i) continuousChildren[i]->ClearParticles();
  // Children on the GPU are only asked to reset through a flag, while CPU children are cleared at
  // once.
  for (int32_t i = 0; i < eventGpuChildCount; ++i) eventGpuChildren[i].child->flags |= GpuEmitterResetRequested;
  for (int32_t i = 0; i < continuousGpuChildCount; ++i) {
    continuousGpuChildren[i].child->flags |= GpuEmitterResetRequested;
  }
}

void EmitterInstance::RefreshRenderState() {
  if (failed != 0) return;
  // Both flags record work done since the last refresh. UpdateEmission returns early while
  // EmitEmissionRan is set, so this has to run between two updates for the second to take effect.
  emitFlags &= static_cast<uint16_t>(~(EmitEmissionRan | EmitSpawnRan));
  viewMask = 0;
  // Tested once without the lock, which spares it in the usual case, and again under it, because
  // another emitter with the same settings may have allocated the slot in the meantime. Without
  // the second test the slot could be allocated twice.
  if (settings != nullptr && !settings->constantSlot.IsLive()) {
    MutexLock lock(ParticleTableLock());
    if (!settings->constantSlot.IsLive()) {
      if (!settings->constantSlot.Allocate()) {
        failed = 1;
        return;
      }
      uint8_t constants[64];
      GetDrawConstants(constants);
      settings->constantSlot.Write(constants, sizeof(constants));
      // Ties the slot number to these settings, so a look can be found from the slot id a particle
      // carries.
      ParticleLooks::BindSlot(settings->constantSlot.handle, settings);
    }
  }
  for (int32_t i = 0; i < eventChildCount; ++i) eventChildren[i]->RefreshRenderState();
  for (int32_t i = 0; i < continuousChildCount; ++i) continuousChildren[i]->RefreshRenderState();
}

// The flags are set before the reference is dropped, since the release may delete the child. A
// child that others still hold lives on, but no longer emits. Counts and lists are cleared on the
// way, so the destructor finds nothing left after an explicit call.
void EmitterInstance::Destroy() {
  for (EmitterInstance** list : {eventChildren, continuousChildren}) {
    const int32_t count = list == eventChildren ? eventChildCount : continuousChildCount;
    for (int32_t i = 0; i < count; ++i) {
      EmitterInstance* child = list[i];
      child->emitFlags &= static_cast<uint16_t>(~EmitEmitting);
      child->spawnCarry = 0.0f;
      child->stateFlags |= EmitterReleased;
      EmitterInstance::Release(child);
      list[i] = nullptr;
    }
  }
  eventChildCount = 0;
  continuousChildCount = 0;
  ReleaseGpuChildren(true);
  sourceNodes.clear();
  emitterSlot.Release();
  particles.FreeStorage();
  listeners.clear();
}

void EmitterInstance::NotifyListeners(int32_t spawned) {
  // Counts by index and reads the size each time, so a listener may add or remove listeners during
  // its call without leaving an iterator dangling.
  for (size_t i = 0; i < listeners.size(); ++i) {
    EmitterListener* listener = listeners[i];
    if (listener == nullptr) continue;
    AddRef();  // a counted reference for the call
    listener->OnSpawned(this, spawned);
    Release(this);
  }
}

Float3 EmitterInstance::ParticlePosition(const ParticleRecord& particle) const {
  // Records hold positions in the emitter's own space when EmitterLocalSpace is set; this gives
  // the world position in either case.
  return (stateFlags & EmitterLocalSpace) != 0 ? localMatrix.TransformPoint(particle.position) : particle.position;
}

// ----- emission ---------------------------------------------------------------------

namespace {
OwnerSceneVerdict g_sceneVerdict = nullptr;
}  // namespace

void SetOwnerSceneVerdict(OwnerSceneVerdict verdict) { g_sceneVerdict = verdict; }

// The order of the tests matters. Without a render object the owner counts as suppressed whatever
// the settings say; with ownerSuppression at 0 nothing else can suppress it. After the hidden
// bits, only an object with the scene test bit is put to the verdict function, and with no such
// function installed it counts as shown.
bool EmitterInstance::IsOwnerSuppressed() const {
  const ModelInstance* renderObject = owner != nullptr ? owner->OwnerRenderObject() : nullptr;
  if (renderObject == nullptr) return true;
  if (settings == nullptr || settings->ownerSuppression == 0) return false;
  if ((renderObject->flags & OwnerHiddenBits) != 0) return true;
  if ((renderObject->flags & OwnerSceneTestBit) == 0) return false;
  return g_sceneVerdict != nullptr && !g_sceneVerdict(renderObject);
}

void EmitterInstance::SetSettingsFlag(uint8_t value) {
  if (settings != nullptr) settings->ownerSuppression = value;
}

bool EmitterInstance::IsVisibleInAnyView(const ParticleViewSet& views, bool force) {
  // Before the first cull box there is nothing to test. With force the emitter then counts as
  // visible; without it the box is built now and tested. Only views of kind 0 and 1 can make an
  // emitter visible.
  if (!cullBoxSet) {
    if (force) return true;
    UpdateCullBox();
    SetCullProxyBounds();
  }
  const int32_t count = std::min(views.count, ParticleViewSet::MaxViews);
  for (int32_t v = 0; v < count; ++v) {
    const ParticleViewSet::View& view = views.views[v];
    if ((view.kind == 0 || view.kind == 1) && cullProxy.IsVisible(view.layer, view.volume)) return true;
  }
  return false;
}

void EmitterInstance::UpdateEmission(const ParticleViewSet& views, float dt) {
  if (failed != 0 || (emitFlags & EmitEmissionRan) != 0) return;
  // Marks the update as done, so a second call before the next RefreshRenderState does not age the
  // particles twice.
  emitFlags |= EmitEmissionRan;
  hidden = 0;
  // Mode 1 pauses an unseen emitter, but only once it has run longer than CullLifetimeFactor times
  // its longest particle life, which gives its bounds time to fill out.
  if (settings->cullMode == 1 && totalTime > CullLifetimeFactor * settings->lifetimeMax) {
    if (!IsVisibleInAnyView(views, true)) {
      stateFlags |= EmitterOutOfView;
      spawnCarry = 0.0f;
      drawnCount = 0;
      // Since hidden is set as well, UpdateDistanceFactors gets runUpdate false and the living
      // particles freeze along with the emission. When seen again, the emitter resumes with its
      // emitterTime as it is, whereas mode 2 starts over.
      emitFlags &= static_cast<uint16_t>(~EmitEmitting);
      emitFlags |= EmitPausedUnseen;
      hidden = 1;
    } else {
      stateFlags &= static_cast<uint16_t>(~EmitterOutOfView);
      if ((emitFlags & EmitPausedUnseen) != 0) {
        emitFlags &= static_cast<uint16_t>(~EmitPausedUnseen);
        emitFlags |= EmitEmitting | EmitRestarted;
      }
    }
  } else if (settings->cullMode == 2) {
    // Mode 2 stops emission but leaves hidden at 0, so particles already in the air are still
    // updated out of view.
    if (!IsVisibleInAnyView(views, false)) {
      emitFlags |= EmitStoppedUnseen;
      stateFlags |= EmitterOutOfView;
      spawnCarry = 0.0f;
      drawnCount = 0;
      emitFlags &= static_cast<uint16_t>(~EmitEmitting);
    } else if (!((emitFlags & EmitStoppedUnseen) != 0 && (emitFlags & EmitEmitting) != 0)) {
      const bool wasStopped = (emitFlags & EmitStoppedUnseen) != 0;
      emitFlags &= static_cast<uint16_t>(~EmitStoppedUnseen);
      stateFlags &= static_cast<uint16_t>(~EmitterOutOfView);
      // Only an emitter that had been stopped starts over; for one that stayed in view this branch
      // runs at every update and must not reset its clock.
      if (wasStopped) RestartCore();
    }
  }
  // The children are updated before this emitter steps its own particles, and that step fires new
  // particles into them. Those are therefore not stepped a second time in the frame of their
  // birth.
  for (int32_t i = 0; i < continuousChildCount; ++i) {
    continuousChildren[i]->UpdateEmission(views, dt);
    continuousChildren[i]->emitterTime += dt;
  }
  for (int32_t i = 0; i < eventChildCount; ++i) {
    eventChildren[i]->UpdateEmission(views, dt);
    eventChildren[i]->emitterTime += dt;
  }
  UpdateDistanceFactors(views, dt, hidden == 0);
  // Comes after the update, so particles that passed age 1 in this step leave the ring at once.
  RetireExpiredParticles();
  // Only the emitter's own table slot reads the request, and a child's slot
  // leaves the child to its parent before it does; that slot runs on
  // another worker than the parent updating the child, so a child's flags
  // are left alone here.
  if ((stateFlags & EmitterChild) != 0) return;
  if (hidden != 0 && spawnFactor < ParticleEps) {
    stateFlags |= EmitterResetRequested;
  } else {
    stateFlags &= static_cast<uint16_t>(~EmitterResetRequested);
  }
}

int32_t EmitterInstance::ComputeSpawnCount(float dt) {
  const EmitterSettings& s = *settings;
  if (s.spawnOnlyWhenRunning && std::fabs(emitterTime) < ParticleEps) return 0;
  // Rate mode 3 asks for a large fixed count. For shape 4, Spawn replaces it with the number the
  // provider offers.
  if (s.rateMode == 3) return 4095;
  int32_t burst = 0;
  float rate;
  if (s.rateMode == 1 && s.rateCurve) {
    // Averages the curve over the time just passed, from emitterTime - dt to emitterTime, so a
    // narrow peak between two frames still adds its share.
    rate = AverageCurveOver(*s.rateCurve.Get(), emitterTime - dt, emitterTime, s.rateCurveRepeats);
  } else if (s.rateMode == 2 && burstDone == 0 &&
             ((s.burstRetry && emitterTime + dt > s.burstTime) ||
              (emitterTime <= s.burstTime && s.burstTime < emitterTime + dt))) {
    // A burst fires in the frame whose span contains burstTime: with burstTime 1, emitterTime 0.99
    // and dt 0.02 it is this one. With burstRetry a later frame may still fire it.
    burst = ClampToInt(randomGenerator->NextFloatInRange(s.burstMin, s.burstMax) * spawnFactor, 0, 1 << 20);
    // With burstRetry a burst that came to 0 particles, for instance because spawnFactor was 0 far
    // from the camera, stays pending. Without it the single chance is spent either way.
    burstDone = s.burstRetry ? (burst > 0 ? 1 : 0) : 1;
    rate = 0.0f;
  } else {
    rate = (s.rateMin + s.rateMax) * ParticleHalf;
  }
  rate *= spawnFactor;
  // Turns a rate per unit of shape weight into one for the whole shape; totalWeight is the sum
  // RebuildSpawnWeights last found.
  if ((s.shapeKind == 1 && s.meshRatePerArea) || (s.shapeKind == 3 && s.capsuleRatePerArea)) rate *= totalWeight;
  // Written as a negated comparison so that NaN becomes 0 too, and not only negative rates.
  if (!(rate > 0.0f)) rate = 0.0f;
  const float carry = rate * dt + spawnCarry;
  const int32_t n = ClampToInt(carry, 0, 1 << 20);
  // The fraction is kept for the next frame, so low rates are not lost to rounding: 90 per second
  // at dt 0.025 makes 2.25, of which 2 spawn now and 0.25 is carried. Bursts do not pass through
  // the carry.
  spawnCarry = carry - static_cast<float>(n);
  if (!std::isfinite(spawnCarry) || spawnCarry < 0.0f) spawnCarry = 0.0f;
  return n + burst;
}

Float3 EmitterInstance::ApplyDirectionNoise(const Float3& in) const {
  if (settings == nullptr || settings->shapeKind < 0 || settings->shapeKind > 3) return in;
  const float a = settings->noiseAmount[settings->shapeKind];
  if (!(a > 0.0f)) return in;
  // The second sample reads time further along, so the two angles do not
  // move in step.
  constexpr float TimeOffset = 37.0f;
  constexpr float FullTurn = 6.2831853f;
  constexpr float SmallestSquared = 1e-12f;
  const Float3& p = position;
  const float t = emitterTime;
  const float na = NoiseAt(p.x, t * a, -p.z);
  const float nb = NoiseAt(p.y, p.z, (t + TimeOffset) * a);
  const float theta = (na - ParticleHalf) * settings->coneAngle;
  const float phi = -nb * FullTurn;
  // Finds a vector perpendicular to the direction. The cross product with +Y vanishes when the
  // direction itself is parallel to Y, and then +X is used.
  Float3 u = Cross(in, Float3{0.0f, 1.0f, 0.0f});
  if (std::fabs(u.x) <= ParticleEps && std::fabs(u.y) <= ParticleEps && std::fabs(u.z) <= ParticleEps) {
    u = Cross(in, Float3{1.0f, 0.0f, 0.0f});
  }
  const float length2 = Dot(u, u);
  u = length2 < SmallestSquared ? Float3{0.0f, 1.0f, 0.0f} : u * (1.0f / std::sqrt(length2));
  // Tilts the direction by theta, towards a side chosen by phi. For a unit direction the squares
  // of the three factors sum to 1, so the result is a unit vector as well.
  return Cross(in, u) * (std::sin(phi) * std::sin(theta)) + in * std::cos(theta) + u * (std::cos(phi) * std::sin(theta));
}

// Gives the direction and a vector perpendicular to it, which the position offset and the second
// speed use.
void EmitterInstance::PickEmissionDirection(RandomGenerator& generator, Float3* emissionDirection, Float3* second) {
  const int32_t shape = std::clamp(settings->shapeKind, 0, 3);
  // With noise on, the direction passed in is kept: Spawn has already put the noisy one there, and
  // a random cone would overwrite it. An angle of half a turn or more covers the whole sphere, so
  // no cone is needed.
  if (!(settings->noiseAmount[shape] > 0.0f)) {
    *emissionDirection = settings->coneAngle >= 3.14159265f ? ownGenerator.NextDirection()
                                                            : ownGenerator.NextDirectionInCone(direction, settings->coneAngle);
  }
  *second = generator.NextPerpendicular(*emissionDirection);
}

void EmitterInstance::SpawnAtEmitter(ParticleRecord& p, float t, Float3* inherited, Float3* emissionDirection,
                                     Float3* second) {
  // While snapping, the emitter jumped and has no path between its two places, so every particle
  // starts at the new one. Otherwise t places it along the way: t = 0.25 takes three quarters of
  // the previous position and one quarter of the current one.
  if ((emitFlags & EmitSnapping) != 0) {
    p.position = position;
    *inherited = motion[0];
  } else {
    p.position = previousPosition * (1.0f - t) + position * t;
    *inherited = motion[0] * (1.0f - t) + motion[1] * t;
  }
  PickEmissionDirection(*randomGenerator, emissionDirection, second);
}

void EmitterInstance::OffsetSpawnPosition(Float3* at, const Float3& axis, const Float3& side) {
  RandomGenerator& r = *randomGenerator;
  // Moves the start along the axis by the fixed offset, plus or minus up to half the spread: with
  // axialOffset 1, axialSpread 4 and scale 1, by -1 to 3.
  const float a = r.NextFloatInRange(-ParticleHalf, ParticleHalf);
  *at += axis * ((a * settings->axialSpread + settings->axialOffset) * scale);
  Float3 d = r.NextDirection();
  const Float3& spread = settings->spreadAxes;
  // With any spread set, the random direction is read in the frame of side, axis and their cross
  // product and stretched per axis, which turns the sphere into an ellipsoid. All three zero means
  // a plain sphere and not a point.
  if (spread.x != 0.0f || spread.y != 0.0f || spread.z != 0.0f) {
    d = side * (d.x * spread.x) + axis * (d.y * spread.y) + Cross(side, axis) * (d.z * spread.z);
  }
  *at += d * (settings->radialOffset * scale);
}

void EmitterInstance::ComputeInitialVelocity(ParticleRecord& p, const Float3& along, const Float3& second,
                                             const Float3& inherited) {
  RandomGenerator& r = *randomGenerator;
  // Three separate statements fix the order of the random draws. Inside one expression the
  // compiler could choose the order, and a seeded effect could look different between builds.
  const float a = settings->speed.AtTime(emitterTime, r);
  const float b = settings->secondSpeed.AtTime(emitterTime, r);
  const float c = r.NextFloatInRange(settings->inheritFactor.x, settings->inheritFactor.y);
  p.velocity = (along * a + second * b + inherited * c) * scale;
}

void EmitterInstance::SetSpawnFlags(ParticleRecord& p, bool hasMainView, RandomGenerator& generator) {
  const int k = settings->geometryKind == 1 ? 1 : 0;
  uint32_t flags = 0;
  if ((stateFlags & EmitterRenderSwitchB) != 0) flags |= 0x400;
  // At most one of the three orientation bits is set, with 0x1000 before 0x2000 before 0x4000.
  // Mesh particles take 0x1000 whatever their settings say.
  if (settings->geometryKind == 2 || settings->orient[k]) {
    flags |= 0x1000;
  } else if (settings->stretch[k]) {
    flags |= 0x2000;
  } else if (settings->thirdOrientation[k]) {
    flags |= 0x4000;
  }
  if ((stateFlags & EmitterRenderSwitchA) != 0) flags |= 0x10000;
  if ((stateFlags & EmitterRenderSwitchB) != 0 && hasMainView && (flags & 0x10000) == 0) flags |= 0x40000;
  if (settings->mirror[k] && generator.Next() > 0x3fffu) flags |= 0x200;
  p.flags = flags;
}

void EmitterInstance::Spawn(int32_t count, const ParticleViewSet& views, float dt, float secondSize) {
  if (failed != 0 || (emitFlags & EmitEmitting) == 0 || count <= 0 || settings == nullptr) return;
  const EmitterSettings& s = *settings;
  if (s.geometryKind == 2 && meshSourceId == -1) return;
  // Particles whose settings choose a shading mode take the light at the
  // emitter; kind 1 has none.
  if (GetShadingMode() != 0 && source != nullptr) UpdateLightSample();
  // A root mesh emitter on a matrix list cannot place anything without its row. Children are
  // exempt, as they never get one in Initialize.
  if ((stateFlags & EmitterChild) == 0 && s.shapeKind == 2 && s.geometryKind == 2 && matrixListRow == -1) return;
  // Bone emission spawns nothing while the model has no bone of the prefix.
  if ((stateFlags & EmitterChild) == 0 && s.shapeKind == 2 && s.geometryKind != 2 && boneSet == -1) return;
  if (s.shapeKind == 4) {
    if (provider == nullptr) return;
    // The provider places each particle by its index, so the count must not exceed what it offers.
    const int32_t offered = provider->ParticleCount(s);
    count = s.rateMode == 3 ? offered : std::min(count, offered);
    if (count <= 0) return;
  }
  // With an empty ring the old bounds describe particles that are gone; the new ones start their
  // own box.
  if (particles.Count() == 0) ResetBounds();
  // A seeded emitter repeats the same local sequence at each call; others start from a fresh
  // global number. Collision chances, mirroring and normal-cone directions are drawn from it.
  RandomGenerator local(seeded != 0 ? static_cast<uint32_t>(seed) : GlobalRandomGenerator().Next());
  bool hasMainView = false;
  Float3 camera;
  // The first view of kind 0 gives the camera for distance culling in the mesh and capsule spawns.
  // Its presence also decides flag 0x40000.
  for (int32_t v = 0; v < std::min(views.count, ParticleViewSet::MaxViews); ++v) {
    if (views.views[v].kind == 0) {
      hasMainView = true;
      camera = views.views[v].position;
      break;
    }
  }
  const Float3 emission = ApplyDirectionNoise(direction);
  const float f = 1.0f / static_cast<float>(count);
  const int32_t before = particles.Count();
  const SteeringSettings steer = SteeringOf(s);
  int32_t spawned = 0;
  const int k = s.geometryKind == 1 ? 1 : 0;
  const SpriteDrawValues& v = s.sprite;
  for (int32_t i = 0; i < count; ++i) {
    ParticleRecord p{};
    p.slotIds[0] = static_cast<uint16_t>(s.constantSlot.handle & 0xffff);
    p.slotIds[1] = static_cast<uint16_t>(emitterSlot.handle & 0xffff);
    // Age runs from 0 to 1 over the life, so the rate is one over the lifetime: 4 seconds give
    // 0.25 a second. The floor keeps a lifetime of 0 from dividing by zero.
    p.ageRate = 1.0f / std::max(randomGenerator->NextFloatInRange(s.lifetimeMin, s.lifetimeMax), ParticleEps);
    SetSpawnFlags(p, hasMainView, local);
    if ((stateFlags & EmitterCollides) != 0 && local.NextFloat() < s.collisionProbability) p.flags |= 0x40;
    if (s.geometryKind != 2) {
      p.rotation = randomGenerator->NextFloatInRange(s.rotation[k].startAngle);
      p.angularSpeed = randomGenerator->NextFloatInRange(s.rotation[k].angularSpeed);
    }
    // Spreads the batch evenly over the frame, each particle in the middle of its share: four
    // particles get 0.125, 0.375, 0.625 and 0.875.
    const float t = (static_cast<float>(i) + ParticleHalf) * f;
    p.age = t * dt * p.ageRate;
    const FloatParam& opacity = s.opacity[k];
    if (opacity.mode == 0) {
      p.opacity = randomGenerator->NextFloatInRange(opacity.min, opacity.max);
    } else {
      // For a curve only a random offset is kept per particle. A plain range above fixes the
      // opacity itself for life.
      p.opacityOffset = randomGenerator->NextFloatInRange(opacity.variationMin, opacity.variationMax);
    }
    p.secondSize = secondSize;
    p.radius = 0.05f;
    // A size that cannot be set drops this particle, but the random numbers already drawn for it
    // stay spent.
    if (!s.size.AtBirth(*randomGenerator, &p.size, &p.sizeMultiplier)) continue;
    p.fade = 0.05f;
    if (s.geometryKind != 2) {
      p.pivot[0] = UnitToByte(s.pivot[k].x);
      p.pivot[1] = UnitToByte(s.pivot[k].y);
    }
    if (s.geometryKind == 0) {
      for (int32_t layer : {0, 2, 1}) {
        // The blend and appearance bytes are drawn before their layer's
        // frames (the order of draws is the settings' behaviour).
        if (layer == 2) InitBlendBytes(&p.blend, &p.blendOffset);
        if (layer == 1 && InitAppearanceByte0(&p.appearance[0], &p.appearanceOffset[0])) {
          InitAppearanceByte1(&p.appearance[1], &p.appearanceOffset[1], &p.appearanceThird);
          if (v.layer1Extra) p.flags |= 0x20000;
        }
        // Layer 0 is set up even when it is not enabled; layers 1 and 2 only when they are.
        if (layer == 0 || s.layers[layer].enabled) {
          SetUpLayer(*randomGenerator, p.layers[layer], layer, s.layers[layer].setup, s.timeScale, false);
          if (s.layers[layer].sheetTiming) {
            // One over the age rate is this particle's own lifetime in seconds, so ageRate has to
            // be set before the layers are.
            FitSheetTiming(p.layers[layer], layer, s.layers[layer].animation, 1.0f / p.ageRate);
          }
        }
      }
      if (s.look.shadingEnabled) {
        p.shading[0] = s.look.shadingBytes[0];
        p.shading[1] = s.look.shadingBytes[1];
      }
    } else if (s.geometryKind == 1) {
      p.layers[4].scale = Float2{1.0f, 1.0f};
      SetUpLayer(*randomGenerator, p.layers[4], 4, s.layers[4].setup, s.timeScale, false);
    }
    Float3 inherited;
    Float3 along = emission;
    Float3 second;
    if (s.geometryKind == 2) {
      p.meshSourceId = static_cast<int16_t>(meshSourceId);
      // A mesh particle's rotation word is a packed orientation: the
      // identity unless it starts turned at random; a matrix-list spawn
      // replaces it with its row's orientation.
      Quaternion start;
      if (s.HasSpatialSpin()) {
        // The orientation follows the three angles; a random start is a
        // random angle about each axis.
        p.spinSpeeds = Float3{randomGenerator->NextFloatInRange(s.spatialSpin[0]),
                              randomGenerator->NextFloatInRange(s.spatialSpin[1]),
                              randomGenerator->NextFloatInRange(s.spatialSpin[2])};
        p.spinAngles = s.randomOrientation ? Float3{GlobalRandomGenerator().NextFloat() * SpinPeriod,
                                                    GlobalRandomGenerator().NextFloat() * SpinPeriod,
                                                    GlobalRandomGenerator().NextFloat() * SpinPeriod}
                                           : Float3{};
        start = SpinOrientation(p.spinAngles);
      } else if (s.randomOrientation) {
        start = Quaternion::FromAxisAngle(GlobalRandomGenerator().NextDirection(),
                                          GlobalRandomGenerator().NextFloat() * SpinPeriod);
      }
      const uint32_t packed = PackOrientation(start);
      // Copies the bits and not the value: for a mesh the rotation field holds four packed bytes.
      // Arithmetic on it as a float would destroy the orientation, which is why the update turns
      // only the other kinds by angularSpeed.
      std::memcpy(&p.rotation, &packed, 4);
      if ((stateFlags & EmitterChild) == 0 && s.shapeKind == 2 && matrixListRow != -1) {
        // Read before SpawnFromAttachment hands the cursor on for the next matrix, so the variant
        // belongs to the matrix this particle is placed by.
        p.meshVariant = static_cast<uint8_t>(matrixListCursor);
      } else {
        const ParticleMeshSource* mesh = GetParticleMeshSource(meshSourceId);
        const int32_t variants = mesh != nullptr ? static_cast<int32_t>(mesh->variantCount) : 1;
        // The count is held to 1..256, so the largest variant is 255 and fits the byte. Without a
        // mesh entry the variant is 0.
        p.meshVariant = static_cast<uint8_t>(randomGenerator->NextUpTo(std::clamp(variants, 1, 256) - 1));
      }
    } else {
      const MotionBlock& m = s.motion[k];
      // For a constant the base is the drawn factor itself. For a curve it is added to each
      // sample, here as half the width of the variation range.
      p.motionBase = m.parameter.mode == 0 ? randomGenerator->NextFloatInRange(m.parameter.min, m.parameter.max)
                                           : (m.parameter.variationMax - m.parameter.variationMin) * ParticleHalf;
      p.motionFactor = EvaluateMotionFactor(m.mode, m.parameter, p.velocity, p.age, p.motionBase, (p.flags & 0x200) != 0);
    }
    // -1 means tied to no shape. The mesh and capsule spawns overwrite it with the chosen entry.
    p.sourceIndex = -1;
    int32_t placed = 0;  // 1 accepted, 0 to complete at the emitter, -1 rejected
    switch (s.shapeKind) {
      case 1: placed = SpawnOnMesh(p, dt, camera, local, &inherited, &along, &second); break;
      case 2: placed = SpawnFromAttachment(p, t, &inherited, &along, &second) ? 1 : 0; break;
      case 3: placed = SpawnOnCapsules(p, dt, camera, local, &inherited, &along, &second); break;
      case 4:
        // The provider writes the emitter's own direction, so the last particle's direction
        // remains in the emitter after the loop.
        provider->FillSpawn(i, p, &direction);
        along = direction;
        inherited = Float3{};
        second = Float3{};
        placed = 1;
        break;
      default: break;
    }
    if (placed < 0) continue;  // rejected: its draws are spent, no particle
    // The fallback for shapes without a method of their own, and for mesh and capsule emitters
    // whose cache is empty.
    if (placed == 0) SpawnAtEmitter(p, t, &inherited, &along, &second);
    OffsetSpawnPosition(&p.position, along, second);
    ComputeInitialVelocity(p, along, second, inherited);
    p.axis = NormalizeOr(p.velocity, direction);
    // The particle has already lived its share of the frame.
    const float tau = t * dt;
    // Kept as the start of the path the collision check covers. The offset is already included, so
    // the check begins where the particle really appeared.
    const Float3 before = p.position;
    IntegrateMotion(&p.position, &p.velocity, scale, s.gravity, s.drag, tau);
    if ((p.flags & 0x40u) != 0) CollideParticle(p, views, before, tau);
    if (steering != 0) {
      float phases[3];
      // Random phases keep particles of one batch from twisting in step.
      for (float& phase : phases) phase = randomGenerator->NextFloatUpTo(TwoTurnPhase);
      InitParticleFrame(p, steer, dt, phases);
    }
    p.lightColour = Float3{lightColour.x, lightColour.y, lightColour.z};
    p.lightAlpha = 1.0f;
    // A particle too small to show gets no extent, but its place still joins the bounds, so one
    // that grows later is not left outside the box.
    if (p.size > MinExtentPad) {
      ComputeParticleRadius(p, true);
    } else {
      GrowBounds(p.position, 0.0f);
    }
    maxParticleRadius = std::max(maxParticleRadius, p.radius);
    if (!particles.Push(p)) break;  // a ring that cannot grow drops the spawn
    ++spawned;
  }
  emitFlags |= EmitSpawnRan;
  // Equality means the ring was empty before this call. The cull box is then built at once, since
  // the old one covers none of these particles.
  if (spawned > 0 && spawned == particles.Count()) {
    UpdateCullBox();
    SetCullProxyBounds();
  } else if (before == 0 && spawned == 0) {
    // No particle exists, so the inside-out box from ResetBounds is replaced by an empty box at
    // the origin that is safe to read as numbers.
    boundsMin = boundsMax = Float3{};
  }
}

void EmitterInstance::UpdateParticles(const ParticleViewSet& views, float dt) {
  const EmitterSettings& s = *settings;
  deathSpawnTotal = 0;
  continuousSpawnTotal = 0;
  if (particles.Count() == 0) {
    // Child listeners are told even with nothing to update; the totals were just set to 0, so they
    // hear of no spawns.
    TellChildListeners();
    return;
  }
  const bool children = HasChildren(~0u);
  maxParticleRadius = 0.0f;
  ResetBounds();
  const FloatCurve* sizeCurve = s.size.UsesCurve() ? s.size.curve.Get() : nullptr;
  // A listener (a particle trail) reads every record at each spawn, which
  // writes the arrays back; the next update would copy them in again.
  if (!children && listeners.empty() && UpdateFitsArrays() && particles.UseArrays()) {
    UpdateParticleArrays(dt);
    lastUpdateFrame = static_cast<int32_t>(ParticleUpdateStep::FrameNumber());
    TellChildListeners();
    return;
  }
  const int k = s.geometryKind == 1 ? 1 : 0;
  const SteeringSettings steer = SteeringOf(s);
  const bool localCapsules = s.shapeKind == 3 && (stateFlags & EmitterLocalSpace) != 0;
  // In ring order, wrapping by hand rather than dividing per particle.
  ParticleRecord* items = particles.Items();
  const int32_t capacity = particles.Capacity();
  int32_t index = particles.Head();
  for (int32_t i = 0; i < particles.Count(); ++i) {
    ParticleRecord& p = items[index];
    // Advanced straight away, so the continue further down cannot leave the index behind.
    if (++index == capacity) index = 0;
    // A dead particle that still waits in the ring behind a living one gets no time and so neither
    // ages nor moves.
    const float e = p.age > 1.0f ? 0.0f : dt;
    AdvanceAge(&p.age, p.ageRate, e);
    if (sizeCurve != nullptr) {
      // The curve gives the size at this age, and growth is added for the seconds lived, which are
      // age / ageRate: at age 0.5 with a rate of 0.25 that is 2 seconds of sizeGrowth.
      p.size = SampleCurve(*sizeCurve, p.age) * p.sizeMultiplier +
               (p.ageRate > 0.0f ? p.age * s.sizeGrowth / p.ageRate : 0.0f);
    } else {
      p.size += dt * s.sizeGrowth;
    }
    const bool resting = (p.flags & 1u) != 0;
    if (resting) {
      p.collisionQuery = 0;  // a resting particle asks nothing more
    } else {
      if ((p.steerFlags & 1u) != 0) {
        // Takes back the last steering step before moving on. Steering is laid over the plain
        // motion anew at each update, and without this it would pile up in position and velocity.
        p.position = p.steerPrevious;
        p.velocity -= p.steerTurn;
      }
      const Float3 start = p.position;
      IntegrateMotion(&p.position, &p.velocity, scale, s.gravity, s.drag, e);
      // The collision answer first: the steering step records where it
      // starts from (undone at the next update), and that must be the place
      // a bounce put the particle, not the one it had under the surface.
      if ((p.flags & 0x40u) != 0) CollideParticle(p, views, start, e);
      if (steering != 0) SteerParticle(p, steer, start, dt);
      if (s.alignAxisToVelocity) {
        const bool moving = LengthSquared(p.velocity) >= ParticleEps * ParticleEps;
        if (moving) {
          p.axis = Normalize(p.velocity);
        } else if (!(HasOrientSwitch() && LengthSquared(s.alignReference) >= ParticleEps * ParticleEps)) {
          // A particle almost at rest has no direction of its own to align to. It takes the
          // emitter's, unless the orient switch is on with a usable reference vector; then it
          // keeps the axis it had.
          p.axis = direction;
        }
      }
    }
    // A resting particle no longer moves, but it still turns, widens and
    // plays its sheet, which follows its age to the end of its life.
    {
      if (s.geometryKind != 2) {
        const float drag = e * s.rotation[k].angularDrag;
        if (p.angularSpeed > 0.0f) {
          p.angularSpeed = std::max(p.angularSpeed - drag, 0.0f);
        } else if (p.angularSpeed < 0.0f) {
          p.angularSpeed = std::min(p.angularSpeed + drag, 0.0f);
        }
        p.rotation += e * p.angularSpeed;
        const MotionBlock& m = s.motion[k];
        p.motionFactor = EvaluateMotionFactor(m.mode, m.parameter, p.velocity, p.age, p.motionBase, (p.flags & 0x200) != 0);
        // The animated layers advance their frames (kind 0: 0, 2, 1 and 4 when on; kind 1: 4).
        if (s.geometryKind == 0) {
          for (int32_t layer : {0, 2, 1}) AnimateLayerFrame(p.layers[layer], layer, s.layers[layer].animation, &p.age);
          if (s.layers[4].enabled) AnimateLayerFrame(p.layers[4], 4, s.layers[4].animation, &p.age);
        } else {
          AnimateLayerFrame(p.layers[4], 4, s.layers[4].animation, &p.age);
        }
      } else {
        p.radius = std::max(maxParticleSize, p.size) * scale + MinExtentPad;
        // A mesh at rest keeps the orientation its landing gave it.
        if (!resting && (p.spinSpeeds.x != 0.0f || p.spinSpeeds.y != 0.0f || p.spinSpeeds.z != 0.0f)) {
          // The angles are the true state and the packed orientation is made from them each time.
          // Turning the packed bytes themselves would add a rounding error with every update.
          p.spinAngles = Float3{WrapSpinAngle(p.spinAngles.x + e * p.spinSpeeds.x),
                                WrapSpinAngle(p.spinAngles.y + e * p.spinSpeeds.y),
                                WrapSpinAngle(p.spinAngles.z + e * p.spinSpeeds.z)};
          const uint32_t packed = PackOrientation(SpinOrientation(p.spinAngles));
          std::memcpy(&p.rotation, &packed, 4);
        }
      }
    }
    if (localCapsules && p.sourceIndex >= 0 && static_cast<size_t>(p.sourceIndex) >= capsules.size()) {
      // Its capsule is gone (disabled or removed from the model): the
      // particle dies, with no bounds and no children this frame.
      p.age = 1.01f;
      // An age of 1.01 is above 1, so RetireExpiredParticles counts the particle as dead.
      continue;
    }
    if (s.geometryKind != 2 && p.size > MinExtentPad && (p.flags & 0xc00u) != 0) {
      ComputeParticleRadius(p, false);  // a stretched quad: the pivot and motion factor widen it
    } else {
      if (s.geometryKind != 2 && p.size > MinExtentPad) p.radius = SimpleExtentRadius(*this, p);
      GrowBounds(BoundsCentre(p), p.radius);
    }
    maxParticleRadius = std::max(maxParticleRadius, p.radius);
    // The children get e, which is 0 for a particle already dead before this step.
    if (children) FireChildren(p, views, e);
  }
  // Collision answers of the next frame belong to this frame's queries.
  lastUpdateFrame = static_cast<int32_t>(ParticleUpdateStep::FrameNumber());
  TellChildListeners();
}

bool EmitterInstance::UpdateFitsArrays() const {
  // The settings under which an update changes only the fields the arrays
  // hold: no size curve, steering, axis alignment or animated layer curve,
  // and a motion factor that needs neither the speed (mode 1) nor the age
  // (mode 2). Collision, steering and layer frames of single particles are
  // the ring's to judge (FitsArrays).
  const EmitterSettings& s = *settings;
  // Each case here needs a field or a computation the array loops lack. A feature added to
  // UpdateParticles that changes other fields needs a test here as well.
  if (s.size.UsesCurve() || steering != 0 || s.alignAxisToVelocity) return false;
  // Capsule particles in local space are bounded at their capsules, and die
  // with them.
  if (s.shapeKind == 3 && (stateFlags & EmitterLocalSpace) != 0) return false;
  if (s.geometryKind == 2 && s.HasSpatialSpin()) return false;  // the arrays hold no spin angles
  for (int32_t layer : {0, 1, 2, 4}) {
    if (s.layers[layer].animation.frameCurve) return false;
  }
  const int k = s.geometryKind == 1 ? 1 : 0;
  return s.geometryKind == 2 || (s.motion[k].mode != 1 && s.motion[k].mode != 2);
}

void EmitterInstance::UpdateParticleArrays(float dt) {
  // The record update's arithmetic, operation for operation, as plain
  // loops over the arrays: each storage span of the ring (from the head to
  // the end, then from the start) in turn. Resting particles (flag bit 0)
  // keep their motion, spin and motion factor; dead ones (age above 1) age
  // by nothing.
  const EmitterSettings& s = *settings;
  const ParticleArrays& a = particles.Arrays();
  const int k = s.geometryKind == 1 ? 1 : 0;
  ArrayStep step;
  step.dt = dt;
  // Uses the whole dt, also for dead particles, as the record update does.
  step.growth = dt * s.sizeGrowth;
  step.drag = s.drag;
  step.gravity[0] = s.gravity.x;
  step.gravity[1] = s.gravity.y;
  step.gravity[2] = s.gravity.z;
  step.angularDrag = s.rotation[k].angularDrag;
  step.scale = scale;
  step.sizeFloor = maxParticleSize;
  // The motion factor at x = 1 (neither mode 1 nor 2): the curve's sample
  // there plus the base, or the base through 1 + (base - 1) x 1.
  const FloatParam& motion = s.motion[k].parameter;
  step.motionCurve = motion.UsesCurve();
  // The curve is sampled once for the whole emitter, because x is fixed at 1 for every particle in
  // the modes that reach this path.
  step.motionSample = step.motionCurve ? SampleCurve(*motion.curve.Get(), 1.0f) : 0.0f;
  const int32_t count = particles.Count();
  const int32_t capacity = particles.Capacity();
  const int32_t head = particles.Head();
  // Splits the ring at the end of its storage. With capacity 8, head 6 and 5 particles the spans
  // are 6 to 8 and 0 to 3. Without a wrap the second span is empty and is skipped.
  const int32_t spans[2][2] = {{head, std::min(head + count, capacity)}, {0, std::max(head + count - capacity, 0)}};
  for (const auto& span : spans) {
    if (span[0] >= span[1]) continue;
    if (s.geometryKind != 2) {
      StepSpinning(step, span[0], span[1], a.x, a.y, a.z, a.vx, a.vy, a.vz, a.age, a.ageRate, a.size, a.radius,
                   a.rotation, a.angularSpeed, a.motionBase, a.motionFactor, a.flags);
    } else {
      StepMeshes(step, span[0], span[1], a.x, a.y, a.z, a.vx, a.vy, a.vz, a.age, a.ageRate, a.size, a.radius, a.flags);
    }
  }
  const float* x = a.x;
  const float* y = a.y;
  const float* z = a.z;
  const float* radius = a.radius;
  // The bounds in ring order, as the record update grows them: a minimum
  // keeps the first of equal values, so the order is kept.
  float minX = boundsMin.x, minY = boundsMin.y, minZ = boundsMin.z;
  float maxX = boundsMax.x, maxY = boundsMax.y, maxZ = boundsMax.z;
  float largest = maxParticleRadius;
  for (const auto& span : spans) {
    for (int32_t i = span[0]; i < span[1]; ++i) {
      // The radius was written by the loops above, so the bounds belong to the places after this
      // step.
      const float r = radius[i];
      minX = std::min(minX, x[i] - r);
      minY = std::min(minY, y[i] - r);
      minZ = std::min(minZ, z[i] - r);
      maxX = std::max(maxX, x[i] + r);
      maxY = std::max(maxY, y[i] + r);
      maxZ = std::max(maxZ, z[i] + r);
      largest = std::max(largest, r);
    }
  }
  boundsMin = Float3{minX, minY, minZ};
  boundsMax = Float3{maxX, maxY, maxZ};
  maxParticleRadius = largest;
}

void EmitterInstance::TellChildListeners() {
  // The children are updated here, not by the frame driver, so their
  // listeners hear from the parent: the totals of all children of a kind.
  for (int32_t i = 0; i < eventChildCount; ++i) {
    // Of the event children only those fired by a death hear the death total.
    if ((eventChildren[i]->stateFlags & EmitterChildOnDeath) != 0) eventChildren[i]->NotifyListeners(deathSpawnTotal);
  }
  for (int32_t i = 0; i < continuousChildCount; ++i) continuousChildren[i]->NotifyListeners(continuousSpawnTotal);
}

// ----- maintenance ------------------------------------------------------------------

extern float GetParticleRenderLoad();

void EmitterInstance::UpdateDistanceFactors(const ParticleViewSet& views, float dt, bool runUpdate) {
  if (stepsOwnCounter != 0) frameStamp = ++ownCounter;
  totalTime += dt;
  // An emitter that neither emits nor has particles needs no factors and no update. Its total time
  // still runs on, which the cull delay of mode 1 depends on.
  if ((emitFlags & EmitEmitting) == 0 && particles.Count() == 0) return;
  // The first cached triangle stands for a mesh emitter, in world space.
  Float3 reference;
  GetSamplePoint(&reference, nullptr);
  Float3 viewPositions[ParticleViewSet::MaxViews];
  const int32_t viewCount = std::clamp(views.count, 0, ParticleViewSet::MaxViews);
  for (int32_t v = 0; v < viewCount; ++v) viewPositions[v] = views.views[v].position;
  const float d = NearestViewDistance(reference, viewPositions, viewCount);
  fadeFactor = 1.0f;
  spawnFactor = 1.0f;
  const EmitterSettings& s = *settings;
  // An emitter of a matrix list spawns for every matrix of its row.
  if (s.shapeKind == 2 && (stateFlags & EmitterChild) == 0 && matrixListRow != -1) {
    // Scales the rate, so a row of 10 matrices spawns ten times as many and each matrix keeps the
    // set rate.
    spawnFactor *= static_cast<float>(GetMatrixListCount(matrixListRow));
  }
  // Mesh and capsule emitters can be far larger than their reference point, so they are thinned
  // out particle by particle in IsSpawnCulledByDistance instead.
  if (s.shapeKind != 1 && s.shapeKind != 3) {
    if (d > s.farFade.start) fadeFactor *= EvaluateRamp(d, s.farFade.start, s.farFade.end, s.farFade.value);
    if (d < s.nearFade.start) fadeFactor *= EvaluateRamp(d, s.nearFade.start, s.nearFade.end, s.nearFade.value);
    // The spawn ramp is the fade ramp shifted by its own offset: with a fade from 50 to 60 and an
    // offset of 5, spawning thins out from 55 to 65.
    const float farEdge = s.farFade.start + s.farSpawn.offset;
    if (d > farEdge) spawnFactor *= EvaluateRamp(d, farEdge, s.farFade.end + s.farSpawn.offset, s.farSpawn.value);
    const float nearEdge = s.nearFade.start + s.nearSpawn.offset;
    if (d < nearEdge) spawnFactor *= EvaluateRamp(d, nearEdge, s.nearFade.end + s.nearSpawn.offset, s.nearSpawn.value);
  }
  if (s.loadBand.value < LoadLimit) {
    spawnFactor *= EvaluateRamp(GetParticleRenderLoad(), s.loadBand.start, s.loadBand.end, s.loadBand.value);
  }
  if (runUpdate) UpdateParticles(views, dt);
}

void EmitterInstance::RetireExpiredParticles() {
  const int32_t limit = settings != nullptr ? settings->particleLimit : 0;
  if (limit > 0 && particles.Count() > limit) {
    int32_t kept = 0;
    // Goes from newest to oldest, so those above the limit are the oldest: with a limit of 3 and 5
    // alive, the two oldest are retired. The age of 10 is merely above 1. Writing through SetAgeAt
    // keeps the arrays current.
    for (int32_t i = particles.Count() - 1; i >= 0; --i) {
      if (particles.AgeAt(i) > 1.0f) continue;
      if (kept < limit) {
        ++kept;
      } else {
        particles.SetAgeAt(i, 10.0f);
      }
    }
  }
  // The ring can free only from its head. A dead particle behind a living one stays until those
  // before it have died; its age above 1 marks it as dead until then.
  int32_t dead = 0;
  while (dead < particles.Count() && particles.AgeAt(dead) > 1.0f) ++dead;
  particles.DropOldest(dead);
}

void EmitterInstance::RefreshTransforms() {
  if ((stateFlags & EmitterLocalSpace) != 0 && transformSource != nullptr) localMatrix = transformSource->world;
  UpdateTransform(true, true, false);
  // Forgets the path since the last frame, so the next spawns are not strewn between the old place
  // and the new one.
  previousPosition = position;
}

void EmitterInstance::UpdateTransform(bool followPositionSwitch, bool followAxisSwitch, bool interpolation) {
  if (owner == nullptr) return;
  // The space moves with its object: a stale matrix would place the
  // position (and the particles drawn in the space) where the object was.
  if ((stateFlags & EmitterLocalSpace) != 0 && transformSource != nullptr) localMatrix = transformSource->world;
  // Refreshed even when the position is not followed, since an owner can turn on the spot.
  if (followAxisSwitch) {
    Float3 axis;
    if (ComputeEmissionAxis(&axis)) direction = NormalizeOr(axis, UnitY);
  }
  if (!followPositionSwitch) return;
  // Mesh and capsule emitters set their position in the rebuild, through FollowSourceNode, so they
  // leave here early.
  if (settings != nullptr && settings->shapeKind == 1 && !sourceNodes.empty()) {
    RebuildMeshTriangles();
    return;
  }
  if (settings != nullptr && settings->shapeKind == 3) {
    RebuildCapsules();
    return;
  }
  Float3 at = OwnerPosition();
  if ((stateFlags & EmitterLocalSpace) != 0) {
    Matrix4 inverse;
    // Brings the owner's world position into the emitter's space. A matrix that cannot be inverted
    // leaves it in world space.
    if (Matrix4::AffineInverse(&inverse, localMatrix)) at = inverse.TransformPoint(at);
  }
  if ((stateFlags & EmitterOffsetApplies) != 0) at += positionOffset;
  position = at;
  if (interpolation) motion[0] = velocity;
}

}  // namespace engine

// ----- emission sources -------------------------------------------------------------

namespace engine {

namespace {

constexpr float DegenerateNudge = 1e-4f;
constexpr int32_t SpawnAccepted = 1;
constexpr int32_t SpawnNotPlaced = 0;
constexpr int32_t SpawnRejected = -1;
// Compared with a squared distance in UpdateLightSample.
constexpr float LightMoveLimit = 1.0f;

// The order of the corners decides which side the normal points to. A triangle without area gets
// +Y.
Float3 UnitNormal(const Float3 c[3]) {
  return NormalizeOr(Cross(c[1] - c[0], c[2] - c[0]), UnitY);
}

// The length of the edges' cross product: twice the area.
float TriangleArea(const Float3 c[3]) { return std::sqrt(LengthSquared(Cross(c[1] - c[0], c[2] - c[0]))); }

}  // namespace

bool EmitterInstance::RebuildMeshTriangles() {
  if (sourceNodes.empty()) return true;
  // Between rebuilds this flag says that the cache holds the shape of the last update. It is
  // cleared here and set again at the end, so the early return below leaves it off and the next
  // rebuild knows it has no recent shape to measure motion from.
  const bool hadPrevious = (emitFlags & EmitCacheRebuilding) != 0;
  emitFlags &= static_cast<uint16_t>(~EmitCacheRebuilding);
  if ((emitFlags & EmitSnap) == 0 && model != nullptr && (model->flags & 0x8001u) != 0) return true;
  Matrix4 inverse;
  const bool local = (stateFlags & EmitterLocalSpace) != 0;
  // Has to come before the corners, because it refreshes localMatrix and fills the inverse they
  // are taken through.
  FollowSourceNode(&inverse);
  size_t n = 0;
  for (const SceneNode* node : sourceNodes) n += static_cast<size_t>(MeshTriangleCount(node));
  if (n == 0) {
    // Without triangles SpawnOnMesh reports that nothing was placed, and Spawn falls back to the
    // emitter's own position.
    ReleaseMeshTriangles();
    emitFlags |= EmitCacheRebuilding;
    return true;
  }
  const bool resized = n != triangles.size();
  if (resized) {
    triangles.resize(n);
    spawnWeights.assign(n + 1, 0.0f);
  }
  totalWeight = 0.0f;
  size_t j = 0;
  for (size_t nodeIndex = 0; nodeIndex < sourceNodes.size(); ++nodeIndex) {
    const SceneNode* node = sourceNodes[nodeIndex];
    const size_t corners = static_cast<size_t>(MeshTriangleCount(node)) * 3;
    for (size_t t = 0; t < corners; t += 3, ++j) {
      Float3 corners[3];
      for (int k = 0; k < 3; ++k) {
        corners[k] = node->world.TransformPoint(node->meshTriangles[t + static_cast<size_t>(k)]);
        if (local) corners[k] = inverse.TransformPoint(corners[k]);
        if ((stateFlags & EmitterOffsetApplies) != 0) corners[k] += positionOffset;
      }
      // Moves two corners apart on different axes when the triangle has next to no area. Three
      // corners at the origin then give 1e-8 rather than 0, so the entry keeps a small weight.
      if (TriangleArea(corners) < ParticleEps) {
        corners[1].x += DegenerateNudge;
        corners[2].z += DegenerateNudge;
      }
      totalWeight += TriangleArea(corners);
      // Previous corners are matched by index alone, so they are kept only while the number of
      // triangles is the same. After a resize the index may name another triangle, and the motion
      // would be nonsense.
      SetTriangle(static_cast<int32_t>(j), corners, static_cast<int32_t>(nodeIndex), hadPrevious && !resized);
    }
  }
  RebuildSpawnWeights();
  triangleBoundsMin = Float3{EmptyBoundsExtent, EmptyBoundsExtent, EmptyBoundsExtent};
  triangleBoundsMax = Float3{-EmptyBoundsExtent, -EmptyBoundsExtent, -EmptyBoundsExtent};
  for (const Triangle& triangle : triangles) {
    for (const Float3& corner : triangle.corners) {
      // These bounds are in world space whichever space the cached corners are in.
      const Float3 c = local ? localMatrix.TransformPoint(corner) : corner;
      triangleBoundsMin = Float3{std::min(triangleBoundsMin.x, c.x), std::min(triangleBoundsMin.y, c.y),
                                 std::min(triangleBoundsMin.z, c.z)};
      triangleBoundsMax = Float3{std::max(triangleBoundsMax.x, c.x), std::max(triangleBoundsMax.y, c.y),
                                 std::max(triangleBoundsMax.z, c.z)};
    }
  }
  emitFlags |= EmitCacheRebuilding;
  return true;
}

// Puts the emitter at its source node, in the emitter's own space when that is local. The inverse
// is written only for a local-space emitter; others must not read it.
void EmitterInstance::FollowSourceNode(Matrix4* inverse) {
  const bool local = (stateFlags & EmitterLocalSpace) != 0;
  if (local) {
    if (transformSource != nullptr) localMatrix = transformSource->world;
    if (!Matrix4::AffineInverse(inverse, localMatrix)) *inverse = Matrix4{};
  }
  Float3 at = source != nullptr ? source->worldPosition : position;
  if (local) at = inverse->TransformPoint(at);
  if ((stateFlags & EmitterOffsetApplies) != 0) at += positionOffset;
  position = at;
}

void EmitterInstance::SetTriangle(int32_t index, const Float3 corners[3], int32_t node, bool keepPrevious) {
  if (index < 0 || static_cast<size_t>(index) >= triangles.size()) return;
  Triangle& triangle = triangles[static_cast<size_t>(index)];
  for (int k = 0; k < 3; ++k) {
    // The previous corner is taken before the current one is overwritten. On a first build both
    // are the same, so particles inherit no motion from a shape that has just appeared.
    triangle.previous[k] = keepPrevious ? triangle.corners[k] : corners[k];
    triangle.corners[k] = corners[k];
  }
  triangle.node = node;
  triangle.normal = UnitNormal(corners);
  emitFlags |= EmitCacheChanged;
  weightsDirty = true;
}

bool EmitterInstance::RebuildCapsules() {
  const bool hadPrevious = (emitFlags & EmitCacheRebuilding) != 0;
  emitFlags &= static_cast<uint16_t>(~EmitCacheRebuilding);
  if ((emitFlags & EmitSnap) == 0 && model != nullptr && (model->flags & 0x8001u) != 0) return true;
  // The emitter stands at its source node as a mesh emitter does: its cull
  // box, light sample and children go by it, not by the capsules.
  Matrix4 inverse;
  FollowSourceNode(&inverse);
  if (model == nullptr || model->Capsules().empty()) return false;
  size_t n = 0;
  for (const ModelCapsule& capsule : model->Capsules()) n += capsule.enabled ? 1 : 0;
  if (n == 0) {
    ReleaseCapsules();
    return true;
  }
  // Any change in the number of enabled capsules counts as a resize, also a smaller one, since the
  // weight table then no longer has n + 1 entries.
  const bool resized = n > capsules.size() || spawnWeights.size() != n + 1;
  if (resized) {
    capsules.resize(n);
    spawnWeights.assign(n + 1, 0.0f);
  } else {
    capsules.resize(n);
  }
  size_t j = 0;
  const std::vector<ModelCapsule>& list = model->Capsules();
  for (size_t c = 0; c < list.size(); ++c) {
    if (!list[c].enabled) continue;
    Matrix4 world = list[c].world;
    if ((stateFlags & EmitterOffsetApplies) != 0) world.SetTranslation(world.GetTranslation() + positionOffset);
    // The radius is half of a, and the cylinder between the caps is b less a: with a 2 and b 5 the
    // radius is 1 and the length 3. The tiny least radius keeps the weight above 0.
    float radius = list[c].a * ParticleHalf;
    if (radius < ParticleEps) radius = 0.000001f;
    const Float2 size{radius, list[c].b - list[c].a};
    Capsule& capsule = capsules[j++];
    const bool keep = hadPrevious && !resized;
    capsule.previousWorld = keep ? capsule.world : world;
    capsule.previousSize = keep ? capsule.size : size;
    capsule.world = world;
    capsule.size = size;
    // The place in the model's own list, which differs from the place in this cache once a
    // disabled capsule was skipped.
    capsule.index = static_cast<int32_t>(c);
  }
  emitFlags |= EmitCacheChanged | EmitCacheRebuilding;
  weightsDirty = true;
  RebuildSpawnWeights();
  return true;
}

void EmitterInstance::ReleaseMeshTriangles() {
  triangles.clear();
  triangles.shrink_to_fit();
  spawnWeights.clear();
  totalWeight = 0.0f;
}

void EmitterInstance::ReleaseCapsules() {
  capsules.clear();
  capsules.shrink_to_fit();
  spawnWeights.clear();
  totalWeight = 0.0f;
}

// Builds a running sum and scales it to 0..1, with a leading 0, so entry i owns the range between
// weights i and i + 1. Areas of 1 and 3 give 0, 0.25 and 1. The table is rebuilt only when marked
// dirty.
void EmitterInstance::RebuildSpawnWeights() {
  if (!weightsDirty) return;
  const bool mesh = settings != nullptr && settings->shapeKind == 1;
  const size_t n = mesh ? triangles.size() : capsules.size();
  spawnWeights.assign(n + 1, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    float w;
    if (mesh) {
      w = TriangleArea(triangles[i].corners);
    } else {
      const Float2& s = capsules[i].size;
      // In proportion to the surface: the cylinder has 2 pi r times the length and the caps
      // together 4 pi r squared. The common factor 2 pi is left out, as only the shares matter
      // here.
      w = s.x * (2.0f * s.x + s.y);
    }
    spawnWeights[i + 1] = spawnWeights[i] + w;
  }
  if (spawnWeights.size() < 2 || !(spawnWeights.back() > 0.0f)) {
    totalWeight = 0.0f;
  } else {
    totalWeight = spawnWeights.back();
    for (float& w : spawnWeights) w /= totalWeight;
    // Set exactly, because rounding in the division could leave the last entry just below 1 and a
    // draw close to 1 beyond it.
    spawnWeights.back() = 1.0f;
  }
  weightsDirty = false;
}

int32_t EmitterInstance::ChooseWeighted(float u) const {
  if (spawnWeights.size() < 2) return 0;
  // Finds the first bound above u. With the table 0, 0.25, 1 a draw of 0.1 gives entry 0, and 0.25
  // already gives entry 1. An entry without weight has two equal bounds, so the search passes over
  // it.
  const auto it = std::upper_bound(spawnWeights.begin() + 1, spawnWeights.end(), u);
  const int32_t last = static_cast<int32_t>(spawnWeights.size()) - 2;
  if (it == spawnWeights.end()) return last;
  return std::clamp(static_cast<int32_t>(it - spawnWeights.begin()) - 1, 0, last);
}

bool EmitterInstance::IsSpawnCulledByDistance(float x) {
  const EmitterSettings& s = *settings;
  const float farEdge = s.farFade.start + s.farSpawn.offset;
  if (x > farEdge &&
      EvaluateRamp(x, farEdge, s.farFade.end + s.farSpawn.offset, s.farSpawn.value) < randomGenerator->NextFloat()) {
    return true;
  }
  const float nearEdge = s.nearFade.start + s.nearSpawn.offset;
  return x < nearEdge && EvaluateRamp(x, nearEdge, s.nearFade.end + s.nearSpawn.offset, s.nearSpawn.value) <
                             randomGenerator->NextFloat();
}

int32_t EmitterInstance::SpawnOnMesh(ParticleRecord& p, float dt, const Float3& camera, RandomGenerator& g,
                                  Float3* inherited, Float3* along, Float3* second) {
  if (spawnWeights.size() < 2 || suspended != 0 || triangles.empty()) return SpawnNotPlaced;
  const int32_t index = ChooseWeighted(SharedParticleRandom().NextFloat());
  const Triangle& triangle = triangles[static_cast<size_t>(index)];
  float a = SharedParticleRandom().NextFloat();
  float b = SharedParticleRandom().NextFloat();
  // Two independent draws cover a parallelogram, and the half with a sum above 1 lies outside the
  // triangle. Folding 0.8 and 0.6 gives 0.2 and 0.4, which is inside, and the points stay evenly
  // spread.
  if (a + b > 1.0f) {
    // The far half of the parallelogram folds back onto the triangle.
    a = 1.0f - a;
    b = 1.0f - b;
  }
  const Float3* c = triangle.corners;
  p.position = c[0] + (c[2] - c[0]) * b + (c[1] - c[0]) * a;
  p.sourceIndex = index;
  if (IsSpawnCulledByDistance(Distance(p.position, camera))) return SpawnRejected;
  *inherited = Float3{};
  // The speed is that of the same point on the triangle at the last rebuild, found with the same a
  // and b. The test on dt guards the division.
  if (settings->inheritShapeMotion && dt > 0.0f) {
    const Float3* o = triangle.previous;
    const Float3 old = o[0] + (o[2] - o[0]) * b + (o[1] - o[0]) * a;
    *inherited = (p.position - old) * (1.0f / dt);
    // A mesh that jumps would fling its particles away, so only the length is limited and the
    // direction stays.
    const float speed = Length(*inherited);
    if (speed > settings->maxInheritedSpeed && speed > 0.0f) *inherited = *inherited * (settings->maxInheritedSpeed / speed);
  }
  // Entry 0 is the switch for meshes and entry 1 the one for capsules. With it on, the cone opens
  // about the surface normal instead of the emitter's direction.
  if (settings->normalEmission[0] == 1) {
    *along = g.NextDirectionInCone(triangle.normal, settings->coneAngle);
    *second = g.NextPerpendicular(triangle.normal);
  } else {
    PickEmissionDirection(g, along, second);
  }
  return SpawnAccepted;
}

int32_t EmitterInstance::SpawnOnCapsules(ParticleRecord& p, float dt, const Float3& camera, RandomGenerator& g,
                                      Float3* inherited, Float3* along, Float3* second) {
  if (spawnWeights.size() < 2 || suspended != 0 || capsules.empty()) return SpawnNotPlaced;
  RandomGenerator& shared = SharedParticleRandom();
  const int32_t index = ChooseWeighted(shared.NextFloat());
  const Capsule& capsule = capsules[static_cast<size_t>(index)];
  p.sourceIndex = index;
  const float axial = shared.NextFloat() - ParticleHalf;
  const float c = shared.NextFloat();
  const float r = capsule.size.x;
  const float length = capsule.size.y;
  // The cylinder's share of the surface, from the same proportions as the weights: radius 1 and
  // length 2 give 2 / 4, so half the particles start on the side and half on the caps.
  const float body = 2.0f * r + length > 0.0f ? length / (2.0f * r + length) : 0.0f;
  Float3 local;
  Float3 normal;
  float sideSign = 0.0f;
  Float3 capDirection;
  if (c < body) {
    const float theta = shared.NextFloat() * 6.28318530718f;
    normal = Float3{std::sin(theta), std::cos(theta), 0.0f};
    local = normal * r + UnitZ * (axial * length);
  } else {
    capDirection = shared.NextDirection();
    // One sphere direction serves both caps: its sign along z picks the end, and the half length
    // moves it there.
    sideSign = Dot(capDirection, UnitZ) >= 0.0f ? ParticleHalf : -ParticleHalf;
    normal = capDirection;
    local = capDirection * r + UnitZ * (sideSign * length);
  }
  const bool inLocalSpace = (stateFlags & EmitterLocalSpace) != 0;
  // In local space the particle stays in its capsule's own coordinates, so sourceIndex is needed
  // to know where it is. UpdateParticles ends such a particle when the index no longer has a
  // capsule.
  p.position = inLocalSpace ? local : capsule.world.TransformPoint(local);
  const Float3 worldNormal = inLocalSpace ? normal : NormalizeOr(capsule.world.TransformDirection(normal), UnitY);
  if (IsSpawnCulledByDistance(Distance(p.position, camera))) return SpawnRejected;
  *inherited = Float3{};
  if (settings->inheritShapeMotion && dt > 0.0f && !inLocalSpace) {
    const float pr = capsule.previousSize.x;
    const float pl = capsule.previousSize.y;
    // Rebuilds the same spot on the capsule as it was, with its old radius and length, so a change
    // of size adds to the inherited motion as well as a change of place.
    const Float3 previousLocal = c < body ? normal * pr + UnitZ * (axial * pl) : capDirection * pr + UnitZ * (sideSign * pl);
    const Float3 old = capsule.previousWorld.TransformPoint(previousLocal);
    *inherited = (p.position - old) * (1.0f / dt);
    const float speed = Length(*inherited);
    if (speed > settings->maxInheritedSpeed && speed > 0.0f) *inherited = *inherited * (settings->maxInheritedSpeed / speed);
  }
  if (settings->normalEmission[1] == 1) {
    *along = g.NextDirectionInCone(worldNormal, settings->coneAngle);
    *second = g.NextPerpendicular(worldNormal);
  } else {
    PickEmissionDirection(g, along, second);
  }
  return SpawnAccepted;
}

bool EmitterInstance::SpawnFromAttachment(ParticleRecord& p, float t, Float3* inherited, Float3* along,
                                          Float3* second) {
  Matrix4 m;
  // Mesh particles take the next matrix of the list and other kinds the next bone. The cursors are
  // members, so one call goes on where the last one ended and all places get their turn.
  if (settings->geometryKind == 2 && matrixListRow >= 0 && NextMatrixListMatrix(matrixListRow, &matrixListCursor, &m)) {
    const Matrix4 placed = (stateFlags & EmitterLocalSpace) != 0 ? m * localMatrix : (model != nullptr ? m * model->world : m);
    p.position = placed.GetTranslation();
    const uint32_t packed = PackOrientation(Quaternion::FromMatrix(placed));
    std::memcpy(&p.rotation, &packed, 4);
    p.spinSpeeds = Float3{};  // the row's orientation is where it stays
  } else if (settings->geometryKind != 2 && boneSet >= 0 && NextBoneMatrix(boneSet, &boneCursor, &m)) {
    // The bones in turn; a bone's matrix is relative to the model's root.
    const Matrix4 placed = (stateFlags & EmitterLocalSpace) != 0 ? m * localMatrix : (model != nullptr ? m * model->world : m);
    p.position = placed.GetTranslation();
  } else {
    // Without a matrix or bone, as for a child emitter, the particle starts on the emitter's own
    // path.
    p.position = previousPosition * (1.0f - t) + position * t;
  }
  *inherited = (emitFlags & EmitSnapping) != 0 ? motion[0] : motion[0] * (1.0f - t) + motion[1] * t;
  // Heads away from the target node; a particle exactly on the target has no such direction and
  // takes the emitter's.
  if (attachmentTarget != nullptr) {
    *along = NormalizeOr(p.position - attachmentTarget->worldPosition, direction);
    *second = SharedParticleRandom().NextPerpendicular(*along);
  } else {
    PickEmissionDirection(*randomGenerator, along, second);
  }
  return true;
}

// Gives one point and facing in world space that stand for the whole emitter in distance and light
// sampling. For a mesh emitter with triangles it is the first corner of the first one.
void EmitterInstance::GetSamplePoint(Float3* at, Float3* towards) const {
  Float3 point = position;
  if (settings != nullptr && settings->shapeKind == 1 && !triangles.empty()) point = triangles.front().corners[0];
  Float3 facing = direction;
  if ((stateFlags & EmitterLocalSpace) != 0) {
    point = localMatrix.TransformPoint(point);
    facing = localMatrix.TransformDirection(facing);
  }
  if (at != nullptr) *at = point;
  if (towards != nullptr) *towards = facing;
}

void EmitterInstance::UpdateLightSample() {
  // A w of 0 or more marks a sample already taken; this method itself stores 0. It is then used
  // again until the emitter has moved more than LightMoveLimit from where it was sampled.
  if (lightColour.w >= 0.0f) {
    Float3 reference;
    GetSamplePoint(&reference, nullptr);
    if (LengthSquared(reference - lightSamplePosition) <= LightMoveLimit) return;
  }
  GetSamplePoint(&lightSamplePosition, &lightSampleDirection);
  // The particle module's light lookup: the directional sample along the
  // emitter's facing, each channel at least 0.
  Float3 ambient{};
  SampleParticleLighting(&lightSamplePosition, &lightSampleDirection, &ambient, nullptr, 0);
  const float offset =
      settings == nullptr ? 0.0f : (settings->geometryKind == 2 ? settings->meshLightOffset : settings->lightOffset);
  lightColour = Vector4{ambient.x + offset, ambient.y + offset, ambient.z + offset, 0.0f};
}

// A null pointer leaves its value as it is. Once a third vector was given, the offset is added in
// every later transform update and rebuild, because nothing in this method clears the flag.
void EmitterInstance::SetPlacement(const Float3* at, const Float3* towards, const Float3* third) {
  if (at != nullptr) position = *at;
  if (towards != nullptr) direction = NormalizeOr(*towards, UnitY);
  if (third != nullptr) {
    // The placement's third vector is the position offset, apart from the
    // measured velocity.
    positionOffset = *third;
    stateFlags |= EmitterOffsetApplies;
  }
}

void EmitterInstance::GetSourceTransform(Float3* out, uint32_t) const {
  if (out == nullptr) return;
  if (source == nullptr) {
    *out = Float3{};
  } else if (settings == nullptr || settings->shapeKind == 0) {
    *out = source->worldPosition;
  } else {
    *out = source->world.GetTranslation();
  }
}

int32_t MeshTriangleCount(const SceneNode* node) {
  if (node == nullptr) return 0;
  // Three corners make a triangle and a leftover one or two are ignored. The count is capped at
  // the largest int32_t.
  const size_t count = node->meshTriangles.size() / 3;
  return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

void EmitterInstance::GetWorldPlacement(Float3* at, Float3* towards, Float3* third) const {
  // The position takes the whole matrix. The two vectors are turned as directions, so the
  // translation does not reach them.
  if (at != nullptr) *at = localMatrix.TransformPoint(position);
  if (towards != nullptr) *towards = localMatrix.TransformDirection(direction);
  if (third != nullptr) *third = localMatrix.TransformDirection(positionOffset);
}

}  // namespace engine
