/*
 * Drives cloth, spring bones and a curve player from script objects and reports the outcome as
 * plain numbers. It makes sure a script environment is in place, creates a script class for each
 * bone class value and builds a twelve-node model for the simulations to work on. Cloth and
 * springs take some settings through script calls but are stepped directly on their natives, while
 * the player is run through script calls alone. Teardown then goes from objects to classes to the
 * environment.
 */
#include "gameobjects/script/bone_scripts_demo.h"

#include <cstdio>

#include "core/scene/model_instance.h"
#include "engine/script/script_environment.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "gameobjects/script/bone_classes.h"
#include "platform/scriptvm/script_vm.h"
#include "script/curves/curve.h"

namespace engine {

namespace {

constexpr int32_t kGrid = 3;
constexpr float kFrame = 1.0f / 60.0f;

void AddNode(ModelInstance& model, const char* name, int32_t parent, const Float3& offset) {
  const int32_t index = model.Nodes().Add(name, 0, parent, offset);
  model.Nodes().At(index)->local = Matrix4::Translation(offset);
}

// Nodes are visited in index order, and a parent is added before its children, so its world matrix
// is refreshed before theirs.
void Pose(ModelInstance& model) {
  for (int32_t i = 0; i < model.Nodes().Count(); ++i) model.Nodes().UpdateWorld(model.Nodes().At(i), model.world);
}

ScriptValue FloatValue(float x) {
  ScriptValue v;
  v.SetFloat(x);
  return v;
}

}  // namespace

BoneScriptsDemoResult RunBoneScriptsDemo() {
  BoneScriptsDemoResult result;
  // The process-wide environment when one is installed (the program keeps
  // its one over what runs after the modules), else one of its own.
  ScriptVm ownVm;
  ScriptEnvironment ownEnvironment(&ownVm);
  // True when nothing was installed and the local environment serves this run. The previous VM is
  // read before the swap so that it can be put back at the end; vm is read after the swap to get
  // the one then in force.
  const bool borrowed = GetScriptEnvironment() == nullptr;
  ScriptVm* previousVm = GetScriptVm();
  if (borrowed) SetScriptEnvironment(&ownEnvironment);
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return result;
  result.ran = true;

  ClassRef classes[BoneClassCount];
  // The array is indexed by the BoneClass value, which lets make find a class with a plain cast.
  for (int32_t i = 0; i < BoneClassCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DemoBoneClass%d", i);
    classes[i] = vm->CreateClass(name);
    DefineBoneClassNoRef(static_cast<BoneClass>(i), classes[i].Get());
  }
  auto make = [&](BoneClass which) {
    ScriptRef out;
    vm->CreateObject(vm->ObjectAllocator(), classes[static_cast<int32_t>(which)], &out);
    return out;
  };

  // A root with a small cloth grid below it and a tail of two nodes.
  ModelInstance model;
  AddNode(model, ClothRootBoneName, -1, {0, 2, 0});
  char name[64];
  // Holds the latest node of each column; the zeros make the root, index 0, the parent of the
  // first row. Column 1 becomes node 2 under the root, node 5 under 2 and node 8 under 5, which
  // lies at (0.25, -0.5, -0.2) from the root.
  int32_t above[kGrid] = {};
  for (int32_t r = 0; r < kGrid; ++r) {
    for (int32_t c = 0; c < kGrid; ++c) {
      std::snprintf(name, sizeof name, ClothParticleNameFormat, ClothDefaultPrefix, c, r);
      AddNode(model, name, above[c], r == 0 ? Float3{0.25f * static_cast<float>(c), 0, -0.2f} : Float3{0, -0.25f, 0});
      above[c] = model.Nodes().Count() - 1;
    }
  }
  AddNode(model, "tail_0", 0, {0, -0.3f, 0.2f});
  // The count is taken before this node is added, so the parent is index 10, tail_0.
  AddNode(model, "tail_1", model.Nodes().Count() - 1, {0, -0.3f, 0.2f});
  Pose(model);

  // The cloth: its grid through its bone-grid method, its damping through
  // its property.
  ScriptRef cloth = make(BoneClass::Cloth);
  ScriptValue grid[3];
  grid[0].SetString(ClothDefaultPrefix);
  grid[1].SetInt(kGrid);
  grid[2].SetInt(kGrid);
  vm->InvokeByHash(cloth.Get(), 0x9bba5a13u, 3, grid, nullptr);
  ScriptValue damping = FloatValue(0.05f);
  vm->SetProperty(cloth.Get(), 0x32645485u, &damping);
  ScriptRef springs = make(BoneClass::SpringSet);
  ScriptValue timeScale = FloatValue(30.0f);
  vm->SetProperty(springs.Get(), 0xddb676c6u, &timeScale);
  auto* settings = new SpringBoneSettings();
  for (const char* tail : {"tail_0", "tail_1"}) {
    SpringBoneNodeSettings node;
    node.name = EngineString(tail);
    node.stiffness = 0.02f;
    node.damping = 0.1f;
    settings->nodeSettings.push_back(node);
  }
  // The model is a plain model here (no game object carries it): the
  // natives behind the script objects take it directly.
  ClothSim* clothSim = ClothOfScript(cloth.Get());
  SpringBoneSet* set = SpringSetOfScript(springs.Get());
  if (clothSim != nullptr && set != nullptr) {
    clothSim->AttachModel(&model);
    set->SetSettings(settings);
    set->SetModel(&model);
    // Thirty frames of 1/60 make half a second, in which the root slides along x by 0.01 a frame,
    // from 0 to 0.29. Posing comes first so that both simulations step against the moved root.
    for (int32_t f = 0; f < 30; ++f) {
      model.Nodes().At(0)->local.SetTranslation({0.3f * static_cast<float>(f) / 30.0f, 2, 0});
      Pose(model);
      clothSim->UpdateWith(kFrame);
      set->Step(kFrame);
    }
    result.clothParticles = static_cast<int32_t>(clothSim->particles.size());
    result.springNodes = static_cast<int32_t>(set->nodes.size());
  }
  // Stands outside the block so that the settings are also released when one of the natives was
  // not found.
  CountedObject::Release(settings);

  // A curve track from 0 to 1.5 s, played by its methods to the end.
  ClassRef curveClass = vm->CreateClass("DemoCurve");
  // Gives objects of this class room for a native part, so it is set before the track is created
  // and InitScriptCurvePart fills that part.
  const ScriptSizeCallable curveSize = [] { return sizeof(ScriptNativePart); };
  curveClass->SetCallbacks(&curveSize, nullptr, nullptr);
  ScriptRef track;
  vm->CreateObject(vm->ObjectAllocator(), curveClass, &track);
  auto* curve = new Curve();
  curve->AddKey(0.0f, 0.0f);
  curve->AddKey(1.5f, 3.0f);
  InitScriptCurvePart(track.Get(), curve);
  ScriptRef player = make(BoneClass::TrackPlayer);
  ScriptValue trackValue;
  trackValue.SetObject(track.Get());
  vm->SetProperty(player.Get(), 0x6390eb43u, &trackValue);
  vm->InvokeByHash(player.Get(), 0x2670932fu, 0, nullptr, nullptr);
  // The playing query comes before each advance, so trackSteps counts advances only. Steps of 0.1
  // over a 1.5 track take about fifteen; the cap ends the loop even if the player keeps playing,
  // and trackStopped then comes out false.
  for (int32_t step = 0; step < 1000; ++step) {
    ScriptValue playing;
    vm->InvokeByHash(player.Get(), 0xe83bb6e7u, 0, nullptr, &playing);
    if (!playing.AsBool()) break;
    ScriptValue dt = FloatValue(0.1f);
    vm->InvokeByHash(player.Get(), 0xc35bb0e4u, 1, &dt, nullptr);
    ++result.trackSteps;
  }
  ScriptValue value;
  vm->InvokeByHash(player.Get(), 0x10c5ea72u, 0, nullptr, &value);
  result.trackValue = value.AsFloat();
  result.trackEnd = 1.5f;
  ScriptValue playing;
  vm->InvokeByHash(player.Get(), 0xe83bb6e7u, 0, nullptr, &playing);
  result.trackStopped = !playing.AsBool();

  // The player goes before the track it was given, and objects go before their classes. The cloth
  // module is swept only after the cloth object's reference is dropped.
  player.Reset();
  track.Reset();
  springs.Reset();
  cloth.Reset();
  ClothModule::ReleaseUnreferenced();
  for (ClassRef& c : classes) c.Reset();
  curveClass.Reset();
  if (borrowed) {
    SetScriptEnvironment(nullptr);
    SetScriptVm(previousVm);
  }
  return result;
}

}  // namespace engine
