// Stand-in of the one piece of the UI manager's movie cache that the movie
// list's reader calls: the screen name of a file name (the same as
// ui/ui_movie_cache.cpp, kept in step with it), without the rest of the
// cache and the movie runtime it drives.
#include "script/utility/templates.h"
#include "ui/ui_manager.h"

namespace engine {

EngineString UiManager::StripExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.find(ExtensionSeparator, slash == std::string_view::npos ? 0 : slash + 1);
  return EngineString(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace engine

// The template registry installs the object-writing hooks at the UI's
// start-up, which never runs here; a read of a file never saves a template.
namespace script {
void SetTemplateHooks(const TemplateHooks*) {}
}  // namespace script
