// The shader blob codec measured over shader modules: every module named on
// the command line is gathered as SPIR-V, encoded into a blob (without its
// debug instructions with --strip) and gathered again as that blob; then the
// codec's report of the largest contributors goes to standard output.
//
//   shader_blob_stats [--strip] FILE...
//
// A FILE ending in .spv is read as SPIR-V words; one ending in .vert, .frag
// or .comp is GLSL, compiled to SPIR-V 1.3 first (a source that needs an
// include is not compiled and is named on standard error). The exit status
// is 0 when at least one module was measured and every file was read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/glsl_compiler.h"
#include "codecs/shaderblob/shader_blob.h"

namespace {

// A module larger than this is no shader of ours: refused before it is read.
constexpr std::streamoff MaxModuleBytes = 64ll << 20;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool ReadFileBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > MaxModuleBytes) return false;
  in.seekg(0);
  out->assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(in.read(out->data(), size));
}

// The module's words, or empty with a reason on standard error.
std::vector<uint32_t> ModuleWords(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, &bytes)) {
    std::fprintf(stderr, "%s: not read (missing, unreadable or over 64 MB)\n", path.c_str());
    return {};
  }
  if (EndsWith(path, ".spv")) {
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
  }
  engine::GlslStage stage;
  if (EndsWith(path, ".vert")) {
    stage = engine::GlslStage::Vertex;
  } else if (EndsWith(path, ".frag")) {
    stage = engine::GlslStage::Fragment;
  } else if (EndsWith(path, ".comp")) {
    stage = engine::GlslStage::Compute;
  } else {
    std::fprintf(stderr, "%s: neither SPIR-V (.spv) nor a GLSL stage (.vert, .frag, .comp)\n", path.c_str());
    return {};
  }
  engine::GlslCompileResult compiled = engine::CompileGlsl(bytes, stage, true, false);
  if (compiled.words.empty()) std::fprintf(stderr, "%s: not compiled: %s\n", path.c_str(), compiled.log.c_str());
  return std::move(compiled.words);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t flags = 0;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--strip") {
      flags |= engine::StripDebugInstructions;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: shader_blob_stats [--strip] FILE...\n");
    return 2;
  }
  engine::ShaderBlobStats* stats = engine::CreateShaderBlobStats();
  if (stats == nullptr) return 1;
  bool allRead = true;
  int measured = 0;
  for (const std::string& path : paths) {
    const std::vector<uint32_t> words = ModuleWords(path);
    std::vector<uint8_t> blob;
    // Encoded first, so that a module the codec refuses adds no counts.
    if (words.empty() || !engine::CompressShaderBlob(words.data(), words.size() * 4, blob, flags) ||
        !engine::GatherSpirvStats(stats, words.data(), words.size() * 4) ||
        !engine::GatherShaderBlobStats(stats, blob.data(), blob.size())) {
      if (!words.empty()) std::fprintf(stderr, "%s: not a SPIR-V 1.0 to 1.3 module the codec takes\n", path.c_str());
      allRead = false;
      continue;
    }
    ++measured;
  }
  if (measured > 0) engine::PrintShaderBlobStats(stats);
  engine::DestroyShaderBlobStats(stats);
  return measured > 0 && allRead ? 0 : 1;
}
