#pragma once
// Two element kinds that get their display object differently from the
// widgets: the symbol slot, whose display object comes from a library
// symbol that a child movie of its view may export later (it waits for that
// movie through the view and rebuilds when the movie arrives or goes), and
// the panel, whose attach binds its script object's element fields to the
// child display objects already there, leaving them where the movie put
// them. UI thread only.
#include <cstdint>
#include <memory>

#include "engine/string.h"
#include "ui/elements/ui_element.h"
#include "ui/ui_view.h"

namespace engine {

class UiSymbolSlot : public UiElement, public UiResourceListener {
 public:
  // slotFlags: registered as a resource listener of the view; the resource
  // is available; the current display object was made on the symbol path.
  enum : uint32_t { Registered = 1, Available = 2, FromSymbol = 4 };

  UiSymbolSlot() = default;
  ~UiSymbolSlot() override;

  // After the element's attach the slot waits for its resource through its
  // view (once).
  void OnAttached() override;
  // Without the resource: the element's own symbol (its source); with it,
  // or when that gave nothing: `symbol`, and when that fails too an empty
  // display object, a logged line and a script error.
  void CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent) override;

  void OnAvailable() override;
  void OnUnavailable() override;
  // The symbol the slot waits for (the view finds the exporting movie by it).
  EngineString ResourceName() const override { return symbol; }

  // When availability and the current display object's path disagree: the
  // display object leaves its parent and the slot attaches again by its
  // source, so each change rebuilds at most once.
  void Rebuild();

  EngineString symbol;
  uint32_t slotFlags = 0;

 private:
  void StopListening();
  // The view the slot registered with, while that view exists.
  std::shared_ptr<UiViewAnchor> listenedView_;
};

class UiPanel : public UiElement {
 public:
  void OnAttached() override;
};

}  // namespace engine
