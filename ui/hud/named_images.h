#pragma once
// Named image slots: a UI movie shows what a view renders. A slot names a
// target (an object whose native part renders into a texture), a texture
// size and an image name. Enabled, it asks for a render texture of that
// size and makes it the view's render target; once the UI runtime made an
// image under the slot's name, that image shows the slot's texture. The UI
// host reports images made and released through two hooks; one per-frame
// pass applies the requests, bindings and releases.
#include <atomic>
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

struct ScriptBindingTable;
class UiTexture;

// What a slot writes into its target: render into a texture (1) or not
// (-1), and the texture's size.
struct RenderToTextureState {
  int32_t mode = -1;
  int32_t width = 0;
  int32_t height = 0;
};
// The state behind a target object, installed by the module that owns such
// objects; null for objects that render into no texture.
using RenderToTextureFunction = RenderToTextureState* (*)(ScriptObject* target);
void SetRenderToTextureFunction(RenderToTextureFunction function);

class NamedImageSlot {
 public:
  static constexpr uint32_t ClassHash = 0xec37aa33u;

  NamedImageSlot() = default;
  NamedImageSlot(const NamedImageSlot&) = delete;
  NamedImageSlot& operator=(const NamedImageSlot&) = delete;
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // At the last count the slot's texture and name are queued for release.
  static void Release(NamedImageSlot* slot);

  void SetEnabled(bool on);
  bool IsEnabled() const { return enabled != 0; }
  void SetName(const EngineString& name);
  EngineString GetName() const { return boundName; }
  WeakRef Weak();

  WeakRefBlock* weakBlock = nullptr;
  std::atomic<int32_t> count{1};
  ScriptRef target;
  int32_t width = -1;
  int32_t height = -1;
  int32_t textureId = -1;
  EngineString boundName;
  EngineString pendingName;
  uint8_t enabled = 0;

 private:
  ~NamedImageSlot();
};

// The UI host's hooks (ImageHookFunction) and the per-frame pass.
void OnUiImageCreated(void* image);   // a UiTexture
void OnUiImageReleased(void* image);  // a UiTexture
void ProcessNamedImages();
// Empties the tables (shutdown and tests); the textures are freed.
void ResetNamedImages();
// Images bound since start; images currently known by name.
int64_t NamedImagesBound();
int32_t NamedImageCount();

// The frame's texture registry: a render texture of the size under a new
// id (-1 for a side outside 1 to 16384), and its release.
int32_t AllocateTextureId(int32_t width, int32_t height);
void FreeTextureId(int32_t id);

NamedImageSlot* NamedImageSlotOf(ScriptObject* object);
void LoadNamedImageSlotClass(ScriptClass* scriptClass);
void ReleaseNamedImageSlotClass();
ClassRef NamedImageSlotClass();
ScriptBindingTable* GetNamedImageSlotTable();

}  // namespace engine
