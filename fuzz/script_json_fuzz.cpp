// Feeds arbitrary bytes, as JSON that the online service or its
// notification document hands to scripts, to the script-side JSON
// conversion. A script VM stand-in holds a small class family: Shape
// {size: int}, Circle (a Shape) {size, label: string}, Holder {shape:
// Shape, count: float, name: string} and the array and map classes. Byte 0
// modulo 6 picks the reader, the rest is the JSON:
//   0  an object from its self-describing text (the service client's form),
//      written back as text when one was made
//   1  a Holder value from a document, written back as a document
//   2  an array of Shapes from a document (the typed family) and from a
//      keyed document (the listeners' family)
//   3  a map of ints from a document object, written back
//   4  the notification document (groups, items and their payload texts),
//      read from a file, delivered to a listener holder without a listener
//   5  a Holder object filled from a keyed document
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "memory_file.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "services/script/json_conversion.h"
#include "services/script/listener_notifications.h"
#include "services/script/value_conversion.h"

namespace {

using namespace engine;

struct Scripts {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef shape, circle, holder;

  Scripts() {
    SetScriptEnvironment(&environment);
    environment.BuildClass(ScriptArrayClassName);
    environment.BuildClass(ScriptMapClassName);
    shape = Declare("Shape", {{"size", ScriptType::Int()}});
    circle = Declare("Circle", {{"size", ScriptType::Int()}, {"label", ScriptType::String()}}, shape);
    holder = Declare("Holder", {{"shape", ScriptType::Object("Shape")}, {"count", ScriptType::Float()},
                                {"name", ScriptType::String()}});
  }
  ClassRef Declare(std::string_view name, std::initializer_list<std::pair<const char*, ScriptType>> fields,
                   const ClassRef& parent = ClassRef()) {
    ClassRef made = environment.BuildClass(name);
    platform::ClassLayout* layout = platform::LayoutOf(made.Get());
    for (const auto& field : fields) layout->AddMember(field.first, platform::FieldMember, field.second);
    if (parent) layout->SetParent(parent);
    return made;
  }
};

void FromText(std::string_view text) {
  const EngineString json(text);
  ScriptValue out;
  EngineString className;
  if (!ScriptObjectFromJsonText(&out, &className, &json)) return;
  const ScriptRef object = out.ToObjectRef();
  if (!object) return;
  EngineString back;
  ScriptObjectToJsonText(&back, &object);
  if (back.Empty()) std::abort();
}

void Converted(std::string_view text, uint8_t reader, Scripts& scripts) {
  MemberDocument document;
  ParseResult parsed;
  if (!MemberDocument::Parse(text, document, parsed)) return;
  const ScriptType holderType = ScriptType::Object("Holder");
  const ScriptType shapeType = ScriptType::Object("Shape");
  switch (reader) {
    case 1: {
      ScriptValue value;
      ScriptValueFromDocument(&holderType, &value, &document);
      MemberDocument back;
      ScriptValueToDocument(&back, &holderType, &value);
      break;
    }
    case 2: {
      ScriptValue typed, keyed;
      ScriptArrayFromDocument(&shapeType, &typed, &document);
      FieldArrayFromKeyedDocument(&shapeType, &keyed, &document);
      if (const ScriptRef array = keyed.ToObjectRef(); array && GetScriptArray(array) == nullptr) std::abort();
      break;
    }
    case 3: {
      const ScriptType mapType = MakeScriptMapType(ScriptType::Int());
      ScriptValue map;
      ScriptMapFromDocument(&mapType, &map, &document);
      if (const ScriptRef made = map.ToObjectRef()) {
        const ScriptType intType = ScriptType::Int();
        MemberDocument back;
        ScriptMapToDocument(&back, &intType, GetScriptMap(made));
        if (MemberDocument::GetSize(&back) > MemberDocument::GetSize(&document)) std::abort();
      }
      break;
    }
    default: {
      ScriptRef object;
      scripts.vm.CreateObject(scripts.vm.ObjectAllocator(), scripts.holder, &object);
      if (!object) std::abort();
      FillObjectFromKeyedDocument(&object, &document);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scripts* scripts = [] {
    SetStandardErrorLogging(false);
    return new Scripts;
  }();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint8_t reader = data[0] % 6;
  if (reader == 0) {
    FromText(text);
  } else if (reader == 4) {
    fuzzing::MemoryFile file(data + 1, size - 1);
    SetNotificationDocumentPath(file.Path());
    ScriptListenerHolder* holder = ScriptListenerHolder::Create();
    DeliverNotificationDocument();
    ScriptListenerHolder::Release(holder);
    SetNotificationDocumentPath({});
  } else {
    Converted(text, reader, *scripts);
  }
  return 0;
}
