#pragma once
// The physics engine: counted objects made in per-thread engine memory,
// shapes (sphere, box, capsule, combined), rigid bodies of the motion types
// dynamic, keyframed, fixed and character, worlds that step them, a 32-layer
// collision filter, body listeners (entity, contact, notify), a character
// body with a support query and a wanted velocity, ray, segment and radius
// casts, a report filter and a recording debug display. See README.md in this
// folder for what it computes and what it leaves out.
//
// Vectors are {x, y, z, 0}; +Y is up; a transform is a rotation and a
// position (the body's origin).
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/query_flags.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptObject;
class ThreadPool;
}

class btCollisionShape;
class btTypedConstraint;


namespace engine::phx {

// ---------------------------------------------------------------------------
// Memory, runtime and threads

// The allocator the program hands to the memory system.
class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* block, size_t size) = 0;
};

struct MemoryDesc {
  size_t firstSize = 0;
  size_t secondSize = 0;
};

// The memory system: routes every engine allocation to the program's
// allocator and counts the per-thread memory objects registered with it.
class MemoryRouter {
 public:
  static MemoryRouter* Create(Allocator* allocator, const MemoryDesc& desc, int32_t flags, int32_t level);
  static void Destroy(MemoryRouter* router);
  void* Allocate(size_t size);
  void Free(void* block, size_t size);
  Allocator* allocator = nullptr;
  MemoryDesc desc;
  int32_t level = 0;
  std::atomic<int32_t> threadMemories{0};
};

// One thread's engine memory (the program allocates and constructs it).
class ThreadMemory {
 public:
  explicit ThreadMemory(MemoryRouter* router) : router(router) {}
  void SetProcessingArea(size_t bytes) { processingArea = bytes; }
  MemoryRouter* router;
  size_t processingArea = 0;
  int64_t bytesInUse = 0;
};

using ReportCallback = void (*)(const char* message);

struct Engine {
  // Up with a memory system; the calling thread gets its own memory.
  static bool Init(MemoryRouter* router, ReportCallback report);
  static void Quit();
  static bool IsUp();
  // Per-thread state; a thread without it allocates through the router.
  static void InitThread(ThreadMemory* memory);
  static void QuitThread();
  static ThreadMemory* CurrentThreadMemory();
  // Calls the report callback (messages of disabled ids are dropped).
  static void Report(uint32_t id, const char* message);
  // Engine allocations of the calling thread (null when the engine is down
  // and no router exists).
  static void* Allocate(size_t size);
  static void Free(void* block, size_t size);
  // The processing area the calling thread was given.
  static void SetThreadProcessingArea(size_t bytes);
  static size_t ThreadProcessingArea();
  // The model collision feature of the engine (off until switched on).
  static void EnableModelCollision(bool on);
  static bool ModelCollisionEnabled();
};

// The engine core's services in front of the module: started in three
// stages around the module's own start-up, stopped at its shutdown.
struct Services {
  static void Start();
  static void StartStageTwo();
  static void StartStageThree();
  static void Stop();
  // The stages started since the last stop (0 to 3).
  static int32_t StartedStages();
};

struct ReportFilter {
  static void SetEnabled(uint32_t id, bool enabled);
  static bool IsEnabled(uint32_t id);
  static void ResetAll();
};

using ThreadStartCallback = void (*)();
void SetThreadStartCallback(ThreadStartCallback callback);
ThreadStartCallback GetThreadStartCallback();

// A list of work that the thread pool processes.
class WorkList {
 public:
  explicit WorkList(int32_t flags) : flags(flags) {}
  void Prepare() {
    prepared++;
    finished.store(false, std::memory_order_release);
  }
  bool IsFinished() const { return finished.load(std::memory_order_acquire); }
  void Cancel() {
    cancelled++;
    finished.store(true, std::memory_order_release);
  }
  int32_t flags;
  int32_t prepared = 0;
  int32_t cancelled = 0;
  // A pool thread marks the list finished while the caller asks or cancels.
  std::atomic<bool> finished{true};
  uint8_t area[64] = {};
};

struct ThreadPoolDesc {
  int32_t threadCount = 0;
  size_t processingArea = 0;
};

// Pool threads run the thread start callback once when they start, then
// wait for work lists.
class ThreadPool {
 public:
  explicit ThreadPool(const ThreadPoolDesc& desc);
  ~ThreadPool();
  int32_t ThreadCount() const { return static_cast<int32_t>(threads_.size()); }
  bool IsBusy() const { return busy_.load(); }
  void Start(WorkList* list);
  void Wait();
  // Threads that have run the start callback.
  int32_t StartedThreads() const { return started_.load(); }
  void* operator new(size_t size) { return Engine::Allocate(size); }
  void operator delete(void* block, size_t size) { Engine::Free(block, size); }

 private:
  struct Impl;
  Impl* impl_;
  std::vector<void*> threads_;
  std::atomic<bool> busy_{false};
  std::atomic<int32_t> started_{0};
};

struct JobQueueDesc {
  int32_t threadSlots = 0;
  int32_t parameter = 0;
};

class JobQueue {
 public:
  explicit JobQueue(const JobQueueDesc& desc) : desc(desc) {}
  void AddWorldJobs() { worldJobs++; }
  JobQueueDesc desc;
  int32_t worldJobs = 0;
};

// ---------------------------------------------------------------------------
// Counted objects

class Object {
 public:
  Object() { liveObjects_.fetch_add(1); }
  virtual ~Object() { liveObjects_.fetch_sub(1); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  void AddReference() { references_.fetch_add(1); }
  // Deletes the object at zero.
  void RemoveReference();
  int32_t References() const { return references_.load(); }
  void SetProperty(uint32_t key, uint64_t value);
  bool GetProperty(uint32_t key, uint64_t* value) const;
  static int32_t LiveObjects() { return liveObjects_.load(); }
  void* operator new(size_t size) { return Engine::Allocate(size); }
  void operator delete(void* block, size_t size) { Engine::Free(block, size); }

 private:
  std::atomic<int32_t> references_{1};
  std::vector<std::pair<uint32_t, uint64_t>> properties_;
  static std::atomic<int32_t> liveObjects_;
};

// ---------------------------------------------------------------------------
// Math

struct Transform {
  Quaternion rotation;
  Vector4 position;
};
Transform Matrix4ToTransform(const Matrix4& m);
Matrix4 TransformToMatrix4(const Transform& t);
// A null source gives zero.
Vector4 Float3ToVector4(const float* source);
Float3 Vector4ToFloat3(const Vector4& v);
inline Vector4 ToVector4(const Float3& f) { return {f.x, f.y, f.z, 0}; }

// ---------------------------------------------------------------------------
// Shapes

enum class ShapeType : uint8_t { Sphere, Box, Capsule, Combined, Plane, Mesh };

class Shape : public Object {
 public:
  explicit Shape(ShapeType type) : type(type) {}
  ~Shape() override;
  ShapeType type;
  uint32_t flags = 0;  // bit 16: the shape answers its own surface normal; bit 17 (ShapeHollow): see below
  // A per-part setting of the bodies using the shape (kept, not simulated).
  float partScalar = 0.0f;
  // The simulation's form of the shape, made when a body with it first
  // joins a world (bullet_bridge.h); freed with the shape.
  btCollisionShape* native = nullptr;
};

// A box whose faces are a shell: a ray that starts inside it hits the face
// it leaves through, its normal pointing out (as a one-sided surface seen
// from behind). Radius casts do not see the inside.
inline constexpr uint32_t ShapeHollow = 1u << 17;

class SphereShape : public Shape {
 public:
  explicit SphereShape(float radius) : Shape(ShapeType::Sphere), radius(radius) {}
  float radius;
};

class BoxShape : public Shape {
 public:
  explicit BoxShape(const Vector4& halfExtents) : Shape(ShapeType::Box), halfExtents(halfExtents) {}
  Vector4 halfExtents;
};

class CapsuleShape : public Shape {
 public:
  CapsuleShape(const Vector4& a, const Vector4& b, float radius) : Shape(ShapeType::Capsule), a(a), b(b), radius(radius) {}
  Vector4 a, b;
  float radius;
};

// The half-space below a plane through the body's origin: `normal` (unit,
// in the body's frame) points out of the solid side.
class PlaneShape : public Shape {
 public:
  explicit PlaneShape(const Vector4& normal) : Shape(ShapeType::Plane), normal(normal) {}
  Vector4 normal;
};

// A fixed surface of triangles (in the body's frame): `vertices` xyz
// triples, `indices` three per triangle, each checked against the vertex
// count (a bad index leaves the mesh empty). Bodies of any motion type
// that carry one are fixed in the simulation.
class MeshShape : public Shape {
 public:
  MeshShape(const float* vertices, int32_t vertexCount, const uint32_t* indices, int32_t triangleCount);
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }
  // The three corners of a triangle.
  void Triangle(int32_t index, Vector4 out[3]) const;
  // The unit normal of a face, on the side its corners wind counter-
  // clockwise; false for an index outside the mesh or a face without area.
  bool GetFaceHit(int32_t index, Vector4* normal) const;
  // Faces that stop bodies only on their normal's side: a body meets no
  // face from behind and passes through it (the contacts the world finds
  // there are dropped before the solver sees them).
  uint8_t oneSided = 0;
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  Vector4 boundsLo, boundsHi;  // of the vertices
};

// Instances of other shapes (not combined ones), each with its own
// transform; holds a reference to each. Full at `capacity` instances.
class CombinedShape : public Shape {
 public:
  explicit CombinedShape(int32_t capacity) : Shape(ShapeType::Combined), capacity(capacity) {}
  ~CombinedShape() override;
  bool Add(Shape* shape, const Transform& placement);
  // The same answering the new instance's index, -1 when full.
  int32_t AddInstance(Shape* shape, const Transform& placement);
  void Build() { built = true; }
  // One instance entry: the shape, its placement and the owner tag its
  // adder writes into the entry's last eight bytes.
  struct Instance {
    Shape* shape;
    Transform placement;
    uint64_t reserved[4] = {};
    uint64_t ownerTag = 0;
  };
  static_assert(sizeof(Instance) == 80, "instance entries are 80 bytes");
  std::vector<Instance> instances;
  int32_t capacity;
  bool built = false;
};

// ---------------------------------------------------------------------------
// Bodies and listeners

enum MotionType : uint8_t { MotionDynamic = 1, MotionKeyframed = 4, MotionFixed = 5, MotionCharacter = 7 };

class Body;

// The leaf of a body's shape tree that took part in a contact.
struct Collidable {
  uint8_t ownerType = 0;  // 1: owned by a rigid body
  Body* owner = nullptr;
  const Collidable* parent = nullptr;
  uint32_t shapeKey = 0;
  // Follows the parent links to the root; its rigid body or null.
  Body* RootBody() const;
};

struct ContactPointEvent {
  const Collidable* a;
  const Collidable* b;
  Vector4 position;
  Vector4 normal;  // from a towards b
  float speed;     // signed speed of b relative to a along the normal
};

struct ContactEvent {
  Body* bodies[2];
  Vector4 selfScale;
  Vector4 otherScale;
  Body* scaledSelf = nullptr;
  int32_t scaled = 0;
  // Scales the response of the contact for `self` and `other`.
  void ScaleResponse(Body* self, Body* other, const Vector4& selfScale, const Vector4& otherScale);
};

class EntityListener {
 public:
  virtual ~EntityListener() = default;
  virtual void OnBodyRemoved() = 0;
};

class ContactListener {
 public:
  virtual ~ContactListener() = default;
  virtual void ContactPointAdded(const ContactPointEvent&) {}
  virtual void ContactProcess(ContactEvent&) {}
  virtual void ContactRemoved() {}
};

class NotifyListener {
 public:
  virtual ~NotifyListener() = default;
  virtual void OnActivated() {}
  virtual void OnDeactivated() {}
};

struct BodyDesc {
  Shape* shape = nullptr;
  uint8_t motionType = MotionDynamic;
  uint32_t filterWord = 0;
  Transform transform;
  float mass = 1.0f;
  Vector4 localCenterOfMass;
  uint8_t qualityClass = 0;
  uint8_t descByteA = 0;
  uint8_t descByteB = 0;
  uint8_t linearLimitCode = 0;   // 0: the default code
  uint8_t angularLimitCode = 0;  // 0: the default code
  const char* name = nullptr;    // the body's name (reports name it)
};

// The values a body may hold. Sizes (radii, half extents, capsule ends,
// mesh corners and the placements inside combined shapes, in the body's
// frame) lie within MaxBodySize; radii are above 0, half extents not
// below it. Positions lie within MaxBodyCoordinate of the origin, speeds
// (m/s and rad/s) up to MaxBodySpeed; a dynamic body's mass lies within
// MinBodyMass..MaxBodyMass (past these the solver's sums overflow or its
// ratios leave nothing of the lighter body), any other body's is finite
// and not negative. Rotations are finite and not zero. A body or value
// outside them is refused, with a report (ReportBodyRefused) naming the
// body: the body does not join a world, a setter keeps what the body had.
inline constexpr float MaxBodySize = 1.0e5f;
inline constexpr float MaxBodyCoordinate = 1.0e6f;
inline constexpr float MaxBodySpeed = 1.0e4f;
inline constexpr float MinBodyMass = 1.0e-3f;
inline constexpr float MaxBodyMass = 1.0e6f;
// The report ids of refused bodies and values and of asset files that do
// not load. Their messages start with ReportErrorMarker.
inline constexpr uint32_t ReportBodyRefused = 0x8b0d7e01;
inline constexpr uint32_t ReportAssetRefused = 0x8b0d7e02;
inline constexpr const char* ReportErrorMarker = "[physics] error: ";
// Why a shape cannot be simulated, or a velocity held: empty when it can.
std::string ShapeFault(const Shape& shape);
std::string SpeedFault(const char* what, const Vector4& velocity);

class World;
struct SceneNode;
struct BroadPhase;

// The names of a tree of scene nodes, by the nodes' 16-bit indices.
struct SceneNodeTree {
  std::vector<std::string> names;
  // Empty for an index outside the tree.
  const char* GetNodeName(uint16_t index) const {
    return index < names.size() ? names[index].c_str() : "";
  }
};

// The scene node a body stands for.
struct SceneNode {
  std::string name;
  uint64_t flags = 0;
  const char* properties = nullptr;  // key-value text; null: none
  uint16_t index = 0;
  const SceneNodeTree* tree = nullptr;
  const char* GetName() const { return name.c_str(); }
};

// What a body was made from: names, the layers it is on, and the node each
// body of the collider stands for.
class Collider {
 public:
  virtual ~Collider() = default;
  virtual SceneNode* NodeOfBody(const Body& body) const;
  std::string name;
  std::string text;
  uint64_t layers = 0;
  SceneNode* node = nullptr;
};

// What a body carries for the program's objects made with it (the parts of
// a model): the world's listeners tell each entry when the body joins a
// world. Owned by whoever set it.
class AttachedPart {
 public:
  virtual ~AttachedPart() = default;
  virtual void OnBodyRemoved() {}
  virtual void OnBodyAdded() = 0;
};
struct AttachmentRecord {
  std::vector<AttachedPart*> parts;
};

class Body : public Object {
 public:
  explicit Body(const BodyDesc& desc);
  ~Body() override;

  Shape* GetShape() const { return shape_; }
  // Holds a reference to the new shape and drops the old one; a shape with
  // a fault (ShapeFault) is refused, the old one kept.
  void SetShape(Shape* shape);
  const Transform& GetTransform() const { return transform_; }
  // A rotation or position out of range is refused (the setters below
  // likewise refuse speeds, impulses and points out of range).
  void SetTransform(const Transform& t);
  // Why the body cannot join a world: empty when it can.
  std::string Fault() const;
  // The body's name for reports: its own, its scene node's or collider's,
  // else "an unnamed body".
  std::string Label() const;
  // Reports that a call on the body was refused, and why.
  void ReportRefusal(const char* call, const std::string& fault) const;
  // The simulation follows a new motion type (also one written straight to
  // `motionType`) at the next step.
  void SetMotionType(uint8_t type) { motionType = type; }
  bool IsActive() const { return active_; }
  void Activate();
  void Deactivate();

  Vector4 GetLinearVelocity() const { return linearVelocity_; }
  Vector4 GetAngularVelocity() const { return angularVelocity_; }
  void SetLinearVelocity(const Vector4& v);
  void SetAngularVelocity(const Vector4& v);
  void ApplyLinearImpulse(const Vector4& impulse);
  // An impulse at a world point (also turns the body) and an angular one;
  // in a world they act through the body's inertia tensor, outside one the
  // angular impulse is scaled by the inverse mass.
  void ApplyPointImpulse(const Vector4& impulse, const Vector4& point);
  void ApplyAngularImpulse(const Vector4& impulse);
  Vector4 GetWorldCenterOfMass() const;

  void AddEntityListener(EntityListener* l);
  void RemoveEntityListener(EntityListener* l);
  void AddContactListener(ContactListener* l);
  // Leaves a null entry in the contact-listener array.
  void RemoveContactListener(ContactListener* l);
  void AddNotifyListener(NotifyListener* l);
  void RemoveNotifyListener(NotifyListener* l);
  std::vector<ContactListener*>& ContactListeners() { return contactListeners_; }
  const std::vector<NotifyListener*>& NotifyListeners() const { return notifyListeners_; }
  const std::vector<EntityListener*>& EntityListeners() const { return entityListeners_; }

  World* GetWorld() const { return world_; }
  const Collidable& GetCollidable() const { return collidable_; }
  // The bodies whose bounds came near this one's in the last step (the
  // world's broad phase); the candidates of characters' contact queries.
  const std::vector<Body*>& Nearby() const { return nearby_; }
  // The bodies a contact query of this body must look at: Nearby while it
  // is current, else every other body of the world.
  const std::vector<Body*>& Candidates() const;
  // What a contact query of a sphere at `centre` must look at: Nearby while
  // it is current, else the bodies whose boxes come near the sphere.
  const std::vector<Body*>& SupportCandidates(const Vector4& centre, float radius) const;

  uint8_t motionType;
  uint32_t filterWord;
  uint8_t qualityClass;
  uint8_t kind = 1;  // 1: takes part in contact scaling
  uint8_t responseFlags = 0;
  uint8_t descByteA, descByteB;
  float mass;
  float inverseMass;
  Vector4 localCenterOfMass;
  uint8_t linearLimitCode;
  uint8_t angularLimitCode;
  void* userSlot = nullptr;
  AttachmentRecord* attachment = nullptr;
  // The owner's push-out of a point (a character motor carrying the body):
  // false when the point is not near; else the pushed point and distance.
  // Null when the body has no such owner; `ownerContext` goes back to it.
  bool (*ownerClamp)(void* context, const Float3& point, float margin, Float3* out, float* distance) = nullptr;
  void* ownerContext = nullptr;
  // Query-side facts: the owner's script object, the collider and scene
  // node, the surface (material) index (-1: none), and bodies that queries
  // pass through (they are collected, never block).
  engine::ScriptObject* ownerObject = nullptr;
  Collider* collider = nullptr;
  SceneNode* sceneNode = nullptr;
  int32_t surfaceIndex = -1;
  uint8_t touchOnly = 0;
  // The flag bits the program's query-flag hooks gave the object the body
  // stands for: a filter whose flags share one of them sees the body
  // whatever its layer.
  uint32_t queryFlags = 0;
  // The weak-reference block of the body (hits hold counts of it).
  engine::WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  uint8_t collisionsOff = 0;
  std::string name;  // the asset's name of the body
  // Surface values of the body's material (friction and restitution, read
  // by the simulation every step), a 16-bit packed float field, a per-body
  // scalar and the locked flag (a locked dynamic body is held in place, its
  // motion not simulated, until it is unlocked).
  float surfaceValueA = 0.5f;
  float surfaceValueB = 0.0f;
  uint16_t packedValue = 0;
  float scalarProperty = 0.0f;
  uint8_t locked = 0;
  // The constraints the body takes part in (not counted; the world holds
  // them).
  std::vector<class Constraint*> constraints;

  // What the body was asked to do (the tests read them).
  struct Record {
    int32_t activated = 0;
    int32_t linearSet = 0;
    int32_t angularSet = 0;
    int32_t placed = 0;
  } record;

 protected:
  friend class World;
  friend struct NativeWorld;
  Shape* shape_;
  Transform transform_;
  Vector4 linearVelocity_;
  Vector4 angularVelocity_;
  bool active_ = false;
  World* world_ = nullptr;
  Collidable collidable_;
  engine::WeakRefBlock* weakBlock_ = nullptr;
  std::vector<EntityListener*> entityListeners_;
  std::vector<ContactListener*> contactListeners_;
  std::vector<NotifyListener*> notifyListeners_;
  std::vector<Body*> nearby_;
  std::vector<Body*> others_;  // scratch of Candidates
  int32_t stepIndex_ = 0;
  bool nearbyValid_ = false;
  // The world's broad phase: the box of the shape where the body is, its
  // tree and leaf there, and when it joined the world (ties between equal
  // hits go to the earlier body).
  friend struct BroadPhase;
  Vector4 boundsLo_, boundsHi_;
  int32_t treeLeaf_ = -1;
  uint8_t treeKind_ = 0;
  uint64_t addOrder_ = 0;
  // The simulation's body while the body is in a world (bullet_bridge.h),
  // the filter word, switch and motion type it was made with, and the
  // velocity the solver started the last step from (contact speeds).
  struct NativeBody* native_ = nullptr;
  uint32_t nativeFilter_ = 0;
  uint8_t nativeOff_ = 0;
  uint8_t nativeLocked_ = 0;
  uint8_t nativeMotion_ = 0;
  Vector4 solveVelocity_;
  // The simulation woke or put the body to sleep: the notify listeners
  // hear it (the activation record counts requests only).
  void SetAwake(bool awake);
  void ApplyLinearImpulseUnchecked(const Vector4& impulse);
  void ApplyAngularImpulseUnchecked(const Vector4& impulse);
  // True (the velocities put back, the refusal reported) when the impulse
  // or what it left is out of range.
  bool ImpulseRefused(const char* call, const Vector4& impulse, const Vector4* point, const Vector4& linearBefore,
                      const Vector4& angularBefore);
};
// The one body class of the physics world; its motion type says how it
// moves.
using RigidBody = Body;

// A cone-and-twist joint between two bodies (the second may be the world's
// fixed body): each body's frame at the pivot (x the twist axis, y the
// plane axis), the cone, plane and twist limits in radians and the
// friction. In a world the simulation holds the bodies to them (its limits
// are symmetric: the half ranges of the plane and twist limits).
struct ConeTwistData {
  Transform frameA;
  Transform frameB;
  float coneLimit = 0;
  float planeMin = 0;
  float planeMax = 0;
  float twistMin = 0;
  float twistMax = 0;
  float friction = 0;
  // The frames from a world-space pivot and twist and plane axes.
  void SetFromWorldFrames(const Transform& a, const Transform& b, const Vector4& pivot, const Vector4& twistAxis,
                          const Vector4& planeAxis);
  void SetFriction(float value, float) { friction = value; }
};

class Constraint : public Object {
 public:
  // Tells both bodies (the bodies outlive it: the world removes it first).
  Constraint(Body* a, Body* b, const ConeTwistData& data);
  ~Constraint() override;
  bool Joins(const Body* x, const Body* y) const { return (bodyA == x && bodyB == y) || (bodyA == y && bodyB == x); }
  Body* bodyA;
  Body* bodyB;
  ConeTwistData data;
  World* world = nullptr;
  // The simulation's joint while the constraint is in a world.
  btTypedConstraint* native = nullptr;
};

// A body keeps each speed limit as an 8-bit code: the upper 8 bits of the
// 16-bit limit format (5-bit exponent, 11-bit mantissa), the low 8 bits
// zero. The encoder rounds up, so the stored limit is never below the
// asked one (a limit of 0 or less gives code 0).
uint16_t ExpandVelocityLimitCode(uint8_t code);
uint8_t EncodeVelocityLimit(float limit);
// The rotation angle of a unit quaternion in all four lanes: the shortest
// angle, 2 acos(min(|w|, 1)).
inline void GetRotationAngle(const Quaternion& q, float out[4]) {
  const float angle = 2.0f * std::acos(std::fmin(std::fabs(q.w), 1.0f));
  for (int i = 0; i < 4; ++i) out[i] = angle;
}

// ---------------------------------------------------------------------------
// Collision filter

class CollisionFilter {
 public:
  virtual ~CollisionFilter() = default;
  virtual bool IsBodyPairEnabled(const Body& a, const Body& b) const = 0;
  virtual bool IsCollidablePairEnabled(const Collidable& a, const Collidable& b, uint8_t* result) const = 0;
  virtual bool IsShapeKeyPairEnabled(const Collidable& a, uint32_t keyA, const Collidable& b, uint32_t keyB,
                                     uint8_t* result) const = 0;
  virtual void PrepareBody(Body&) {}
};

// Filter words: layer in bits 0..4, system group in bits 16..31. Bodies of
// the same non-zero system group never collide; otherwise the layer matrix
// decides.
class LayerFilter : public CollisionFilter {
 public:
  LayerFilter();
  void EnableLayerPair(int32_t a, int32_t b);
  void DisableLayerPair(int32_t a, int32_t b);
  void EnableLayerBits(uint32_t first, uint32_t second);
  void DisableLayerBits(uint32_t first, uint32_t second);
  bool LayersCollide(int32_t a, int32_t b) const;
  bool WordsCollide(uint32_t a, uint32_t b) const;
  bool IsBodyPairEnabled(const Body& a, const Body& b) const override;
  bool IsCollidablePairEnabled(const Collidable& a, const Collidable& b, uint8_t* result) const override;
  bool IsShapeKeyPairEnabled(const Collidable& a, uint32_t keyA, const Collidable& b, uint32_t keyB,
                             uint8_t* result) const override;
  // Copies the matrix and the group counter of a fresh filter.
  void CopyStateFrom(const LayerFilter& other);

  uint32_t matrix[32];
  int32_t nextSystemGroup = 0;
};

class FilterList : public Object {
 public:
  void Add(CollisionFilter* filter) { filters.push_back(filter); }
  bool Allows(const Body& a, const Body& b) const;
  std::vector<CollisionFilter*> filters;
};

// The engine objects made for the parts of a loaded model: one body for
// each part, with a reference each.
class ModelPhysicsObject {
 public:
  ModelPhysicsObject() = default;
  ModelPhysicsObject(const ModelPhysicsObject&) = delete;
  ModelPhysicsObject& operator=(const ModelPhysicsObject&) = delete;
  // Releases the bodies; weak references to the object read null.
  ~ModelPhysicsObject();
  void GetParts(std::vector<Body*>* out) const { *out = parts; }
  engine::WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  std::vector<Body*> parts;

 private:
  engine::WeakRefBlock* weakBlock_ = nullptr;
};

// ---------------------------------------------------------------------------
// Physics assets

// A value handed to the loader in a counted holder.
class ValueHolder : public Object {
 public:
  explicit ValueHolder(const void* v) : value(v) {}
  const void* value;
};

class PhysicsModelInstance;

// A physics asset: named bodies (a sphere or a box each, placed in the
// asset's frame, with a mass; mass 0 is fixed) and constraints between two
// of them. The text form has one record per line:
//   body <name> sphere <radius> <x> <y> <z> <mass>
//   body <name> box <hx> <hy> <hz> <x> <y> <z> <mass>
//   constraint <first body> <second body> [<cone> <twist min> <twist max>]
// (a joint halfway between the two bodies, twisting about the line between
// them, the limits in degrees: the cone at
// most 180, the twist within -180..180; 45, -5 and 5 when left out).
// Blank lines and lines starting with '#' are skipped.
class PhysicsAsset : public Object {
 public:
  static constexpr size_t MaxBodies = 256;
  static constexpr size_t MaxConstraints = 256;
  static constexpr size_t MaxNameLength = 64;
  struct BodyRecord {
    std::string name;
    bool box = false;
    Vector4 size;  // radius in x, or half extents
    Vector4 position;
    float mass = 1;
  };
  struct ConstraintRecord {
    int32_t a = -1;
    int32_t b = -1;
    float cone = 45, twistMin = -5, twistMax = 5;  // degrees
  };
  // False (the asset left empty) for a malformed line, an unknown body
  // name, a size, place or mass out of the bodies' range (MaxBodySize,
  // MaxBodyCoordinate, MinBodyMass..MaxBodyMass), or more bodies,
  // constraints or name characters than the limits; `error` then says
  // which line and why.
  bool Parse(std::string_view text, std::string* error = nullptr);
  // The asset's factory: a new instance (one count for the caller).
  PhysicsModelInstance* CreateInstance() const;

  std::string name;
  const void* sourceValue = nullptr;  // made from a value
  size_t bytes = 0;                   // read from a file
  std::vector<BodyRecord> bodies;
  std::vector<ConstraintRecord> constraints;
};

// The bodies and constraints made from an asset (a count of each held).
class PhysicsModelInstance : public Object {
 public:
  ~PhysicsModelInstance() override;
  // Moves every body by the transform (the asset's frame to the world).
  void SetTransform(const Transform& t);
  // The collision system group of the constrained bodies.
  void SetSystemGroup(int32_t group);
  void AddToWorld(World* world);
  void RemoveFromWorld();
  bool AnyBodyInWorld() const;
  std::vector<Body*> bodies;
  std::vector<Constraint*> constraints;
  uint32_t readyFlags = 1;
};

// Makes assets, each with one reference for the caller. A load answers the
// asset object itself: the lookup of the resource-class object in the
// loaded data (FindObjectByClass) is part of it.
class ResourceLoader {
 public:
  static constexpr size_t MaxAssetBytes = 64u << 20;
  // From a holder's value; null for a null holder or value.
  PhysicsAsset* Load(const std::string& name, const ValueHolder* holder);
  // From a file; null, with an error report naming the file, when it
  // cannot be opened or read, is a folder, is larger than MaxAssetBytes,
  // does not parse or holds no bodies.
  PhysicsAsset* LoadFile(const std::string& path);
  int32_t loads = 0;
};

// ---------------------------------------------------------------------------
// Worlds

struct WorldDesc {
  Vector4 boundsMin{-1000, -1000, -1000, 0};
  Vector4 boundsMax{1000, 1000, 1000, 0};
  int32_t sizeParameter = 0;
  uint8_t flagByte = 0;
  int32_t count = 0;
  int32_t preset = 0;
  int32_t simulationMode = 1;
  Vector4 gravity{0, -9.8f, 0, 0};
  void ApplyPreset(int32_t preset);
};

inline constexpr int32_t WorldVersion = 20140205;

// The base behaviour of the notification counts the bodies it was told of.
class WorldListener : public Object {
 public:
  virtual void OnBodyAdded(Body&) { ++bodiesAdded; }
  int32_t bodiesAdded = 0;
};

class World : public Object {
 public:
  World(const WorldDesc& desc, int32_t version);
  ~World() override;

  void AddBody(Body* body, int32_t activation);
  // Takes the body's constraints out too.
  void RemoveBody(Body* body);
  // The world holds a count of each constraint while it is in.
  void AddConstraint(Constraint* constraint);
  void RemoveConstraint(Constraint* constraint);
  // A fixed body at the origin that is not among `bodies` (joints to the
  // world end there); made on first use.
  Body* GetFixedBody();
  // Actions step with the world (a count held while in).
  void AddAction(class Vehicle* vehicle);
  void RemoveAction(class Vehicle* vehicle);
  void SetCollisionFilter(FilterList* list);
  void UpdateCollisionFilter(Body* body);
  void AddListener(WorldListener* listener);
  void GetExtents(Vector4* min, Vector4* max) const;
  void Step(float dt);
  void StepMultithreaded(JobQueue* queue, ThreadPool* pool, float dt);
  // The job workers a step spreads its work on bodies, pairs and islands
  // over, in steps of at least `fromBodies` bodies (smaller steps cost the
  // workers' hand-offs more than they share); null (the default) or a pool
  // of one worker steps on the calling thread alone. The placements are
  // the same to the bit either way. The pool must outlive the world, or be
  // replaced before it goes.
  void SetStepWorkers(::engine::ThreadPool* workers, int32_t fromBodies = StepWorkersFromBodies);
  // Called on each thread that runs a part of the step, before the part
  // (null, the default: nothing): the program's per-thread set-up.
  void SetStepThreadEnter(void (*enter)());
  // At 1,000 resting bodies a step on 8 workers took 3.1 ms against 2.7 ms
  // on the calling thread alone (a machine at load 26); at 10,000, 34 ms
  // against 53 ms.
  static constexpr int32_t StepWorkersFromBodies = 2048;
  bool Allows(const Body& a, const Body& b) const;
  // Fills every body's Nearby list from bounds grown by `margin` (and by
  // each character's wanted motion over dt).
  void FindNearby(float dt, float margin);
  // A body's shape or placement changed: the broad phase follows it.
  void BoundsChanged(Body* body);

  WorldDesc desc;
  int32_t version;
  FilterList* filters = nullptr;
  std::vector<Body*> bodies;
  std::vector<Constraint*> constraints;
  std::vector<class Vehicle*> actions;
  Body* fixedBody = nullptr;
  std::vector<WorldListener*> listeners;
  // Pairs that touched in the last step (contact begin and end).
  std::vector<std::pair<Body*, Body*>> touching;
  bool nearbyStale = true;  // bodies came or went since the last broad phase
  // Bounding-volume trees over the fixed bodies and the moving ones, which
  // casts, sweeps and the contact search walk instead of every body.
  BroadPhase* broadPhase;
  // The simulation (bullet_bridge.h): made with the world, it holds a body
  // for each body and a joint for each constraint in the world.
  struct NativeWorld* native;
  int32_t characterBodies = 0;  // character bodies among `bodies`
  uint64_t nextAddOrder = 0;
  int32_t steps = 0;
  int32_t threadedSteps = 0;
  float lastStep = 0;
  // The fewest bodies a step hands to its workers (SetStepWorkers).
  int32_t stepWorkersFrom = StepWorkersFromBodies;
  // Queries from job workers read the trees and bodies a step, an added or
  // removed body or a moved one changes: they share this lock, the changes
  // hold it alone. A query made by the changing thread itself (a listener
  // or a character during the step) goes through without it.
  mutable ReadWriteLock accessLock;
};

// ---------------------------------------------------------------------------
// Vehicles

// The parts a vehicle is assembled from, each the values the program gives
// it. A simulated chassis uses the wheels' radii (and first value as their
// grip), the hardpoints, suspension directions, steering wheels, maximum
// steering angle, maximum torque and torque shares; the rest is kept.
struct VehicleWheelParams {
  float radius = 0, mass = 0, width = 0;
  float values[6] = {};
  uint8_t axle = 0;
};
struct VehicleData {
  Vector4 gravity;
  Vector4 axes[3];
  float values[9] = {};
  std::vector<VehicleWheelParams> wheels;
};
struct VehicleDriverInput {
  float steering = 0;
  float throttle = 0;
  uint8_t bytes[2] = {};
  uint8_t flag = 0;
  // The brake pedal (0 to 1) and the handbrake.
  float brake = 0;
  bool handbrake = false;
};
struct VehicleWheelState {
  float suspensionLength = 0;
  float spinAngle = 0;
  float steeringAngle = 0;
  // What the simulation's wheel found in the last step: its own spin, the
  // force its spring held the chassis with, whether it touched the ground.
  float simulatedSpin = 0;
  float load = 0;
  bool onGround = false;
};
// A wheel's brake: the most torque it brakes with (N m), whether the
// handbrake acts on it, and the pedal from which it locks the wheel.
struct VehicleBrake {
  float maxTorque = 0;
  uint8_t handbrake = 0;
  float lockingPedal = 1;
};
struct VehicleParts {
  float maxSteeringAngle = 0, steeringSpeed = 0;
  std::vector<uint8_t> steers;
  // The drive engine: its speeds at idle, at its best torque and at its
  // limit (rpm), its best torque (N m), the share of it at idle and at the
  // limit, and the share that holds it back when the throttle is off at
  // idle, at its best and at its limit. With no transmission (ratio 0) the
  // best torque drives the wheels as it is.
  float engineValues[3] = {}, maxTorque = 0;
  float torqueAtIdle = 1, torqueAtLimit = 1;
  float resistance[3] = {};
  std::vector<float> torqueShares;
  // The transmission: its gears' ratios (the first gear's also in
  // gearRatio), the engine speeds it shifts down and up at, the clutch's
  // delay in a shift (s), the reverse gear's ratio, and the ratio after
  // the gears (transmissionValue, VehicleTransmission::ComputeValue).
  float gearRatio = 0, transmissionValue = 0;
  std::vector<float> gearRatios;
  float downshiftRpm = 0, upshiftRpm = 0, clutchDelay = 0, reverseRatio = 1;
  std::vector<uint8_t> handbrakes;
  std::vector<VehicleBrake> brakes;
  float handbrakeTorque = 0;
  std::vector<Vector4> hardpoints;
  std::vector<Vector4> suspensionDirections;
  std::vector<float> suspensionStrengths;
  // Each wheel's damping beside its strength: their ratio is the share of
  // critical damping the springs have (0.7 when none is given).
  std::vector<float> suspensionDamping;
  // Aerodynamics: air density (kg/m^3), frontal area (m^2), drag and lift
  // coefficients, and a gravity of its own pressing the chassis down.
  float airDensity = 0, frontalArea = 0, dragCoefficient = 0, liftCoefficient = 0;
  Vector4 extraGravity;
  // The velocity damper: the chassis's spin dies out by the first share a
  // second, and by the second above the third's spin (rad/s).
  float spinDamping = 0, fastSpinDamping = 0, fastSpin = 0;
  // Further values the program keeps with the vehicle.
  float extraValues[2] = {};
  float extraFields[2] = {};
};

struct VehicleTransmission {
  // The ratio after the gears that turns the wheels (of `wheelRadius` m) at
  // `topSpeed` m/s when the engine runs at `topRpm` in a gear of
  // `gearRatio`; 0 for values without such a ratio.
  static float ComputeValue(float topSpeed, float topRpm, float wheelRadius, float gearRatio);
};

// A wheeled vehicle around a chassis body (one count held), stepped as an
// action of its world before the simulation. A dynamic chassis rides on its
// wheels: each casts a ray along its suspension, its spring and damper hold
// the chassis up, the engine's torque share drives it along the wheel's
// heading (turned by the steering input), and the grip of the wheel's load
// holds it against sliding across (and, without throttle, brakes it). A
// chassis of another motion type runs along its forward axis at the speed
// the throttle builds up.
class Vehicle : public Object {
 public:
  explicit Vehicle(Body* chassis);
  ~Vehicle() override;
  void Init() { initialised = true; }
  // Before the simulation's step: the engine, gears, brakes and steering
  // drive the wheels. After it: the wheels' state from what they met.
  void Step(float dt);
  void FollowWheels(float dt);
  Body* chassis;
  VehicleData data;
  VehicleDriverInput input;
  VehicleParts parts;
  std::vector<VehicleWheelState> wheelStates;
  uint32_t wheelCollisionFilter = 0;
  World* world = nullptr;
  bool initialised = false;
  float speed = 0;
  // The transmission's gear (0 the first) and the engine's speed (rpm), and
  // what is left of a shift's clutch delay.
  int32_t gear = 0;
  float rpm = 0;
  float clutch = 0;
};
inline constexpr float VehicleAcceleration = 4.0f;
// How far a simulated chassis's wheels travel along their suspension (the
// springs hold it at half their travel).
inline constexpr float VehicleSuspensionTravel = 0.3f;

// ---------------------------------------------------------------------------
// Characters

struct CharacterDesc {
  Shape* shape = nullptr;
  Vector4 position;
  Quaternion rotation;
  Vector4 up{0, 1, 0, 0};
  float maxSupportSlope = 0.8f;  // radians from level
  float maxSlideSlope = 1.2f;
  uint32_t colour = 0xa0ff0000;
  float params[9] = {};
  // The highest ledge the body steps up onto (0: any its push out lifts it
  // over); a higher one stops it.
  float stepHeight = 0;
};

enum SupportState : int32_t { Unsupported = 0, Sliding = 1, Supported = 2 };

struct SupportContact {
  Vector4 position;
  Vector4 normal;  // towards the character
  float distance;
  Body* other;
};

struct SupportInfo {
  int32_t supportState = Supported;
  Vector4 normal{0, 1, 0, 0};
  Vector4 velocity;
  float distance = 0;
  uint8_t flag = 0;
};

// A body that moves by the wanted velocity it is given each step and slides
// along what it touches.
class CharacterBody : public Body {
 public:
  explicit CharacterBody(const CharacterDesc& desc);
  void SetWantedVelocity(const Vector4& v, float dt);
  Vector4 WantedVelocity() const { return wanted_; }
  // Contacts within `reach` of the shape; the support state from them.
  int32_t CheckSupport(float dt, std::vector<SupportContact>* contacts) const;
  void GetSupportInfo(const std::vector<SupportContact>& contacts, SupportInfo* info) const;
  void Integrate(World& world, float dt);

  CharacterDesc cdesc;
  float reach = 0.05f;

 private:
  Vector4 wanted_;
};

// ---------------------------------------------------------------------------
// Queries

struct RayHit;

// The mask block a filter may share with others: {count, mask}. A new block
// is {1, 0}; the last release frees it.
struct LayerMaskBlock {
  uint64_t count = 1;
  uint64_t mask = 0;
  // Null when memory runs out.
  static LayerMaskBlock* Create();
  static void Retain(LayerMaskBlock* block);
  static void Release(LayerMaskBlock* block);
};

// The bits of a filter's collision mask: one for each of the layers 0..23.
inline constexpr uint32_t CollisionMaskBits = 0xffffff;

// Query flag bits: collect every pass-through hit (up to the hit limit), or
// report the blocking hit only.
inline constexpr uint32_t QueryCollectAll = 0x800;
inline constexpr uint32_t QueryBlockingHit = 0x80;
static_assert((QueryOptionBits & (QueryCollectAll | QueryBlockingHit)) == (QueryCollectAll | QueryBlockingHit),
              "the shared flag-bit allocator keeps off the query options");

// The filter of a query: what it may hit and, for collecting casts, where
// the hits go. Copies share the mask block and take a count on every
// ignored object's block.
struct QueryFilter {
  QueryFilter() = default;
  QueryFilter(const QueryFilter& other);
  QueryFilter& operator=(const QueryFilter& other);
  virtual ~QueryFilter();
  // Forgets what the filter collected for its queries: the ignored objects
  // and the ignored body.
  virtual void Clear() {
    ignored.clear();
    ignore = nullptr;
  }

  // A body of system group `group` (> 0) is passed by. The 24-bit
  // collision mask names the layers 0..23 the query meets (bit n: layer n);
  // 0 names none and leaves layers to `layerMask`; layer 0 meets every
  // mask, and layers 24..31 lie beyond it. A body off the mask is still met when its query flags
  // share a bit with `flags` (the query options aside).
  int32_t group = 0;
  uint32_t mask = 0;  // the 24-bit collision mask
  uint32_t flags = 0;
  const Body* ignore = nullptr;  // a body the query never hits (the caster's own)
  // Layers (a body's layer is filterWord & 31): a body is a candidate when
  // its bit is set in `layerMask` and, with a shared block, in its mask.
  LayerMaskBlock* layerBlock = nullptr;
  uint64_t layerMask = ~0ull;
  // Objects the query passes by: a body that is the target of an entry, or
  // whose userSlot or owner object is.
  std::vector<engine::WeakRef> ignored;
  int32_t hitLimit = 0;

  void Init(int32_t g, uint32_t m, uint32_t f, uint32_t) {
    group = g;
    mask = m;
    flags = f;
  }
  void SetIgnored(const Body* body) { ignore = body; }
  void SetHitLimit(int32_t limit) { hitLimit = limit; }
  // Shares `block` (a count taken; the old block released).
  void ShareLayerBlock(LayerMaskBlock* block);
  void ClearIgnored() { ignored.clear(); }

  // The candidate test of every cast.
  virtual bool AcceptsBody(const Body& body) const;
  // The collision mask's part of it: the body's layer is on the mask, or
  // the body carries one of the filter's flags.
  bool MaskMeetsBody(const Body& body) const;
  // Hits of collecting casts (QueryCollectAll), up to the hit limit.
  virtual void CollectHit(const RayHit&) const {}
  // An error text when the filter cannot be used, else null.
  virtual const char* Validate() const { return nullptr; }
};

// The flags the engine gives a filter unless told otherwise.
inline constexpr uint32_t DefaultQueryFilterFlags = 32;
static_assert((QueryOptionBits & DefaultQueryFilterFlags) == DefaultQueryFilterFlags, "kept off by the allocator");

struct RayHit {
  // Counted reference to the hit body's weak block: copies take a count.
  engine::WeakRef bodyRef;
  bool hit = false;
  float fraction = 1;
  float distance = 0;  // from the cast's start to the hit
  Vector4 position;
  Vector4 normal;
  Vector4 centre;  // the sphere centre at impact (radius casts)
  Body* body = nullptr;
  Shape* shape = nullptr;
  bool HasHit() const { return hit; }
  // The hit element of the body: the stand-in's bodies have one shape, so 0
  // for a hit and -1 without one.
  int32_t GetIndex() const { return hit ? 0 : -1; }
  bool GetNormal(Vector4* out) const;
  // Where along the cast the hit lies, 0 at the start and 1 at the end.
  float GetFraction() const { return fraction; }
  float GetDistance() const { return distance; }
  Vector4 GetPosition() const { return position; }
  void SetPosition(const Vector4& p) { position = p; }
  void SetNormal(const Vector4& n) { normal = n; }
  // The hit body while it lives, else null; its collider and scene node.
  Body* GetBody() const { return bodyRef.GetAs<Body>(); }
  Collider* GetCollider() const;
  SceneNode* GetSceneNode() const;
  // The surface index of the hit body, -1 without a hit.
  int32_t GetSurfaceIndex() const;
};

// The query object over a world.
class QueryWorld {
 public:
  explicit QueryWorld(World* world) : world(world) {}
  bool CastRay(const Vector4& from, const Vector4& to, const QueryFilter& filter, RayHit* hit) const;
  bool CastSegment(const Vector4& from, const Vector4& to, const QueryFilter& filter, RayHit* hit) const;
  bool CastWithRadius(const Vector4& from, const Vector4& to, float radius, const QueryFilter& filter,
                      RayHit* hit) const;
  // The sphere cast under its query name.
  bool CastSphere(const Vector4& from, const Vector4& to, float radius, const QueryFilter& filter,
                  RayHit* hit) const {
    return CastWithRadius(from, to, radius, filter, hit);
  }
  // Sweeps a box of `halfExtents`, turned by `rotation`, from `from` to `to`
  // and appends the first hit to `hits` (the list is the caller's and is not
  // emptied; its storage is reused from call to call). A sweep that starts
  // inside a body does not hit it. The hit's position is the box centre at
  // impact; its normal is not known (zero).
  bool SweepBox(const Vector4& from, const Vector4& to, const Vector4& halfExtents, const Quaternion& rotation,
                const QueryFilter& filter, std::vector<RayHit>* hits) const;
  // Appends to `out` the bodies whose bounds meet the box lo..hi and that
  // the filter accepts, in the world's order, at most `limit` of them; the
  // count appended.
  int32_t OverlapBox(const Vector4& lo, const Vector4& hi, const QueryFilter& filter, int32_t limit,
                     std::vector<Body*>* out) const;
  // The same for the bodies whose bounds come within `radius` of `centre`
  // (a distance equal to the radius counts).
  int32_t OverlapSphere(const Vector4& centre, float radius, const QueryFilter& filter, int32_t limit,
                        std::vector<Body*>* out) const;
  // The nearest-body query (a model's own query when the filter takes only
  // that model's bodies): of the bodies the filter accepts, and, with
  // `nodeIndex` >= 0, that stand for that scene node, the one whose bounds
  // come nearest to `point` within `radius` (equal counts; equal distances
  // go to the body that joined first). True with the hit on it: the
  // bounds' point nearest `point`, its distance, and the normal from there
  // towards `point` (zero when `point` lies inside).
  bool NearestBody(const Vector4& point, float radius, int32_t nodeIndex, const QueryFilter& filter,
                   RayHit* hit) const;
  // The centre of a body's bounds in world space (its position when it has
  // no shape).
  static Vector4 BoundsCentre(const Body& body);
  // The axis-aligned box of a body's shape in world space; false (nothing
  // written) for a body without a shape.
  static bool BodyBounds(const Body& body, Vector4* lo, Vector4* hi);
  // Casts a ray at one shape posed by `pose` (no world): true with the
  // entry point and its distance.
  static bool CastAgainstShape(const Shape& shape, const Transform& pose, const Vector4& from, const Vector4& to,
                               float radius, RayHit* hit);
  World* world;
};

// Named makers of query filters: scripts choose a filter by name. Entries
// are kept sorted by the name's interned key and found by binary search; a
// name without an entry gets the default maker, when one is set.
using QueryFilterFactory = QueryFilter* (*)();
class CollisionFilterRegistry {
 public:
  // False when the name is already present (the first maker stays).
  bool Add(const char* name, QueryFilterFactory factory);
  bool Remove(const char* name);
  QueryFilterFactory Find(const char* name) const;
  // The maker for the name, else the default one (null when none is set).
  QueryFilterFactory FindOrDefault(const char* name) const;
  void SetDefault(QueryFilterFactory factory) { defaultFactory = factory; }
  int32_t Count() const { return static_cast<int32_t>(entries.size()); }

  struct Entry {
    uintptr_t key;
    QueryFilterFactory factory;
  };
  std::vector<Entry> entries;
  QueryFilterFactory defaultFactory = nullptr;
};
CollisionFilterRegistry& GetCollisionFilterRegistry();

// A fixed body of one shape at a position, added to the world, which holds
// its only reference.
Body* AddStaticBox(World* world, const Float3& centre, const Float3& halfExtents);
Body* AddStaticSphere(World* world, const Float3& centre, float radius);
// A plane through `point` with the unit `normal` (the solid side below).
Body* AddStaticPlane(World* world, const Float3& point, const Float3& normal);

// Sweeps a body's own shape from where it is along direction * distance
// (the body itself is never hit): true with the first hit.
bool SweepBody(const Body& body, const Vector4& direction, float distance, const QueryFilter& filter, RayHit* hit);
// A cast of a sphere of `size` from `origin` along `direction` (unit) for
// `distance` at a unit box posed by `pose`: true with the entry point.
bool CastAgainstTransform(Vector4* origin, float size, const Vector4& direction, float distance, const Transform& pose,
                          Vector4* point);

// ---------------------------------------------------------------------------
// Geometry shared by the world, characters and queries

// Penetration of a sphere into a body: depth > 0 when they overlap; the
// normal points from the body towards the sphere.
bool SphereAgainstBody(const Body& body, const Vector4& centre, float radius, Vector4* normal, float* depth,
                       Vector4* point);
// Closest points of two segments.
void ClosestPointsOfSegments(const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1, Vector4* a,
                             Vector4* b);
Vector4 ClosestPointOnSegment(const Vector4& p, const Vector4& a, const Vector4& b);
// A body's shape as a swept sphere (segment and radius) in world space;
// false for boxes and combined shapes.
bool BodyAsSweptSphere(const Body& body, Vector4* a, Vector4* b, float* radius);

// ---------------------------------------------------------------------------
// Debug display

struct DebugDraw {
  int32_t kind;  // 0..2 point pairs, 3 point with size, 4 text, 5 text at, 6 triple
  Vector4 points[3];
  float size;
  uint32_t colour;
  std::string text;
  uint32_t tag;
};

// The draws of the current frame. Nothing of the program shows them, so the
// frame's end lets them go; a frame keeps at most MaxDraws and drops the
// rest, so a script drawing in a loop cannot grow the list without end.
struct DebugDisplay {
  static constexpr size_t MaxDraws = 4096;
  static DebugDisplay& Get();
  void EndFrame() { draws.clear(); }
  void DrawPointPair(int32_t kind, const Vector4& a, const Vector4& b, uint32_t colour, uint32_t tag);
  void DrawPointWithSize(const Vector4& p, float size, uint32_t colour, uint32_t tag);
  void DrawText(const char* text, uint32_t colour, uint32_t tag);
  void DrawTextAt(const char* text, const Vector4& p, uint32_t colour, uint32_t tag);
  void DrawPointTriple(const Vector4& a, const Vector4& b, const Vector4& c, uint32_t colour);
  std::vector<DebugDraw> draws;
  uint64_t droppedDraws = 0;  // beyond MaxDraws in a frame, since start
  uint32_t tag = 0x5048;

 private:
  // False, counted as dropped, when the frame holds MaxDraws already.
  bool HasRoom();
};

}  // namespace engine::phx
