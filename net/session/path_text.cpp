#include "net/session/path_text.h"

#include <string>

#include "engine/hash.h"
#include "engine/script/values/script_type.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

using platform::FindLayout;

// A text buffer that keeps at most kPathTextCapacity characters.
class PathText {
 public:
  void Append(std::string_view piece) {
    const size_t room = kPathTextCapacity - text_.size();
    text_.append(piece.substr(0, room < piece.size() ? room : piece.size()));
  }
  EngineString Take() const { return EngineString(std::string_view(text_)); }

 private:
  std::string text_;
};

const MemberInfo* MemberOf(const ScriptClass* scriptClass, uint32_t index) {
  const ClassLayout* layout = FindLayout(scriptClass);
  return layout != nullptr ? layout->Member(index) : nullptr;
}

ScriptClass* MemberClass(const ScriptClass* owner, const MemberInfo& member) {
  return ClassOfTypeNear(owner, member.GetType());
}

}  // namespace

ScriptClass* ClassOfTypeNear(const ScriptClass* context, const ScriptType& type) {
  if (context == nullptr || type.Kind() != ScriptTypeKind::Object) return nullptr;
  return platform::ClassOfType(context->Vm(), type);
}

EngineString FormatClassFieldPath(const ScriptClass* scriptClass, const FieldPath& path) {
  PathText text;
  const ScriptClass* current = scriptClass;
  for (int32_t i = 0; i < path.count && i < kMaxPathSteps; ++i) {
    const MemberInfo* member = MemberOf(current, path.steps[i] >> 1);
    if (member == nullptr) break;
    text.Append(".");
    text.Append(member->name.View());
    current = MemberClass(current, *member);
  }
  return text.Take();
}

EngineString FormatDescriptorFieldPath(const NetDescriptorRoot* root, const FieldPath& path) {
  PathText text;
  if (root == nullptr) return text.Take();
  ClassRef current = root->OwnClass();
  for (int32_t i = 0; i < path.count && i < kMaxPathSteps; ++i) {
    const uint32_t step = path.steps[i];
    if ((step & 1) != 0) {
      const uint32_t child = step >> 1;
      if (child >= static_cast<uint32_t>(root->ChildCount())) break;
      ClassRef childClass = root->ChildClass(static_cast<int32_t>(child));
      text.Append("[");
      text.Append(GetAttributeText(net_attributes::NestedObject, childClass.Get()).View());
      text.Append("]");
      current = std::move(childClass);
      continue;
    }
    const MemberInfo* member = MemberOf(current.Get(), step >> 1);
    if (member == nullptr) break;
    text.Append(".");
    text.Append(member->name.View());
    current = ClassRef::FromClass(MemberClass(current.Get(), *member));
  }
  return text.Take();
}

uint32_t HashFieldPath(const ClassOrObjectRef& root, const FieldPath& path) {
  const EngineString text = FormatFieldPathOf(root, path);
  return text.Empty() ? 0u : NameHash(text.View());
}

EngineString FormatFieldPathOf(const ClassOrObjectRef& root, const FieldPath& path) {
  switch (root.Kind()) {
    case 1: return FormatClassFieldPath(root.GetClass().Get(), path);
    case 2: return FormatDescriptorFieldPath(root.Root(), path);
    default: return EngineString();
  }
}

EngineString FormatValuePath(const ScriptClass* rootClass, const ValuePath& path) {
  PathText text;
  const ScriptClass* context = rootClass;
  ScriptType current = ScriptType::Object(rootClass != nullptr ? rootClass->Name().View() : std::string_view());
  for (int32_t i = 0; i < path.count && i < kMaxPathSteps; ++i) {
    const ValuePathElement& element = path.elements[i];
    if (element.kind < 0 || element.kind > 2) break;
    ScriptType next;
    if (!GetValueElementType(context, current, element, &next)) {
      text.Append("<?>");
      break;
    }
    if (element.kind == 0) {
      const MemberInfo* member = MemberOf(ClassOfTypeNear(context, current), static_cast<uint32_t>(element.index));
      text.Append(".");
      text.Append(member->name.View());
      text.Append(":");
      text.Append(next.Name());
    } else if (element.kind == 1) {
      text.Append(std::string("[").append(std::to_string(element.index)) + "]");
    } else {
      text.Append("{");
      text.Append(element.key.View());
      text.Append("}");
    }
    current = next;
  }
  return text.Take();
}

const MemberInfo* FindMemberAtPath(const ScriptClass* scriptClass, const FieldPath& path) {
  const MemberInfo* found = nullptr;
  const ScriptClass* current = scriptClass;
  for (int32_t i = 0; i < path.count && i < kMaxPathSteps; ++i) {
    found = MemberOf(current, path.steps[i] >> 1);
    if (found == nullptr) return nullptr;
    current = MemberClass(current, *found);
  }
  return found;
}

const MemberInfo* FindDescriptorMemberAtPath(const NetDescriptorRoot* root, const FieldPath& path) {
  if (root == nullptr || path.count <= 0 || path.count > kMaxPathSteps || (path.steps[path.count - 1] & 1) != 0) {
    return nullptr;
  }
  ClassRef current = root->OwnClass();
  bool atRoot = true;
  for (int32_t i = 0; i + 1 < path.count; ++i) {
    const uint32_t step = path.steps[i];
    ClassRef next;
    if ((step & 1) != 0) {
      // Children are always taken from the root's list.
      if (!atRoot || (step >> 1) >= static_cast<uint32_t>(root->ChildCount())) return nullptr;
      next = root->ChildClass(static_cast<int32_t>(step >> 1));
    } else {
      const MemberInfo* member = MemberOf(current.Get(), step >> 1);
      if (member == nullptr) return nullptr;
      next = ClassRef::FromClass(MemberClass(current.Get(), *member));
    }
    if (!next) return nullptr;
    current = std::move(next);
    atRoot = false;
  }
  return MemberOf(current.Get(), path.steps[path.count - 1] >> 1);
}

const MemberInfo* FindMemberAtPathOf(const ClassOrObjectRef& root, const FieldPath& path) {
  switch (root.Kind()) {
    case 1: return FindMemberAtPath(root.GetClass().Get(), path);
    case 2: return FindDescriptorMemberAtPath(root.Root(), path);
    default: return nullptr;
  }
}

bool GetValueElementType(const ScriptClass* context, const ScriptType& type, const ValuePathElement& element,
                         ScriptType* out) {
  if (element.kind == 0) {
    const MemberInfo* member =
        MemberOf(ClassOfTypeNear(context, type), static_cast<uint32_t>(element.index));
    if (member == nullptr) return false;
    *out = member->GetType();
    return true;
  }
  if (element.kind == 1 || element.kind == 2) {
    const ScriptType* item = ContainerItemType(type);
    if (item == nullptr) return false;
    *out = *item;
    return true;
  }
  return false;
}

bool GetStepTypeOf(const ClassOrObjectRef& root, uint32_t step, ScriptType* out) {
  if (root.Kind() != 1 && root.Kind() != 2) return false;
  if ((step & 1) != 0) {
    NetDescriptorRoot* descriptor = root.Root();
    if (descriptor == nullptr || (step >> 1) >= static_cast<uint32_t>(descriptor->ChildCount())) return false;
    const ClassRef child = descriptor->ChildClass(static_cast<int32_t>(step >> 1));
    if (!child) return false;
    *out = ScriptType::Object(child->Name().View());
    return true;
  }
  const MemberInfo* member = MemberOf(root.GetClass().Get(), step >> 1);
  if (member == nullptr) return false;
  *out = member->GetType();
  return true;
}

EngineString GetAttributeText(std::string_view attribute, const ScriptClass* scriptClass) {
  const ClassLayout* layout = FindLayout(scriptClass);
  const ScriptAttribute* found = layout != nullptr ? layout->Attribute(attribute) : nullptr;
  if (found == nullptr || found->values.empty() || found->values[0].Tag() != ScriptValueTag::String) {
    return EngineString();
  }
  return *found->values[0].AsString();
}

bool ClassHasAttribute(std::string_view attribute, const ScriptClass* scriptClass) {
  const ClassLayout* layout = FindLayout(scriptClass);
  return layout != nullptr && layout->Attribute(attribute) != nullptr;
}

}  // namespace engine
