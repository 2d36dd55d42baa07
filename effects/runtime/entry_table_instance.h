#pragma once
// The running entry table module. When it starts, the instance makes a
// state object, lists it where the views find it, places it at the owner
// model's node (position and facing) and applies its descriptor: copies of
// the module's blocks, its four curves and switches, and one runtime entry
// per table entry that holds an entry record. Each view then measures the
// camera's distance and angle to the object, turns them into two factors
// through the curve pairs and hands them to every entry, and sizes the
// object's screen-space visibility area (refreshed every sixth frame,
// staggered per object so that not every object refreshes on one frame).
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/records/module_records.h"
#include "effects/runtime/effect_instance.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {
struct MeshTexture;
}

namespace engine {

class EntryTableState;

// One table entry as it runs: its record's values, its texture and the two
// factors the last view handed it.
struct EntryRuntime {
  InternedString name;
  bool switch1 = true;
  EngineString textureName;
  bool switchD = false;
  bool switchE = false;
  std::shared_ptr<const MeshTexture> texture;
  float coefV = 0.0f;
  float coefW = 8.0f;
  FloatQuintParams quint;
  SwitchedFloatTripleBParams vectorE;
  CurvePairParams curves;
  float viewFactorA = 1.0f;
  float viewFactorB = 1.0f;

  // Copies the record's values, takes a reference to its two curves and
  // resolves its texture; a name that finds no texture is logged (level 5)
  // with the owning module's two names and answers false.
  bool Apply(const EntryDescriptor& record, const EntryTableState& owner);
  // The per-view factors.
  void SetViewFactors(float a, float b) {
    viewFactorA = a;
    viewFactorB = b;
  }
};

// What a view tells the objects. The placement direction and distance are
// the view's: a module with switchN sits there instead of at its owner.
struct EntryTableView {
  Float3 cameraPosition;
  Matrix4 viewProjection;
  Float2 areaSize{1.0f, 1.0f};  // the view's base size of the visibility area
  Float3 placementDirection{0.0f, 0.0f, 1.0f};
  float placementDistance = 0.0f;
  uint32_t frame = 0;
};

// The visibility area refreshes on one frame in this many.
inline constexpr uint32_t EntryAreaRefreshFrames = 6;
// The angle to the camera is sampled in degrees.
inline constexpr float EntryAngleScale = 57.29578f;

class EntryTableState {
 public:
  // Copies the descriptor's blocks, curves and switches and makes one
  // runtime entry per table entry that holds an entry record (entries
  // whose texture is not found are kept; they draw with none).
  void Apply(const EntryTableModuleDescriptor& descriptor);
  // One view's step (see the header comment).
  void UpdateView(const EntryTableView& view);

  EngineString moduleName;  // the owning instance's and descriptor's names
  EngineString descriptorName;

  Float3 position{0.0f, 0.0f, 0.0f};
  Float3 direction{0.0f, 0.0f, 1.0f};
  SwitchedFloatPairParams switchedPair;
  FloatTripleAParams floatTripleA;
  FloatTripleBParams floatTripleB;
  CurvePairParams distanceCurves;
  CurvePairParams angleCurves;
  bool switchL = false;
  bool switchM = false;
  bool switchN = false;
  std::vector<EntryRuntime> entries;

  Float3 viewPosition{0.0f, 0.0f, 0.0f};  // where the last view placed it
  float areaWidth = 0.0f;
  float areaHeight = 0.0f;
  uint32_t areaFrame = 0;  // the frame of the last refresh (0: none yet)
  uint32_t stagger = 0;
};

// The list the views walk: states are added when their module starts and
// leave when it stops or goes.
void AddEntryTableState(EntryTableState* state);
void RemoveEntryTableState(EntryTableState* state);
// Runs one view's step on every listed state, under the list's lock.
void UpdateEntryTableViews(const EntryTableView& view);
size_t CountEntryTableStates();

class EntryTableInstance : public EffectInstance {
 public:
  ~EntryTableInstance() override;

  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void OnPlay() override { Start(); }
  void OnStop() override;

  // Makes the state (once), lists it, places it and applies the descriptor.
  void Start();
  const EntryTableModuleDescriptor* TableDescriptor() const {
    return dynamic_cast<const EntryTableModuleDescriptor*>(descriptor.Get());
  }
  EntryTableState* State() const { return state_.get(); }

  EffectOwner* ownerObject = nullptr;

 private:
  std::unique_ptr<EntryTableState> state_;
  bool listed_ = false;
};

}  // namespace engine
