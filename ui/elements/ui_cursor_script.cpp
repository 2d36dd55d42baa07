// The script class of UiCursor (0x9a343605): 4 script members, 1 method and
// 6 properties, and its registration.
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

using UiCursorScript = NativeScriptClass<UiCountedClassTraits<UiCursor, UiCursor::ClassHash, &GetUiCursorTable, false>>;

bool CustomActiveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiCursor, 0>(vm, self, argc, argv,
                               [result](UiCursor* c, ScriptArguments&) { ReturnBool(result, c->IsCustomCursorActive()); });
}
bool HideOutsideGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiCursor>(vm, self, argc, value, [](UiCursor* c, ScriptValue* v) { ReturnBool(v, c->hideOutside); });
}
// The argument is converted first and stored only if that worked, so a bad value leaves the old
// setting in place. The other setters here follow the same order.
bool HideOutsideSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiCursor>(vm, self, argc, value, [](UiCursor* c, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) c->hideOutside = v;
  });
}
// The reference is replaced as a whole. The kind of object is not examined here, only that the
// argument converts to an object.
bool AreasSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiCursor>(vm, self, argc, value, [](UiCursor* c, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (!a.Failed()) c->areas = ScriptRef(object);
  });
}
// Goes through SetCursorImage instead of assigning cursorImageName, which is the field the getter
// reads.
bool ImageSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiCursor>(vm, self, argc, value, [](UiCursor* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) c->SetCursorImage(name);
  });
}

using CursorTable = ScriptBindingTableOf<11>;

// The row counts must add up to the size in CursorTable: 4 members, 1 method and 6 properties make
// 11. A new row needs that number raised too.
void BuildTable(CursorTable& t) {
  const std::initializer_list<uint32_t> members = {UiCursor::PrimaryDownMember, UiCursor::PrimaryUpMember,
                                                   UiCursor::SecondaryDownMember, UiCursor::SecondaryUpMember};
  const std::initializer_list<UiMethodRow> methods = {
      {0xaa5043e1u, &CustomActiveThunk, &CheckSignatureOf<expect::Bool>},
  };
  constexpr uint32_t Native = ScriptPropertyNativeAccessors;
  // The two Native rows are those whose setter does more than store a value: SetWheelLines, for
  // example, turns 0 or -5 into 1 and keeps 3. The cursor coordinates are computed on reading and
  // refuse writes.
  const std::initializer_list<UiPropertyRow> properties = {
      {0xb2a656ebu, &HideOutsideGet, &HideOutsideSet, ScriptPropertyPlainField},
      {0xb3678e3cu, &UiObjectFieldGet<&UiCursor::areas>, &AreasSet, ScriptPropertyPlainField},
      {0x59d3cb2au, &UiStringFieldGet<&UiCursor::cursorImageName>, &ImageSet, Native},
      {0x032a78dau, &UiFloatGet<&UiCursor::CursorX>, &RejectPropertyWrite, ScriptPropertyReadOnly},
      {0x9812219fu, &UiFloatGet<&UiCursor::CursorY>, &RejectPropertyWrite, ScriptPropertyReadOnly},
      {0x8f131d20u, &UiIntFieldGet<&UiCursor::wheelLines>, &UiIntSet<&UiCursor::SetWheelLines>, Native},
  };
  AddUiRows(t, members, methods, properties);
}

}  // namespace

// The table is constructed on the first call, and later calls return the same address.
// UiCursorScript names this function as a template argument, so both sides work on one table.
ScriptBindingTable* GetUiCursorTable() {
  static CursorTable table(&BuildTable);
  return &table;
}

void RegisterUiCursorClass() { UiCursorScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiCursorClass(ScriptClass* scriptClass) { UiCursorScript::Register(scriptClass); }
void UnregisterUiCursorClass() { UiCursorScript::Release(); }
UiCursor* UiCursorOf(ScriptObject* object) { return UiCursorScript::NativeOf(object); }

}  // namespace engine
