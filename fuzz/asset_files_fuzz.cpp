// The readers of asset files and the documents the asset service sends.
// Byte 0 modulo 6 picks the reader; the rest is its input:
//   0  a navigation build descriptor's tagged binary form (its own part,
//      then its settings), written again and read back after a good read;
//   1  a texture header file, read within the inspector's bound, and the
//      size records of every quality level;
//   2  the transport's codec dictionary file (the input up to its first 0
//      byte, as a file), then the rest decompressed against it, and
//      compressed and decompressed again, which must give it back;
//   3  a mesh document, in its text form and as JSON;
//   4  the asset service's documents: the folder rules, a changed file
//      read as a document (through the file layer), a settings document
//      and the object texts for a world of three named objects;
//   5  a class definition reloaded from a JSON document over the class's
//      old default type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/reflection/object_type_registry.h"
#include "core/scene/scene.h"
#include "diagnostics/tools/texture_stats.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/log.h"
#include "engine/stream.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/object_type.h"
#include "memory_file.h"
#include "net/transport/payload_codecs.h"
#include "render/scene/asset_sync.h"
#include "script/utility/mesh_document.h"
#include "world/navigation/nav_build_descriptor.h"

namespace {

using namespace engine;

void NavDescriptor(const uint8_t* data, size_t size) {
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  NavBuildDescriptor descriptor;
  if (!descriptor.ReadBinary(reader)) return;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  if (!descriptor.WriteBinary(writer)) std::abort();
  MemoryStream again(out.Data(), static_cast<size_t>(out.Position()));
  TaggedBinaryReader second(again);
  NavBuildDescriptor back;
  if (!back.ReadBinary(second)) std::abort();
}

void Texture(const uint8_t* data, size_t size) {
  TextureHeader header;
  if (!ParseTextureHeader(data, size < TextureHeaderReadLimit ? size : TextureHeaderReadLimit, &header)) return;
  for (int32_t level = 0; level < 7; ++level) {
    const TextureSizeRecord record = TextureSizeRecord::FromHeader(header, "fuzz_ui", level);
    if (record.droppedLevels < 0 || record.bytes < 0) std::abort();
  }
}

void Dictionary(const uint8_t* data, size_t size) {
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t dictionary = end != nullptr ? static_cast<size_t>(end - data) : size;
  fuzzing::MemoryFile file(data, dictionary);
  static DictionaryCodec* codec = DictionaryCodec::Create("");
  if (codec == nullptr) std::abort();
  if (!codec->LoadDictionary(file.Path()) || codec->DictionarySize() != static_cast<int32_t>(dictionary)) std::abort();
  const uint8_t* payload = end != nullptr ? end + 1 : data + size;
  const auto length = static_cast<int32_t>(data + size - payload);
  static std::vector<uint8_t> out(kCodecBufferBytes);
  static std::vector<uint8_t> back(kCodecBufferBytes);
  int32_t written = 0;
  codec->Decompress(payload, length, out.data(), static_cast<int32_t>(out.size()), &written);
  if (codec->Compress(payload, length, out.data(), static_cast<int32_t>(out.size()), &written) != CodecResult::Ok) {
    return;
  }
  int32_t restored = 0;
  if (codec->Decompress(out.data(), written, back.data(), static_cast<int32_t>(back.size()), &restored) !=
          CodecResult::Ok ||
      restored != length || (length > 0 && std::memcmp(back.data(), payload, static_cast<size_t>(length)) != 0)) {
    std::abort();
  }
}

void Mesh(std::string_view text) {
  DocumentNode node;
  DocumentTextError error;
  if (ParseDocumentText(text, node, error)) {
    script::MeshGeometry geometry;
    EngineString texture;
    script::ReadMeshDocument(node.GetTable(), &geometry, &texture);
  }
  MemberDocument document;
  ParseResult result;
  if (MemberDocument::Parse(text, document, result)) {
    script::MeshGeometry geometry;
    EngineString texture;
    script::ReadMeshDocument(&document, &geometry, &texture);
  }
}

class RuleSink : public AssetRuleSink {
 public:
  void RegisterRule(std::string_view, std::string_view, int32_t, const std::vector<AssetPattern>&,
                    const std::vector<AssetPattern>&) override {}
  void AddPattern(std::vector<AssetPattern>* list, std::string_view pattern) override {
    list->push_back({std::string(pattern), {}, {}});
  }
};

void AssetDocuments(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MemberDocument rules;
  ParseResult result;
  if (MemberDocument::Parse(text, rules, result)) {
    RuleSink sink;
    ApplyAssetSyncRules(&sink, rules);
  }
  // A changed file of a class that scripts do not know and that refuses to
  // reload by name: the file is read as its document.
  static const AssetSyncHooks hooks = [] {
    AssetSyncHooks made;
    made.reloadByName = [](std::string_view, std::string_view, bool* known) {
      *known = true;
      return false;
    };
    made.boundToScripts = [](std::string_view) { return false; };
    made.reloadFromDocument = [](std::string_view, std::string_view, const MemberDocument&) { return true; };
    return made;
  }();
  SetAssetSyncHooks(&hooks);
  fuzzing::MemoryFile file(data, size);
  const AssetSyncState state;
  OnAssetFileChanged(state, file.Path());
  SetAssetSyncHooks(nullptr);
  Scene world;
  for (const char* name : {"crate", "lamp"}) {
    SpawnRecord record;
    record.name = EngineString(name);
    world.spawnRecords.push_back(std::move(record));
  }
  world.descriptors.push_back({EngineString("door"), MemberDocument::NewObject()});
  ApplySettingsDocument(state, &world, "fuzz", text);
  ApplyObjectTexts(state, &world, "fuzz", data, size);
}

void ClassDefinition(std::string_view text) {
  static PropertyDesc* property = RegisterComponentType(GetNavClassDesc(), "FuzzClass", "fuzz",
                                                        {[]() -> DescriptorBase* { return new ObjectType; }});
  if (property == nullptr) std::abort();
  MemberDocument document;
  ParseResult result;
  if (!MemberDocument::Parse(text, document, result)) return;
  // Twice: the second reads over the first's default.
  ReloadClassDefinition(GetNavClassDesc(), "FuzzClass", &document);
  ReloadClassDefinition(GetNavClassDesc(), "FuzzClass", &document);
  property->defaultDescriptor.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetStandardErrorLogging(false);
  if (size < 1) return 0;
  const uint8_t pick = data[0] % 6;
  ++data;
  --size;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  switch (pick) {
    case 0: NavDescriptor(data, size); break;
    case 1: Texture(data, size); break;
    case 2: Dictionary(data, size); break;
    case 3: Mesh(text); break;
    case 4: AssetDocuments(data, size); break;
    default: ClassDefinition(text); break;
  }
  return 0;
}
