// The object model's node groups: a texture request, at the group's kind as
// its level, for the streamed textures of the nodes' materials (a texture
// named as the material). A kind outside the request levels holds no
// texture.
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "platform/render/render_device.h"
#include "render/scene/scene_library.h"
#include "render/scene/texture_requests.h"

namespace engine {

bool RequestNodeTextures(TextureRequestRegistry* registry, SceneNode* const* nodes, int32_t count, int32_t kind) {
  if (registry == nullptr || kind < 0 || kind >= TextureRequestLevels) return false;
  auto* request = new TextureRequest();
  if (request == nullptr) return false;
  TextureCollection collection(registry->Manager());
  for (int32_t i = 0; i < count; ++i) collection.AddNode(nodes[i]);
  std::vector<platform::Texture*>& textures = collection.Textures();
  // The registry keeps the request until its textures have loaded.
  const bool registered = registry->Register(request, textures.data(), static_cast<int32_t>(textures.size()), kind);
  TextureRequest::Release(request);
  return registered;
}

bool CreateNodeGroupRequest(ScriptRef* out, SceneNode* const* nodes, int32_t count, int32_t kind,
                            std::string_view name) {
  TextureRequestRegistry* registry = GetTextureRequestRegistry();
  if (kind < 0 || kind >= TextureRequestLevels) return false;
  // With the request class the group gets its script object; without it
  // the request is the registry's alone.
  if (out != nullptr && SceneClassRef(TextureRequestClassHash).Get() != nullptr) {
    SceneNodeTree none;
    RequestNodeListTextures(registry, out, none, nodes, count, false, kind, name);
    return TextureRequestOf(out->Get()) != nullptr;
  }
  return RequestNodeTextures(registry, nodes, count, kind);
}

}  // namespace engine
