#include "gameobjects/objects_demo.h"

#include <vector>

#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log.h"
#include "gameobjects/game_object.h"
#include "gameobjects/registration.h"

namespace engine {

namespace {

constexpr int32_t MaxObjectsPerType = 1000;
constexpr size_t MaxDocumentBytes = 1u << 20;

class DemoComponent : public GameComponentDescriptor {
 public:
  void ReadDocument(const DocumentTable& table) override { mass = table.GetFloat("mass", mass); }
  float mass = 0.0f;
};
DescriptorBase* NewDemoComponent() { return new DemoComponent; }
RefHolderBase* NewDemoPart(PartList*, ClassDesc*, PartEntry*) { return new RefHolderBase; }

}  // namespace

GameObjectsDemoResult RunGameObjectsDemo(std::string_view path) {
  GameObjectsDemoResult result;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes) || bytes.size() > MaxDocumentBytes) {
    LogDirect(0, 6, "GameObjects", __func__, "cannot read the type document %.*s", static_cast<int>(path.size()),
              path.data());
    return result;
  }
  MemberDocument document;
  if (!MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 document)) {
    LogDirect(0, 6, "GameObjects", __func__, "the type document does not parse");
    return result;
  }
  RegisterGameObjectTypes();
  for (const char* name : {"Body", "Light", "Wheel"}) {
    if (GetModuleClassDesc()->FindProperty(name) != nullptr) continue;
    PropertyDesc* p = RegisterComponentType(nullptr, name, "demo", {&NewDemoComponent, nullptr, nullptr, nullptr});
    if (p != nullptr) p->createPart = &NewDemoPart;
  }
  const MemberDocument* types = MemberDocument::GetMember(&document, "types");
  result.loaded = true;
  for (size_t t = 0; t < MemberDocument::GetSize(types); ++t) {
    const MemberDocument* value = MemberDocument::GetMemberValue(types, t);
    if (MemberDocument::GetType(value) != MemberType::Object) continue;
    ObjectType* type = NewObjectTypeFromMember(MemberDocument::GetMemberName(types, t), value);
    if (type == nullptr) break;
    ++result.types;
    int32_t count = 0;
    MemberDocument::ReadInt(value, "count", count);
    count = count < 0 ? 0 : (count > MaxObjectsPerType ? MaxObjectsPerType : count);
    for (int32_t i = 0; i < count; ++i) {
      ObjectCreateParams params;
      if (GameObject* object = CreateObject(type, params)) {
        ++result.objects;
        result.components += object->ComponentCount();
      }
    }
    CountedObject::Release(type);  // the objects hold theirs
  }
  GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
  registry.PurgeDestroyed();
  return result;
}

}  // namespace engine
