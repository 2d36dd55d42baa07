#pragma once
// UiWidget: a UI element that its display context (a UiView) updates every
// frame. The widget joins the updated list of the context it has when it is
// built and leaves that same list when it goes; a view that goes first lets
// its widgets go, so neither side keeps a dangling pointer.
#include "ui/elements/ui_element.h"

namespace engine {

class UiWidget : public UiElement {
 public:
  UiWidget();
  ~UiWidget() override;

  // The per-frame work; run by the view under its lock.
  virtual void Update() {}

  // The view whose updated list holds the widget, null when none.
  UiView* UpdatingView() const { return updatingView_; }

 private:
  friend class UiView;
  UiView* updatingView_ = nullptr;
};

}  // namespace engine
