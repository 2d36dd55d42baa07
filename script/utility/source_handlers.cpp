#include "script/utility/source_handlers.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "platform/host/host_services.h"
#include "platform/scriptvm/script_vm.h"

namespace script {

using namespace engine;

uint8_t ScriptLoadingSwitch = 0;

namespace {

constexpr const char* kCategory = "script";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string WorkingDirectory() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return std::string(buffer.data());
}

// A VM refused the source, or took it and was left in an error state.
bool VmFailed(platform::ScriptVm* vm, bool accepted) { return !accepted || vm->GetError().code != 0; }

std::string_view VmMessage(platform::ScriptVm* vm) { return vm->GetError().message.View(); }

// The handlers' messages: fixed texts around the names, each name cut to a
// length that keeps a message readable.
EngineString Message(std::initializer_list<std::string_view> parts) {
  std::string text;
  bool name = false;
  for (std::string_view part : parts) {
    text.append(name && part.size() > 400 ? part.substr(0, 400) : part);
    name = !name;
  }
  return EngineString(std::string_view(text));
}

EngineString RootFrom(std::string_view root) {
  if (root.empty()) return EngineString();
  std::string text(root);
  // The separator first, so that the normalised root keeps it.
  if (!EngineString(text).EndsWith("/")) text += '/';
  std::string normal = NormalizeFullPath(text);
  if (normal.empty() || normal.back() != '/') normal += '/';
  return EngineString(normal);
}

}  // namespace

const char* SourceExtensionOfMode(int32_t mode) { return mode >= 0 && mode < 3 ? kSourceExtensions[mode] : nullptr; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char a = tail[i], b = suffix[i];
    const bool ascii = static_cast<unsigned char>(a) < 0x80 && static_cast<unsigned char>(b) < 0x80;
    if (ascii ? LowerAscii(a) != LowerAscii(b) : a != b) return false;
  }
  return true;
}

bool TextMatchesAt(std::string_view text, std::string_view pattern, bool ignoreCase, size_t position) {
  if (position >= text.size()) return pattern.empty();
  const std::string_view rest = text.substr(position);
  if (pattern.size() > rest.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char a = rest[i], b = pattern[i];
    const bool fold = ignoreCase && static_cast<unsigned char>(a) < 0x80 && static_cast<unsigned char>(b) < 0x80;
    if (fold ? LowerAscii(a) != LowerAscii(b) : a != b) return false;
  }
  return true;
}

int32_t SourceHandlerBase::SetHandlerError(std::string_view text) {
  failed = 1;
  errorText = EngineString(text);
  return 1;
}

bool ReadSourceBytes(ByteStream& stream, EngineString* out) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const size_t got = stream.Read(chunk, sizeof(chunk));
    if (got == 0) break;
    if (static_cast<int64_t>(bytes.size() + got) > kMaxSourceBytes) return false;
    bytes.append(chunk, got);
  }
  if (stream.IsFailed()) return false;
  *out = EngineString(std::string_view(bytes));
  return true;
}

// ---- the compiling handler -----------------------------------------------------

int32_t CompilingSourceHandler::Load(std::string_view item, ByteStream& stream) {
  if (vm_ == nullptr) return SetHandlerError("no script VM to compile into");
  EngineString bytes;
  if (!ReadSourceBytes(stream, &bytes)) {
    LogDirect(0, 5, kCategory, __func__, "The script source %.*s could not be read", static_cast<int>(item.size()),
              item.data());
    return SetHandlerError(Message({"The script source ", item, " could not be read"}).View());
  }
  // A pending error from an earlier call must not fail this source.
  vm_->ClearError();
  const bool accepted = vm_->CompileSource(item, bytes.CStr(), bytes.Length());
  if (!VmFailed(vm_, accepted)) return 0;
  const std::string_view message = VmMessage(vm_);
  LogDirect(0, 5, kCategory, __func__, "Script compilation failed: %.*s", static_cast<int>(message.size()),
            message.data());
  return SetHandlerError(message);
}

// ---- the filtered handler ------------------------------------------------------

void FilteredSourceHandler::QueryList() const {
  std::vector<EngineString> entries;
  platform::HostGetList(ListKey, &entries);
}

int32_t FilteredSourceHandler::Load(std::string_view item, ByteStream& stream) {
  if (ScriptLoadingSwitch == 0) return 0;
  const char* extension = SourceExtensionOfMode(mode_);
  if (extension != nullptr && !EndsWithIgnoringCase(item, extension)) return 0;
  platform::ScriptVm* vm = environment_ != nullptr ? environment_->Vm() : nullptr;
  if (vm == nullptr) return SetHandlerError("no script VM to compile into");
  EngineString bytes;
  if (!ReadSourceBytes(stream, &bytes)) {
    return SetHandlerError(Message({"The script source ", item, " could not be read"}).View());
  }
  vm->ClearError();
  // The base load: its refusal is the result as it stands.
  if (!vm->CompileSource(item, bytes.CStr(), bytes.Length())) return 1;
  if (vm->GetError().code == 0) return 0;
  const std::string_view message = VmMessage(vm);
  LogDirect(0, 5, kCategory, __func__, "Script compilation failed: %.*s", static_cast<int>(message.size()),
            message.data());
  return SetHandlerError(message);
}

// ---- the rooted handler ---------------------------------------------------------

std::string NormalizeFullPath(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text[0] != '/') text = WorkingDirectory() + "/" + text;
  std::vector<std::string_view> segments;
  const std::string_view view(text);
  size_t at = 0;
  while (at <= view.size()) {
    size_t end = view.find('/', at);
    if (end == std::string_view::npos) end = view.size();
    const std::string_view segment = view.substr(at, end - at);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out.append(segment);
  }
  if (out.empty()) out.push_back('/');
  // A trailing separator names a folder; keep it.
  if (text.back() == '/' && out.back() != '/') out += '/';
  return out;
}

RootedSourceHandler::RootedSourceHandler(std::string_view root1, std::string_view root2)
    : root1_(RootFrom(root1)), root2_(RootFrom(root2)) {}

bool RootedSourceHandler::Resolve(std::string_view item, EngineString* relative, EngineString* full) const {
  if (item.empty()) return false;
  const std::string normal = NormalizeFullPath(item);
  for (const EngineString* root : {&root1_, &root2_}) {
    if (root->Empty() || !EngineString(normal).StartsWith(root->View())) continue;
    if (relative != nullptr) *relative = EngineString(std::string_view(normal).substr(root->Length()));
    if (full != nullptr) *full = EngineString(normal);
    return true;
  }
  return false;
}

int32_t RootedSourceHandler::Load(std::string_view item, ByteStream& stream) {
  (void)stream;  // the source is read from the resolved file
  if (ScriptLoadingSwitch != 0) return 0;
  EngineString relative, full;
  if (!Resolve(item, &relative, &full)) {
    return SetHandlerError(Message({"The script ", item, " lies outside the script folders"}).View());
  }
  FileStream file;
  if (!file.OpenOnPath(full.View(), FileStream::ModeRead)) {
    return SetHandlerError(Message({"The script file ", full.View(), " could not be opened"}).View());
  }
  EngineString bytes;
  if (!ReadSourceBytes(file, &bytes)) {
    return SetHandlerError(Message({"The script file ", full.View(), " could not be read"}).View());
  }
  platform::ScriptVm* vm = platform::GetScriptVm();
  if (vm == nullptr) return SetHandlerError("no script VM to compile into");
  vm->ClearError();
  const bool accepted = vm->CompileSource(relative.View(), bytes.CStr(), bytes.Length());
  if (!VmFailed(vm, accepted)) return 0;
  return SetHandlerError(Message({"The script file ", full.View(), " failed: ", VmMessage(vm)}).View());
}

// ---- the error callback ----------------------------------------------------------

void ReportScriptError(int32_t kind, int32_t line, const char* source) {
  if (ScriptLoadingSwitch != 0) return;
  platform::ScriptVm* vm = platform::GetScriptVm();
  if (vm == nullptr || vm->HandleError(kind, line, source)) return;
  const std::string_view message = VmMessage(vm);
  LogDirect(0, 6, kCategory, __func__, "Script error: %.*s", static_cast<int>(message.size()), message.data());
}

bool ScriptSourceBatch::Queue(std::string_view name, std::string_view text) {
  if (pending_.size() >= kMaxPendingSources || text.size() > static_cast<size_t>(kMaxSourceBytes)) return false;
  pending_.push_back(PendingScriptSource{EngineString(name), EngineString(text), CountedRef()});
  return true;
}

bool ScriptSourceBatch::CompileAll(int64_t stamp) {
  stamp_ = stamp;
  if (vm_ == nullptr || pending_.empty()) return false;
  for (const PendingScriptSource& source : pending_) {
    vm_->ClearError();
    const bool accepted = vm_->CompileSource(source.name.View(), source.text.CStr(), source.text.Length());
    if (VmFailed(vm_, accepted)) {
      const std::string_view message = VmMessage(vm_);
      LogDirect(0, 5, kCategory, __func__, "Script compilation failed: %.*s", static_cast<int>(message.size()),
                message.data());
      return false;
    }
  }
  compiled_ += pending_.size();
  pending_.clear();
  return true;
}

}  // namespace script
