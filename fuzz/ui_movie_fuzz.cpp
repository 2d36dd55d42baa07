// Feeds arbitrary bytes to the movie runtime stand-in's file reader, and on
// any movie that loads makes an instance, walks its display tree and
// advances it, so that a loaded movie never leads outside its limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/uimovie/ui_movie_runtime.h"

using namespace engine;

namespace {

int Walk(const UiValue& value, int depth) {
  int count = 1;
  if (depth > 64) return count;
  value.VisitChildren([&count, depth](const char*, const UiValue& child) { count += Walk(child, depth + 1); });
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineString error;
  UiRef<UiMovieDef> def = UiMovieDef::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!def) return 0;
  UiRef<UiMovie> movie = def->CreateInstance(UiInstanceRecord{});
  if (!movie) return 0;
  Walk(movie->RootValue(), 0);
  for (const auto& item : def->Exports()) movie->AttachSymbol(UiValue(), item.first.View(), "");
  movie->Advance(1.0f, 0, true);
  UiValue out;
  movie->GetVariable(&out, "a.b.c");
  return 0;
}
