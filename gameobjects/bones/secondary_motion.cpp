/*
 * Starts and stops the script class handlers and shared jobs behind track player, springs, cloth
 * and jiggle bones, and holds a small demo of cloth and springs. SecondaryMotionModule::Init runs
 * the parts in a fixed order and stops at the first one that reports failure; Shutdown runs the
 * other way. Handlers are handed over as functions that the script side calls with an environment,
 * and the same function pointer is later used to cancel the registration. The demo builds its own
 * model and steps the simulation directly.
 */
#include "gameobjects/bones/secondary_motion.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/objects/object_types.h"
#include "core/scene/model_instance.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "core/reflection/class_desc.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "gameobjects/registration.h"
#include "gameobjects/script/bone_classes.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

constexpr const char* kFatalTitle = "Secondary motion";
constexpr const char* kFatalTypedDescriptors = "the typed descriptor handlers could not be registered";
constexpr const char* kFatalSprings = "the spring bones could not be started";
constexpr const char* kFatalCloth = "the cloth module could not be started";

// While set, RegisterTypedDescriptorHandlers reports failure without listing anything, which lets
// the start-up's failure path be exercised.
bool g_typedDescriptorFault = false;

// Each registration leaves one set of handlers per environment: the first
// class of the set tells whether it ran there already.
void RegisterOnce(ScriptEnvironment* environment, std::initializer_list<BoneClass> classes, int32_t timesFirst = 1) {
  // Only the first class is counted, so it stands for the whole set: a second call on the same
  // environment finds its handler and adds nothing. The list must not be empty.
  if (environment == nullptr || environment->HandlerCount(BoneClassHash(*classes.begin())) > 0) return;
  for (int32_t i = 0; i < timesFirst; ++i) RegisterBoneClassHandler(environment, *classes.begin());
  for (auto it = classes.begin() + 1; it != classes.end(); ++it) RegisterBoneClassHandler(environment, *it);
}
void RegisterTrackPlayerHandlers(ScriptEnvironment* environment) {
  // The first call registers two handlers for this class; a repeated call sees a count above zero
  // and returns.
  RegisterOnce(environment, {BoneClass::TrackPlayer}, 2);
}
void RegisterWatcherAndSwayHandlers(ScriptEnvironment* environment) {
  RegisterOnce(environment, {BoneClass::TransformWatcher, BoneClass::Sway});
}
void RegisterSpringHandler(ScriptEnvironment* environment) { RegisterOnce(environment, {BoneClass::SpringSet}); }
void RegisterClothHandler(ScriptEnvironment* environment) { RegisterOnce(environment, {BoneClass::Cloth}); }
void RegisterJiggleHandlers(ScriptEnvironment* environment) {
  RegisterOnce(environment, {BoneClass::JiggleParams, BoneClass::JiggleComponent});
}

void Unregister(ScriptRegistration registration, std::initializer_list<BoneClass> classes) {
  // Cancelling comes first, so no later environment receives the handlers while they are being
  // removed from the present one.
  CancelScriptRegistration(registration);
  for (BoneClass which : classes) UnregisterBoneClassHandler(GetScriptEnvironment(), which);
}

}  // namespace

bool RegisterTypedDescriptorHandlers() {
  if (g_typedDescriptorFault) return false;
  return AddDescriptorTypeProperty(DescriptorTypeForm::TypedDescriptor, GetModuleClassDesc(), TypedDescriptorClassName,
                                   DescriptorTypeCategory) != nullptr;
}
// The listing stays: live descriptors point at their records.
void UnregisterTypedDescriptorHandlers() {}
void SetTypedDescriptorRegistrationFault(bool fails) { g_typedDescriptorFault = fails; }

bool SpringPart::Init() {
  RequestScriptRegistration(&RegisterSpringHandler);
  // Listed once with the other member records (a second start-up finds it).
  DeclareDescriptorType(GetUiClassDesc(), SpringBoneSettingsClassName, DescriptorTypeCategory,
                        {&NewSpringBoneSettings, &CopySpringBoneSettings});
  // The result is not passed on. Without a manager the code still runs, since its users check for
  // null, but new spring sets are then not listed for the frame job. A set lists itself only when
  // it is constructed, so the manager has to exist before the sets do.
  CreateSpringManager();
  return true;
}

void SpringPart::Shutdown() {
  DestroySpringManager();
  Unregister(&RegisterSpringHandler, {BoneClass::SpringSet});
}

bool JiggleBoneModule::Init() {
  RequestScriptRegistration(&RegisterJiggleHandlers);
  return true;
}

void JiggleBoneModule::Shutdown() {
  Unregister(&RegisterJiggleHandlers, {BoneClass::JiggleComponent, BoneClass::JiggleParams});
}

// An early return undoes nothing: registrations requested up to that point stay in place until
// Shutdown cancels them.
bool SecondaryMotionModule::Init() {
  InitDriftVelocity();
  RequestScriptRegistration(&RegisterTrackPlayerHandlers);
  if (!RegisterTypedDescriptorHandlers()) {
    LogFatal(kFatalTitle, kFatalTypedDescriptors);
    return false;
  }
  RequestScriptRegistration(&RegisterWatcherAndSwayHandlers);
  if (!SpringPart::Init()) {
    LogFatal(kFatalTitle, kFatalSprings);
    return false;
  }
  if (!ClothModule::Init()) {
    LogFatal(kFatalTitle, kFatalCloth);
    return false;
  }
  RequestScriptRegistration(&RegisterClothHandler);
  return JiggleBoneModule::Init();
}

void SecondaryMotionModule::Shutdown() {
  JiggleBoneModule::Shutdown();
  ClothModule::Shutdown();
  Unregister(&RegisterClothHandler, {BoneClass::Cloth});
  DestroySpringManager();
  Unregister(&RegisterSpringHandler, {BoneClass::SpringSet});
  Unregister(&RegisterWatcherAndSwayHandlers, {BoneClass::Sway, BoneClass::TransformWatcher});
  UnregisterTypedDescriptorHandlers();
  Unregister(&RegisterTrackPlayerHandlers, {BoneClass::TrackPlayer});
}

namespace {

constexpr int32_t DemoGrid = 4;
constexpr int32_t DemoChain = 3;
constexpr float DemoFrameTime = 1.0f / 60.0f;

// The parent must already be in the tree, as the returned index is what its children are given; -1
// makes a root.
int32_t AddDemoNode(ModelInstance& model, const char* name, int32_t parent, const Float3& offset) {
  const int32_t index = model.Nodes().Add(name, 0, parent, offset);
  model.Nodes().At(index)->local = Matrix4::Translation(offset);
  return index;
}

void PoseAll(ModelInstance& model) {
  // Nodes are visited in index order. Parents were added first, so each child is computed from a
  // parent that is already up to date.
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) model.Nodes().UpdateWorld(model.Nodes().At(i), model.world);
}

}  // namespace

BoneDynamicsDemoResult RunBoneDynamicsDemo(int32_t frames) {
  BoneDynamicsDemoResult result;
  ModelInstance model;
  const int32_t root = AddDemoNode(model, ClothRootBoneName, -1, {0, 2, 0});
  // Holds the lowest node so far in each column. Row 0 hangs from the root, and each later row
  // from the node above it: column 2 starts at x = 0.5 and then goes down by 0.25 per row.
  std::vector<int32_t> above(DemoGrid, root);
  char name[64];
  for (int32_t r = 0; r < DemoGrid; ++r) {
    for (int32_t c = 0; c < DemoGrid; ++c) {
      std::snprintf(name, sizeof name, ClothParticleNameFormat, ClothDefaultPrefix, c, r);
      const Float3 offset = r == 0 ? Float3{0.25f * static_cast<float>(c), 0, -0.2f} : Float3{0, -0.25f, 0};
      above[static_cast<size_t>(c)] = AddDemoNode(model, name, above[static_cast<size_t>(c)], offset);
    }
  }
  int32_t parent = root;
  for (int32_t i = 0; i < DemoChain; ++i) {
    std::snprintf(name, sizeof name, "tail_%d", i);
    parent = AddDemoNode(model, name, parent, {0, -0.3f, 0.2f});
  }
  // The world matrices must be valid before anything attaches, because the spring set takes its
  // starting positions from them.
  PoseAll(model);

  auto* cloth = new ClothSim();
  cloth->SetBoneGrid(EngineString(ClothDefaultPrefix), DemoGrid, DemoGrid);
  cloth->AttachModel(&model);
  auto* settings = new SpringBoneSettings();
  for (int32_t i = 0; i < DemoChain; ++i) {
    SpringBoneNodeSettings node;
    // These names must match the ones given to the chain above; a spring record whose node is not
    // found is dropped.
    std::snprintf(name, sizeof name, "tail_%d", i);
    node.name = EngineString(name);
    node.stiffness = 0.02f;
    node.damping = 0.1f;
    settings->nodeSettings.push_back(node);
  }
  SpringBoneSet springs;
  // The rebuild started here finds no model and stops; the one in SetModel creates the spring
  // nodes.
  springs.SetSettings(settings);
  springs.SetModel(&model);
  CountedObject::Release(settings);

  // The root sways sideways like a walking character; animation poses the
  // model, then the cloth and the springs move their bones.
  for (int32_t f = 0; f < frames; ++f) {
    // The sway reaches 0.5 to each side and repeats about every 63 frames, since 2 pi / 0.1 is
    // roughly 62.8. Only the local matrix is set; PoseAll carries it into the world matrices of
    // the whole model.
    model.Nodes().At(root)->local.SetTranslation({std::sin(static_cast<float>(f) * 0.1f) * 0.5f, 2, 0});
    PoseAll(model);
    cloth->UpdateWith(DemoFrameTime);
    springs.Step(DemoFrameTime);
  }
  // How far the simulated bones stand from their animated places.
  std::vector<Float3> simulated(static_cast<size_t>(model.Nodes().Count()));
  // The simulated positions are copied first because the next PoseAll overwrites the world
  // matrices that hold them.
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) simulated[static_cast<size_t>(i)] = model.Nodes().At(i)->world.GetTranslation();
  PoseAll(model);
  for (const ClothParticle& p : cloth->particles) {
    // The largest distance of any particle is reported, not an average.
    result.clothOffset = std::max(result.clothOffset, Distance(simulated[static_cast<size_t>(p.node->index)], p.node->world.GetTranslation()));
  }
  for (const SpringBoneNode& n : springs.nodes) {
    result.springOffset = std::max(result.springOffset, Distance(simulated[static_cast<size_t>(n.node->index)], n.node->world.GetTranslation()));
  }
  result.frames = frames;
  result.clothParticles = static_cast<int32_t>(cloth->particles.size());
  result.springNodes = static_cast<int32_t>(springs.nodes.size());
  ClothSim::Release(cloth);  // the list lets go at its next release pass
  // Running the release pass here lets the cloth go while the model, a local variable, still
  // exists.
  ClothModule::ReleaseUnreferenced();
  return result;
}

}  // namespace engine
