/*
 * Builds small sample objects from descriptors made in code, runs them through creation, one
 * update pass and destruction, and reports the counts. InstallObjectDemo ties this to the
 * application: one hook starts the row of crates before the frames, the other measures, stops and
 * reports after them. The crates' state sits in one global record, so one such demo runs at a time
 * and its figures must be read before StopObjectDemo. RunComponentDemo is separate: it makes and
 * destroys its own object within the call.
 */
#include "core/objects/object_demo.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/entity/entity.h"
#include "core/jobs/object_list_job.h"

#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/model_variation_descriptor.h"
#include "core/objects/models/model_variations.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_part.h"
#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "core/objects/script/console_service.h"
#include "core/objects/transform_holder.h"
#include "core/objects/typed_records.h"
#include "engine/script/script_environment.h"
#include "engine/application.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_draw.h"
#include "engine/document/document_node.h"
#include "engine/run_report.h"
#include <string>

namespace engine {

namespace {

constexpr const char* kEntityPartName = "EntityPart";
constexpr const char* kDemoModel = "demo/crate";

RefHolderBase* CreateEntityPart(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) TransformHolder(); }

// A variation of the shipped catalogue (data/model_variations.txt): one of
// the lid and the body, half and half.
constexpr const char* kDemoVariationName = "crate";

// The counts are taken once, at the end of StartObjectDemo, apart from the parts, which add up as
// objects are made. A variationMeshes of -1 means that no variation was applied, which differs
// from 0 visible meshes.
struct DemoObjects {
  EngineArray objects;  // CompositeObject*
  int32_t parts = 0;
  int32_t shown = 0;
  int32_t drawnNodes = 0;
  int32_t variationMeshes = -1;
};
// Set while the demo runs; null makes the readers below answer their empty values.
DemoObjects* g_demo = nullptr;

constexpr uint32_t kPointerWord = 0x8000008u;

// The entity core's part type: a transform holder, made from a plain
// descriptor of the type.
const PropertyDesc* EntityPartType() {
  // Static, so each call declares the type under the same key.
  static TypeKey key;
  return DeclarePartType(nullptr, kEntityPartName, "entity", {nullptr, nullptr, &CreateEntityPart, &key, GetModuleTypeKey()});
}

// A small model: a lid and a body under the crate's root.
void AddDemoModel() {
  // Both demos call this, so a model already registered is kept.
  if (GetModelRegistry()->LoadResource(kDemoModel) != nullptr) return;
  auto resource = std::make_unique<ModelResource>();
  resource->name = kDemoModel;
  for (const char* name : {"root", "body", "lid"}) {
    ModelNodeTemplate node;
    node.name = name;
    // The first node becomes the root, with parent -1 and no mesh. The next two hang under index 0
    // and have one each, so a crate has two mesh nodes before any variation hides some.
    node.parent = resource->nodes.empty() ? -1 : 0;
    node.hasMesh = !resource->nodes.empty();
    resource->nodes.push_back(static_cast<ModelNodeTemplate&&>(node));
  }
  GetModelRegistry()->AddResource(std::move(resource));
}

// Effects of the component object: made by the demo's own factory, started
// when bound.
struct DemoEffect : ListedEffect {
  float StartChance() const override { return 1.0f; }
};
ListedEffect* MakeDemoEffect(const DescriptorBase*) { return new (std::nothrow) DemoEffect(); }

}  // namespace

// Makes one object with a model, an animation player and an effect list, checks that all are
// running, then tears it down and checks that they stopped. The counts stay at their defaults when
// a part type is unavailable.
ComponentDemoCounts RunComponentDemo() {
  ComponentDemoCounts counts;
  if (GetAnimatedModelType() == nullptr || GetEffectListType() == nullptr) return counts;
  AddDemoModel();
  auto* descriptor = new ObjectDescriptor();
  if (ModelDescriptor* model = NewModelDescriptor()) {
    model->modelName.SetText(kDemoModel);
    descriptor->layout.AddPart(model);
    // Gives back the count held here once the layout has the part.
    DescriptorBase::Release(model);
  }
  auto* animated = static_cast<AnimatedModelDescriptor*>(AnimatedModelDescriptor::Create());
  animated->typeRecord = GetAnimatedModelType();
  platform::AnimationClip open;
  open.name = "open";
  open.end = 1.0f;
  animated->AddClip(1, open);
  animated->autoPlay = 1;
  // Must match the name of the clip added above, which is also the name the playing check asks
  // for.
  animated->autoPlayClip = EngineString(std::string_view("open"));
  descriptor->layout.AddPart(animated);
  DescriptorBase::Release(animated);
  auto* effects = static_cast<EffectListDescriptor*>(EffectListDescriptor::Create());
  effects->typeRecord = GetEffectListType();
  for (const char* name : {"dust", "glint"}) {
    effects->entries.push_back({InternedString::FromCString(name), CountedRef::Adopt(new DescriptorBase())});
  }
  descriptor->layout.AddPart(effects);
  DescriptorBase::Release(effects);

  // The effect factory is global. It is replaced before the object is created, because creation
  // makes the effects, and put back at the end; a return added in between would leave the demo's
  // factory installed.
  const ListedEffectFactory previous = GetListedEffectFactory();
  SetListedEffectFactory({&MakeDemoEffect, nullptr});
  ObjectSource source;
  source.name = "chest";
  // The context points to the source, so the source is declared first and outlives it.
  ObjectInitContext context;
  context.source = &source;
  context.strings[3] = source.name;
  CompositeObject* object = CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context);
  if (object != nullptr) {
    counts.objects = 1;
    AnimatedModelComponent* model = FindAnimatedModel(object);
    EffectListComponent* list = FindEffectList(object);
    counts.bound = model != nullptr && model->Player() != nullptr && model->IsClipPlaying("open") ? 1 : 0;
    counts.effects = list != nullptr ? list->GetCount() : 0;
    // Torn down before it is destroyed, so that the component pointers can still be read to see
    // whether the update job and the effects let go.
    object->TearDown();
    // A component that was not found counts as ended; counts.bound and counts.effects show that it
    // was missing.
    const bool modelEnded = model == nullptr || model->inUpdateJob == 0;
    const bool effectsEnded = list == nullptr || list->GetCount() == 0;
    counts.ended = modelEnded && effectsEnded ? 1 : 0;
    DestroyObject(object);
  }
  SetListedEffectFactory(previous);
  return counts;
}

// Refuses a second start and a count below 1. An object that cannot be created is left out and the
// call still succeeds, so ObjectDemoObjectCount may be lower than the count asked for.
bool StartObjectDemo(int32_t count) {
  if (g_demo != nullptr || count < 1) return false;
  const PropertyDesc* type = EntityPartType();
  if (type == nullptr) return false;
  DeclareTypedRecordTypes();
  AddDemoModel();
  auto* demo = new (std::nothrow) DemoObjects();
  if (demo == nullptr) return false;
  g_demo = demo;
  for (int32_t i = 0; i < count; ++i) {
    auto* descriptor = new ObjectDescriptor();
    // Every object shows a model; every other one has a second part.
    if (ModelDescriptor* model = NewModelDescriptor()) {
      model->modelName.SetText(kDemoModel);
      model->switch1 = true;
      // Level 1 past 1 m from the demo's view, 2 past 3 m, 3 past 5 m.
      model->pairList.pairs.Resize(3);
      for (int32_t k = 0; k < 3; ++k) model->pairList.pairs.At(k) = {1.0f + 2.0f * static_cast<float>(k), k + 1};
      descriptor->layout.AddPart(model);
      DescriptorBase::Release(model);
    }
    // The first object picks its look from the catalogue when it is set up.
    if (i == 0) {
      if (ModelVariationDescriptor* variation = NewModelVariationDescriptor()) {
        variation->variationName = EngineString(std::string_view(kDemoVariationName));
        variation->hideUnselected = true;
        descriptor->layout.AddPart(variation);
        DescriptorBase::Release(variation);
      }
    }
    // Three objects give layouts of 2, 2 and 1 parts: model and variation, model and entity part,
    // model alone.
    for (int32_t p = 0; p < i % 2; ++p) {
      auto* part = new DescriptorBase();
      part->typeRecord = type;
      descriptor->layout.AddPart(part);
      DescriptorBase::Release(part);
    }
    ObjectSource source;
    source.name = "crate";
    // The crates stand 2 apart along x. Seen from the origin, the first four are at distances 0,
    // 2, 4 and 6, so each later one passes one more of the thresholds 1, 3 and 5 set above.
    source.placement = Matrix4::Translation({static_cast<float>(i) * 2.0f, 0, 0});
    ObjectInitContext context;
    context.source = &source;
    context.strings[3] = source.name;
    CompositeObject* object = CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context);
    if (object != nullptr) {
      demo->parts += object->PartCount();
      demo->objects.Grow(kPointerWord, &object);
    }
  }
  // What the scene shows: the models and mesh nodes a frame of it draws.
  {
    const SceneDrawCounts drawn = CountSceneDraws(*GetGlobalScene());
    demo->shown = drawn.models;
    demo->drawnNodes = drawn.nodes;
  }
  // The first object shows the variation its part applied at set-up.
  if (demo->objects.count > 0) {
    auto* object = ArrayAt<CompositeObject*>(demo->objects, 0);
    // Entry 0 is the first object that was made. If the one with the variation failed, the lookup
    // finds no such part and variationMeshes stays -1.
    auto* part = object->FindPartAs<ModelObject>(GetModelObjectTypeKey());
    auto* variation = object->FindPartAs<ModelVariationPart>(GetModelVariationTypeKey());
    if (part != nullptr && part->model != nullptr && variation != nullptr &&
        variation->appliedVariation.View() == kDemoVariationName) {
      // Counting starts from 0 only once the variation is known to be applied.
      demo->variationMeshes = 0;
      SceneNodeTree& nodes = part->model->Nodes();
      for (int32_t i = 0; i < nodes.Count(); ++i) {
        if (nodes.At(i)->hasMesh && !IsNodeHiddenByVariation(nodes.At(i))) ++demo->variationMeshes;
      }
    }
  }
  return true;
}

// A fixed view for the update pass, so that the LOD levels depend on the crates' placement and not
// on the program's camera.
bool DemoViewAtOrigin(Float3* out) {
  *out = {};
  return true;
}

// Runs one pass of the model update job over the demo's crates and appends the level of each to
// levels, which must not be null. Crates without an entity or model are skipped. The result is the
// size of the whole job, so it need not equal the number of levels.
int32_t RunDemoUpdateFrame(std::vector<int32_t>* levels) {
  if (g_demo == nullptr) return 0;
  if (GetModelUpdateJob() == nullptr && !StartModelUpdateJob()) return 0;
  ObjectListJob* job = GetModelUpdateJob();
  // Replaced for this pass only. The levels below are read against this view, and the program's
  // own source returns after the last item has run.
  const ViewPositionSource programView = SetMainViewPositionSource(&DemoViewAtOrigin);
  for (int32_t i = 0; i < g_demo->objects.count; ++i) {
    auto* part = ArrayAt<CompositeObject*>(g_demo->objects, i)->FindPartAs<ModelObject>(GetModelObjectTypeKey());
    Entity* entity = part != nullptr ? part->GetEntity() : nullptr;
    if (entity == nullptr || part->model == nullptr) continue;
    // The entity keeps updating at its LOD level's rate (a level of 0 or
    // less: no rate) and may join the job; it reports a move.
    const int32_t level = part->GetLodLevel();
    // Level 2 gives a period of 0.5 and level 3 about 0.33. Testing for a positive level first
    // also avoids dividing by zero.
    entity->updateTimer.period = level > 0 ? 1.0f / static_cast<float>(level) : -1.0f;
    entity->SetFlagBits(ModelObject::JoinUpdateJobFlag);
    const Matrix4 world = entity->WorldMatrix();
    // The flag and period are set before the move is reported, so the model sees them when it
    // handles the change. The matrix is a local, and its address is good only during the call.
    part->OnTransformChanged({&world, {0.0f, 1.0f, 0.0f}, true});
    levels->push_back(level);
  }
  // Pending changes are applied first, so that the loop below runs over the updated list.
  job->ApplyPending();
  for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
  SetMainViewPositionSource(programView);
  return job->GetCount();
}

int32_t ObjectDemoObjectCount() { return g_demo != nullptr ? g_demo->objects.count : 0; }
int32_t ObjectDemoShownModels() { return g_demo != nullptr ? g_demo->shown : 0; }
int32_t ObjectDemoDrawnNodes() { return g_demo != nullptr ? g_demo->drawnNodes : 0; }

int32_t ObjectDemoVariationMeshes() { return g_demo != nullptr ? g_demo->variationMeshes : -1; }

// Destroys the objects in reverse order of creation and returns the number of parts counted when
// they were made, or 0 when no demo runs.
int32_t StopObjectDemo() {
  DemoObjects* demo = g_demo;
  if (demo == nullptr) return 0;
  // Cleared before the objects go, so code called during their destruction finds no running demo.
  g_demo = nullptr;
  const int32_t parts = demo->parts;
  for (int32_t i = demo->objects.count - 1; i >= 0; --i) DestroyObject(ArrayAt<CompositeObject*>(demo->objects, i));
  demo->objects.Free();
  delete demo;
  return parts;
}

// Adds both hooks even when the first is refused, and answers true only if both were taken. The
// object count is captured by value, as the hook runs after this call has returned.
bool InstallObjectDemo(Application& app, int32_t objects) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [objects](ServiceRegistry*) { StartObjectDemo(objects); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    // The figures are read and the update pass is run before StopObjectDemo, after which they
    // would all be empty. A demo that did not start is reported with zeros.
    const int32_t count = ObjectDemoObjectCount();
    const int32_t shown = ObjectDemoShownModels();
    const int32_t drawn = ObjectDemoDrawnNodes();
    const int32_t meshes = ObjectDemoVariationMeshes();
    std::vector<int32_t> levels;
    const int32_t inJob = RunDemoUpdateFrame(&levels);
    const int32_t parts = StopObjectDemo();
    // The frame drew the whole scene: the world's models with the demo's.
    const ScriptEnvironment* environment = GetScriptEnvironment();
    const bool console = environment != nullptr && environment->HandlerCount(ConsoleServiceHandlerHash) > 0;
    AddRunReportF("objects", "%d objects, %d parts; a frame of the scene drew %d models, %d mesh nodes; console class %s",
                  count, parts, shown, drawn, console ? "registered" : "missing");
    if (meshes >= 0) AddRunReportF("objects", "variation %s: %d visible mesh nodes", kDemoVariationName, meshes);
    std::string lods;
    for (int32_t level : levels) {
      // The space goes before each number because the report text ends right at "levels"; with no
      // levels nothing trails.
      lods += ' ';
      lods += std::to_string(level);
    }
    AddRunReportF("objects", "update job: %d models, LOD levels%s", inJob, lods.c_str());
    // Runs after the crates are gone, so its object does not mix with theirs.
    const ComponentDemoCounts components = RunComponentDemo();
    AddRunReportF("objects", "components: %d animated model, %d effects, ended %d/%d", components.bound,
                components.effects, components.ended, components.objects);
  });
  return before && after;
}

}  // namespace engine
