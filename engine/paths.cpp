/*
 * Path handling on text alone; nothing here touches the disk. A caller's path is normalized first,
 * then either refused with an empty string or prefixed with the data folder. IsContainedPath is a
 * separate test on the raw text, and the language number is an independent atomic.
 */
#include "engine/paths.h"

#include <atomic>

namespace engine {

PathSettings& GetPathSettings() {
  static PathSettings settings;
  return settings;
}

std::string NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  // "./" segments say nothing.
  std::string cleaned;
  size_t i = 0;
  while (i < out.size()) {
    // Only a whole "." segment is dropped, so "a./b" keeps its dot. Separators were collapsed
    // first, or ".//a" would end up as the absolute "/a". Example: ".\a//./b" becomes "./a/./b",
    // then "a/b".
    if (out.compare(i, 2, "./") == 0 && (i == 0 || out[i - 1] == '/')) {
      i += 2;
      continue;
    }
    cleaned.push_back(out[i++]);
  }
  return cleaned;
}

namespace {

bool ClimbsOut(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Whole segments are compared, so "..a" passes, while "a/../b" is refused even though it would
    // stay inside.
    if (segment == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string ResolveDataPath(std::string_view path, const PathSettings& settings) {
  const std::string normal = NormalizePath(path);
  if (normal.empty() || ClimbsOut(normal)) return {};
  if (normal.front() == '/') return {};
  std::string base = NormalizePath(settings.dataFolder);
  // Without the dot, an empty folder setting would turn "a.txt" into "/a.txt" at the file-system
  // root.
  if (base.empty()) base.push_back('.');
  if (base.back() != '/') base.push_back('/');
  return base + normal;
}

std::string ResolveFilePath(std::string_view path) { return ResolveDataPath(path, GetPathSettings()); }

bool IsContainedPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    // The last component ends at the end of the text; start then moves past the size and the loop
    // stops.
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {
std::atomic<int32_t> g_language{0};
}

int32_t GetCurrentLanguage() { return g_language.load(std::memory_order_relaxed); }
void SetCurrentLanguage(int32_t language) { g_language.store(language, std::memory_order_relaxed); }

}  // namespace engine
