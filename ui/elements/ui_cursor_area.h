#pragma once
// The area objects of a cursor's input areas: script objects whose native
// part holds {left, top, right, bottom} inline. The module that defines the
// class hands it over with SetUiCursorAreaClass.
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

void SetUiCursorAreaClass(ScriptClass* areaClass);
void SetUiCursorAreaCallbacks(ScriptClass* areaClass);
// A new area; out is null without the class.
void NewUiCursorArea(const float (&rect)[4], ScriptRef* out);
// The rectangle of an area object; false for anything else.
bool ReadUiCursorArea(const ScriptRef& ref, float (&out)[4]);

}  // namespace engine
