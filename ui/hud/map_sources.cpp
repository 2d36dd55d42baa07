/*
 * Keeps one replaceable function per lookup in an atomic pointer and forwards each lookup to it
 * once the object has passed the live test.
 */
#include "ui/hud/map_sources.h"

#include <atomic>

#include "engine/script/values/script_object.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

std::atomic<LinkAttachmentFunction> g_linkAttachment{nullptr};
ENGINE_HOOK_SLOT(LinkAttachmentFunction, "map HUD", g_linkAttachment.load() != nullptr);
std::atomic<OwnerViewMatrixFunction> g_ownerViewMatrix{nullptr};
ENGINE_HOOK_SLOT(OwnerViewMatrixFunction, "map HUD", g_ownerViewMatrix.load() != nullptr);

bool Live(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

}  // namespace

LinkAttachmentFunction SetLinkAttachmentFunction(LinkAttachmentFunction function) {
  // Swapping in one atomic step means two installers running at once cannot both be handed the
  // same predecessor.
  return g_linkAttachment.exchange(function);
}
OwnerViewMatrixFunction SetOwnerViewMatrixFunction(OwnerViewMatrixFunction function) {
  return g_ownerViewMatrix.exchange(function);
}

TransformAttachment* GetLinkAttachment(ScriptObject* link) {
  // Loaded once, so the null test and the call use the same pointer even if a setter swaps it in
  // between.
  const LinkAttachmentFunction function = g_linkAttachment.load();
  return function != nullptr && Live(link) ? function(link) : nullptr;
}

// Skips the live test, so the caller must make it, as MapWidget::Update does per marker.
LinkAttachmentFunction GetLinkAttachmentFunction() { return g_linkAttachment.load(); }

bool GetOwnerViewMatrix(ScriptObject* owner, Matrix4* out) {
  const OwnerViewMatrixFunction function = g_ownerViewMatrix.load();
  // When either of the first two tests fails, `out` is left unwritten.
  return function != nullptr && Live(owner) && function(owner, out);
}

}  // namespace engine
