#pragma once
// The simulation under the physics worlds: a Bullet discrete dynamics world
// per world, a Bullet rigid body per body in it (dynamic, kinematic for
// keyframed and character bodies, static for fixed ones), Bullet shapes
// made from the shapes on first use, and a joint per constraint. The world
// step hands Bullet what the program changed, steps it, reads the bodies
// back and turns the contact manifolds into the bodies' contact events.
// Bullet's memory goes through Engine::Allocate. Only the physics engine's
// own sources include this header.
#include <BulletCollision/CollisionDispatch/btUnionFind.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <vector>

#include "platform/physics/body_tree.h"
#include "platform/physics/physics_engine.h"
#include "platform/physics/step_workers.h"

namespace engine::phx {

inline btVector3 ToBt(const Vector4& v) { return {v.x, v.y, v.z}; }
inline Vector4 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z(), 0}; }
inline btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(const Transform& t) { return btTransform(ToBt(t.rotation), ToBt(t.position)); }

// The Bullet shape of a shape, made on first use; null for a shape Bullet
// cannot take (a combined shape without instances).
btCollisionShape* NativeShape(Shape& shape);
// What a mesh's Bullet shape holds beside Bullet's tree: the triangles
// Bullet reads, and a tree of their boxes that the casts walk nearer
// triangles first, stopping at the first hit (Bullet's ray walk visits
// every triangle the whole ray's boxes meet, through a call per triangle).
struct MeshParts {
  btTriangleIndexVertexArray array;
  // The cast tree's leaves are indices into `corners`: each triangle's
  // nine coordinates, in the order of the leaves, so that the triangles a
  // cast meets lie together in memory.
  TriangleTree casts;
  std::vector<float> corners;
  const MeshShape* mesh = nullptr;  // the shape Bullet's one was made for
};
void BuildCastTree(const MeshShape& mesh, MeshParts* parts);
// The cast parts of a mesh, made with its Bullet shape; null for an empty
// mesh.
const MeshParts* CastParts(const MeshShape& mesh);

// Frees what NativeShape made for the shape.
void FreeNativeShape(Shape& shape);

// Whether the simulation moves a body of this motion type and shape
// (planes and meshes never move).
bool SimulatesMotion(const Body& body);

ATTRIBUTE_ALIGNED16(struct) NativeBody {
  BT_DECLARE_ALIGNED_ALLOCATOR();
  explicit NativeBody(const btRigidBody::btRigidBodyConstructionInfo& info) : body(info) {}
  btRigidBody body;
  btCompoundShape* offset = nullptr;  // the shape moved by the centre of mass, or null
  const Shape* shape = nullptr;       // the shape it was made with
  bool dynamic = false;               // Bullet moves it
  // A fixed or keyframed body it touched in the last step, and that step.
  const btCollisionObject* touching = nullptr;
  unsigned touchStep = 0;
  // How far a step must move it before it can pass through a thin
  // surface: its smallest extent (a shorter step leaves it overlapping
  // what it met, which Bullet's contacts resolve).
  btScalar passThrough = 0;
  // The step whose look-ahead found a surface on its way.
  unsigned sweptStep = 0;
  // The change the last step made to its velocities, and for how many
  // steps in a row they changed the same way (NativeWorld::Settle).
  btVector3 linearChange{0, 0, 0}, angularChange{0, 0, 0};
  unsigned char pushedSteps = 0;
  // The last step it touched anything in, and how many contact records it
  // had then; the last step it touched another moving body in.
  unsigned countStep = 0;
  unsigned crowdedStep = 0;
  unsigned touches = 0;
  // Where it was when it began counting towards sleep.
  btVector3 restPlace{0, 0, 0};
  btMatrix3x3 restBasis = btMatrix3x3::getIdentity();
  // Its index among the world's bodies in the step on workers.
  int32_t ownerIndex = -1;
};

// The layer filter and the system groups decide which pairs Bullet's
// broad phase keeps; fixed pairs never collide.
struct PairFilter : btOverlapFilterCallback {
  explicit PairFilter(World& world) : world(world) {}
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
  World& world;
  // Set while the broad phase's own pass offers it the pairs whose boxes
  // meet (SweptDynamicsWorld::pairPass), and the cache that pass fills.
  const bool* pairPass = nullptr;
  btOverlappingPairCache* cache = nullptr;
};

// One pair of bodies in contact after a step: `a` joined the world first.
struct TouchingPair {
  Body* a;
  Body* b;
  Vector4 point;
  Vector4 normal;  // from a towards b
  float speed;     // closing speed of a towards b before the solver ran
};

struct NativeWorld;

// A wheel as Bullet's raycast vehicle drives it in a step: the engine's
// force along its heading (N), the most its brakes take out of its roll
// (an impulse, N s) and its steering angle; and what it met: the length of
// its suspension, its spin angle (rad), the force its spring holds the
// chassis up with (N) and whether it touches the ground.
struct WheelDrive {
  float engineForce = 0, brake = 0, steering = 0;
};
struct WheelSeen {
  float suspensionLength = 0, spin = 0, load = 0;
  bool contact = false;
};
struct NativeVehicle;

// Bullet's solver with its own passes (10), except for the groups that
// hold a stack: a moving body resting a face on another moving body
// (three or more points in one contact) gets 15, as the stack of ten
// boxes sways more than 1 cm below that (1.8 cm at 10).
class StackSolver : public btSequentialImpulseConstraintSolver {
 public:
  btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                      btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                      btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override;
};

// Bullet's dynamics world whose contacts also look ahead: a body that a
// step could carry through a thin surface sweeps its own shape along the
// step, and the fixed or keyframed body it would reach becomes a contact
// the solver stops it at (a touch the contact events see in the step it
// happens). Bullet's own look-ahead sweeps a sphere about the centre of
// mass, which lets the corners and ends of long parts sink into what they
// hit. A body meeting a fixed or keyframed surface, by the look-ahead or by
// Bullet's own contacts, bounces off it as the materials' restitution asks.
//
// With workers the step's stages that work body by body, pair by pair or
// island by island run over them, giving the placements the calling thread
// alone gives to the bit: what each body, pair or group of islands computes
// reads nothing another one writes, and whatever makes or frees Bullet's
// shared records (new pairs' contact records, the look-ahead's sweeps, the
// broad phase's tree) stays on the calling thread in the order Bullet
// takes it. The installed Bullet is built without its own threading (its
// locks do nothing), so its multithreaded world is of no use here.
struct GroupCollector;

class SweptDynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  // The last step's look-ahead contacts go back to the dispatcher (Bullet
  // frees them only at the next step).
  ~SweptDynamicsWorld() override;
  // Puts the joints back on their limits after the bodies moved.
  NativeWorld* joints = nullptr;
  // The threads the step's stages run over; null runs them all here.
  StepWorkers* workers = nullptr;
  // A benchmark's clock of the stages, or null.
  StepClock* clock = nullptr;
  // Whether some body may bounce this step (restitution other than 0):
  // without one no contact is a landing.
  bool mayBounce = true;
  // The steps taken so far.
  unsigned StepCount() const { return step_; }
  void Mark(const char* stage) {
    if (clock != nullptr) clock->Mark(stage);
  }

  void performDiscreteCollisionDetection() override;
  void updateAabbs() override;
  void computeOverlappingPairs() override;
  // Within the two passes above, which offer the pair cache every pair
  // whose boxes meet, and keep a pair it holds already whatever the layer
  // filter says (the answer only decides whether a new pair is made).
  bool pairPass = false;
  // Count the keyframed bodies (the look-ahead meets them where they move).
  void addRigidBody(btRigidBody* body) override;
  void removeRigidBody(btRigidBody* body) override;
  void applyGravity() override;
  void synchronizeMotionStates() override;
  void clearForces() override;
  // The world's first pass of the step on workers made the keyframed
  // bodies' moves their velocities (Bullet's first stage).
  bool kinematicsSaved_ = false;
  // The step on workers read every moving body back (NativeWorld::Finish).
  bool readBack_ = false;

 protected:
  void predictUnconstraintMotion(btScalar timeStep) override;
  void createPredictiveContacts(btScalar timeStep) override;
  void solveConstraints(btContactSolverInfo& solverInfo) override;
  void integrateTransforms(btScalar timeStep) override;
  void calculateSimulationIslands() override;
  void updateActivationState(btScalar timeStep) override;
  void saveKinematicState(btScalar timeStep) override;

 private:
  bool OnWorkers() const { return workers != nullptr && workers->Parallel(); }
  // The broad phase's box of an object as Bullet's pass computes it: 0
  // (kept: the object is still), 1, or 2 (too large, Bullet's to handle).
  unsigned char Box(const btCollisionObject& object, btVector3* low, btVector3* high) const;
  // The step's end for one moving body: Bullet's sleep pass, its forces
  // cleared, then the world's settling and read-back.
  void Rest(btRigidBody& body, btScalar timeStep, bool* moved);
  // The look-ahead's first part, alone on the body: whether its step could
  // carry it through a thin surface, and its motion over the step.
  bool NeedsSweep(btRigidBody& body, btScalar timeStep, btVector3* motion);
  void Sweep(btRigidBody& body, const btVector3& motion, btScalar timeStep);
  void UpdateBoxesOnWorkers();
  void FindContactsOnWorkers();
  void SolveOnWorkers(btContactSolverInfo& solverInfo);
  void IntegrateOnWorkers(btScalar timeStep);
  void PredictContact(btRigidBody& body, const btConvexShape& shape, const btTransform& from, const btVector3& motion,
                      btScalar timeStep, const btCollisionObject* touching);
  // The contacts of this step's landings on Bullet's manifolds: a body
  // closing on a fixed or keyframed surface faster than restitution acts.
  void FindLandings();
  // Fills `touching` of the moving bodies with their contacts' fixed or
  // keyframed bodies.
  void NoteTouching();
  // A moving body meeting a fixed or keyframed surface in this step.
  struct Landing {
    btPersistentManifold* manifold;
    btRigidBody* body;
    const btCollisionObject* surface;
    btVector3 normal;   // from the surface towards the body
    btVector3 start;    // where the body's centre of mass began the step
    btScalar closing;   // its closing speed before the solver ran
    btScalar gap;       // how far it was from the surface when the step began
    bool meeting;       // the surface is a moving body too
  };
  // What a contact record is: a landing or meeting (filled in if so), and
  // whether it joins two moving bodies.
  static constexpr unsigned char Landed = 1, Touching = 2;
  unsigned char FindLanding(btPersistentManifold* manifold, Landing* landing);
  // A contact record of two moving bodies that come together within the
  // step at a speed restitution acts on: a meeting.
  unsigned char FindMeeting(btPersistentManifold* manifold, Landing* landing);
  // Two bodies that met part as their restitution gives.
  static void Part(const Landing& meeting);
  // Counts the record among its moving bodies' contact records this step
  // (and marks them crowded when it joins two moving bodies).
  void Touch(const btPersistentManifold& manifold);
  btAlignedObjectArray<Landing> landings_;
  btAlignedObjectArray<Landing> found_;
  unsigned step_ = 0;
  int keyframed_ = 0;

  // The workers' scratch, kept from step to step.
  // A group of islands the solver takes in one call, as Bullet groups
  // them: ranges of the three arrays below.
  struct SolveGroup {
    int bodies, bodyCount;
    int manifolds, manifoldCount;
    int constraints, constraintCount;
    // It touches a keyframed body, whose solver record every group that
    // touches it writes: solved on the calling thread.
    bool shared;
  };
  friend struct GroupCollector;
  // Bullet's pass over the islands, on the workers where it reads and
  // writes the bodies (calculateSimulationIslands found the islands).
  void ProcessIslandsOnWorkers(GroupCollector& collector);
  bool islandsFound_ = false;
  struct Union {
    int a, b;
  };
  struct KeyedManifold {
    int island;
    btPersistentManifold* manifold;
    unsigned char keyframed, kept;
  };
  btAlignedObjectArray<int> islandIndex_, islandObjects_, islandRoots_, islandStarts_;
  btAlignedObjectArray<Union> unions_;
  // This step's boxes pass found which objects move (islandIndex_ holds
  // -1 or 0), its narrow phase the pairs' unions (as world indices).
  bool islandFlagsFound_ = false, unionsFound_ = false;
  // The island pass writes the objects' islands (TagIsland), not the union.
  bool tagsDeferred_ = false;
  // The moving bodies carry their index in m_nonStaticRigidBodies (user
  // index 3) this step; the solve found the integration's cut.
  bool motionIndexed_ = false, ccdFound_ = false;
  int ccdFirst_ = 0;
  static bool NeedsCcd(btRigidBody& body, btScalar timeStep);
  void TagIsland(int object);
  static int IslandFlag(const btCollisionObject& object);
  static Union PairUnion(const btBroadphasePair& pair);
  btAlignedObjectArray<unsigned char> islandAwake_, islandKeyframed_;
  btAlignedObjectArray<KeyedManifold> keyed_;
  btAlignedObjectArray<btPersistentManifold*> islandManifolds_;
  btAlignedObjectArray<btCollisionObject*> islandBodies_;
  btAlignedObjectArray<btElement> sortedElements_, placedElements_;
  btAlignedObjectArray<KeyedManifold> placedKeyed_;
  btAlignedObjectArray<int> placed_;
  // Bullet's island sort: the union's elements ordered by island.
  void SortIslands(btUnionFind& found);
  // Orders items by a key in [0, keys) when no two share one (any sort
  // gives that order then), through `copy`; false, untouched, otherwise.
  template <class T, class Key>
  bool PlaceByKey(btAlignedObjectArray<T>& items, btAlignedObjectArray<T>& copy, int keys, const Key& key);
  btAlignedObjectArray<SolveGroup> groups_;
  btAlignedObjectArray<btCollisionObject*> groupBodies_;
  btAlignedObjectArray<btPersistentManifold*> groupManifolds_;
  btAlignedObjectArray<btTypedConstraint*> groupConstraints_;
  // A solver per slot: Bullet's solver keeps its working records in itself.
  btAlignedObjectArray<StackSolver*> slotSolvers_;
  btAlignedObjectArray<btManifoldArray> slotManifolds_;
  btAlignedObjectArray<btVector3> lows_, highs_, motions_;
  btAlignedObjectArray<unsigned char> marks_;
  // This step's motion stage also found the bodies to sweep (marks_,
  // motions_), and the moving bodies' boxes (those whose boxRounds_ entry
  // is boxRound_).
  bool sweepsFound_ = false;
  bool boxesFound_ = false;
  bool gravityDeferred_ = false;
  bool forcesCleared_ = false;
  bool restFolded_ = false;  // the integration pass did Rest
  unsigned boxRound_ = 0;
  btAlignedObjectArray<unsigned> boxRounds_;
  btAlignedObjectArray<unsigned char> boxMarks_;
  btAlignedObjectArray<btBroadphaseProxy*> proxies_;
};

ATTRIBUTE_ALIGNED16(struct) NativeWorld {
  BT_DECLARE_ALIGNED_ALLOCATOR();
  explicit NativeWorld(World& world);
  ~NativeWorld();
  NativeWorld(const NativeWorld&) = delete;
  NativeWorld& operator=(const NativeWorld&) = delete;

  void Add(Body& body);
  void Remove(Body& body);
  // Made again: its motion type, filter word, switch or shape changed.
  void Rebuild(Body& body);
  void AddJoint(Constraint& constraint);
  void RemoveJoint(Constraint& constraint);
  // Hands Bullet what the program set since the last step, steps it by dt,
  // reads the moving bodies back and fills `pairs` with the bodies in
  // contact, in the order they joined. True when a body moved.
  bool Step(float dt, std::vector<TouchingPair>* pairs);
  // Turns the joints found past their limits back onto them and lifts the
  // joined parts out of what they sank into; within each step.
  void HoldJoints();
  // After each step, alone on the body: the slowest motions of a free
  // body die out, and a free body at rest counts towards sleep faster than
  // Bullet counts (`driven`: the vehicles' chassis).
  static void Settle(Body& body, float dt, const std::vector<const Body*>& driven, unsigned step);
  // Before the step, alone on the body: its materials and the speed its
  // contacts start from.
  void Prepare(Body& body, float dt);
  // After the step, alone on the body: its place and speeds taken back
  // (Take), or, for a body the solver left without numbers
  // (ReadBackRefused), nothing; ReadBackWakes when it woke or fell asleep.
  static constexpr unsigned char ReadBackRefused = 1, ReadBackWakes = 2;
  unsigned char ReadBack(Body& body, bool* moved);
  static void Take(Body& body, bool awake, bool* moved);
  // Take for an awake body whose basis's quaternion is found already.
  static void Take(Body& body, const btQuaternion& rotation, bool* moved);
  // Whether a body must be made again before the step.
  static bool Changed(const Body& body);
  static void SaveKinematicState(btRigidBody& rb, float dt);
  // Settle and ReadBack for a moving body, inside the step on workers.
  void Finish(btRigidBody& rb, bool* moved);
  // The pair a contact record stands for, when its deepest point touches,
  // with the keys it is ordered by (the bodies' orders of joining).
  struct ContactKey {
    uint64_t a, b;
    int32_t index;  // the record's, or -1 when it stands for no pair
  };
  static bool Contact(const btPersistentManifold& manifold, TouchingPair* pair, ContactKey* key);

  // The body's placement, velocities and activation, as the program sets
  // them between steps.
  static void Place(Body& body);
  static void PushVelocities(Body& body);
  // Bullet's raycast vehicle under a vehicle with a dynamic chassis, made
  // on first use (again when the chassis's Bullet body or the wheels
  // change): its springs (stiffness and damping per the chassis's mass,
  // riding at half their travel under gravity), wheel friction (each
  // wheel's grip), brakes and steering as `drives` give them for the next
  // step. False when the chassis has no Bullet body.
  bool DriveVehicle(Vehicle& vehicle, const std::vector<WheelDrive>& drives, float damping);
  // What the vehicle's wheels met in the last step; false without one.
  bool ReadVehicle(const Vehicle& vehicle, std::vector<WheelSeen>* seen) const;
  void DropVehicle(const Vehicle& vehicle);
  std::vector<NativeVehicle*> vehicles_;
  // Scales what the last step's contacts between the two bodies gave each
  // (their impulses, and the move those made over the step): `self`'s by
  // selfScale, `other`'s by otherScale. Fixed and keyframed bodies keep
  // theirs.
  static void ScaleContact(Body& self, Body& other, float selfScale, float otherScale);
  static void PullVelocities(Body& body);
  static void SetActive(Body& body, bool active);
  // The bridge's part of the body a Bullet object stands for, or null.
  static NativeBody* Native(const btCollisionObject& object) {
    const auto* body = static_cast<const Body*>(object.getUserPointer());
    return body != nullptr ? body->native_ : nullptr;
  }
  // The body's Bullet object while it is in a world, else null.
  static btCollisionObject* Object(const Body& body) {
    return body.native_ != nullptr ? &body.native_->body : nullptr;
  }

  World& owner;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  StackSolver solver;
  StepWorkers workers;
  SweptDynamicsWorld dynamics;
  PairFilter pairFilter;
  btEmptyShape emptyShape;  // bodies without a shape
  Vector4 gravity;
  btAlignedObjectArray<unsigned char> marks_;  // per body, ReadBack's answer
  std::atomic<bool> moved_{false};              // a body moved in the step
  float stepDt_ = 0;
  std::vector<const Body*> driven_;             // the vehicles' chassis
  std::vector<Body*> drivenBodies;              // World::Step's keyframed and character bodies
  // Per contact record: the pair it stands for and its keys.
  std::vector<TouchingPair> contacts_;
  std::vector<ContactKey> contactKeys_, contactSpare_;
  std::vector<size_t> radixCounts_;
  // Orders contactKeys_ by (a, b, index).
  void SortContactKeys();
};

}  // namespace engine::phx
