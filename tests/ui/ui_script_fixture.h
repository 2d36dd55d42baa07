/*
 * Gives UI tests a script VM, the classes whose native side they exercise and a loaded movie to
 * attach elements to. SetUp installs the environment before it registers the classes, then loads
 * the movie and hands the view to the manager. TearDown takes this apart again and puts the
 * previous environment back just before the base fixture ends. CountEntries stands apart from the
 * fixture and sums up a binding table as one comparable value.
 */
#pragma once
// A manager, a script VM and environment with the UI classes registered, a
// view on a movie with two symbols and helpers to make script objects.
#include <gtest/gtest.h>

#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"
#include "tests/ui/ui_test_support.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/ui_screen_hooks.h"

namespace engine::testing_ui {

// What a binding table binds, by kind (properties by their flags).
struct TableCounts {
  int members = 0, methods = 0, plain = 0, native = 0, readOnly = 0;
  bool slotsInOrder = true;
  friend bool operator==(const TableCounts&, const TableCounts&) = default;
};
inline TableCounts CountEntries(ScriptBindingTable* table) {
  TableCounts counts;
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    // Entry i must sit at 16 + 8 * i, so the first three are at 16, 24 and 32; one mismatch clears
    // the flag for good.
    if (entry->SlotOffset() != 16 + 8 * i) counts.slotsInOrder = false;
    if (entry->Kind() == ScriptEntryKind::Member) ++counts.members;
    if (entry->Kind() == ScriptEntryKind::Method) ++counts.methods;
    if (entry->Kind() == ScriptEntryKind::Property) {
      // The flags are compared whole, so a value that is neither exactly plain field nor exactly
      // read-only counts as native.
      const uint32_t flags = static_cast<const ScriptPropertyEntry*>(entry)->flags;
      (flags == ScriptPropertyPlainField ? counts.plain : flags == ScriptPropertyReadOnly ? counts.readOnly : counts.native)++;
    }
  }
  return counts;
}

constexpr const char* ElementMovie = R"({"stage": {"width": 1280, "height": 720},
  "root": {"children": [{"name": "focusManager", "children": [{"name": "placed", "display": {"x": 40, "y": 2}}]},
                        {"name": "stage"}]},
  "symbols": {"Panel": {"members": {"name": "panel", "width": 64, "height": 32, "index": 7, "text": "t"}},
              "Box": {"members": {"index": "seven"}}}})";

// The environment points at vm and is declared after it, so it is built later and destroyed
// earlier.
struct ElementFixture : testing_ui::ManagerFixture {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef elementClass, vectorClass, promiseClass, viewClass;
  UiView view;

  void SetUp() override {
    ManagerFixture::SetUp();
    previous = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("ScriptVector2");
    SetScriptVector2Callbacks(vectorClass.Get());
    SetScriptVector2Class(vectorClass.Get());
    promiseClass = vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    viewClass = vm.CreateClass("UiMovieView");
    LoadUiMovieViewClass(viewClass.Get());
    RegisterUiScreenFunctions();
    // Registering the screen functions leaves one handler for the element class; a failed ASSERT
    // ends SetUp here, before that class is made.
    ASSERT_EQ(environment.HandlerCount(UiElement::ClassHash), 1);
    elementClass = vm.CreateClass("UiElement");
    LoadUiElementClass(elementClass.Get());
    files->AddFile("elements.uimovie", ElementMovie);
    view.Load("elements", EngineString(), 0);
    ASSERT_NE(view.Movie(), nullptr);
    manager->focusedView = &view;
  }
  void TearDown() override {
    // The manager holds the view by address, so the pointer is cleared before the view is
    // destroyed.
    manager->focusedView = nullptr;
    view.Destroy();
    UnregisterUiScreenFunctions();
    EXPECT_EQ(environment.HandlerCount(UiElement::ClassHash), 0);
    EXPECT_FALSE(UiElementClass());
    SetScriptVector2Class(nullptr);
    SetScriptPromiseClass(nullptr);
    viewClass = ClassRef();
    promiseClass = ClassRef();
    elementClass = ClassRef();
    vectorClass = ClassRef();
    SetScriptEnvironment(previous);
    ManagerFixture::TearDown();
  }

  ScriptRef NewElement() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), elementClass, &ref);
    return ref;
  }
  ScriptRef NewView() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), viewClass, &ref);
    return ref;
  }
  UiNode* NodeOf(UiElement* e) { return e->displayValue.Node(); }
};

}  // namespace engine::testing_ui
