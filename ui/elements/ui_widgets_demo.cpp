#include "ui/elements/ui_widgets_demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_small_widgets.h"
#include "ui/elements/ui_text_widgets.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_class_desc.h"
#include "ui/ui_definition_registry.h"
#include "ui/ui_descriptors.h"

namespace engine {

namespace {

struct WidgetsDemo {
  ScriptVm* vm = nullptr;
  std::vector<ClassRef> classes;
  std::vector<ScriptRef> widgets;
  int32_t attached = 0;
  int32_t styleRules = 0;
  EngineString definition{"none"};
};
WidgetsDemo* g_demo = nullptr;

// The run's one definition document, served from memory.
bool ReadDemoDefinition(std::string_view path, std::string* text) {
  if (path != UiDefinitionRegistry::ResolveFileName("demo_row").View()) return false;
  *text = "definition = { type = \"UiDescriptorSingle\" }";
  return true;
}

ScriptRef Make(WidgetsDemo& d, const char* name, void (*load)(ScriptClass*), ScriptObject* viewObject) {
  ClassRef c = d.vm->CreateClass(name);
  load(c.Get());
  d.classes.push_back(c);
  ScriptRef ref;
  d.vm->CreateObject(d.vm->ObjectAllocator(), c, &ref);
  if (UiElement* e = UiWidgetElementOf(ref.Get())) {
    e->SetView(viewObject);
    e->Load(EngineString("Button"));
    if (e->IsAttached()) ++d.attached;
  }
  d.widgets.push_back(ref);
  return ref;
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
  definitions->SetReader(nullptr);
  g_demo = d;
}

void StopWidgetsDemo() {
  WidgetsDemo* d = g_demo;
  if (d == nullptr) return;
  g_demo = nullptr;
  // Lists and pair lists are not part of this run: their row counts are 0.
  std::printf("ui widgets: %d attached, list %d rows from definition %s, %d style rules, pair list %d rows\n",
              d->attached, 0, d->definition.View().data(), d->styleRules, 0);
  d->widgets.clear();
  UnregisterUiTextFieldClass();
  UnregisterUiTextAreaClass();
  UnregisterUiOptionStepperClass();
  UnregisterUiSliderClass();
  UnregisterUiTextStyleRuleClass();
  d->classes.clear();
  GetUiDefinitions()->Clear();
  delete d;
}

}  // namespace engine
