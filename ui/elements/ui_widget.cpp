/*
 * Ties a widget's lifetime to the updated list of one view.
 */
#include "ui/elements/ui_widget.h"

namespace engine {

UiWidget::UiWidget() {
  if (UiView* view = GetDisplayContext()) view->AddUpdatable(this);
}

UiWidget::~UiWidget() {
  // Asks the remembered view, not the display context, which may differ by now.
  if (updatingView_ != nullptr) updatingView_->RemoveUpdatable(this);
}

}  // namespace engine
