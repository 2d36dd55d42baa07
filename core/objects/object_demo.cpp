#include "core/objects/object_demo.h"

#include <cstdio>
#include <new>

#include "core/objects/object_part.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/object_types.h"
#include "core/objects/typed_records.h"
#include "core/objects/transform_holder.h"
#include "engine/application.h"

namespace engine {

namespace {

constexpr const char* kEntityPartName = "EntityPart";

RefHolderBase* CreateEntityPart(PartList*, ClassDesc*, PartEntry*) { return new (std::nothrow) TransformHolder(); }

struct DemoObjects {
  EngineArray objects;  // CompositeObject*
  int32_t parts = 0;
};
DemoObjects* g_demo = nullptr;

constexpr uint32_t kPointerWord = 0x8000008u;

// The entity core's part type: a transform holder, made from a plain
// descriptor of the type.
const PropertyDesc* EntityPartType() {
  static TypeKey key;
  return DeclarePartType(nullptr, kEntityPartName, "entity", {nullptr, nullptr, &CreateEntityPart, &key, GetModuleTypeKey()});
}

}  // namespace

bool StartObjectDemo(int32_t count) {
  if (g_demo != nullptr || count < 1) return false;
  const PropertyDesc* type = EntityPartType();
  if (type == nullptr) return false;
  DeclareTypedRecordTypes();
  auto* demo = new (std::nothrow) DemoObjects();
  if (demo == nullptr) return false;
  g_demo = demo;
  for (int32_t i = 0; i < count; ++i) {
    auto* descriptor = new ObjectDescriptor();
    if (descriptor == nullptr) break;
    // Every object shows a model; every other one has a second part.
    if (ModelDescriptor* model = NewModelDescriptor()) {
      model->modelName.SetText("demo/crate");
      descriptor->layout.AddPart(model);
      DescriptorBase::Release(model);
    }
    for (int32_t p = 0; p < i % 2; ++p) {
      auto* part = new DescriptorBase();
      if (part == nullptr) break;
      part->typeRecord = type;
      descriptor->layout.AddPart(part);
      DescriptorBase::Release(part);
    }
    CompositeObject* object = new CompositeObject();
    if (object != nullptr) {
      object->SetDescriptor(descriptor);
      demo->parts += object->PartCount();
      demo->objects.Grow(kPointerWord, &object);
    }
    DescriptorBase::Release(descriptor);
  }
  return true;
}

int32_t ObjectDemoObjectCount() { return g_demo != nullptr ? g_demo->objects.count : 0; }

int32_t StopObjectDemo() {
  DemoObjects* demo = g_demo;
  if (demo == nullptr) return 0;
  g_demo = nullptr;
  const int32_t parts = demo->parts;
  for (int32_t i = demo->objects.count - 1; i >= 0; --i) delete ArrayAt<CompositeObject*>(demo->objects, i);
  demo->objects.Free();
  delete demo;
  return parts;
}

bool InstallObjectDemo(Application& app, int32_t objects) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [objects](ServiceRegistry*) { StartObjectDemo(objects); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    const int32_t count = ObjectDemoObjectCount();
    const int32_t parts = StopObjectDemo();
    std::printf("object scene: %d objects, %d parts\n", count, parts);
  });
  return before && after;
}

}  // namespace engine
