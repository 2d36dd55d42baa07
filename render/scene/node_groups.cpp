// The object model's node groups: a texture request, at the group's kind as
// its level, for the streamed textures of the nodes' materials (a texture
// named as the material). A kind outside the request levels holds no
// texture.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "platform/render/render_device.h"
#include "render/scene/texture_requests.h"

namespace engine {

namespace {

void AddMaterialTextures(const SceneNode* node, platform::TextureManager* manager,
                         std::vector<platform::Texture*>* out) {
  for (const DrawItem& item : node->items) {
    if (item.material == nullptr) continue;
    for (uint32_t layer : item.material->layers) {
      if (layer == NoMaterialId) break;
      const MaterialEntry* entry = MaterialLibrary::Entry(layer);
      if (entry == nullptr || entry->name.Empty()) continue;
      const std::string name(entry->name.View());
      platform::Texture* texture = manager->FindTexture(name.c_str());
      if (IsRequestableTexture(texture) && std::find(out->begin(), out->end(), texture) == out->end()) {
        out->push_back(texture);
      }
    }
  }
}

}  // namespace

bool RequestNodeTextures(TextureRequestRegistry* registry, SceneNode* const* nodes, int32_t count, int32_t kind) {
  if (registry == nullptr || kind < 0 || kind >= TextureRequestLevels) return false;
  auto* request = new (std::nothrow) TextureRequest();
  if (request == nullptr) return false;
  std::vector<platform::Texture*> textures;
  platform::TextureManager* manager = registry->Manager();
  if (manager != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      if (nodes[i] != nullptr) AddMaterialTextures(nodes[i], manager, &textures);
    }
  }
  // The registry keeps the request until its textures have loaded.
  const bool registered = registry->Register(request, textures.data(), static_cast<int32_t>(textures.size()), kind);
  TextureRequest::Release(request);
  return registered;
}

bool CreateNodeGroupRequest(ScriptRef*, SceneNode* const* nodes, int32_t count, int32_t kind, std::string_view) {
  return RequestNodeTextures(GetTextureRequestRegistry(), nodes, count, kind);
}

}  // namespace engine
