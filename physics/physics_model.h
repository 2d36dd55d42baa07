#pragma once
// A whole physics model: an instance of a physics asset with named bodies
// and the constraints between them, put into the primary world or taken
// out, with the motion type, collision layer and surface values applied to
// all bodies at once. Listeners hear every motion type change (a ragdoll
// follows its model's motion type); each is removed by its own key.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "physics/body_event_hub.h"
#include "platform/physics/physics_engine.h"

namespace engine {

// A named body of a physics model instance (not counted).
struct PhysicsModelBody {
  EngineString name;
  phx::Body* body = nullptr;
};

// Models with more constrained bodies than this get no system group of
// their own.
inline constexpr int32_t MaxSystemGroupConstraints = 30;

// The handles of the body-set class's four notice members (contact,
// contact end, activated, deactivated) that a model's bodies post to the
// model's script object; null goes back to the members' hashes.
void SetBodySetMemberHandles(const uint32_t* handles);

class PhysicsModelComponent {
 public:
  static constexpr int32_t CreatedBit = 1;
  static constexpr int32_t InWorldBit = 2;
  using MotionTypeListener = void (*)(void* context);

  PhysicsModelComponent();
  ~PhysicsModelComponent();
  PhysicsModelComponent(const PhysicsModelComponent&) = delete;
  PhysicsModelComponent& operator=(const PhysicsModelComponent&) = delete;

  int32_t GetBodyCount() const { return bodies.count; }
  phx::Body* GetBody(int32_t index) const;
  // The first body of the name; null when there is none.
  phx::Body* FindBodyByName(std::string_view name) const;
  // Adds a body to the model's list; false when memory runs out.
  bool AddBody(std::string_view name, phx::Body* body);

  // The instance of `asset` (else of the asset named by assetName) at the
  // start matrix (identity when null). False (logged, a script error) when
  // created already; false without an asset.
  bool Create(phx::PhysicsAsset* asset, const Matrix4* start, bool addToWorld);
  bool AddToWorld();
  bool RemoveFromWorld();
  void SetMotionTypeName(std::string_view name);
  void SetCollisionLayer(std::string_view name);
  // False (nothing stored) above the limit (B: at it too): a script's value
  // raises a script error, a stored one is only logged; a negative value
  // changes nothing.
  bool SetSurfaceValueA(float x, bool fromScript = false);
  bool SetSurfaceValueB(float x, bool fromScript = false);
  void SetBodyValue(float value);
  // Per-body settings given to every body of the instance; false (a script
  // error) without one. The minimum contact speed needs none.
  bool SetContactGroup(int32_t group);
  bool SetContactScaling(int32_t group, float selfScale, float otherScale);
  bool SetPackedValue(float x);
  void SetContactMinSpeed(float speed);
  // The first constraint of the first named body that joins the two.
  bool DisableConstraintBetween(std::string_view a, std::string_view b);
  bool EnableConstraintBetween(std::string_view a, std::string_view b);
  bool IsReady() const { return instance != nullptr && instance->readyFlags != 0; }
  // Ragdolls and vehicles hold the model weakly.
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  // A key for RemoveMotionTypeListener (never 0).
  int32_t AddMotionTypeListener(MotionTypeListener listener, void* context);
  void RemoveMotionTypeListener(int32_t key);
  int32_t MotionTypeListenerCount() const { return static_cast<int32_t>(listeners_.size()); }

  EngineString motionTypeName;
  EngineString collisionLayer;
  EngineString assetName;
  float surfaceValueA = -1.0f;
  float surfaceValueB = -1.0f;
  float bodyValue = -1.0f;  // negative: not given to the bodies
  EngineArray bodies;  // PhysicsModelBody*
  phx::PhysicsModelInstance* instance = nullptr;  // one count
  phx::PhysicsAsset* asset = nullptr;             // the cache's
  int32_t modelFlags = 0;
  // The model's own script object (weak).
  WeakRef scriptSelf;

 private:
  // Every body's hub tells the model of the body's contacts and
  // activations; the model posts them to its script object.
  class BodyListener final : public BodyContactListener, public BodyNotifyListener {
   public:
    explicit BodyListener(PhysicsModelComponent* owner) : owner_(owner) {}
    void OnContact(phx::Body* other, const Float3& position, const Float3& normal, float speed) override;
    void OnContactEnd() override;
    void OnFirst() override;
    void OnSecond() override;

   private:
    PhysicsModelComponent* owner_;
  };
  BodyListener bodyListener_{this};
  void ApplyMotionType();
  phx::Constraint* ConstraintBetween(std::string_view a, std::string_view b) const;
  struct Listener {
    int32_t key;
    MotionTypeListener call;
    void* context;
  };
  std::vector<Listener> listeners_;
  int32_t nextKey_ = 1;
  WeakRefBlock* weakBlock_ = nullptr;
};

}  // namespace engine
