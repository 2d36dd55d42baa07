// The UI's readers of files. Byte 0 modulo 4 picks the reader, byte 1 a
// variant; the rest is its input:
//   0  a UI definition file (node-tree form, or the member-document form
//      for an odd byte 1) as the definitions registry reads it for a
//      name, into a record of the descriptor type it names, and read
//      again into the held entry;
//   1  a widget descriptor document (its class, attributes and nested
//      references);
//   2  a template document, as an instance of the UI descriptor type that
//      byte 1 picks among the declared ones;
//   3  a movie folder's listing: the rest split at each '/' into file
//      names, made as empty files in a folder of the process's own (gone
//      after each input), then read through the movie list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/template_registry.h"
#include "core/objects/ui_class_desc.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/ui_definition_registry.h"
#include "ui/ui_descriptors.h"
#include "ui/ui_movie_list.h"
#include "ui/ui_template_registry.h"

namespace {

using namespace engine;

std::string_view g_file;
bool ReadInput(std::string_view, std::string* text) {
  text->assign(g_file.data(), g_file.size());
  return true;
}

struct Ui {
  Ui() {
    SetStandardErrorLogging(false);
    SetScriptEnvironment(&environment);
    DeclareUiReferenceTypes();
    SetTemplateClassRegistry(GetUiTemplateRegistry());
    char pattern[] = "/tmp/ui-movies-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] { rmdir(folderName); });
    folderName = folder.c_str();
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  std::string folder;
  static const char* folderName;
};
const char* Ui::folderName = nullptr;

void Definition(bool member, std::string_view text) {
  UiDefinitionRegistry* registry = GetUiDefinitions();
  registry->Clear();
  UiDefinitionRegistry::SetUseMemberDocuments(member);
  g_file = text;
  registry->SetReader(&ReadInput);
  if (registry->GetEntry("fuzz") != nullptr) registry->ReloadEntry("fuzz", nullptr);
  registry->Clear();
  registry->SetReader(nullptr);
  UiDefinitionRegistry::SetUseMemberDocuments(false);
}

void Widget(std::string_view text) {
  MemberDocument document;
  ParseResult result;
  if (!MemberDocument::Parse(text, document, result)) return;
  EngineString error;
  const UiDescriptorRef read = ReadWidgetDescriptor(&document, &error);
  if (read == nullptr) return;
  ReferenceSymbol(read.get());
}

void Template(uint8_t variant, std::string_view text) {
  MemberDocument document;
  if (!MemberDocument::ParseView(text, document)) return;
  const int32_t types = GetUiClassDesc()->TypeCount();
  if (types == 0) std::abort();
  const MemberDesc* type = GetUiClassDesc()->TypeAt(variant % types);
  ScriptRef made = GetUiTemplateRegistry()->CreateInstance("fuzz_0", type, document);
  (void)made;
}

void Movies(const std::string& folder, std::string_view text) {
  std::vector<std::string> made;
  size_t start = 0;
  for (size_t i = 0; i <= text.size() && made.size() < 32; ++i) {
    if (i < text.size() && text[i] != '/') continue;
    std::string name(text.substr(start, i - start));
    start = i + 1;
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos || name.size() > 200) {
      continue;
    }
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) continue;
    std::fclose(f);
    made.push_back(path);
  }
  UiMovieList list;
  list.folder = EngineString(folder);
  UiMovieListReader reader;
  if (!reader.Open(list)) std::abort();
  UiMovieListEntry entry;
  int32_t entries = 0;
  while (reader.Next(&entry)) {
    if (++entries > static_cast<int32_t>(made.size())) std::abort();
    entry.Trim();
  }
  reader.Close();
  for (const std::string& path : made) unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static Ui* ui = new Ui();
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[0] % 4) {
    case 0: Definition((data[1] & 1) != 0, text); break;
    case 1: Widget(text); break;
    case 2: Template(data[1], text); break;
    default: Movies(ui->folder, text); break;
  }
  return 0;
}
