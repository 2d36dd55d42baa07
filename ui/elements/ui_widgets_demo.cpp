#include "ui/elements/ui_widgets_demo.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "ui/elements/ui_input_element.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_misc_widgets.h"
#include "ui/elements/ui_pair_list.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/script/ui_value_records.h"
#include "core/objects/ui_class_desc.h"
#include "ui/ui_definition_registry.h"
#include "ui/ui_descriptors.h"
#include "engine/run_report.h"

namespace engine {

namespace {

struct WidgetsDemo {
  ScriptVm* vm = nullptr;
  std::vector<ClassRef> classes;
  std::vector<ScriptRef> widgets;
  int32_t attached = 0;
  int32_t styleRules = 0;
  EngineString definition{"none"};
  int32_t listRows = 0;
  int32_t pairRows = 0;
  // The second line: widgets driven from the movie's side.
  size_t listClassIndex = 0;
  int32_t driven = 0;
  int32_t filledRows = 0;
  bool listReady = false;
  bool dropdownOpen = false;
  int32_t stepperIndex = -1;
  bool contentLoaded = false;
  int32_t clicksHeard = 0;
};

// The run's native click handler: counts the clicks it hears.
class CountClicks : public UiClickHandler {
 public:
  explicit CountClicks(int32_t* count) : count_(count) {}
  void OnClicked(UiInputElement*) override { ++*count_; }

 private:
  int32_t* count_;
};

// The row class of the run's list: the list makes its rows by this name.
constexpr const char* DemoRowClass = "DemoRow";
// The drop-down's open list is made by this name from its descriptor, and
// makes its rows as the run's list does.
constexpr const char* DemoPopupClass = "DemoPopup";
constexpr const char* DemoPopupSettings =
    R"({"item": {"class": "DemoPopup", "symbol": "Button", "item": {"class": "DemoRow", "symbol": "Button"}}})";
WidgetsDemo* g_demo = nullptr;

// The run's definition documents, served from memory: a record and the
// settings of the list.
bool ReadDemoDefinition(std::string_view path, std::string* text) {
  if (path == UiDefinitionRegistry::ResolveFileName("demo_row").View()) {
    *text = "definition = { type = \"UiDescriptorSingle\" }";
    return true;
  }
  if (path == UiDefinitionRegistry::ResolveFileName("demo_list").View()) {
    *text = R"({"definition": {"type": "UiDescriptorSingle", "rowSymbol": "Button", "class": "DemoRow"}})";
    return true;
  }
  return false;
}

// What the movie does when it shows a row: the list hears the event.
UiValue NewRow(UiList* list) {
  UiView* context = list->GetDisplayContext();
  if (context == nullptr || context->Movie() == nullptr) return UiValue();
  return context->Movie()->AttachSymbol(list->displayValue, "Button", "");
}
void ShowRow(UiList* list, int32_t index, const UiValue& row) {
  const UiValue args[3] = {UiValue(), UiValue::Int(index), row};
  for (UiEventHandler* handler : list->handlers) {
    if (SameEventName(handler->GetEventName(), UiListNames::RowCreated)) handler->Call(args, 3);
  }
}

ScriptRef Make(WidgetsDemo& d, const char* name, void (*load)(ScriptClass*), ScriptObject* viewObject) {
  ClassRef c = d.vm->CreateClass(name);
  load(c.Get());
  d.classes.push_back(c);
  ScriptRef ref;
  d.vm->CreateObject(d.vm->ObjectAllocator(), c, &ref);
  if (UiElement* e = UiAnyElementOf(ref.Get())) {
    e->SetView(viewObject);
    e->Load(EngineString("Button"));
    if (e->IsAttached()) ++d.attached;
  }
  d.widgets.push_back(ref);
  return ref;
}

// Counts the widgets of the second line that are attached.
void CountDriven(WidgetsDemo& d, const ScriptRef& ref) {
  if (UiElement* e = UiAnyElementOf(ref.Get()); e != nullptr && e->IsAttached()) ++d.driven;
}

ScriptRef NewStrings(std::initializer_list<const char*> texts) {
  ScriptRef array;
  if (!NewScriptArray(&array, ScriptType::String())) return array;
  for (const char* text : texts) GetScriptArray(array)->PushBack(ScriptValue::FromString(text));
  return array;
}

// A list of five items filled and made ready by the movie's events, a
// drop-down opened from its descriptor, a stepper stepped through its
// filter and change events, and content loaded into a loader.
void DriveWidgets(WidgetsDemo& d, ScriptObject* viewObject, const UiSettingsDocument& listSettings) {
  ScriptRef listRef;
  d.vm->CreateObject(d.vm->ObjectAllocator(), d.classes[d.listClassIndex], &listRef);
  if (UiList* list = UiListOf(listRef.Get()); list != nullptr && listSettings != nullptr) {
    list->descriptor = WidgetDescriptorFromSettings(listSettings, "UiList");
    list->SetView(viewObject);
    list->Load(EngineString("Button"));
    CountDriven(d, listRef);
    UiValue display = list->displayValue;
    if (UiNode* node = display.Node()) {
      node->SetMethod(UiListNames::ItemCount, UiFunction([](UiMovie*, const UiValue*, UiValue*, const UiValue*,
                                                            uint32_t) { return true; }));
    }
    ScriptRef ready = list->SetItems(NewStrings({"one", "two", "three", "four", "five"}));
    const int32_t itemCount = GetScriptArray(list->items) != nullptr ? GetScriptArray(list->items)->Count() : 0;
    for (int32_t i = 0; i < itemCount; ++i) {
      const UiValue args[3] = {UiValue(), UiValue::Int(i), NewRow(list)};
      display.DispatchEvent(UiListNames::RowCreated, args, 3);
    }
    display.DispatchEvent(UiListNames::ItemsReady, nullptr, 0);
    d.filledRows = list->RowCount();
    d.listReady = GetScriptPromiseState(ready) == ScriptPromiseState::Resolved;
  }
  d.widgets.push_back(listRef);

  ScriptRef combo = Make(d, "UiComboBox", &LoadUiComboBoxClass, viewObject);
  if (UiComboBox* dropdown = UiComboBoxOf(combo.Get())) {
    auto popupSettings = std::make_shared<MemberDocument>();
    if (MemberDocument::ParseView(DemoPopupSettings, *popupSettings)) {
      dropdown->descriptor = WidgetDescriptorFromSettings(popupSettings, "UiComboBox");
    }
    dropdown->SetItemStrings(NewStrings({"low", "high"}));
    dropdown->OpenList();
    d.dropdownOpen = dropdown->DropList() != nullptr;
    CountDriven(d, combo);
  }

  ScriptRef stepperRef = Make(d, "UiOptionStepper", &LoadUiOptionStepperClass, viewObject);
  if (UiOptionStepper* stepper = UiOptionStepperOf(stepperRef.Get())) {
    stepper->SetItems(NewStrings({"easy", "normal", "hard"}));
    const UiValue proposal[3] = {UiValue::Int(0), UiValue::Int(1), UiValue::Int(1)};
    UiValue landing;
    stepper->displayValue.DispatchEvent(UiSmallWidgetNames::StepperFilter, proposal, 3, &landing);
    UiValue change = stepper->GetDisplayContext() != nullptr && stepper->GetDisplayContext()->Movie() != nullptr
                         ? stepper->GetDisplayContext()->Movie()->CreateObject("Object", nullptr, 0)
                         : UiValue();
    change.SetMember(UiWidgetNames::EventIndex, landing.Code() == UiInt ? landing : UiValue::Int(0));
    stepper->displayValue.DispatchEvent(UiSmallWidgetNames::StepperChange, &change, 1);
    d.stepperIndex = stepper->index;
    CountDriven(d, stepperRef);
  }

  ScriptRef loaderRef = Make(d, "UiContentLoader", &LoadUiContentLoaderClass, viewObject);
  if (UiContentLoader* loader = UiContentLoaderOf(loaderRef.Get())) {
    ScriptRef loaded = loader->LoadContent(EngineString("intro"));
    loader->displayValue.DispatchEvent(UiMiscWidgetNames::Loaded, nullptr, 0);
    d.contentLoaded = GetScriptPromiseState(loaded) == ScriptPromiseState::Resolved;
    CountDriven(d, loaderRef);
  }

  // A button clicked in the movie: its native click handler hears it.
  ScriptRef buttonRef = Make(d, "UiInputElement", &LoadUiInputElementClass, viewObject);
  if (UiInputElement* button = UiInputElementOf(buttonRef.Get())) {
    button->SetPrimaryHandler(true);
    if (UiClickHandlerList* list = button->GetClickHandlers()) {
      list->push_back(std::make_shared<CountClicks>(&d.clicksHeard));
    }
    button->displayValue.DispatchEvent(UiInputElementNames::TextChange, nullptr, 0);
    CountDriven(d, buttonRef);
  }
}

}  // namespace

void StartWidgetsDemo(ScriptVm* vm, ScriptObject* viewObject) {
  if (vm == nullptr || g_demo != nullptr) return;
  auto* d = new WidgetsDemo();
  d->vm = vm;
  ScriptRef field = Make(*d, "UiTextField", &LoadUiTextFieldClass, viewObject);
  Make(*d, "UiTextArea", &LoadUiTextAreaClass, viewObject);
  Make(*d, "UiOptionStepper", &LoadUiOptionStepperClass, viewObject);
  Make(*d, "UiSlider", &LoadUiSliderClass, viewObject);
  ClassRef ruleClass = vm->CreateClass("UiTextStyleRule");
  LoadUiTextStyleRuleClass(ruleClass.Get());
  d->classes.push_back(ruleClass);
  ScriptRef rules;
  if (NewScriptArray(&rules, ScriptType::Object("UiTextStyleRule"))) {
    for (const char* name : {"h1", "em"}) {
      ScriptRef rule;
      vm->CreateObject(vm->ObjectAllocator(), ruleClass, &rule);
      if (auto* native = const_cast<UiTextStyleRule*>(UiTextStyleRuleOf(rule.Get()))) native->name = EngineString(name);
      GetScriptArray(rules)->PushBack(ScriptValue::FromObject(rule.Get()));
    }
  }
  if (UiTextField* f = UiTextFieldOf(field.Get())) {
    d->styleRules = ApplyTextStyleRules(f->GetDisplayContext(), f->displayValue, rules);
  }
  DeclareUiReferenceTypes();
  UiDefinitionRegistry* definitions = GetUiDefinitions();
  definitions->SetReader(&ReadDemoDefinition);
  if (UiDefinitionEntry* entry = definitions->GetEntry("demo_row")) d->definition = entry->Name();
  // The list's settings come from its definition in member form.
  const bool memberDocuments = UiDefinitionRegistry::UseMemberDocuments();
  UiDefinitionRegistry::SetUseMemberDocuments(true);
  UiDefinitionRef listDefinition;
  const bool haveList = definitions->LoadDefinition("demo_list", &listDefinition);
  UiDefinitionRegistry::SetUseMemberDocuments(memberDocuments);
  definitions->SetReader(nullptr);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler rowLoader(&LoadUiElementClass);
    environment->Register(NameHash(DemoRowClass), &rowLoader);
    const ScriptEnvironmentHandler popupLoader(&LoadUiListClass);
    environment->Register(NameHash(DemoPopupClass), &popupLoader);
  }
  ClassRef listClass = vm->CreateClass("UiList");
  LoadUiListClass(listClass.Get());
  d->listClassIndex = d->classes.size();
  d->classes.push_back(listClass);
  ScriptRef listRef;
  vm->CreateObject(vm->ObjectAllocator(), listClass, &listRef);
  if (UiList* list = UiListOf(listRef.Get()); list != nullptr && haveList) {
    list->descriptor = WidgetDescriptorFromSettings(std::make_shared<MemberDocument>(listDefinition.member), "UiList");
    list->SetView(viewObject);
    list->Load(EngineString("Button"));
    if (list->IsAttached()) ++d->attached;
    const UiValue rows[3] = {NewRow(list), NewRow(list), NewRow(list)};
    for (int32_t i = 0; i < 3; ++i) ShowRow(list, i, rows[i]);
    // A row shown again keeps its element.
    ShowRow(list, 0, rows[0]);
    d->listRows = list->RowCount();
    if (d->definition.View() == "demo_row") d->definition = EngineString("demo_list");
  }
  d->widgets.push_back(listRef);
  // A pair list of two rows under a content element.
  ScriptRef pair = Make(*d, "UiPairList", &LoadUiPairListClass, viewObject);
  if (UiPairList* pairList = UiPairListOf(pair.Get())) {
    const ClassRef elementClass = UiElementClass();
    std::vector<ScriptRef> parts;
    for (int32_t i = 0; i < 4; ++i) {
      ScriptRef element;
      vm->CreateObject(vm->ObjectAllocator(), elementClass, &element);
      if (UiElement* e = UiElementOf(element.Get())) {
        e->SetView(viewObject);
        e->Load(EngineString("Button"));
      }
      parts.push_back(element);
    }
    pairList->SetContent(parts[0].Get());
    pairList->AddRow(parts[1].Get(), parts[2].Get());
    pairList->AddRow(nullptr, parts[3].Get());
    d->pairRows = static_cast<int32_t>(pairList->pairRows.size());
    for (ScriptRef& part : parts) d->widgets.push_back(part);
  }
  // The first line counts only the widgets above.
  const int32_t attached = d->attached;
  if (haveList) DriveWidgets(*d, viewObject, std::make_shared<MemberDocument>(listDefinition.member));
  d->attached = attached;
  g_demo = d;
}

void StopWidgetsDemo() {
  WidgetsDemo* d = g_demo;
  if (d == nullptr) return;
  g_demo = nullptr;
  AddRunReportF("ui", "widgets: %d attached, list %d rows from %s, %d style rules, pair list %d rows",
              d->attached, d->listRows, d->definition.View().data(), d->styleRules, d->pairRows);
  AddRunReportF("ui", "%d widgets driven, %d rows, list %s, content %s, %d button click heard natively", d->driven,
              d->filledRows, d->listReady && d->dropdownOpen && d->stepperIndex == 1 ? "ready" : "not ready",
              d->contentLoaded ? "loaded" : "not loaded", d->clicksHeard);
  d->widgets.clear();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(NameHash(DemoRowClass));
    environment->Unregister(NameHash(DemoPopupClass));
  }
  UnregisterUiListClass();
  UnregisterUiComboBoxClass();
  UnregisterUiContentLoaderClass();
  UnregisterUiPairListClass();
  UnregisterUiTextFieldClass();
  UnregisterUiTextAreaClass();
  UnregisterUiOptionStepperClass();
  UnregisterUiSliderClass();
  UnregisterUiInputElementClass();
  UnregisterUiTextStyleRuleClass();
  d->classes.clear();
  GetUiDefinitions()->Clear();
  delete d;
}

}  // namespace engine
