/*
 * Builds object types from the "types" object of a member document, makes objects from them,
 * counts what was made and tears the objects down. The game-object types and the demo component
 * classes are registered before the first type is built, because descriptors are created by
 * looking their class up by name. A type is released once its objects have been made. A document
 * that can't be read or parsed, or has no such object, returns with loaded still false.
 */
#include "gameobjects/objects_demo.h"

#include <string>
#include <vector>

#include "engine/document/data_file.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log.h"
#include "gameobjects/game_object.h"
#include "gameobjects/registration.h"

namespace engine {

namespace {

constexpr int32_t MaxObjectsPerType = 1000;
constexpr int64_t MaxDocumentBytes = 1 << 20;

class DemoComponent : public GameComponentDescriptor {
 public:
  // The current mass is the fallback, so a table without the key keeps the value copied in from a
  // default or prototype.
  void ReadDocument(const DocumentTable& table) override { mass = table.GetFloat("mass", mass); }
  float mass = 0.0f;
};
DescriptorBase* NewDemoComponent() { return new DemoComponent; }
RefHolderBase* NewDemoPart(PartList*, ClassDesc*, PartEntry*) { return new RefHolderBase; }

}  // namespace

GameObjectsDemoResult RunGameObjectsDemo(std::string_view path) {
  GameObjectsDemoResult result;
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadDataFile(path, &bytes, &why, MaxDocumentBytes)) {
    LogDirect(0, 6, "GameObjects", __func__, "the type document %s", why.c_str());
    return result;
  }
  MemberDocument document;
  EngineString error;
  if (!MemberDocument::ParseText(document, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 error)) {
    LogDirect(0, 6, "GameObjects", __func__, "the type document %s",
              DescribeParseFailure(path, error.View()).c_str());
    return result;
  }
  const MemberDocument* types = MemberDocument::GetMember(&document, "types");
  if (MemberDocument::GetType(types) != MemberType::Object) {
    LogDirect(0, 6, "GameObjects", __func__, "the type document %.*s holds no object 'types'",
              static_cast<int>(path.size()), path.data());
    return result;
  }
  RegisterGameObjectTypes();
  for (const char* name : {"Body", "Light", "Wheel"}) {
    // Lets a second run in the same process keep the classes the first one registered.
    if (GetModuleClassDesc()->FindProperty(name) != nullptr) continue;
    PropertyDesc* p = RegisterComponentType(nullptr, name, "demo", {&NewDemoComponent, nullptr, nullptr, nullptr});
    if (p != nullptr) p->createPart = &NewDemoPart;
  }
  // Set before any type is read, so a document whose first type is refused still reports loaded,
  // with types at 0.
  result.loaded = true;
  for (size_t t = 0; t < MemberDocument::GetSize(types); ++t) {
    const MemberDocument* value = MemberDocument::GetMemberValue(types, t);
    const std::string name = EscapedExcerpt(MemberDocument::GetMemberName(types, t), 40);
    if (MemberDocument::GetType(value) != MemberType::Object) {
      LogDirect(0, 5, "GameObjects", __func__, "the type document %.*s: type '%s' is not an object; it is left out",
                static_cast<int>(path.size()), path.data(), name.c_str());
      continue;
    }
    ObjectType* type = NewObjectTypeFromMember(MemberDocument::GetMemberName(types, t), value);
    if (type == nullptr) {
      LogDirect(0, 6, "GameObjects", __func__,
                "the type document %.*s: type '%s' was refused; the types after it are not read",
                static_cast<int>(path.size()), path.data(), name.c_str());
      break;
    }
    ++result.types;
    int32_t count = 0;
    MemberDocument::ReadInt(value, "count", count);
    // The count comes from content and is clamped to 0..1000: -3 makes no objects, 5000 makes
    // 1000.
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
  // Covers the whole registry, including objects made outside this function. The walk goes by
  // index against the current Count(), so it relies on DestroyNow leaving entries in place until
  // PurgeDestroyed.
  for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
  registry.PurgeDestroyed();
  return result;
}

}  // namespace engine
