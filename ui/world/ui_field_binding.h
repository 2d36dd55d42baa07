#pragma once
// Element fields of UI script classes: a field whose type is an element
// class and that carries the binding attribute gets an element (made when
// the field is empty) attached to a child display object of its owner's
// display object: the one the attribute's last text argument names as a
// path, or, without arguments, the child named like the field.
//
// Also two small member operations on display values, and the guard that
// brackets changes of root elements with the root update hooks.
#include <cstdint>

#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class ScriptObject;
class UiElement;

// The attribute that marks element fields for binding; the input element's
// marked-element passes read the same mark.
inline constexpr const char* UiBoundFieldAttribute = "UiChild";
// Nested bindings (an element bound by a field binds its own fields when it
// is attached) stop at this depth, so a field that leads back to its owner
// cannot recurse without end.
inline constexpr int32_t UiFieldBindingMaxDepth = 32;

// Binds every marked element field of `object`'s class, in member order,
// under `parent`; each bound element takes isRoot and keepPosition before it
// is attached. Fields that are not data, not of an object type or unmarked
// are left alone; a field whose object is no element is skipped.
void BindElementFields(ScriptObject* object, const UiValue& parent, bool isRoot, bool keepPosition);

// The element behind an object of an element class (its own class or one
// it derives from), null for any other object.
UiElement* BoundElementOf(ScriptObject* object);

// The display value at a path of names separated by the element path
// separator, looked up one level at a time under `parent`; undefined when a
// level is missing or the path is empty.
UiValue ResolveDisplayPath(const UiValue& parent, std::string_view path);

// The member's number as f32 when it is a number (type 5), else 0.
float GetNumberMember(const UiValue& value, const char* member);
// Sets the member to an int value (type 3).
bool SetIntMember(const UiValue& value, const char* member, int32_t number);

// Begin answers whether the element is a root element and then runs the
// begin hook (when installed); End runs the end hook when armed.
struct UiRootChangeGuard {
  static bool Begin(const UiElement* element);
  static void End(bool armed);
};

}  // namespace engine
