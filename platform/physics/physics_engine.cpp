/*
 * Provides the physics layer's memory and thread set-up, report filtering, a worker pool, shapes,
 * bodies, layer filtering, debug draws and a text asset format. The fault functions return an
 * empty string for an acceptable value and a readable reason otherwise; body setters and the shape
 * checks rest on them, and a refused value leaves the body as it was. Body keeps its own state and
 * passes changes to NativeWorld, while impulses on a dynamic native body are applied there first
 * and the velocities pulled back. Assets are parsed into plain records, from which CreateInstance
 * builds reference-counted bodies and constraints owned by the instance. Thread memory is
 * thread-local, so InitThread and QuitThread must run on the thread they concern.
 */
#include "platform/physics/physics_engine.h"

#include "platform/physics/bullet_bridge.h"
#include "platform/physics/keyframe_constants.h"
#include "platform/physics/middleware_runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <cerrno>
#include <thread>
#include <unordered_set>

namespace engine::phx {

// ---------------------------------------------------------------------------
// Memory and runtime

namespace {

// Read on each allocation. While it is null, Engine::Allocate falls back to malloc.
std::atomic<MemoryRouter*> g_router{nullptr};
ReportCallback g_report = nullptr;
std::atomic<bool> g_up{false};
// Null outside InitThread and QuitThread; byte counting is skipped for such a thread.
thread_local ThreadMemory* t_memory = nullptr;
thread_local size_t t_area = 0;
std::mutex g_reportLock;
// A function-local static is built on first use, so the set exists even if another file's
// initialiser asks for it first. Callers must hold g_reportLock.
std::unordered_set<uint32_t>& DisabledReports() {
  static std::unordered_set<uint32_t> set;
  return set;
}
ThreadStartCallback g_threadStart = nullptr;

}  // namespace

// The router's own block comes from the allocator it wraps, which is why that allocator must
// outlive it. Null is returned when there is no allocator or it has no memory.
MemoryRouter* MemoryRouter::Create(Allocator* allocator, const MemoryDesc& desc, int32_t, int32_t level) {
  if (allocator == nullptr) return nullptr;
  void* block = allocator->Allocate(sizeof(MemoryRouter));
  if (block == nullptr) return nullptr;
  auto* router = new (block) MemoryRouter();
  router->allocator = allocator;
  router->desc = desc;
  router->level = level;
  return router;
}

void MemoryRouter::Destroy(MemoryRouter* router) {
  if (router == nullptr) return;
  // Copied out first, because the pointer lives inside the object that the next line destroys.
  Allocator* allocator = router->allocator;
  router->~MemoryRouter();
  allocator->Free(router, sizeof(MemoryRouter));
}

void* MemoryRouter::Allocate(size_t size) { return allocator->Allocate(size); }
void MemoryRouter::Free(void* block, size_t size) { allocator->Free(block, size); }

bool Engine::Init(MemoryRouter* router, ReportCallback report) {
  if (router == nullptr) return false;
  // The router is stored before the up flag, so a thread that sees IsUp() true also finds the
  // router. Quit takes them down in the reverse order.
  g_router.store(router);
  g_report = report;
  g_up.store(true);
  return true;
}

// Blocks handed out earlier may still be freed afterwards, since Engine::Free goes by the block's
// head and not by the router.
void Engine::Quit() {
  g_up.store(false);
  g_report = nullptr;
  g_router.store(nullptr);
}

bool Engine::IsUp() { return g_up.load(); }

// Call once per thread before QuitThread: each call with a non-null memory raises the router's
// count, while QuitThread lowers it once. Null is accepted and leaves the count alone.
void Engine::InitThread(ThreadMemory* memory) {
  t_memory = memory;
  if (memory != nullptr) memory->router->threadMemories.fetch_add(1);
  // The thread's context and timing stream go in the runtime's thread slots
  // (a thread whose slots could not be made has neither).
  EnterMiddlewareThread(memory);
}

void Engine::QuitThread() {
  if (t_memory != nullptr) t_memory->router->threadMemories.fetch_sub(1);
  t_memory = nullptr;
  LeaveMiddlewareThread();
}

ThreadMemory* Engine::CurrentThreadMemory() { return t_memory; }

void Engine::Report(uint32_t id, const char* message) {
  // The filter comes first, so a disabled id never reaches the callback. The filter's lock is
  // released again before the callback runs, which lets a callback change the filter.
  if (!ReportFilter::IsEnabled(id)) return;
  if (g_report != nullptr) g_report(message);
}

// Blocks carry their size and allocator in front, so that a block freed on
// another thread or after the memory system went down (the program's
// allocator outlives it) still reaches the right heap.
void* Engine::Allocate(size_t size) {
  // The head must not wrap the request round to a small block (a library
  // above adds a head of its own before it asks).
  if (size > SIZE_MAX - 16) return nullptr;
  // Loaded once, so the allocator used and the one recorded in the head are the same even if Quit
  // runs meanwhile.
  MemoryRouter* router = g_router.load();
  Allocator* allocator = router != nullptr ? router->allocator : nullptr;
  // The 16 extra bytes hold two 64-bit words, the size and the allocator. A request for 100 bytes
  // takes 116, and the caller gets the address 16 bytes in.
  void* block = allocator != nullptr ? allocator->Allocate(size + 16) : std::malloc(size + 16);
  if (block == nullptr) return nullptr;
  auto* head = static_cast<uint64_t*>(block);
  head[0] = size;
  // Zero here marks a block from malloc; Engine::Free picks std::free by it.
  head[1] = reinterpret_cast<uintptr_t>(allocator);
  // Counts the bytes asked for, without the head; Engine::Free subtracts the same number.
  if (t_memory != nullptr) t_memory->bytesInUse += static_cast<int64_t>(size);
  return static_cast<char*>(block) + 16;
}

// The size argument is ignored, as the head holds the true one. The block must come from
// Engine::Allocate, since the 16 bytes before it are read as that head.
void Engine::Free(void* block, size_t) {
  if (block == nullptr) return;
  auto* head = reinterpret_cast<uint64_t*>(static_cast<char*>(block) - 16);
  const size_t size = head[0];
  auto* allocator = reinterpret_cast<Allocator*>(static_cast<uintptr_t>(head[1]));
  // The freeing thread is charged, so a block passed between threads raises one thread's counter
  // and lowers another's.
  if (t_memory != nullptr) t_memory->bytesInUse -= static_cast<int64_t>(size);
  if (allocator != nullptr) {
    // The head is the address the allocator gave out, and the size must again include its 16
    // bytes.
    allocator->Free(head, size + 16);
  } else {
    std::free(head);
  }
}

void Engine::SetThreadProcessingArea(size_t bytes) { t_area = bytes; }
size_t Engine::ThreadProcessingArea() { return t_area; }

namespace {
std::atomic<bool> g_modelCollision{false};
}
namespace {
std::atomic<int32_t> g_servicesStage{0};
}  // namespace

// A stage starts only after the one before it.
void Services::Start() { g_servicesStage.store(1, std::memory_order_relaxed); }
// A call at any other stage changes nothing: from 0 it stays 0, and from 3 it stays 3.
void Services::StartStageTwo() {
  if (g_servicesStage.load(std::memory_order_relaxed) == 1) g_servicesStage.store(2, std::memory_order_relaxed);
}
void Services::StartStageThree() {
  if (g_servicesStage.load(std::memory_order_relaxed) == 2) g_servicesStage.store(3, std::memory_order_relaxed);
}
void Services::Stop() { g_servicesStage.store(0, std::memory_order_relaxed); }
int32_t Services::StartedStages() { return g_servicesStage.load(std::memory_order_relaxed); }

void Engine::EnableModelCollision(bool on) { g_modelCollision.store(on, std::memory_order_relaxed); }
bool Engine::ModelCollisionEnabled() { return g_modelCollision.load(std::memory_order_relaxed); }

// The set holds the disabled ids, so an id that was never mentioned counts as enabled and clearing
// the set enables everything.
void ReportFilter::SetEnabled(uint32_t id, bool enabled) {
  std::lock_guard<std::mutex> lock(g_reportLock);
  if (enabled) {
    DisabledReports().erase(id);
  } else {
    DisabledReports().insert(id);
  }
}

bool ReportFilter::IsEnabled(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_reportLock);
  return DisabledReports().count(id) == 0;
}

void ReportFilter::ResetAll() {
  std::lock_guard<std::mutex> lock(g_reportLock);
  DisabledReports().clear();
}

void SetThreadStartCallback(ThreadStartCallback callback) { g_threadStart = callback; }
ThreadStartCallback GetThreadStartCallback() { return g_threadStart; }

// ---------------------------------------------------------------------------
// Thread pool

struct ThreadPool::Impl {
  // Guards work and stop, the two values the wake predicate tests.
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable done;
  // A single slot, not a queue; null means that nothing is pending, which is what Wait waits for.
  WorkList* work = nullptr;
  bool stop = false;
  int32_t running = 0;
};

// A negative thread count is taken as zero; Start then marks its list finished on the calling
// thread.
ThreadPool::ThreadPool(const ThreadPoolDesc& desc) : impl_(new Impl) {
  const int32_t count = std::max(desc.threadCount, 0);
  // Read once before any thread starts, so a later SetThreadStartCallback does not affect this
  // pool.
  const ThreadStartCallback start = g_threadStart;
  for (int32_t i = 0; i < count; ++i) {
    threads_.push_back(new std::thread([this, start, area = desc.processingArea] {
      Engine::SetThreadProcessingArea(area);
      // Runs without the lock and before started_ is raised, so the constructor returns only after
      // each callback has returned.
      if (start != nullptr) start();
      started_.fetch_add(1);
      std::unique_lock<std::mutex> lock(impl_->lock);
      for (;;) {
        // The predicate is tested under the lock, which covers both spurious wake-ups and a list
        // posted before this thread began to wait. Stop is looked at first, so a list still
        // pending when the pool is destroyed may stay unfinished; call Wait beforehand.
        impl_->wake.wait(lock, [this] { return impl_->stop || impl_->work != nullptr; });
        if (impl_->stop) return;
        // The stand-in's work lists carry no jobs: the first thread to see
        // one marks it finished.
        impl_->work->finished.store(true, std::memory_order_release);
        // The list must not be touched from here on, because its owner may release it once it
        // reads as finished. Clearing the slot is also what makes Wait's predicate true.
        impl_->work = nullptr;
        busy_.store(false);
        impl_->done.notify_all();
      }
    }));
  }
  // The pool is ready once every thread ran its start callback.
  while (started_.load() < count) std::this_thread::yield();
}

ThreadPool::~ThreadPool() {
  {
    // Setting the flag under the lock keeps a thread from testing its predicate, missing the
    // change and then sleeping through the wake-up.
    std::lock_guard<std::mutex> lock(impl_->lock);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  for (void* t : threads_) {
    auto* thread = static_cast<std::thread*>(t);
    thread->join();
    delete thread;
  }
  // Only after the joins, since the threads use this lock until they return.
  delete impl_;
}

// There is room for one list: call Wait before the next Start, or the pending pointer is
// overwritten. Null is ignored.
void ThreadPool::Start(WorkList* list) {
  if (list == nullptr) return;
  if (threads_.empty()) {
    list->finished.store(true, std::memory_order_release);
    return;
  }
  std::lock_guard<std::mutex> lock(impl_->lock);
  // Reset before the list is posted, so a list object can be used again.
  list->finished.store(false, std::memory_order_release);
  impl_->work = list;
  busy_.store(true);
  impl_->wake.notify_one();
}

// Returns at once when no list is pending, also in a pool without threads.
void ThreadPool::Wait() {
  std::unique_lock<std::mutex> lock(impl_->lock);
  impl_->done.wait(lock, [this] { return impl_->work == nullptr; });
}

// ---------------------------------------------------------------------------
// Objects

std::atomic<int32_t> Object::liveObjects_{0};

// fetch_sub gives the count before the subtraction, so 1 means this was the last reference. The
// object must therefore have been made with new.
void Object::RemoveReference() {
  if (references_.fetch_sub(1) == 1) delete this;
}

// Keeps one entry per key: a known key has its value replaced, a new one is appended. The search
// is linear.
void Object::SetProperty(uint32_t key, uint64_t value) {
  for (auto& p : properties_) {
    if (p.first == key) {
      p.second = value;
      return;
    }
  }
  properties_.emplace_back(key, value);
}

// On a miss *value is left untouched, so callers must test the result or set a default first.
bool Object::GetProperty(uint32_t key, uint64_t* value) const {
  for (const auto& p : properties_) {
    if (p.first == key) {
      *value = p.second;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Math

Transform Matrix4ToTransform(const Matrix4& m) {
  Transform t;
  t.rotation = Quaternion::FromMatrix(m);
  const Float3 p = m.GetTranslation();
  t.position = {p.x, p.y, p.z, 0};
  return t;
}

Matrix4 TransformToMatrix4(const Transform& t) {
  return Matrix4::FromQuaternionTranslation(t.rotation, Vector4ToFloat3(t.position));
}

// Reads exactly three floats from source and sets w to 0.
Vector4 Float3ToVector4(const float* source) {
  if (source == nullptr) return {};
  return {source[0], source[1], source[2], 0};
}

Float3 Vector4ToFloat3(const Vector4& v) { return {v.x, v.y, v.z}; }

// ---------------------------------------------------------------------------
// Shapes

Shape::~Shape() { FreeNativeShape(*this); }

MeshShape::MeshShape(const float* v, int32_t vertexCount, const uint32_t* idx, int32_t triangleCount)
    : Shape(ShapeType::Mesh) {
  // The whole input is checked before anything is copied. One bad index leaves vertices and
  // indices empty, so a mesh holds either all its data or none.
  bool valid = v != nullptr && idx != nullptr && vertexCount > 0 && triangleCount > 0;
  // With 4 vertices the indices 0 to 3 pass and 4 refuses the mesh. This is what lets Triangle
  // read vertices without a check of its own.
  for (int32_t i = 0; valid && i < triangleCount * 3; ++i) valid = idx[i] < static_cast<uint32_t>(vertexCount);
  if (!valid) return;
  vertices.assign(v, v + static_cast<size_t>(vertexCount) * 3);
  indices.assign(idx, idx + static_cast<size_t>(triangleCount) * 3);
  // The bounds start from the first vertex and not from zero; otherwise a mesh far from the origin
  // would have bounds reaching back to it.
  boundsLo = {v[0], v[1], v[2], 0};
  boundsHi = boundsLo;
  for (int32_t i = 1; i < vertexCount; ++i) {
    const float* p = v + static_cast<size_t>(i) * 3;
    boundsLo = {std::min(boundsLo.x, p[0]), std::min(boundsLo.y, p[1]), std::min(boundsLo.z, p[2]), 0};
    boundsHi = {std::max(boundsHi.x, p[0]), std::max(boundsHi.y, p[1]), std::max(boundsHi.z, p[2]), 0};
  }
}

// Does not check the index; callers must pass one from 0 to TriangleCount() - 1, as GetFaceHit
// makes sure of.
void MeshShape::Triangle(int32_t index, Vector4 out[3]) const {
  for (int k = 0; k < 3; ++k) {
    const float* p = vertices.data() + static_cast<size_t>(indices[static_cast<size_t>(index) * 3 + k]) * 3;
    out[k] = {p[0], p[1], p[2], 0};
  }
}

bool MeshShape::GetFaceHit(int32_t index, Vector4* normal) const {
  if (index < 0 || index >= TriangleCount()) return false;
  Vector4 c[3];
  Triangle(index, c);
  const Vector4 a = c[1] - c[0], b = c[2] - c[0];
  // The cross product of two edges, so the winding decides the side. Corners (0,0,0), (1,0,0),
  // (0,1,0) give (0,0,1); swapping the last two gives (0,0,-1).
  const float x = a.y * b.z - a.z * b.y, y = a.z * b.x - a.x * b.z, z = a.x * b.y - a.y * b.x;
  const float length = std::sqrt(x * x + y * y + z * z);
  // Written as a negation so that a NaN length is refused along with the zero length of a triangle
  // without area. *normal is not written then.
  if (!(length > 0)) return false;
  *normal = {x / length, y / length, z / length, 0};
  return true;
}

CombinedShape::~CombinedShape() {
  // Gives back the reference AddInstance took for each part.
  for (auto& instance : instances) instance.shape->RemoveReference();
}

bool CombinedShape::Add(Shape* shape, const Transform& placement) { return AddInstance(shape, placement) >= 0; }

// Returns the new part's index, or -1 when refused. The reference is taken after all checks, so a
// refused shape's count does not change. With capacity 2, the first two calls give 0 and 1 and the
// third gives -1.
int32_t CombinedShape::AddInstance(Shape* shape, const Transform& placement) {
  // Combined shapes do not nest.
  if (shape == nullptr || shape->type == ShapeType::Combined) return -1;
  if (static_cast<int32_t>(instances.size()) >= capacity) return -1;
  shape->AddReference();
  instances.push_back({shape, placement});
  return static_cast<int32_t>(instances.size()) - 1;
}

// ---------------------------------------------------------------------------
// The values bodies may hold

namespace {

// "%g" prints up to six significant digits, which fits the buffer for any float, infinities and
// NaN included.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string Triple(const Vector4& v) { return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")"; }

// The limit itself is allowed; NaN and infinities fail.
bool Within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }
// Tests each component alone, so a vector may be up to about 1.73 times the limit long and still
// pass.
bool Within(const Vector4& v, float limit) { return Within(v.x, limit) && Within(v.y, limit) && Within(v.z, limit); }
float Length3Of(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

std::string RotationFault(const Quaternion& q) {
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Unit length is not asked for: (0,0,0,2) has n = 4 and passes. Only non-finite values and those
  // too close to zero to give a direction are refused.
  if (std::isfinite(n) && n > 1e-12f) return {};
  return "rotation (" + Number(q.x) + ", " + Number(q.y) + ", " + Number(q.z) + ", " + Number(q.w) +
         ") is not a finite turn";
}

// zeroAllowed selects both the test and the wording: a box may be flat along an axis, while a
// radius must be above 0.
std::string SizeFault(const char* what, float v, bool zeroAllowed) {
  if (Within(v, MaxBodySize) && (v > 0 || (zeroAllowed && v == 0))) return {};
  std::string text(what);
  text += " " + Number(v);
  text += zeroAllowed ? " is not within 0.." : " is not above 0 and at most ";
  text += Number(MaxBodySize) + " m";
  return text;
}

std::string PositionFault(const char* what, const Vector4& p, float limit, const char* unit = " m") {
  if (Within(p, limit)) return {};
  std::string text(what);
  text += " " + Triple(p) + " is not within " + Number(limit);
  text += unit;
  return text;
}

// A dynamic body needs at least MinBodyMass, since its inverse mass is used to turn impulses into
// speed. Other motion types may also have mass 0.
std::string MassFault(const Body& body) {
  const float m = body.mass;
  if (body.motionType == MotionDynamic) {
    if (std::isfinite(m) && m >= MinBodyMass && m <= MaxBodyMass) return {};
    return "mass " + Number(m) + " is not within " + Number(MinBodyMass) + ".." + Number(MaxBodyMass) +
           " kg for a dynamic body";
  }
  if (std::isfinite(m) && m >= 0 && m <= MaxBodyMass) return {};
  return "mass " + Number(m) + " is not within 0.." + Number(MaxBodyMass) + " kg";
}

void ReportError(uint32_t id, const std::string& text) {
  Engine::Report(id, (ReportErrorMarker + text).c_str());
}

}  // namespace

std::string SpeedFault(const char* what, const Vector4& v) {
  // The length is tested besides the components: a velocity with all three at the limit is about
  // 1.73 times too fast and is refused.
  if (Within(v, MaxBodySpeed) && Length3Of(v) <= MaxBodySpeed) return {};
  return std::string(what) + " " + Triple(v) + " is not within " + Number(MaxBodySpeed) + " a second";
}

void Body::ReportRefusal(const char* call, const std::string& fault) const {
  ReportError(ReportBodyRefused, Label() + ": " + call + " refused: " + fault);
}

// Empty means acceptable; a type without a case here also gives empty. The recursion for combined
// shapes stays one level deep, because AddInstance refuses to nest them.
std::string ShapeFault(const Shape& shape) {
  switch (shape.type) {
    case ShapeType::Sphere:
      return SizeFault("radius", static_cast<const SphereShape&>(shape).radius, false);
    case ShapeType::Box: {
      const Vector4 h = static_cast<const BoxShape&>(shape).halfExtents;
      for (float v : {h.x, h.y, h.z}) {
        // SizeFault serves as a plain test here. Its text is dropped, since the message names all
        // three extents together.
        if (!SizeFault("", v, true).empty()) {
          return "half extents " + Triple(h) + " are not within 0.." + Number(MaxBodySize) + " m";
        }
      }
      return {};
    }
    case ShapeType::Capsule: {
      const auto& c = static_cast<const CapsuleShape&>(shape);
      std::string f = SizeFault("radius", c.radius, false);
      if (f.empty()) f = PositionFault("end", c.a, MaxBodySize);
      if (f.empty()) f = PositionFault("end", c.b, MaxBodySize);
      return f;
    }
    case ShapeType::Plane: {
      const Vector4 n = static_cast<const PlaneShape&>(shape).normal;
      // The normal need not have unit length, only be finite, of moderate size and long enough to
      // have a direction.
      if (Within(n, 2.0f) && Length3Of(n) > 1e-6f) return {};
      return "plane normal " + Triple(n) + " is not a finite direction";
    }
    case ShapeType::Mesh: {
      const auto& mesh = static_cast<const MeshShape&>(shape);
      // Walks single floats, three to a vertex: i = 7 is the second coordinate of vertex 2, hence
      // i / 3 in the message.
      for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        if (!Within(mesh.vertices[i], MaxBodySize)) {
          return "mesh vertex " + std::to_string(i / 3) + " has coordinate " + Number(mesh.vertices[i]) +
                 ", not within " + Number(MaxBodySize) + " m";
        }
      }
      return {};
    }
    case ShapeType::Combined: {
      const auto& combined = static_cast<const CombinedShape&>(shape);
      for (size_t i = 0; i < combined.instances.size(); ++i) {
        const CombinedShape::Instance& instance = combined.instances[i];
        std::string f = ShapeFault(*instance.shape);
        if (f.empty()) f = PositionFault("placement", instance.placement.position, MaxBodySize);
        if (f.empty()) f = RotationFault(instance.placement.rotation);
        // The prefix adds to the inner reason, as in "part 1: radius 0 is not above 0 ...".
        if (!f.empty()) return "part " + std::to_string(i) + ": " + f;
      }
      return {};
    }
  }
  return {};
}

// Returns the first fault found. A body without a shape is acceptable.
std::string Body::Fault() const {
  if (shape_ != nullptr) {
    if (std::string f = ShapeFault(*shape_); !f.empty()) return "shape: " + f;
  }
  if (std::string f = MassFault(*this); !f.empty()) return f;
  if (std::string f = PositionFault("position", transform_.position, MaxBodyCoordinate); !f.empty()) return f;
  if (std::string f = RotationFault(transform_.rotation); !f.empty()) return f;
  if (std::string f = PositionFault("centre of mass", localCenterOfMass, MaxBodySize); !f.empty()) return f;
  if (std::string f = SpeedFault("linear velocity", linearVelocity_); !f.empty()) return f;
  return SpeedFault("angular velocity", angularVelocity_);
}

std::string Body::Label() const {
  if (!name.empty()) return "body '" + name + "'";
  if (sceneNode != nullptr && !sceneNode->name.empty()) return "the body of node '" + sceneNode->name + "'";
  if (collider != nullptr && !collider->name.empty()) return "a body of '" + collider->name + "'";
  return "an unnamed body";
}

// ---------------------------------------------------------------------------
// Bodies

Body* Collidable::RootBody() const {
  // Climbs to the outermost collidable, so a nested part is answered for by the body that holds
  // it. Null comes back when the root's owner is not a body; Body's constructor sets type 1 for
  // its own.
  const Collidable* c = this;
  while (c->parent != nullptr) c = c->parent;
  return c->ownerType == 1 ? c->owner : nullptr;
}

void ContactEvent::ScaleResponse(Body* self, Body* other, const Vector4& s, const Vector4& o) {
  // Only the latest call's values are kept, while scaled counts the calls. With either body null
  // they are recorded but no impulse is scaled.
  scaledSelf = self;
  selfScale = s;
  otherScale = o;
  scaled++;
  // The contact's impulses of the step just taken are scaled body by body.
  if (self != nullptr && other != nullptr) NativeWorld::ScaleContact(*self, *other, s.x, o.x);
}

Body::Body(const BodyDesc& desc)
    : motionType(desc.motionType),
      filterWord(desc.filterWord),
      qualityClass(desc.qualityClass),
      descByteA(desc.descByteA),
      descByteB(desc.descByteB),
      mass(desc.mass),
      inverseMass(desc.mass > 0 ? 1.0f / desc.mass : 0.0f),
      localCenterOfMass(desc.localCenterOfMass),
      linearLimitCode(desc.linearLimitCode != 0 ? desc.linearLimitCode : EncodeVelocityLimit(200.0f)),
      angularLimitCode(desc.angularLimitCode != 0 ? desc.angularLimitCode : EncodeVelocityLimit(200.0f)),
      shape_(desc.shape),
      transform_(desc.transform) {
  if (desc.name != nullptr) name = desc.name;
  // The body takes its own reference, so the creator may drop its own right after construction, as
  // CreateInstance does.
  if (shape_ != nullptr) shape_->AddReference();
  collidable_.ownerType = 1;
  // Lets Collidable::RootBody find the way back to this body.
  collidable_.owner = this;
  // Such a body never joins a world (World::AddBody asks again).
  if (std::string f = Fault(); !f.empty()) ReportError(ReportBodyRefused, Label() + " refused: " + f);
}

Body::~Body() {
  // Listeners hear the removal first; a listener may remove itself.
  std::vector<EntityListener*> listeners = entityListeners_;
  // The loop runs over a copy, because RemoveEntityListener erases from the live list and would
  // break an iteration over it.
  for (EntityListener* l : listeners) l->OnBodyRemoved();
  // A constraint that outlives the body no longer names it.
  for (Constraint* c : constraints) {
    // Both ends are tested, and code that walks a constraint must expect either to be null, as
    // SetSystemGroup does.
    if (c->bodyA == this) c->bodyA = nullptr;
    if (c->bodyB == this) c->bodyB = nullptr;
  }
  if (shape_ != nullptr) shape_->RemoveReference();
  engine::WeakRefBlock::DetachTarget(&weakBlock_);
}

void Body::SetShape(Shape* shape) {
  if (shape != nullptr) {
    if (std::string f = ShapeFault(*shape); !f.empty()) return ReportRefusal("SetShape", f);
  }
  // The new shape is referenced before the old one is released. Setting the shape the body already
  // holds then goes from 1 to 2 and back to 1, and never reaches 0. Null takes the shape away.
  if (shape != nullptr) shape->AddReference();
  Shape* old = shape_;
  shape_ = shape;
  // The simulation's body takes the new shape before the old one can go:
  // its form of the old shape goes with it.
  if (world_ != nullptr && native_ != nullptr) world_->native->Rebuild(*this);
  if (old != nullptr) old->RemoveReference();
  if (world_ != nullptr) world_->BoundsChanged(this);
}

void Body::SetTransform(const Transform& t) {
  // Both parts are checked before either is stored, so a good position is not taken along with a
  // bad rotation.
  std::string f = PositionFault("position", t.position, MaxBodyCoordinate);
  if (f.empty()) f = RotationFault(t.rotation);
  if (!f.empty()) return ReportRefusal("SetTransform", f);
  transform_ = t;
  NativeWorld::Place(*this);
  nearbyValid_ = false;  // placed anywhere: the broad phase must look again
  record.placed++;
  if (world_ != nullptr) world_->BoundsChanged(this);
}

// Counts and notifies even when the body is already active, unlike Deactivate and SetAwake. The
// live listener list is walked, so a listener must not add or remove notify listeners from its
// callback.
void Body::Activate() {
  active_ = true;
  record.activated++;
  NativeWorld::SetActive(*this, true);
  for (NotifyListener* l : notifyListeners_) l->OnActivated();
}

void Body::Deactivate() {
  if (!active_) return;
  active_ = false;
  NativeWorld::SetActive(*this, false);
  for (NotifyListener* l : notifyListeners_) l->OnDeactivated();
}

// Changes the flag and tells the listeners, but passes nothing on to NativeWorld, and does nothing
// when the state is already as asked.
void Body::SetAwake(bool awake) {
  if (awake == active_) return;
  active_ = awake;
  for (NotifyListener* l : notifyListeners_) {
    if (awake) {
      l->OnActivated();
    } else {
      l->OnDeactivated();
    }
  }
}

void Body::SetLinearVelocity(const Vector4& v) {
  if (std::string f = SpeedFault("linear velocity", v); !f.empty()) return ReportRefusal("SetLinearVelocity", f);
  linearVelocity_ = v;
  record.linearSet++;
  NativeWorld::PushVelocities(*this);
}

void Body::SetAngularVelocity(const Vector4& v) {
  if (std::string f = SpeedFault("angular velocity", v); !f.empty()) return ReportRefusal("SetAngularVelocity", f);
  angularVelocity_ = v;
  record.angularSet++;
  NativeWorld::PushVelocities(*this);
}

// An impulse is refused when it, its point or the speeds it would leave
// are out of range: the body keeps the velocities it had.
bool Body::ImpulseRefused(const char* call, const Vector4& impulse, const Vector4* point,
                          const Vector4& linearBefore, const Vector4& angularBefore) {
  std::string f;
  // The bound is the momentum of the heaviest allowed body at the highest allowed speed.
  if (!Within(impulse, MaxBodyMass * MaxBodySpeed)) {
    f = PositionFault("impulse", impulse, MaxBodyMass * MaxBodySpeed, " N s");
  }
  if (f.empty() && point != nullptr) f = PositionFault("point", *point, MaxBodyCoordinate);
  // These read the body's current velocities, so a call made after the impulse judges its outcome.
  if (f.empty()) f = SpeedFault("linear velocity", linearVelocity_);
  if (f.empty()) f = SpeedFault("angular velocity", angularVelocity_);
  if (f.empty()) return false;
  // Both velocities are put back and pushed, so the native body returns to its earlier speeds as
  // well. When the impulse was refused before being applied, they already hold these values.
  linearVelocity_ = linearBefore;
  angularVelocity_ = angularBefore;
  NativeWorld::PushVelocities(*this);
  ReportRefusal(call, f);
  return true;
}

void Body::ApplyLinearImpulse(const Vector4& impulse) {
  if (motionType != MotionDynamic) return;
  // Saved before anything changes, because ImpulseRefused needs them to undo the impulse. Bodies
  // that are not dynamic ignore impulses without a report.
  const Vector4 linear = linearVelocity_, angular = angularVelocity_;
  // An out-of-range impulse is reported without being applied; the call in this branch always
  // finds the fault.
  if (!Within(impulse, MaxBodyMass * MaxBodySpeed)) {
    ImpulseRefused("ApplyLinearImpulse", impulse, nullptr, linear, angular);
    return;
  }
  ApplyLinearImpulseUnchecked(impulse);
  // The second check catches an impulse that is in range itself but leaves a light body too fast.
  ImpulseRefused("ApplyLinearImpulse", impulse, nullptr, linear, angular);
}

void Body::ApplyLinearImpulseUnchecked(const Vector4& impulse) {
  Activate();
  // With a dynamic native body the engine works out the new speed, and the body's copy is read
  // back from it.
  if (native_ != nullptr && native_->dynamic) {
    native_->body.applyCentralImpulse(ToBt(impulse));
    NativeWorld::PullVelocities(*this);
    return;
  }
  // Used without a dynamic native body: mass 4 and an impulse of (8,0,0) add (2,0,0) to the
  // velocity.
  linearVelocity_ += impulse * inverseMass;
}

void Body::ApplyPointImpulse(const Vector4& impulse, const Vector4& point) {
  if (motionType != MotionDynamic) return;
  const Vector4 linear = linearVelocity_, angular = angularVelocity_;
  if (!Within(impulse, MaxBodyMass * MaxBodySpeed) || !Within(point, MaxBodyCoordinate)) {
    ImpulseRefused("ApplyPointImpulse", impulse, &point, linear, angular);
    return;
  }
  if (native_ != nullptr && native_->dynamic) {
    Activate();
    // The native call expects the point relative to the centre of mass, not in world coordinates.
    native_->body.applyImpulse(ToBt(impulse), ToBt(point - GetWorldCenterOfMass()));
    NativeWorld::PullVelocities(*this);
  } else {
    // The unchecked variants are used so that one check at the end covers both halves, and a
    // refusal undoes both together.
    ApplyLinearImpulseUnchecked(impulse);
    const Vector4 arm = point - GetWorldCenterOfMass();
    const Float3 a = Vector4ToFloat3(arm), j = Vector4ToFloat3(impulse);
    // The cross product of arm and impulse: arm (1,0,0) with impulse (0,2,0) gives (0,0,2), which
    // turns a body of mass 2 by 1 more about z.
    ApplyAngularImpulseUnchecked(ToVector4(Float3{a.y * j.z - a.z * j.y, a.z * j.x - a.x * j.z, a.x * j.y - a.y * j.x}));
  }
  ImpulseRefused("ApplyPointImpulse", impulse, &point, linear, angular);
}

// Outside a world there is no inertia tensor: the angular impulse is scaled
// by the inverse mass alone.
void Body::ApplyAngularImpulse(const Vector4& impulse) {
  if (motionType != MotionDynamic) return;
  const Vector4 linear = linearVelocity_, angular = angularVelocity_;
  if (!Within(impulse, MaxBodyMass * MaxBodySpeed)) {
    ImpulseRefused("ApplyAngularImpulse", impulse, nullptr, linear, angular);
    return;
  }
  ApplyAngularImpulseUnchecked(impulse);
  ImpulseRefused("ApplyAngularImpulse", impulse, nullptr, linear, angular);
}

void Body::ApplyAngularImpulseUnchecked(const Vector4& impulse) {
  Activate();
  if (native_ != nullptr && native_->dynamic) {
    native_->body.applyTorqueImpulse(ToBt(impulse));
    NativeWorld::PullVelocities(*this);
    return;
  }
  angularVelocity_ += impulse * inverseMass;
}

Vector4 Body::GetWorldCenterOfMass() const {
  // The local centre is turned with the body before the position is added, so it follows the
  // body's rotation.
  const Float3 c = Quaternion::RotateVector(transform_.rotation, Vector4ToFloat3(localCenterOfMass));
  return transform_.position + ToVector4(c);
}

void Body::AddEntityListener(EntityListener* l) { entityListeners_.push_back(l); }

// Removes the first match only; a listener added twice is still called once afterwards. An unknown
// listener is ignored.
void Body::RemoveEntityListener(EntityListener* l) {
  auto it = std::find(entityListeners_.begin(), entityListeners_.end(), l);
  if (it != entityListeners_.end()) entityListeners_.erase(it);
}

void Body::AddContactListener(ContactListener* l) { contactListeners_.push_back(l); }

void Body::RemoveContactListener(ContactListener* l) {
  auto it = std::find(contactListeners_.begin(), contactListeners_.end(), l);
  // The slot is set to null instead of erased, so the other entries keep their positions. Code
  // that walks contactListeners_ must skip nulls.
  if (it != contactListeners_.end()) *it = nullptr;
}

void Body::AddNotifyListener(NotifyListener* l) { notifyListeners_.push_back(l); }

void Body::RemoveNotifyListener(NotifyListener* l) {
  auto it = std::find(notifyListeners_.begin(), notifyListeners_.end(), l);
  if (it != notifyListeners_.end()) notifyListeners_.erase(it);
}

uint16_t ExpandVelocityLimitCode(uint8_t code) { return static_cast<uint16_t>(code << VelocityLimitCodeShift); }

uint8_t EncodeVelocityLimit(float limit) {
  // Catches zero, negative limits and NaN. The constructor reads a code of 0 in the description as
  // "use the default of 200".
  if (!(limit > 0.0f)) return 0;
  uint32_t bits;
  std::memcpy(&bits, &limit, 4);
  // The 16-bit format covers 2^-8 .. 2^24.
  const uint32_t low = (1u << VelocityLimitBitShift) - 1;
  // The bit patterns of positive floats grow with their values, so shifting and rebasing them
  // keeps their order. One is added when any dropped bit was set, which rounds the limit up.
  int64_t code16 = static_cast<int64_t>(bits >> VelocityLimitBitShift) - VelocityLimitBias + ((bits & low) != 0 ? 1 : 0);
  // At least 1, so that a positive limit, however small, does not turn into the code 0.
  code16 = std::clamp<int64_t>(code16, 1, 0xffff);
  // Adding the divisor less one before the shift rounds up again. The expanded code is thus not
  // below code16, except where the cap at 0xff cuts it off.
  const int64_t code8 = (code16 + (1 << VelocityLimitCodeShift) - 1) >> VelocityLimitCodeShift;
  return static_cast<uint8_t>(std::min<int64_t>(code8, 0xff));
}

// ---------------------------------------------------------------------------
// Collision filter

LayerFilter::LayerFilter() {
  // All bits set: every pair of layers collides until one is disabled.
  for (uint32_t& row : matrix) row = 0xffffffffu;
}

void LayerFilter::EnableLayerPair(int32_t a, int32_t b) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  // Both rows are written, so the matrix stays symmetric and LayersCollide gives the same answer
  // in either order.
  matrix[a] |= 1u << b;
  matrix[b] |= 1u << a;
}

void LayerFilter::DisableLayerPair(int32_t a, int32_t b) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  matrix[a] &= ~(1u << b);
  matrix[b] &= ~(1u << a);
}

void LayerFilter::EnableLayerBits(uint32_t first, uint32_t second) {
  // Pairs each layer of one mask with each of the other, in both directions. With first 0b0001 and
  // second 0b0110, row 0 gains bits 1 and 2, and rows 1 and 2 gain bit 0.
  for (int i = 0; i < 32; ++i) {
    if ((first >> i) & 1u) matrix[i] |= second;
    if ((second >> i) & 1u) matrix[i] |= first;
  }
}

void LayerFilter::DisableLayerBits(uint32_t first, uint32_t second) {
  for (int i = 0; i < 32; ++i) {
    if ((first >> i) & 1u) matrix[i] &= ~second;
    if ((second >> i) & 1u) matrix[i] &= ~first;
  }
}

bool LayerFilter::LayersCollide(int32_t a, int32_t b) const {
  // Layers outside 0 to 31 collide with nothing; the test also keeps the index and the shift in
  // range.
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return ((matrix[a] >> b) & 1u) != 0;
}

bool LayerFilter::WordsCollide(uint32_t a, uint32_t b) const {
  // The upper 16 bits are a group and the lowest 5 a layer. 0x00030002 and 0x00030005 share group
  // 3 and do not collide; with 0x00040005 instead, layers 2 and 5 decide. Group 0 means no group,
  // so it excludes nothing.
  const uint32_t groupA = a >> 16;
  const uint32_t groupB = b >> 16;
  if (groupA != 0 && groupA == groupB) return false;
  return LayersCollide(static_cast<int32_t>(a & 31), static_cast<int32_t>(b & 31));
}

bool LayerFilter::IsBodyPairEnabled(const Body& a, const Body& b) const { return WordsCollide(a.filterWord, b.filterWord); }

bool LayerFilter::IsCollidablePairEnabled(const Collidable& a, const Collidable& b, uint8_t* result) const {
  const Body* ba = a.RootBody();
  const Body* bb = b.RootBody();
  // A collidable without a root body has no filter word, so the pair is let through.
  const bool enabled = ba == nullptr || bb == nullptr || WordsCollide(ba->filterWord, bb->filterWord);
  if (result != nullptr) *result = enabled ? 1 : 0;
  return enabled;
}

// The shape keys are ignored: all parts of a body share its filter word.
bool LayerFilter::IsShapeKeyPairEnabled(const Collidable& a, uint32_t, const Collidable& b, uint32_t,
                                        uint8_t* result) const {
  return IsCollidablePairEnabled(a, b, result);
}

void LayerFilter::CopyStateFrom(const LayerFilter& other) {
  std::memcpy(matrix, other.matrix, sizeof(matrix));
  nextSystemGroup = other.nextSystemGroup;
}

bool FilterList::Allows(const Body& a, const Body& b) const {
  // Every filter must agree, and the first refusal ends the search. An empty list allows the pair;
  // a null entry is not permitted.
  for (const CollisionFilter* f : filters) {
    uint8_t result = 0;
    if (!f->IsCollidablePairEnabled(a.GetCollidable(), b.GetCollidable(), &result)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Debug display

DebugDisplay& DebugDisplay::Get() {
  static DebugDisplay display;
  return display;
}

bool DebugDisplay::HasRoom() {
  // A refusal is counted as a dropped draw, so call this once per draw and not as a plain query.
  if (draws.size() < MaxDraws) return true;
  ++droppedDraws;
  return false;
}

// The caller picks the kind; the other draw methods store the fixed kinds 3 to 6.
void DebugDisplay::DrawPointPair(int32_t kind, const Vector4& a, const Vector4& b, uint32_t colour, uint32_t t) {
  if (HasRoom()) draws.push_back({kind, {a, b, {}}, 0, colour, {}, t});
}

void DebugDisplay::DrawPointWithSize(const Vector4& p, float size, uint32_t colour, uint32_t t) {
  if (HasRoom()) draws.push_back({3, {p, {}, {}}, size, colour, {}, t});
}

void DebugDisplay::DrawText(const char* text, uint32_t colour, uint32_t t) {
  // Null becomes empty text, because a std::string must not be built from a null pointer.
  if (HasRoom()) draws.push_back({4, {}, 0, colour, text != nullptr ? text : "", t});
}

void DebugDisplay::DrawTextAt(const char* text, const Vector4& p, uint32_t colour, uint32_t t) {
  if (HasRoom()) draws.push_back({5, {p, {}, {}}, 0, colour, text != nullptr ? text : "", t});
}

void DebugDisplay::DrawPointTriple(const Vector4& a, const Vector4& b, const Vector4& c, uint32_t colour) {
  // Takes no tag argument and stores the display's current tag instead.
  if (HasRoom()) draws.push_back({6, {a, b, c}, 0, colour, {}, tag});
}

PhysicsAsset* ResourceLoader::Load(const std::string& name, const ValueHolder* holder) {
  // Without a source value there is no asset. Otherwise just the name and the value are filled in;
  // nothing is parsed, so the record lists stay as constructed.
  if (holder == nullptr || holder->value == nullptr) return nullptr;
  ++loads;
  auto* asset = new PhysicsAsset();
  asset->name = name;
  asset->sourceValue = holder->value;
  return asset;
}

PhysicsAsset* ResourceLoader::LoadFile(const std::string& path) {
  // Reports the reason and yields null, so each failure below is a single return.
  const auto refuse = [&path](const std::string& why) -> PhysicsAsset* {
    ReportError(ReportAssetRefused, "physics asset " + path + " " + why);
    return nullptr;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return refuse("cannot be opened: " + std::string(std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return refuse("is a folder, not a file");
  // Tested before the open, because opening a pipe for reading can block until someone writes to
  // it.
  if (!S_ISREG(info.st_mode)) return refuse("is not a plain file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return refuse("cannot be opened: " + std::string(std::strerror(errno)));
  // One read of at most one byte past the bound: the size the file had
  // when it was asked is not trusted.
  std::string text;
  char buffer[4096];
  bool failed = false;
  for (size_t n; text.size() <= MaxAssetBytes && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    // Keeps at most one byte beyond the bound. A file of exactly MaxAssetBytes passes, while a
    // longer one ends at MaxAssetBytes + 1 and is refused below.
    text.append(buffer, std::min(n, MaxAssetBytes + 1 - text.size()));
  }
  // Has to be asked before fclose, after which the stream is gone. fread returns 0 for an error as
  // well as for the end of the file.
  failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return refuse("cannot be read");
  if (text.size() > MaxAssetBytes) return refuse("is larger than " + std::to_string(MaxAssetBytes >> 20) + " MB");
  auto* asset = new PhysicsAsset();
  std::string error;
  if (!asset->Parse(text, &error)) {
    asset->RemoveReference();
    return refuse("does not parse: " + error);
  }
  if (asset->bodies.empty()) {
    asset->RemoveReference();
    return refuse("holds no bodies");
  }
  ++loads;
  // The name is the last part of the path: "a/b/door.txt" gives "door.txt".
  const size_t slash = path.find_last_of('/');
  asset->name = slash == std::string::npos ? path : path.substr(slash + 1);
  asset->bytes = text.size();
  return asset;
}

// Reads one record per line. The lists are either complete or, after a failure, empty, so
// CreateInstance never meets half an asset.
bool PhysicsAsset::Parse(std::string_view text, std::string* error) {
  bodies.clear();
  constraints.clear();
  size_t lineNumber = 0;
  // Captures lineNumber by reference, so the message names the line being read at the time of the
  // call. error may be null.
  auto fail = [&](const std::string& why) {
    bodies.clear();
    constraints.clear();
    if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs no line break; start then moves past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    // Counted before comments and blank lines are skipped, so messages match the numbers an editor
    // shows.
    ++lineNumber;
    char kind[16] = {}, name[MaxNameLength + 1] = {}, second[MaxNameLength + 1] = {};
    // A '#' counts as a comment only in the first column; after a space it is read as an unknown
    // record kind. '\r' is among the blanks, so empty lines with Windows endings are skipped too.
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (line.size() > 512) return fail("longer than 512 characters");
    if (std::sscanf(line.c_str(), "%15s", kind) != 1) return fail("no record kind");
    const std::string_view k(kind);
    if (k == "body") {
      if (bodies.size() >= MaxBodies) return fail("more than " + std::to_string(MaxBodies) + " bodies");
      BodyRecord b;
      char shape[16] = {};
      int read = 0;
      // "%n" stores how far the scan came and is not counted in the result, so 2 means that name
      // and shape were both read. The 64 must change together with MaxNameLength, which sizes the
      // buffers.
      if (std::sscanf(line.c_str(), "%*s %64s %15s %n", name, shape, &read) != 2) return fail("a body without name and shape");
      const char* rest = line.c_str() + read;
      const std::string what = std::string("body '") + name + "': ";
      if (std::string_view(shape) == "sphere") {
        // "body ball sphere 0.5 0 1 0 2" gives radius 0.5, position (0,1,0) and mass 2. The radius
        // goes in size.x, where CreateInstance looks for it.
        if (std::sscanf(rest, "%f %f %f %f %f", &b.size.x, &b.position.x, &b.position.y, &b.position.z, &b.mass) != 5) {
          return fail(what + "a sphere needs radius, x, y, z and mass");
        }
      } else if (std::string_view(shape) == "box") {
        b.box = true;
        if (std::sscanf(rest, "%f %f %f %f %f %f %f", &b.size.x, &b.size.y, &b.size.z, &b.position.x, &b.position.y,
                        &b.position.z, &b.mass) != 7) {
          return fail(what + "a box needs three half extents, x, y, z and mass");
        }
      } else {
        return fail(what + "unknown shape '" + shape + "'");
      }
      // The sizes, place and mass a body may hold; mass 0 makes it fixed.
      std::string f = b.box ? std::string() : SizeFault("radius", b.size.x, false);
      for (float v : {b.size.x, b.size.y, b.size.z}) {
        // Zero is refused for a box here, although ShapeFault accepts it.
        if (b.box && f.empty()) f = SizeFault("half extent", v, false);
      }
      if (f.empty()) f = PositionFault("position", b.position, MaxBodyCoordinate);
      // The range is tested as a negation so that a NaN mass, which differs from 0, is refused
      // too.
      if (f.empty() && b.mass != 0 && !(b.mass >= MinBodyMass && b.mass <= MaxBodyMass)) {
        f = "mass " + Number(b.mass) + " is neither 0 (fixed) nor within " + Number(MinBodyMass) + ".." +
            Number(MaxBodyMass) + " kg";
      }
      if (!f.empty()) return fail(what + f);
      b.name = name;
      bodies.push_back(b);
    } else if (k == "constraint") {
      if (constraints.size() >= MaxConstraints) return fail("more than " + std::to_string(MaxConstraints) + " constraints");
      int read = 0;
      if (std::sscanf(line.c_str(), "%*s %64s %64s%n", name, second, &read) != 2) return fail("a constraint needs two bodies");
      ConstraintRecord c;
      const char* limits = line.c_str() + read;
      // Limits may be left out, which keeps the record's defaults, but if there is anything after
      // the names all three must be there.
      if (std::string_view(limits).find_first_not_of(" \t\r") != std::string_view::npos) {
        if (std::sscanf(limits, "%f %f %f", &c.cone, &c.twistMin, &c.twistMax) != 3) {
          return fail("constraint limits need cone, twist min and twist max");
        }
        // Negated ranges again, so NaN is refused. "45 -30 30" passes; "45 30 -30" does not, as
        // the minimum is above the maximum.
        if (!(c.cone > 0 && c.cone <= 180) || !(c.twistMin >= -180 && c.twistMin <= c.twistMax && c.twistMax <= 180))
          return fail("constraint limits out of range (cone 0..180, twist -180..180, min not above max)");
      }
      // Searches the bodies read so far, so a body's line must come before any constraint that
      // names it. When two bodies share a name, the first one is taken.
      for (size_t i = 0; i < bodies.size(); ++i) {
        if (c.a < 0 && bodies[i].name == name) c.a = static_cast<int32_t>(i);
        if (c.b < 0 && bodies[i].name == second) c.b = static_cast<int32_t>(i);
      }
      if (c.a < 0 || c.b < 0) return fail(std::string("a constraint names an unknown body ('") + name + "', '" + second + "')");
      if (c.a == c.b) return fail(std::string("a constraint joins body '") + name + "' to itself");
      constraints.push_back(c);
    } else {
      return fail("unknown record kind '" + std::string(k) + "'");
    }
  }
  return true;
}

// The instance owns one reference to each body and constraint and gives it back in its destructor.
// Nothing joins a world here; that is AddToWorld's task.
PhysicsModelInstance* PhysicsAsset::CreateInstance() const {
  auto* instance = new PhysicsModelInstance();
  for (const BodyRecord& r : bodies) {
    Shape* shape = r.box ? static_cast<Shape*>(new BoxShape(r.size)) : new SphereShape(r.size.x);
    BodyDesc desc;
    desc.shape = shape;
    desc.motionType = r.mass > 0 ? MotionDynamic : MotionFixed;
    // Mass 0 in the record selects a fixed body, which is then given mass 1.
    desc.mass = r.mass > 0 ? r.mass : 1.0f;
    desc.transform.position = r.position;
    desc.name = r.name.c_str();
    auto* body = new Body(desc);
    // The body holds its own reference by now, so dropping the creator's leaves the body as sole
    // owner of the shape.
    shape->RemoveReference();
    instance->bodies.push_back(body);
  }
  for (const ConstraintRecord& c : constraints) {
    // The records' indexes fit, because the bodies were pushed in the order of the records.
    Body* a = instance->bodies[static_cast<size_t>(c.a)];
    Body* b = instance->bodies[static_cast<size_t>(c.b)];
    ConeTwistData data;
    // The joint lies halfway between the two bodies, its twist axis along
    // the line from the first to the second.
    const Vector4 pa = a->GetTransform().position, pb = b->GetTransform().position;
    Vector4 axis = pb - pa;
    // Bodies closer than about a millionth of a unit give no usable direction, so the x axis
    // stands in.
    if (axis.x * axis.x + axis.y * axis.y + axis.z * axis.z < 1e-12f) axis = {1, 0, 0, 0};
    // Bodies at x = 0 and x = 2 get their joint at x = 1 with the axis along x.
    data.SetFromWorldFrames(a->GetTransform(), b->GetTransform(), (pa + pb) * 0.5f, axis, {0, 1, 0, 0});
    constexpr float degrees = 3.14159265f / 180.0f;
    // The records hold degrees and the joint data radians: 45 becomes about 0.785.
    data.coneLimit = c.cone * degrees;
    data.twistMin = c.twistMin * degrees;
    data.twistMax = c.twistMax * degrees;
    instance->constraints.push_back(new Constraint(a, b, data));
  }
  return instance;
}

PhysicsModelInstance::~PhysicsModelInstance() {
  // Comes first, so the world has let go of the bodies and constraints before their references are
  // dropped.
  RemoveFromWorld();
  for (Constraint* c : constraints) c->RemoveReference();
  for (Body* b : bodies) b->RemoveReference();
}

// Adds the transform to each body's present placement instead of replacing it: moving by (1,0,0)
// twice shifts the model by 2. A body whose new placement is refused stays where it is.
void PhysicsModelInstance::SetTransform(const Transform& t) {
  const Matrix4 frame = TransformToMatrix4(t);
  for (Body* body : bodies) {
    const Matrix4 placed = TransformToMatrix4(body->GetTransform()) * frame;
    body->SetTransform(Matrix4ToTransform(placed));
  }
}

// Reaches bodies through the constraints, so a body without one keeps its group. The lower 16 bits
// stay: group 3 turns 0x00000005 into 0x00030005, and bodies of the same non-zero group no longer
// collide.
void PhysicsModelInstance::SetSystemGroup(int32_t group) {
  for (Constraint* c : constraints) {
    for (Body* body : {c->bodyA, c->bodyB}) {
      if (body != nullptr) body->filterWord = (body->filterWord & 0xffffu) | (static_cast<uint32_t>(group) << 16);
    }
  }
}

void PhysicsModelInstance::AddToWorld(World* world) {
  if (world == nullptr) return;
  // Bodies go in before the constraints that join them. A body already in a world is left there.
  for (Body* body : bodies) {
    if (body->GetWorld() == nullptr) world->AddBody(body, 1);
  }
  for (Constraint* c : constraints) world->AddConstraint(c);
}

void PhysicsModelInstance::RemoveFromWorld() {
  // The reverse of AddToWorld: constraints leave before the bodies they join. Those not in a world
  // are skipped, so a repeated call does no harm.
  for (Constraint* c : constraints) {
    if (c->world != nullptr) c->world->RemoveConstraint(c);
  }
  for (Body* body : bodies) {
    if (World* world = body->GetWorld()) world->RemoveBody(body);
  }
}

bool PhysicsModelInstance::AnyBodyInWorld() const {
  for (const Body* body : bodies) {
    if (body->GetWorld() != nullptr) return true;
  }
  return false;
}

ModelPhysicsObject::~ModelPhysicsObject() {
  engine::WeakRefBlock::DetachTarget(&weakBlock_);
  for (Body* body : parts) {
    // Each non-null part holds a reference that is given back here; empty slots are allowed.
    if (body != nullptr) body->RemoveReference();
  }
}

}  // namespace engine::phx
