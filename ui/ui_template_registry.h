#pragma once
// The UI class registry as the registry of template objects: its entries
// and descriptor types by name, and instances made of a descriptor type and
// a template document. An instance is a script object of the script class
// of the type's name whose native part holds the descriptor read from the
// document and the instance name.
#include "core/objects/template_registry.h"
#include "engine/string.h"

namespace engine {

class RecordDescriptor;

struct UiTemplateInstance {
  EngineString name;
  RecordDescriptor* descriptor = nullptr;  // one count
  UiTemplateInstance() = default;
  UiTemplateInstance(const UiTemplateInstance&) = delete;
  UiTemplateInstance& operator=(const UiTemplateInstance&) = delete;
  ~UiTemplateInstance();
};

// The instance held by a live template object, else null.
const UiTemplateInstance* GetUiTemplateInstance(const ScriptRef& object);

// The registry the UI module installs.
TemplateClassRegistry* GetUiTemplateRegistry();

// The template functions' registry and the writer that saves a template
// object's descriptor values, installed at the UI module's start-up; the
// removal takes out only what the installation put in.
void InstallUiTemplates();
void RemoveUiTemplates();

}  // namespace engine
