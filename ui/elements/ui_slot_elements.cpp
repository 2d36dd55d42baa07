/*
 * Builds a slot's display object from one of two symbols and swaps it when the view reports that
 * the awaited resource has come or gone. The Available bit says which symbol is wanted and
 * FromSymbol which path made the current object; Rebuild acts when they differ. The panel kind
 * just binds its fields at attach.
 */
#include "ui/elements/ui_slot_elements.h"

#include <string>

#include "platform/scriptvm/script_vm.h"
#include "script/shared/log_emitters.h"
#include "ui/world/ui_field_binding.h"

namespace engine {

namespace {

const TypedLogSite<const char*, const char*> g_symbolMissing(5, "ui", "ui symbol slot: no symbol {} for {}");

}  // namespace

UiSymbolSlot::~UiSymbolSlot() { StopListening(); }

void UiSymbolSlot::StopListening() {
  if ((slotFlags & Registered) == 0) return;
  slotFlags &= ~Registered;
  // The anchor can outlive its view, so the view pointer is tested before the slot takes itself
  // off the listener list.
  if (listenedView_ != nullptr && listenedView_->view != nullptr) listenedView_->view->RemoveResourceListener(this);
  listenedView_.reset();
}

void UiSymbolSlot::OnAttached() {
  UiElement::OnAttached();
  if ((slotFlags & Registered) != 0) return;
  UiView* context = GetDisplayContext();
  // Registered stays clear here, so a later attach with a view can still register.
  if (context == nullptr) return;
  slotFlags |= Registered;
  listenedView_ = context->AnchorBlock();
  context->AddResourceListener(this);
}

void UiSymbolSlot::CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent) {
  if (out == nullptr) return;
  if (source.Empty()) {
    UiElement::CreateDisplayObject(out, source, parent);
    return;
  }
  if ((slotFlags & Available) == 0) {
    UiValue made;
    UiElement::CreateDisplayObject(&made, source, parent);
    if (made.IsLive()) {
      slotFlags &= ~FromSymbol;
      *out = made;
      return;
    }
  }
  // Set before the attempt, so even an empty fallback counts as the symbol path and Rebuild does
  // not try it again.
  slotFlags |= FromSymbol;
  if (!symbol.Empty()) {
    UiValue made;
    UiElement::CreateDisplayObject(&made, symbol, parent);
    if (made.IsLive()) {
      *out = made;
      return;
    }
    g_symbolMissing.Log(symbol.CStr(), source.CStr());
    if (ScriptVm* vm = GetScriptVm()) {
      ScriptError error;
      ScriptVm::MakeError(&error, "the symbol slot's symbol '" + std::string(symbol.View()) + "' cannot be made");
      vm->SetError(error);
    }
  }
  UiElement::CreateDisplayObject(out, EngineString(), parent);
}

void UiSymbolSlot::OnAvailable() {
  slotFlags |= Available;
  Rebuild();
}

void UiSymbolSlot::OnUnavailable() {
  slotFlags &= ~Available;
  Rebuild();
}

void UiSymbolSlot::Rebuild() {
  if (sourceText.Empty()) return;
  // With Available just set and FromSymbol clear the two differ, so a rebuild runs; with both set
  // or both clear it stops here.
  if (((slotFlags & Available) != 0) == ((slotFlags & FromSymbol) != 0)) return;
  if (displayValue.IsLive()) {
    UiValue parent;
    displayValue.GetParent(&parent);
    if (parent.IsLive()) {
      displayValue.RemoveFromParent();
      displayValue = UiValue::Null();
    }
  }
  // A copy, so that Load is not handed a reference to the very field it may rewrite.
  const EngineString source = sourceText;
  Load(source);
}

void UiPanel::OnAttached() {
  UiElement::OnAttached();
  // The children bound here stay where the movie placed them.
  BindElementFields(GetScriptObject(), displayValue, false, true);
}

}  // namespace engine
