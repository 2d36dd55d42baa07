#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "script/utility/file_objects.h"
#include "script/values/byte_buffer_value.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "tests/ui/ui_script_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_manager.h"
#include "ui/ui_module.h"

namespace engine {
namespace {

// The module started with a script environment and the promise class; the
// manager keeps its own file opener, so memory files reach the loader.
struct GlobalFunctionsFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef promiseClass;
  UiManager* manager = nullptr;

  void SetUp() override {
    previous = SetScriptEnvironment(&environment);
    promiseClass = vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    ASSERT_TRUE(UiModule::Init(nullptr));
    environment.BindGlobalFunctions();
    manager = GetUiManager();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    UiModule::Shutdown(nullptr);
    SetScriptPromiseClass(nullptr);
    promiseClass = ClassRef();
    SetScriptEnvironment(previous);
  }

  ScriptRef Load(std::string_view name, const std::string& bytes) {
    ScriptRef promise;
    LoadUiMovieFromBytes(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &promise);
    return promise;
  }
  ScriptValue Call(uint32_t hash, std::vector<ScriptValue> args = {}) {
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(nullptr, hash, static_cast<int32_t>(args.size()), args.data(), &result));
    return result;
  }
};

void ExpectRejected(const ScriptRef& promise, int32_t code) {
  EXPECT_EQ(GetScriptPromiseState(promise), ScriptPromiseState::Rejected);
  EXPECT_EQ(GetScriptPromiseCode(promise), code);
}

TEST_F(GlobalFunctionsFixture, MoviesLoadFromBytesAndActivateOnce) {
  const std::string movie = testing_ui::MovieText(640, 480);
  ExpectRejected(Load("hud", ""), UiMovieNoData);
  {
    ScriptRef none;
    LoadUiMovieFromBytes("hud", nullptr, 4, &none);
    ExpectRejected(none, UiMovieNoData);
  }
  // Bytes that are no movie: code 1, and the memory file is gone again.
  ExpectRejected(Load("broken", "not a movie"), UiMovieNoData);
  EXPECT_FALSE(manager->HasMemoryFile("broken.uimovie"));
  EXPECT_FALSE(manager->FindMovie("broken").IsAlive());

  const ScriptRef loaded = Load("hud", movie);
  EXPECT_EQ(GetScriptPromiseState(loaded), ScriptPromiseState::Resolved);
  EXPECT_EQ(GetScriptPromiseValue(loaded).AsObject(), nullptr);
  EXPECT_FALSE(manager->HasMemoryFile("hud.uimovie"));
  auto* record = manager->FindMovie("hud").GetAs<UiMovieEntry>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->recordState, 1);

  // A known name rejects by its state and never reaches the loader: the
  // bytes given would not even load.
  ExpectRejected(Load("hud", "garbage"), UiMovieStarted);

  ScriptValue name = ScriptValue::FromString("hud");
  const ScriptValue first = Call(0x1be004c8u, {name});
  const ScriptRef activated = first.ToObjectRef();
  EXPECT_EQ(activated.Get(), record->pendingActivation.Get());
  EXPECT_EQ(GetScriptPromiseState(activated), ScriptPromiseState::Resolved);
  EXPECT_EQ(record->recordState, 2);
  ExpectRejected(Call(0x1be004c8u, {name}).ToObjectRef(), UiMovieOtherState);
  ExpectRejected(Load("hud", movie), UiMovieActivated);

  ExpectRejected(Call(0x1be004c8u, {ScriptValue::FromString("nowhere")}).ToObjectRef(), UiMovieUnknown);

  // A movie cached by a view is in state 0: loading it from bytes and
  // activating it both answer 3.
  ASSERT_TRUE(manager->SetMemoryFile("plain.uimovie", reinterpret_cast<const uint8_t*>(movie.data()), movie.size()));
  ASSERT_TRUE(manager->FindOrLoadMovie("plain", 0, true).IsAlive());
  ExpectRejected(Load("plain", movie), UiMovieOtherState);
  ExpectRejected(Call(0x1be004c8u, {ScriptValue::FromString("plain")}).ToObjectRef(), UiMovieOtherState);
}

TEST_F(GlobalFunctionsFixture, MemoryFilesTheMovieListTheSwitchAndThePlaceholders) {
  const std::string movie = testing_ui::MovieText(640, 480);
  const auto* bytes = reinterpret_cast<const uint8_t*>(movie.data());
  SetUiMemoryFile("menu", bytes, movie.size());  // no extension: the default one
  EXPECT_TRUE(manager->HasMemoryFile("menu.uimovie"));
  // A dot in a folder's name is no extension of the file.
  SetUiMemoryFile("hud.v2/menu", bytes, movie.size());
  EXPECT_TRUE(manager->HasMemoryFile("hud.v2/menu.uimovie"));
  SetUiMemoryFile("notes.txt", bytes, 3);
  EXPECT_TRUE(manager->HasMemoryFile("notes.txt"));
  SetUiMemoryFile("notes.txt", nullptr, 0);  // a null object removes the name
  EXPECT_FALSE(manager->HasMemoryFile("notes.txt"));

  // Images become PNG files; rows that reach past the bytes are refused.
  std::vector<uint8_t> pixels(2 * 12, 0x7f);  // two rows of 12 bytes: 2 pixels and a pad of 4
  EXPECT_TRUE(SetUiMemoryImage("icon.png", pixels.data(), pixels.size(), 2, 2, 12));
  std::vector<uint8_t> read;
  ASSERT_TRUE(manager->FileOpener() != nullptr);
  ASSERT_TRUE(static_cast<UiFileOpenerState*>(manager->FileOpener())->OpenFile("icon.png", &read));
  ASSERT_GE(read.size(), 8u);
  EXPECT_EQ(read[1], 'P');
  EXPECT_EQ(read[2], 'N');
  EXPECT_FALSE(SetUiMemoryImage("big.png", pixels.data(), pixels.size(), 2, 3, 12));
  EXPECT_FALSE(SetUiMemoryImage("wide.png", pixels.data(), pixels.size(), 4, 2, 12));
  EXPECT_FALSE(manager->HasMemoryFile("big.png"));

  // The loader reads the memory file; the list cuts names at the separator
  // and scans the catalogue once.
  ASSERT_TRUE(manager->FindOrLoadMovie("menu", 0, true).IsAlive());
  EXPECT_EQ(manager->preloaded, 0);
  EXPECT_EQ(manager->assetIndexLoaded, 0);
  const ScriptRef list = Call(0x9e1f942bu).ToObjectRef();
  EXPECT_EQ(manager->preloaded, 1);
  EXPECT_EQ(manager->assetIndexLoaded, 1) << "the catalogue pass ran";
  const ScriptArrayPayload* names = GetScriptArray(list);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->Count(), 1);
  EXPECT_EQ(names->At(0).AsString()->View(), "menu");

  Call(0xdcda85d2u, {ScriptValue::FromBool(false)});
  EXPECT_EQ(manager->flags & 1u, 1u);
  Call(0xdcda85d2u, {ScriptValue::FromBool(true)});
  EXPECT_EQ(manager->flags & 1u, 0u);

  EXPECT_EQ(Call(0xa297aa71u, {ScriptValue::FromString("a\r\nb\rc")}).AsString()->View(), "a\nb\nc");

  EXPECT_FALSE(UiAcceptsCharacter(127));
  EXPECT_TRUE(UiAcceptsCharacter('a'));
  SetUiKeyInputEnabled(false);
  EXPECT_FALSE(UiAcceptsCharacter('a'));
  SetUiKeyInputEnabled(true);

  const ScriptValue view = ScriptValue::FromObject(nullptr);
  const ScriptRef empty = Call(0x65010f81u, {view, ScriptValue::FromBool(true)}).ToObjectRef();
  ASSERT_NE(GetScriptArray(empty), nullptr);
  EXPECT_EQ(GetScriptArray(empty)->Count(), 0);
  const ScriptRef elements = Call(0x39b83dc2u, {view, ScriptValue::FromBool(false)}).ToObjectRef();
  ASSERT_NE(GetScriptArray(elements), nullptr);
  ASSERT_NE(GetScriptArray(elements)->ElementType(), nullptr);
  EXPECT_EQ(GetScriptArray(elements)->ElementType()->Name(), std::string("UiElement"));
  EXPECT_EQ(Call(0xdf915e6eu, {ScriptValue::FromInt(1), ScriptValue::FromBool(true)}).AsObject(), nullptr);
  Call(0x452b27dbu, {ScriptValue::FromInt(1), ScriptValue::FromBool(true), ScriptValue::FromBool(false)});
  Call(0xe585aa69u);

  // The marked-movie release: availability answers from the records after.
  EXPECT_TRUE(manager->IsMovieLoadable("elsewhere"));
  Call(0x45cf6777u);
  EXPECT_FALSE(manager->IsMovieLoadable("elsewhere"));
  EXPECT_TRUE(manager->IsMovieLoadable("menu"));
}

// Scripts hand the bytes over in objects: a byte array for a movie, a byte
// buffer (with its format word) for a memory file.
TEST_F(GlobalFunctionsFixture, ScriptsLoadMoviesAndRegisterFilesFromByteObjects) {
  ClassRef arrayClass = vm.CreateClass("ByteArray");
  ByteArrayScript::Register(arrayClass.Get());
  ClassRef bufferClass = vm.CreateClass("ByteBuffer");
  ASSERT_TRUE(DefineByteBufferValueClass(bufferClass.Get()));
  const std::string movie = testing_ui::MovieText(640, 480);
  const ScriptValue name = ScriptValue::FromString("intro");
  {
    ScriptRef bytes;
    ASSERT_TRUE(ByteArrayScript::Box(&bytes, FileBytes{{movie.begin(), movie.end()}}));
    const ScriptRef loaded = Call(0x65b6e6f3u, {name, ScriptValue::FromObject(bytes.Get())}).ToObjectRef();
    EXPECT_EQ(GetScriptPromiseState(loaded), ScriptPromiseState::Resolved);
    ASSERT_NE(manager->FindMovie("intro").GetAs<UiMovieEntry>(), nullptr);
    ScriptRef empty;
    ASSERT_TRUE(ByteArrayScript::Box(&empty, FileBytes{}));
    ExpectRejected(Call(0x65b6e6f3u, {ScriptValue::FromString("other"), ScriptValue::FromObject(empty.Get())})
                       .ToObjectRef(),
                   UiMovieNoData);
    ExpectRejected(Call(0x65b6e6f3u, {name, ScriptValue::FromObject(nullptr)}).ToObjectRef(), UiMovieNoData);
  }

  ByteBufferValue plain;
  plain.bytes = {1, 2, 3};
  ScriptRef plainBuffer;
  ASSERT_TRUE(NewByteBufferValue(&plainBuffer, plain));
  Call(0xecc979e0u, {ScriptValue::FromString("data"), ScriptValue::FromObject(plainBuffer.Get())});
  EXPECT_TRUE(manager->HasMemoryFile("data.uimovie"));
  Call(0xecc979e0u, {ScriptValue::FromString("data"), ScriptValue::FromObject(nullptr)});
  EXPECT_FALSE(manager->HasMemoryFile("data.uimovie"));

  // A picture (format 1: width, height, bytes a pixel) is stored as PNG; a
  // pixel size the encoder does not take, or rows past the bytes, are refused.
  struct Case {
    const char* file;
    uint32_t width, height, pixelBytes;
    bool stored;
  } cases[] = {{"face.png", 2, 2, 4, true}, {"gray.png", 4, 4, 1, false}, {"tall.png", 2, 3, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ByteBufferValue picture;
    picture.bytes.assign(16, 0x40);
    picture.format = UiByteBufferImageFormat;
    picture.words[0] = c.width;
    picture.words[1] = c.height;
    picture.words[2] = c.pixelBytes;
    ScriptRef buffer;
    ASSERT_TRUE(NewByteBufferValue(&buffer, picture));
    Call(0xecc979e0u, {ScriptValue::FromString(c.file), ScriptValue::FromObject(buffer.Get())});
    EXPECT_EQ(manager->HasMemoryFile(c.file), c.stored);
  }
  std::vector<uint8_t> read;
  ASSERT_TRUE(static_cast<UiFileOpenerState*>(manager->FileOpener())->OpenFile("face.png", &read));
  ASSERT_GE(read.size(), 4u);
  EXPECT_EQ(read[1], 'P');
  SetUiMemoryFile("face.png", nullptr, 0);
  ByteArrayScript::Release(nullptr);
  ReleaseByteBufferValueClass(&environment);
}

TEST_F(GlobalFunctionsFixture, FunctionsAreBoundOnceAndGoAtShutdown) {
  const uint32_t hashes[] = {0xdcda85d2u, 0xa297aa71u, 0x9e1f942bu, 0x1be004c8u, 0x45cf6777u,
                             0xdf915e6eu, 0x65b6e6f3u, 0xecc979e0u, 0x88cc1eb0u};
  for (uint32_t hash : hashes)
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  UiModule::Shutdown(nullptr);
  for (uint32_t hash : hashes)
    EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
}

using SymbolFixture = testing_ui::ElementFixture;

TEST_F(SymbolFixture, ElementsAreMadeFromSymbolsInTheCurrentMovie) {
  ScriptRef none;
  NewUiElementFromSymbol(EngineString("Panel"), &none);
  EXPECT_FALSE(none);  // no current movie context yet
  manager->defaultView = &view;
  ScriptRef first, second;
  NewUiElementFromSymbol(EngineString("Panel"), &first);
  NewUiElementFromSymbol(EngineString("Panel"), &second);
  UiElement* a = UiElementOf(first.Get());
  UiElement* b = UiElementOf(second.Get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a->IsAttached());
  EXPECT_EQ(a->sourceText, "Panel");
  EXPECT_EQ(a->isLoaded, 1);
  ASSERT_NE(NodeOf(a), nullptr);
  ASSERT_NE(NodeOf(b), nullptr);
  EXPECT_NE(NodeOf(a)->name, NodeOf(b)->name);  // the running counter
  manager->defaultView = nullptr;
}

// The global function scripts call with a symbol and a tag: an element of
// the bare element class, tagged, loaded from the symbol by its own load.
TEST_F(SymbolFixture, TheTaggedElementFunctionLoadsABareElementFromTheSymbol) {
  ScriptClass* global = environment.GlobalClass();
  ASSERT_NE(global, nullptr);
  BindElementFromSymbolAndTagFunction(global);
  auto call = [this](std::vector<ScriptValue> args) {
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(nullptr, 0x88cc1eb0u, static_cast<int32_t>(args.size()), args.data(), &result));
    return result.ToObjectRef();
  };
  const std::vector<ScriptValue> args = {ScriptValue::FromString("Panel"), ScriptValue::FromString("score")};
  EXPECT_FALSE(call(args));  // the class is not made yet
  ClassRef bare = vm.CreateClass("UiBareElementB");
  LoadUiBareElementClass(UiBareElementHashes[1], bare.Get());
  manager->defaultView = &view;
  const ScriptRef made = call(args);
  UiElement* element = UiBareElementOf(made.Get());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(ScriptVm::ClassOfObject(made.Get()), bare.Get());
  EXPECT_EQ(element->userText, "score");
  EXPECT_EQ(element->sourceText, "Panel");
  EXPECT_EQ(element->isLoaded, 1);
  EXPECT_TRUE(element->IsAttached());
  // A symbol the movie lacks: the element is still made, tagged, unattached.
  const ScriptRef missing = call({ScriptValue::FromString("NoSuchSymbol"), ScriptValue::FromString("x")});
  ASSERT_NE(UiBareElementOf(missing.Get()), nullptr);
  EXPECT_FALSE(UiBareElementOf(missing.Get())->IsAttached());
  EXPECT_EQ(UiBareElementOf(missing.Get())->userText, "x");
  manager->defaultView = nullptr;
  UnregisterUiBareElementClass(UiBareElementHashes[1]);
}

}  // namespace
}  // namespace engine
