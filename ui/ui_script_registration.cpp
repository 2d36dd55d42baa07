/*
 * Registers the UI's script classes and global functions with the script environment and removes
 * them at shutdown. Row lists from elsewhere set the order, and each hash in them is looked up in
 * two tables here that give the calls to make; a hash in neither table is passed over. Native base
 * relations are declared before the class rows are walked, and descriptor types are numbered
 * during that walk. An optional observer is told of rows as they are registered and of class rows
 * as they are removed.
 */
#include "ui/ui_script_registration.h"

#include <atomic>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_input_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_button_widgets.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_pair_list.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/script/ui_small_records.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_descriptors.h"
#include "ui/ui_global_functions.h"
#include "ui/world/ui_world_markers.h"

namespace engine {

namespace {

// The rows whose classes are built: how each registers its handler and how
// it removes it again with its class reference.
struct BuiltRow {
  // The key Find searches by. The first match wins, so a second row with the same hash would never
  // be reached.
  uint32_t hash;
  void (*registerRow)();
  void (*unregisterRow)();
};

// The position of a row here has no effect on registration order. The bare element classes share
// one pair of functions that take a hash, so captureless lambdas wrap them to fit the plain
// function pointers.
constexpr BuiltRow Built[] = {
    {UiElement::ClassHash, &RegisterUiElementClass, &UnregisterUiElementClass},
    {UiMovieView::ClassHash, &RegisterUiMovieViewClass, &UnregisterUiMovieViewClass},
    {UiObjectPairRecord::ClassHash, &RegisterUiObjectPairRecordClass, &UnregisterUiObjectPairRecordClass},
    {UiFloatObjectRecord::ClassHash, &RegisterUiFloatObjectRecordClass, &UnregisterUiFloatObjectRecordClass},
    {UiInputElement::ClassHash, &RegisterUiInputElementClass, &UnregisterUiInputElementClass},
    {UiInputEventRecord::ClassHash, &RegisterUiInputEventRecordClass, &UnregisterUiInputEventRecordClass},
    {UiScalarTriple::ClassHash, &RegisterUiScalarTripleClass, &UnregisterUiScalarTripleClass},
    {UiTextStyleRule::ClassHash, &RegisterUiTextStyleRuleClass, &UnregisterUiTextStyleRuleClass},
    {UiWorldPlainClassHash, &RegisterUiWorldPlainClass, &UnregisterUiWorldPlainClass},
    {UiWorldTargetClassHash, &RegisterUiWorldTargetClass, &UnregisterUiWorldTargetClass},
    {UiWorldMarker::ClassHash, &RegisterUiWorldMarkerClass, &UnregisterUiWorldMarkerClass},
    {UiWorldPanel::ClassHash, &RegisterUiWorldPanelClass, &UnregisterUiWorldPanelClass},
    {UiWorldMarkerManager::ClassHash, &RegisterUiWorldMarkerManagerClass, &UnregisterUiWorldMarkerManagerClass},
    {UiTextField::ClassHash, &RegisterUiTextFieldClass, &UnregisterUiTextFieldClass},
    {UiTextArea::ClassHash, &RegisterUiTextAreaClass, &UnregisterUiTextAreaClass},
    {UiOptionStepper::ClassHash, &RegisterUiOptionStepperClass, &UnregisterUiOptionStepperClass},
    {UiSlider::ClassHash, &RegisterUiSliderClass, &UnregisterUiSliderClass},
    {UiButton::ClassHash, &RegisterUiButtonClass, &UnregisterUiButtonClass},
    {UiLabel::ClassHash, &RegisterUiLabelClass, &UnregisterUiLabelClass},
    {UiMenu::ClassHash, &RegisterUiMenuClass, &UnregisterUiMenuClass},
    {UiMenuItem::ClassHash, &RegisterUiMenuItemClass, &UnregisterUiMenuItemClass},
    {UiList::ClassHash, &RegisterUiListClass, &UnregisterUiListClass},
    {UiComboBox::ClassHash, &RegisterUiComboBoxClass, &UnregisterUiComboBoxClass},
    {UiAnchoredWidget::ClassHash, &RegisterUiAnchoredWidgetClass, &UnregisterUiAnchoredWidgetClass},
    {UiContentLoader::ClassHash, &RegisterUiContentLoaderClass, &UnregisterUiContentLoaderClass},
    {UiElementTools::ClassHash, &RegisterUiElementToolsClass, &UnregisterUiElementToolsClass},
    {UiPairList::ClassHash, &RegisterUiPairListClass, &UnregisterUiPairListClass},
    {UiNamedElement::ClassHash, &RegisterUiNamedElementClass, &UnregisterUiNamedElementClass},
    {UiTextElement::ClassHash, &RegisterUiTextElementClass, &UnregisterUiTextElementClass},
    {UiTextMethodElement::ClassHash, &RegisterUiTextMethodElementClass, &UnregisterUiTextMethodElementClass},
    {UiBareElementHashes[0], [] { RegisterUiBareElementClass(UiBareElementHashes[0]); },
     [] { UnregisterUiBareElementClass(UiBareElementHashes[0]); }},
    {UiBareElementHashes[1], [] { RegisterUiBareElementClass(UiBareElementHashes[1]); },
     [] { UnregisterUiBareElementClass(UiBareElementHashes[1]); }},
    {UiBareElementHashes[2], [] { RegisterUiBareElementClass(UiBareElementHashes[2]); },
     [] { UnregisterUiBareElementClass(UiBareElementHashes[2]); }},
    {UiFiveFloatRecord::ClassHash, &RegisterUiFiveFloatRecordClass, &UnregisterUiFiveFloatRecordClass},
    {UiTextHolderRecord::ClassHash, &RegisterUiTextHolderRecordClass, &UnregisterUiTextHolderRecordClass},
    {UiDrawingSurface::ClassHash, &RegisterUiDrawingSurfaceClass, &UnregisterUiDrawingSurfaceClass},
};

// Global-function rows: their binders, registered with RegisterHash and
// removed again at shutdown so a second start binds each once.
struct FunctionRow {
  uint32_t hash;
  // Receives only the script class, not the hash, which is why the placeholder binders carry their
  // hash as a template argument.
  void (*binder)(ScriptClass*);
};
constexpr FunctionRow Functions[] = {
    {0xdf915e6eu, &BindScreenPlaceholderOf<0xdf915e6eu>}, {0x39b83dc2u, &BindScreenPlaceholderOf<0x39b83dc2u>},
    {0xe585aa69u, &BindScreenPlaceholderOf<0xe585aa69u>}, {0x452b27dbu, &BindScreenPlaceholderOf<0x452b27dbu>},
    {0x65010f81u, &BindScreenPlaceholderOf<0x65010f81u>},
    {0xdcda85d2u, &BindUiSwitchFunction},       {0x30a4b6a2u, &BindElementFromSymbolFunction},
    {0x88cc1eb0u, &BindElementFromSymbolAndTagFunction}, {0xa297aa71u, &BindConvertTextFunction},
    {0x9e1f942bu, &BindListMoviesFunction},     {0x1be004c8u, &BindActivateMovieFunction},
    {0x45cf6777u, &BindReleaseMarkedMoviesFunction},
    {0x65b6e6f3u, &BindLoadMovieBytesFunction},     {0xecc979e0u, &BindMemoryFileFunction},
};

// Null for a hash that is not a global function; RegisterRow then goes on to the class table.
const FunctionRow* FindFunction(uint32_t hash) {
  for (const FunctionRow& row : Functions) {
    if (row.hash == hash) return &row;
  }
  return nullptr;
}

// Atomic so that the observer can be exchanged while a row is being reported on another thread.
std::atomic<UiRegistrationObserver> g_observer{nullptr};

const BuiltRow* Find(uint32_t hash) {
  for (const BuiltRow& row : Built) {
    if (row.hash == hash) return &row;
  }
  return nullptr;
}

void Observe(bool registered, uint32_t hash) {
  // The pointer is loaded once into a local, so a change to null between the test and the call
  // does no harm. An observer that has just been replaced may still get one last call.
  if (UiRegistrationObserver observer = g_observer.load()) observer(registered, hash);
}

void RegisterRow(uint32_t hash) {
  // Functions are looked up before classes, and a function hash returns from this branch even when
  // there is no environment, so it never reaches the class table.
  if (const FunctionRow* function = FindFunction(hash)) {
    if (ScriptEnvironment* environment = GetScriptEnvironment()) {
      const ScriptEnvironmentHandler handler(function->binder);
      environment->RegisterHash(hash, &handler);
      Observe(true, hash);
    }
    return;
  }
  const BuiltRow* row = Find(hash);
  // A hash without a row, or a missing environment, is skipped silently: the caller gets no result
  // and the observer no call.
  if (row == nullptr || GetScriptEnvironment() == nullptr) return;
  row->registerRow();
  // Reported after the registration call has returned, so the observer can rely on that call
  // having run.
  Observe(true, hash);
}

// Looks only in the class table. Global functions are removed by the loop in
// UnregisterUiScriptHandlers, which does not call the observer.
void UnregisterRow(uint32_t hash) {
  const BuiltRow* row = Find(hash);
  if (row == nullptr || GetScriptEnvironment() == nullptr) return;
  row->unregisterRow();
  Observe(false, hash);
}

}  // namespace

// Answers from the tables alone: true means that a row exists, not that it is registered at the
// moment.
bool IsUiRegistrationBuilt(uint32_t hash) { return Find(hash) != nullptr || FindFunction(hash) != nullptr; }

// Null turns the reports off. Rows registered earlier are not reported again, so an observer must
// be set before the start to hear of them all.
void SetUiRegistrationObserver(UiRegistrationObserver observer) { g_observer.store(observer); }

bool RegisterPairListClass() {
  RegisterRow(UiPairListClassHash);
  // Type 6 is declared even when RegisterRow skipped the class for want of an environment.
  DeclareUiReferenceType(6);
  return true;
}

// The classes whose natives extend another's (by C++ derivation, the base
// first): the members bound on the base take their objects as self, as
// `UiElement.SetPosition(label, ...)` does.
void DeclareUiNativeBases() {
  // Classes whose declared base is UiElement itself. One that derives from a nearer class is left
  // out and declared below instead.
  constexpr uint32_t Elements[] = {
      UiInputElement::ClassHash, UiCursor::ClassHash,      UiTextField::ClassHash,      UiTextArea::ClassHash,
      UiOptionStepper::ClassHash, UiSlider::ClassHash,     UiButton::ClassHash,         UiLabel::ClassHash,
      UiMenu::ClassHash,          UiMenuItem::ClassHash,   UiList::ClassHash,           UiComboBox::ClassHash,
      UiContentLoader::ClassHash, UiNamedElement::ClassHash, UiTextElement::ClassHash,
      UiTextMethodElement::ClassHash, UiBareElementHashes[0], UiBareElementHashes[1], UiBareElementHashes[2],
      UiDrawingSurface::ClassHash,
  };
  for (uint32_t hash : Elements) platform::DeclareNativeBase(hash, UiElement::ClassHash);
  // These two lines complete a chain: UiPairList leads to UiAnchoredWidget, then to
  // UiInputElement, which the loop above has tied to UiElement. A pair list can thus be self for
  // members bound on any of the three.
  platform::DeclareNativeBase(UiAnchoredWidget::ClassHash, UiInputElement::ClassHash);
  platform::DeclareNativeBase(UiPairList::ClassHash, UiAnchoredWidget::ClassHash);
}

bool RegisterUiScriptHandlers() {
  DeclareUiNativeBases();
  // The class-and-type rows declare the descriptor types that hold UI
  // objects in order, 1 to 5; the pair list's row declares type 6.
  int32_t nextType = 1;
  // The row order fixes the type numbers, so moving one ClassAndType row past another swaps their
  // numbers.
  for (const UiRegistrationRow& row : UiScriptHandlerRows) {
    // Handled apart so that its fixed type 6 does not use up a number: the third ClassAndType row
    // gets 3 whether the pair list stands before or after it.
    if (row.hash == UiPairListClassHash) {
      RegisterPairListClass();
    } else {
      RegisterRow(row.hash);
      // The number advances even if RegisterRow skipped the class, so later types keep their
      // numbers.
      if (row.kind == UiRegistrationKind::ClassAndType) DeclareUiReferenceType(nextType++);
    }
  }
  return true;
}

bool RegisterWorldUiClasses() {
  // Each row is a separate attempt; one that is skipped neither stops the loop nor changes the
  // result, which is true in all cases.
  for (uint32_t hash : UiWorldClassHashes) RegisterRow(hash);
  return true;
}

void UnregisterUiScriptHandlers() {
  // Follows a shutdown list of its own, so a class added to the start-up rows needs an entry there
  // as well to be removed here.
  for (uint32_t hash : UiScriptHandlerShutdown) UnregisterRow(hash);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    // Goes through the whole function table, whichever of its rows the start-up list actually
    // registered.
    for (const FunctionRow& row : Functions) environment->Unregister(row.hash);
  }
}

void UnregisterWorldUiClasses() {
  for (uint32_t hash : UiWorldClassShutdown) UnregisterRow(hash);
  // The two marker classes: their handlers, then their class references.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(UiWorldTargetClassHash);
    environment->Unregister(UiWorldPlainClassHash);
  }
  // Called outside the environment test, so these two run even when the environment is already
  // gone, unlike the rows that go through UnregisterRow.
  UnregisterUiWorldTargetClass();
  UnregisterUiWorldPlainClass();
}

// Separate from the other two removals; UnregisterUiScreenFunctions calls it last. Without an
// environment it does nothing, as UnregisterRow returns early.
void UnregisterPairListClass() { UnregisterRow(UiPairListClassHash); }

}  // namespace engine
