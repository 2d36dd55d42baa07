/*
 * Walks a folder tree recursively until one entry's name equals the wanted one; that first match
 * ends every level of the recursion, and only then is the output path written.
 */
#include "gameobjects/world/world_folders.h"

#include <string>
#include <vector>

#include "engine/files.h"
#include "platform/os/files.h"

namespace engine {

namespace {

constexpr size_t MaxSearchPath = 4096;

bool Search(std::string_view fileName, const std::string& folder, int depth, EngineString* path) {
  std::vector<std::string> names;
  // A folder that can't be listed counts as holding no match, so the caller moves on to its next
  // entry.
  if (!platform::ListDirectory(folder, {}, platform::ListAll | platform::ListNoLinks, &names)) return false;
  for (const std::string& name : names) {
    const std::string joined = JoinPath(folder, name);
    if (joined.size() > MaxSearchPath) continue;
    // The size test comes first because a two-character name minus the four of ".wld" would wrap
    // and make substr throw.
    if (name.size() >= WorldFileExtension.size() &&
        std::string_view(name).substr(name.size() - WorldFileExtension.size()) == WorldFileExtension) {
      if (name != fileName) continue;
      *path = EngineString(std::string_view(joined));
      return true;
    }
    // A link loop or a very deep tree ends here rather than exhausting the stack.
    if (depth < WorldSearchMaxDepth && Search(fileName, joined, depth + 1, path)) return true;
  }
  return false;
}

}  // namespace

bool SceneFileSearch(std::string_view fileName, std::string_view folder, EngineString* path) {
  if (path == nullptr) return false;
  return Search(fileName, std::string(folder), 0, path);
}

bool IsPlainFileName(std::string_view name) {
  // Dots are refused as a pair anywhere, so "a..b" fails while "a.b" passes.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return name.find_first_of("/\\:") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace engine
