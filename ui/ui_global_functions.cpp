/*
 * Offers UI functions to scripts: movies, fonts, memory files, elements, the cursor and key input.
 * Each Bind function ties a hash to a thunk and a signature checker on the global class. A called
 * thunk checks the call, reads its arguments, passes them to the UI manager or to one of the plain
 * functions further down, and writes the result. Loading and activating a movie answer with a
 * script promise, which carries a failure as a code and a text. Functions that need the UI manager
 * check for it first and do nothing, or report failure, without one.
 */
#include "ui/ui_global_functions.h"

#include <atomic>
#include <string>
#include <utility>

#include "engine/image_encode.h"
#include "engine/log.h"
#include "script/utility/file_objects.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "engine/script/values/script_class.h"
#include "engine/script/script_environment.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/hud/movie_assets.h"
#include "ui/ui_manager.h"
#include "ui/ui_shared.h"
#include "script/values/byte_buffer_value.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"

namespace engine {

namespace {

constexpr uint32_t ScriptArrayHash = 0x40acadd9u;

// On from the start. The flag stands alone and no other data depends on its order, so relaxed
// loads and stores are enough when threads share it.
std::atomic<bool> g_keyInput{true};

bool SetFontSourceThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The thunks here share one pattern: a refused call or a bad argument returns at once, without a
  // result and without EndCall.
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  // Asked once, after the arguments are read and before any is used, so a call with a bad argument
  // has no effect.
  if (args.Failed()) return true;
  if (UiManager* manager = GetUiManager()) manager->SetFontSourceMovie(name.View());
  return EndCall(vm);
}

bool IsLoadableThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  UiManager* manager = GetUiManager();
  // Without a manager the answer is false, so the script still gets a result.
  ReturnBool(result, manager != nullptr && manager->IsMovieLoadable(name.View()));
  return EndCall(vm);
}

bool MapFontThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& from = args.String(0);
  const EngineString& to = args.String(1);
  const int32_t flags = args.Int(2);
  if (args.Failed()) return true;
  // The cast keeps the bits of the script's signed integer: -1 arrives as 0xffffffff.
  if (UiManager* manager = GetUiManager()) manager->MapFont(from.View(), to.View(), static_cast<uint32_t>(flags));
  return EndCall(vm);
}

bool KeyInputThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool enabled = args.Bool(0);
  if (args.Failed()) return true;
  SetUiKeyInputEnabled(enabled);
  return EndCall(vm);
}

bool PrimaryCursorThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  UiCursor* cursor = UiCursor::Primary();
  // The script gets the cursor's existing object through its weak self reference, not a new one;
  // without a primary cursor it gets null.
  ReturnObject(result, cursor != nullptr ? cursor->weakSelf.GetAs<ScriptObject>() : nullptr);
  return EndCall(vm);
}

bool UiSwitchThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const bool on = args.Bool(0);
  if (args.Failed()) return true;
  SetUiSwitch(on);
  return EndCall(vm);
}

bool ElementFromSymbolThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& symbol = args.String(0);
  if (args.Failed()) return true;
  ScriptRef element;
  // The reference stays null when the symbol gives no display object, and the script then receives
  // null.
  NewUiElementFromSymbol(symbol, &element);
  ReturnObject(result, static_cast<ScriptRef&&>(element));
  return EndCall(vm);
}

bool ElementFromSymbolAndTagThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& symbol = args.String(0);
  const EngineString& tag = args.String(1);
  if (args.Failed()) return true;
  ScriptRef element;
  NewUiElementFromSymbolAndTag(symbol, tag, &element);
  ReturnObject(result, static_cast<ScriptRef&&>(element));
  return EndCall(vm);
}

bool ConvertTextThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& text = args.String(0);
  if (args.Failed()) return true;
  ReturnString(result, ConvertUiText(text.View()).View());
  return EndCall(vm);
}

bool ListMoviesThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  std::vector<EngineString> names;
  ListUiMovieNames(&names);
  ScriptRef array;
  NewScriptStringArray(&array);
  // The payload is the native side of the script array. Without a manager the names stay empty and
  // nothing is pushed.
  if (ScriptArrayPayload* payload = GetScriptArray(array)) {
    for (const EngineString& name : names) payload->PushBack(ScriptValue::FromString(name.View()));
  }
  ReturnObject(result, static_cast<ScriptRef&&>(array));
  return EndCall(vm);
}

bool ActivateMovieThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  ScriptRef promise;
  ActivateUiMovie(name.View(), &promise);
  ReturnObject(result, static_cast<ScriptRef&&>(promise));
  return EndCall(vm);
}

bool ReleaseMarkedThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  if (UiManager* manager = GetUiManager()) manager->PurgeMovies();
  return EndCall(vm);
}

bool LoadMovieBytesThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  ScriptObject* bytesObject = args.Object(1);
  if (args.Failed()) return true;
  // A destroyed array counts as no data.
  const std::vector<uint8_t>* bytes =
      bytesObject != nullptr && !bytesObject->IsDestroyed() ? BytesOfFileObject(bytesObject) : nullptr;
  ScriptRef promise;
  // Missing data is passed on as null and 0 and not stopped here, because the callee turns it into
  // a rejected promise and the script gets an answer either way.
  LoadUiMovieFromBytes(name.View(), bytes != nullptr ? bytes->data() : nullptr, bytes != nullptr ? bytes->size() : 0,
                       &promise);
  ReturnObject(result, static_cast<ScriptRef&&>(promise));
  return EndCall(vm);
}

bool MemoryFileThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  ScriptRef buffer = args.ObjectRef(1);
  if (args.Failed()) return true;
  // A null or empty buffer is not an error: it removes the memory file of that name.
  SetUiMemoryFileFromBuffer(name.View(), buffer);
  return EndCall(vm);
}

// Placeholders: they check their arguments and do nothing, or answer an
// empty array (typed as elements for 0x39b83dc2) or null.
template <int32_t Arity, int Answer>
bool PlaceholderThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, Arity, argv)) return true;
  // Answer 0 matches neither branch and leaves the result unwritten, which fits the void
  // signatures it is bound with below. 1 gives an array of Object, 2 an array of UiElement and 3
  // null.
  if constexpr (Answer == 1 || Answer == 2) {
    ScriptRef array;
    NewScriptArray(&array, Answer == 1 ? ScriptType::Object("Object") : ScriptType::Object("UiElement"));
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  } else if constexpr (Answer == 3) {
    ReturnObject(result, static_cast<ScriptObject*>(nullptr));
  }
  return EndCall(vm);
}

// A new script object of an element class in the environment and its
// element; null without an environment, the class or its element.
UiElement* NewElementObject(const ClassRef& elementClass, UiElement* (*elementOf)(ScriptObject*), ScriptRef* object) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || !elementClass) return nullptr;
  environment->Vm()->CreateObject(environment->ObjectAllocator(), elementClass, object);
  // The accessor has to match the class that was passed in. It may give null while the object
  // reference is already set, so callers test the element and not the reference.
  return elementOf(object->Get());
}

void Reject(ScriptRef* promise, int32_t code, const char* format, std::string_view name) {
  // The format must hold exactly one %.*s, which takes the length and then the pointer; the name
  // therefore needs no terminating zero.
  RejectScriptPromise(*promise, code,
                      EngineString::Format(format, static_cast<int>(name.size()), name.data()).View());
}

void Bind(ScriptClass* globalClass, uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
  // A null class binds nothing. The thunk and the checker must describe the same arguments, since
  // the thunk reads them by position.
  if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), hash, thunk, checker, nullptr);
}

}  // namespace

void BindSetFontSourceMovieFunction(ScriptClass* c) {
  // In a signature the first type is the result and the rest are the arguments; their number must
  // equal the count the thunk passes to BeginFunctionCall, here 1.
  Bind(c, 0xcfd72107u, &SetFontSourceThunk, &CheckSignatureOf<expect::Void, expect::String>);
}
void BindIsMovieLoadableFunction(ScriptClass* c) {
  Bind(c, 0xb8ba2162u, &IsLoadableThunk, &CheckSignatureOf<expect::Bool, expect::String>);
}
void BindMapFontFunction(ScriptClass* c) {
  Bind(c, 0xbb3d7c10u, &MapFontThunk, &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::Int>);
}
void BindKeyInputFunction(ScriptClass* c) {
  Bind(c, 0x7d6d59d8u, &KeyInputThunk, &CheckSignatureOf<expect::Void, expect::Bool>);
}
void BindPrimaryCursorFunction(ScriptClass* c) {
  // With no types after the result, the function takes no arguments, as the 0 in its thunk says.
  Bind(c, 0x58686298u, &PrimaryCursorThunk, &CheckSignatureOf<expect::Class(UiCursor::ClassHash)>);
}

void BindUiSwitchFunction(ScriptClass* c) {
  Bind(c, 0xdcda85d2u, &UiSwitchThunk, &CheckSignatureOf<expect::Void, expect::Bool>);
}
void BindElementFromSymbolFunction(ScriptClass* c) {
  Bind(c, 0x30a4b6a2u, &ElementFromSymbolThunk, &CheckSignatureOf<expect::Class(UiElement::ClassHash), expect::String>);
}
void BindElementFromSymbolAndTagFunction(ScriptClass* c) {
  Bind(c, 0x88cc1eb0u, &ElementFromSymbolAndTagThunk,
       &CheckSignatureOf<expect::Class(UiElement::ClassHash), expect::String, expect::String>);
}
void BindConvertTextFunction(ScriptClass* c) {
  Bind(c, 0xa297aa71u, &ConvertTextThunk, &CheckSignatureOf<expect::String, expect::String>);
}
void BindListMoviesFunction(ScriptClass* c) {
  Bind(c, 0x9e1f942bu, &ListMoviesThunk, &CheckSignatureOf<expect::Class(ScriptArrayHash)>);
}
void BindActivateMovieFunction(ScriptClass* c) {
  Bind(c, 0x1be004c8u, &ActivateMovieThunk, &CheckSignatureOf<expect::Class(ScriptPromiseClassHash), expect::String>);
}
void BindReleaseMarkedMoviesFunction(ScriptClass* c) {
  Bind(c, 0x45cf6777u, &ReleaseMarkedThunk, &CheckSignatureOf<expect::Void>);
}

void BindLoadMovieBytesFunction(ScriptClass* c) {
  // The second argument's class is named by its hash; the thunk gets its bytes through
  // BytesOfFileObject.
  Bind(c, 0x65b6e6f3u, &LoadMovieBytesThunk,
       &CheckSignatureOf<expect::Class(ScriptPromiseClassHash), expect::String, expect::Class(0x9b80b340u)>);
}
void BindMemoryFileFunction(ScriptClass* c) {
  Bind(c, 0xecc979e0u, &MemoryFileThunk,
       &CheckSignatureOf<expect::Void, expect::String, expect::Class(ByteBufferValueClassHash)>);
}

void BindScreenPlaceholder(uint32_t hash, ScriptClass* c) {
  constexpr ExpectedType View = expect::Class(0x553641adu);
  constexpr ExpectedType Array = expect::Class(ScriptArrayHash);
  // The first template number is the argument count and must follow the signature beside it: 3 for
  // Int, Bool, Bool. A hash outside the five cases binds nothing.
  switch (hash) {
    case 0x452b27dbu:
      Bind(c, hash, &PlaceholderThunk<3, 0>, &CheckSignatureOf<expect::Void, expect::Int, expect::Bool, expect::Bool>);
      break;
    case 0xe585aa69u:
      Bind(c, hash, &PlaceholderThunk<0, 0>, &CheckSignatureOf<expect::Void>);
      break;
    case 0x65010f81u:
      Bind(c, hash, &PlaceholderThunk<2, 1>, &CheckSignatureOf<Array, View, expect::Bool>);
      break;
    case 0x39b83dc2u:
      Bind(c, hash, &PlaceholderThunk<2, 2>, &CheckSignatureOf<Array, View, expect::Bool>);
      break;
    case 0xdf915e6eu:
      Bind(c, hash, &PlaceholderThunk<2, 3>, &CheckSignatureOf<Array, expect::Int, expect::Bool>);
      break;
    default:
      break;
  }
}

void NewUiElementFromSymbol(const EngineString& symbol, ScriptRef* out) {
  if (out == nullptr) return;
  // Cleared first, so every early return below leaves the caller with null and not with an older
  // element.
  out->Reset();
  if (GetScriptEnvironment() == nullptr || !UiElementClass()) return;
  // The display object is made before the script object, so a symbol that yields nothing live ends
  // the call before an element is created.
  UiValue created = CreateChildDisplayObject(symbol, UiValue());
  if (!created.IsLive()) return;
  ScriptRef object;
  UiElement* element = NewElementObject(UiElementClass(), &UiElementOf, &object);
  if (element == nullptr) return;
  // The source and the loaded mark are set before Attach, so anything that runs during the
  // attachment finds them in place.
  element->sourceText = symbol;
  element->isLoaded = 1;
  element->Attach(created);
  *out = static_cast<ScriptRef&&>(object);
}

void NewUiElementFromSymbolAndTag(const EngineString& symbol, const EngineString& tag, ScriptRef* out) {
  if (out == nullptr) return;
  out->Reset();
  ScriptRef object;
  // Uses the second of the bare element classes, with the accessor that belongs to them.
  UiElement* element = NewElementObject(UiBareElementClass(UiBareElementHashes[1]), &UiBareElementOf, &object);
  if (element == nullptr) return;
  // The tag is kept as the element's user text. Both fields are filled before Load starts, and no
  // live display object is required here, unlike in the function above.
  element->userText = tag;
  element->isLoaded = 1;
  // The element's own load: the display object comes when a movie shows
  // the symbol; without one the element waits unattached.
  element->Load(symbol);
  *out = static_cast<ScriptRef&&>(object);
}

void LoadUiMovieFromBytes(std::string_view name, const uint8_t* data, size_t size, ScriptRef* promise) {
  if (promise == nullptr) return;
  // Made before the checks, so that each outcome from here on, bad input included, reaches the
  // caller through the promise.
  NewScriptPromise(promise);
  UiManager* manager = GetUiManager();
  if (data == nullptr || size == 0 || manager == nullptr) {
    RejectScriptPromise(*promise, UiMovieNoData, "no movie data");
    return;
  }
  // A name that already has a record is refused in any state, so new bytes do not replace a known
  // movie; the state only selects the code and the text.
  if (WeakRef known = manager->FindMovie(name); auto* record = known.GetAs<UiMovieEntry>()) {
    if (record->recordState == 1) {
      Reject(promise, UiMovieStarted, "movie %.*s is loaded already", name);
    } else if (record->recordState == 2) {
      Reject(promise, UiMovieActivated, "movie %.*s is active already", name);
    } else {
      Reject(promise, UiMovieOtherState, "movie %.*s is known in another state", name);
    }
    return;
  }
  // Records are looked up by the plain name, memory files by the name with the movie suffix.
  const EngineString file = UiManager::EnsureMovieSuffix(name);
  UiMovieEntry* record = nullptr;
  // The bytes are registered as a memory file under the movie's file name so that the ordinary
  // loading by name can be used.
  if (manager->SetMemoryFile(file.View(), data, size)) record = manager->LoadMovieRecord(name);
  // Runs on success and on failure alike, so the entry does not outlast this call.
  manager->EraseMemoryFile(file.View());
  if (record == nullptr) {
    Reject(promise, UiMovieNoData, "movie %.*s could not be loaded", name);
    return;
  }
  // Started before the promise is resolved: script code that continues from the promise finds the
  // movie started. The promise itself carries only null.
  manager->StartMovieRecord(record);
  ResolveScriptPromise(*promise, ScriptValue::FromObject(nullptr));
}

void ActivateUiMovie(std::string_view name, ScriptRef* promise) {
  if (promise == nullptr) return;
  // No promise is made yet. Only the rejections create one; on success the caller gets the promise
  // that the record already holds.
  promise->Reset();
  UiManager* manager = GetUiManager();
  // A missing manager gives an empty reference and so takes the same path as an unknown name.
  WeakRef known = manager != nullptr ? manager->FindMovie(name) : WeakRef();
  auto* record = known.GetAs<UiMovieEntry>();
  if (record == nullptr) {
    NewScriptPromise(promise);
    Reject(promise, UiMovieUnknown, "no movie %.*s", name);
    return;
  }
  // State 2 passes this test only to be refused by the next one with its own text. State 1, a
  // started movie, is the one that goes on to activation.
  if (record->recordState != 1 && record->recordState != 2) {
    NewScriptPromise(promise);
    Reject(promise, UiMovieOtherState, "movie %.*s is not started", name);
    return;
  }
  if (record->recordState == 2) {
    NewScriptPromise(promise);
    Reject(promise, UiMovieOtherState, "movie %.*s is active already", name);
    return;
  }
  *promise = record->pendingActivation;
  // Called after the promise has been taken from the record, so the caller holds it whatever
  // activation does to the record.
  manager->ActivateMovie(name);
}

void ListUiMovieNames(std::vector<EngineString>* out) {
  UiManager* manager = GetUiManager();
  // Names are added at the end of the list; what the caller already had in it stays.
  if (out == nullptr || manager == nullptr) return;
  // The movies of the preload folder become records once; the movie
  // catalogue is scanned once.
  manager->PreloadMovies();
  EnsureUiAssetIndex();
  std::vector<EngineString> paths;
  manager->ListMovies(&paths);
  for (const EngineString& path : paths) {
    const int32_t cut = path.Find(UiMovieListSeparator);
    // Keeps the part before the first separator: with the separator at index 4 the first four
    // bytes remain. A negative index means there is none, and the whole path is the name.
    out->push_back(cut < 0 ? path : EngineString(path.View().substr(0, static_cast<size_t>(cut))));
  }
}

void SetUiMemoryFile(std::string_view name, const uint8_t* data, size_t size) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  EngineString file(name);
  // A name that has an extension is kept as it is, so erasing works with the same short or full
  // name that was used for setting.
  if (!UiPathHasExtension(name)) file.Append(UiMemoryFileDefaultExtension);
  // Null data means erase. Data that is not null is handed to the manager even with size 0, and
  // the manager decides whether to take it.
  if (data == nullptr) {
    manager->EraseMemoryFile(file.View());
  } else if (!manager->SetMemoryFile(file.View(), data, size)) {
    // The function returns nothing, so this log line is the only sign of a refusal.
    LogDirect(0, 4, "ui", "", "memory file %s refused: %zu bytes", file.CStr(), size);
  }
}

bool SetUiMemoryImage(std::string_view name, const uint8_t* pixels, size_t size, int32_t width, int32_t height,
                      int32_t rowPitch) {
  std::vector<uint8_t> png;
  // The pixels are stored as a PNG file in memory, so an image goes through the same path as any
  // other memory file. When encoding fails, an earlier file of that name stays.
  if (!EncodePngRgba(pixels, size, width, height, rowPitch, &png)) {
    LogDirect(0, 4, "ui", "", "memory image %.*s refused: %dx%d, pitch %d, %zu bytes", static_cast<int>(name.size()),
              name.data(), width, height, rowPitch, size);
    return false;
  }
  SetUiMemoryFile(name, png.data(), png.size());
  // True says that the image was encoded and handed on; a missing manager or a refused file does
  // not show in it.
  return true;
}

void SetUiMemoryFileFromBuffer(std::string_view name, const ScriptRef& buffer) {
  const ByteBufferValue* value = ByteBufferValueOf(buffer);
  // An object that is not a byte buffer and a buffer without bytes are treated alike: both erase
  // the file.
  if (value == nullptr || value->bytes.empty()) {
    SetUiMemoryFile(name, nullptr, 0);
    return;
  }
  // Bytes in another format are taken as a finished file and stored unchanged.
  if (value->format != UiByteBufferImageFormat) {
    SetUiMemoryFile(name, value->bytes.data(), value->bytes.size());
    return;
  }
  // The encoder takes 8-bit RGBA rows; the pitch is the buffer's row of
  // width pixels (sizes from scripts are bounded before they become ints).
  const uint64_t width = value->words[0], height = value->words[1], pixelBytes = value->words[2];
  // Worked out in 64 bits: 256 pixels of 4 bytes give a pitch of 1024. The product is used only
  // after the limits below have passed.
  const uint64_t pitch = width * pixelBytes;
  // The width limit is INT32_MAX / 4 = 536870911, so the largest pitch is 2147483644 and still
  // fits the int32_t it is cast to. Without the limit a large width could turn into a negative or
  // wrong pitch.
  if (pixelBytes != 4 || width > INT32_MAX / 4 || height > INT32_MAX) {
    LogDirect(0, 4, "ui", "", "memory image %.*s refused: %llux%llu at %llu bytes a pixel",
              static_cast<int>(name.size()), name.data(), static_cast<unsigned long long>(width),
              static_cast<unsigned long long>(height), static_cast<unsigned long long>(pixelBytes));
    return;
  }
  SetUiMemoryImage(name, value->bytes.data(), value->bytes.size(), static_cast<int32_t>(width),
                   static_cast<int32_t>(height), static_cast<int32_t>(pitch));
}

EngineString ConvertUiText(std::string_view text) {
  // The replaced texts are ASCII, so replacing them in UTF-8 matches
  // replacing them in UTF-16.
  std::string out(text);
  // The pair must be replaced before the single \r, or each \r\n would become two line breaks.
  // "a\r\nb\rc" turns into "a\nb\rc" in the first round and "a\nb\nc" in the second.
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"\r\n", "\n"}, {"\r", "\n"}}) {
    // The search goes on behind the inserted text, so a replacement is not scanned again.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return EngineString(out);
}

void SetUiSwitch(bool on) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  // Bit 0 means off, so switching on clears it and switching off sets it; the other bits are kept.
  // With flags 5, on gives 4, and off then gives 5 again.
  if (on) {
    manager->flags &= ~1u;
  } else {
    manager->flags |= 1u;
  }
}

// 127 is the ASCII delete code and is refused even while key input is enabled; for other
// characters the flag alone decides.
bool UiAcceptsCharacter(uint32_t character) { return character != 127u && UiKeyInputEnabled(); }

bool UiKeyInputEnabled() { return g_keyInput.load(std::memory_order_relaxed); }
void SetUiKeyInputEnabled(bool enabled) { g_keyInput.store(enabled, std::memory_order_relaxed); }

}  // namespace engine
