#pragma once
// Widget tests: the element fixture with a widget class made, its script
// members recording what reached them, and display objects whose member
// writes and texts are logged.
#include <string>
#include <vector>

#include "engine/script/binding_table.h"
#include "tests/ui/ui_script_fixture.h"

namespace engine::testing_ui {

struct WidgetFixture : ElementFixture {
  struct Call {
    uint32_t member;
    std::vector<ScriptValue> args;
  };
  std::vector<Call> calls;  // in the order they ran
  std::vector<EngineString> writes, texts;
  std::vector<ClassRef> classes;

  void TearDown() override {
    calls.clear();
    classes.clear();
    ElementFixture::TearDown();
  }
  // Makes the class and has each script member of its table record its calls.
  ClassRef MakeClass(const char* name, void (*load)(ScriptClass*), ScriptBindingTable* table) {
    ClassRef c = vm.CreateClass(name);
    load(c.Get());
    for (int32_t i = 0; i < table->EntryCount(); ++i) {
      const ScriptBindingEntry* entry = table->EntryAt(i);
      if (entry->Kind() != ScriptEntryKind::Member) continue;
      const uint32_t hash = entry->MemberHash();
      vm.ImplementMember(c->Scope(), hash,
                         [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                           Call call{hash, {}};
                           for (int32_t a = 0; a < argc; ++a) call.args.push_back(argv[a]);
                           calls.push_back(call);
                           return false;
                         });
    }
    classes.push_back(c);
    return c;
  }
  ScriptRef New(const ClassRef& c) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), c, &ref);
    return ref;
  }
  // A display object of the panel symbol under the root, logged.
  UiValue Display() {
    UiValue display = view.Movie()->AttachSymbol(view.RootValue(), "Panel", "");
    display.Node()->memberWriteLog = &writes;
    display.Node()->textLog = &texts;
    return display;
  }
  std::vector<uint32_t> Pump() {
    vm.EventQueue().Pump();
    std::vector<uint32_t> out;
    for (const Call& call : calls) out.push_back(call.member);
    return out;
  }
  int Count(const std::vector<EngineString>& log, std::string_view name) const {
    int n = 0;
    for (const EngineString& entry : log) n += entry.View() == name ? 1 : 0;
    return n;
  }
  // The entries of the log that are among `names`, in log order.
  std::vector<std::string> Only(const std::vector<EngineString>& log, std::initializer_list<const char*> names) const {
    std::vector<std::string> out;
    for (const EngineString& entry : log) {
      for (const char* name : names) {
        if (entry.View() == name) out.emplace_back(name);
      }
    }
    return out;
  }
  std::vector<std::string> Strings(const std::vector<EngineString>& log) const {
    std::vector<std::string> out;
    for (const EngineString& entry : log) out.emplace_back(entry.View());
    return out;
  }
  // Installs a root function that counts its calls and answers `answer`.
  void CountRootCalls(const char* name, int* counter, UiValue answer = UiValue(),
                      std::vector<UiValue>* seen = nullptr) {
    view.RootValue().Node()->SetMethod(name, UiFunction([counter, answer, seen](UiMovie*, const UiValue*, UiValue* out,
                                                                                const UiValue* args, uint32_t count) {
                                         ++*counter;
                                         if (seen != nullptr) seen->assign(args, args + count);
                                         *out = answer;
                                         return true;
                                       }));
  }
};

}  // namespace engine::testing_ui
