/*
 * Exercises the UI movie runtime from JSON text to running movie: a definition is parsed, an
 * instance made from it, and its node tree then read, changed and called through tagged values.
 * Most movie tests share one constant movie text, and each builds a fresh instance, so changes to
 * nodes, frames or focus do not carry over. The loader test feeds the same text through an
 * in-memory file opener. Reference counts, log lines and live allocations are observed directly to
 * pin down who owns what. The allocator test alone changes process-wide state, and has to shut the
 * runtime down before it ends.
 */
#include "platform/uimovie/ui_movie_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace engine {
namespace {

// Many expected values below are read off this text: 20 frames at 10 fps set the wrap and clamp
// points, the root has exactly two children in this order, and "open" is frame 2 of the symbol's
// 3. Changing a number here means recomputing those tests.
constexpr const char* MovieText = R"({
  "stage": {"width": 640, "height": 480, "fps": 10},
  "frames": 20, "labels": {"start": 1, "end": 20},
  "root": {"members": {"count": 3, "ratio": 0.5, "title": "Hi", "flags": {"on": true}, "list": [1, "two"]},
           "children": [{"name": "panel", "symbol": "Panel", "display": {"x": 5, "alpha": 50}},
                        {"name": "hidden", "display": {"visible": false}}]},
  "symbols": {"Panel": {"frames": 3, "labels": {"open": 2},
                        "children": [{"name": "button"}], "members": {"kind": "panel"}}},
  "exports": [{"name": "Panel", "type": 33793}],
  "fonts": [{"name": "Main", "glyphs": "aé"}]
})";

// Returns null when parsing fails. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot be used in a function that returns one. The local reference to the
// definition ends here, so callers that use Definition() depend on the movie keeping it alive.
UiRef<UiMovie> NewMovie() {
  EngineString error;
  UiRef<UiMovieDef> def = UiMovieDef::Parse(MovieText, &error);
  EXPECT_TRUE(def) << error.CStr();
  return def ? def->CreateInstance(UiInstanceRecord{}) : nullptr;
}

// Wraps an empty node from the inside out: depth 0 gives {}, depth 2 gives a node in a node in a
// node, so the result has depth + 1 levels.
std::string Nested(int depth) {
  std::string tree = "{}";
  for (int i = 0; i < depth; ++i) tree = "{\"children\": [" + tree + "]}";
  return tree;
}

// Each text has one fault: wrong top-level type, a size, rate or frame count out of range, a label
// past the last frame (6 of 5), a field of the wrong type, or a tree one level too deep.
TEST(UiMovieFile, MalformedOrOversizedMoviesLoadNothing) {
  const std::string stage = R"("stage": {"width": 10, "height": 10})";
  const std::string cases[] = {
      "not json",
      "[1, 2]",
      R"({"stage": {"width": 0, "height": 10}})",
      R"({"stage": {"width": 1e9, "height": 10}})",
      R"({"stage": {"width": 10, "height": 10, "fps": -1}})",
      "{" + stage + R"(, "frames": 0})",
      "{" + stage + R"(, "frames": 99999999})",
      "{" + stage + R"(, "frames": 5, "labels": {"late": 6}})",
      "{" + stage + R"(, "root": {"children": {}}})",
      "{" + stage + R"(, "root": {"display": {"x": "left"}}})",
      "{" + stage + R"(, "root": )" + Nested(UiMovieLimits::MaxDepth + 1) + "}",
      "{" + stage + R"(, "exports": [{"name": "A", "type": 70000}]})",
      "{" + stage + R"(, "fonts": [{"name": 3}]})",
      "{" + stage + R"(, "symbols": {"A": []}})",
  };
  // A refusal must also fill in the error, so a caller can report why nothing loaded.
  for (const std::string& text : cases) {
    EngineString error;
    EXPECT_FALSE(UiMovieDef::Parse(text, &error)) << text;
    EXPECT_FALSE(error.Empty()) << text;
  }
  // The other side of the limit: one level less than the refused tree parses. The null also shows
  // that the error argument is optional.
  EXPECT_TRUE(UiMovieDef::Parse("{" + stage + R"(, "root": )" + Nested(UiMovieLimits::MaxDepth) + "}", nullptr));
}

// The symbol holds itself twice, so without a limit the tree would double at every level and never
// end. Such a definition still parses and makes an instance; only its depth is cut.
TEST(UiMovieFile, SymbolsThatContainThemselvesStopAtTheDepthLimit) {
  UiRef<UiMovieDef> def = UiMovieDef::Parse(
      R"({"stage": {"width": 10, "height": 10}, "root": {"children": [{"symbol": "Loop"}]},
          "symbols": {"Loop": {"children": [{"symbol": "Loop"}, {"symbol": "Loop"}]}}})",
      nullptr);
  ASSERT_TRUE(def);
  UiRef<UiMovie> movie = def->CreateInstance(UiInstanceRecord{});
  ASSERT_TRUE(movie);
  int depth = 0;
  // Follows the first child alone, counting steps down from the root; the two branches are alike,
  // so one is enough to measure.
  for (UiNode* node = movie->Root(); !node->children.empty(); node = node->children[0].Get()) ++depth;
  EXPECT_LE(depth, UiMovieLimits::MaxDepth + 1);
}

TEST(UiMovieValues, MembersChildrenAndSymbolsReadBack) {
  UiRef<UiMovie> movie = NewMovie();
  ASSERT_TRUE(movie);
  UiValue value;
  ASSERT_TRUE(movie->GetVariable(&value, "count"));
  // The number's form in the JSON picks the type: 3 reads back as an integer, 0.5 as a
  // floating-point number.
  EXPECT_EQ(value.Code(), static_cast<uint32_t>(UiInt));
  EXPECT_EQ(value.data.i, 3);
  ASSERT_TRUE(movie->GetVariable(&value, "ratio"));
  EXPECT_EQ(value.Code(), static_cast<uint32_t>(UiNumber));
  ASSERT_TRUE(movie->GetVariable(&value, "title"));
  EXPECT_TRUE(value.IsManaged());
  EXPECT_EQ(value.Text(), "Hi");
  // A dotted name steps through nested members, and further down through child nodes as well.
  ASSERT_TRUE(movie->GetVariable(&value, "flags.on"));
  EXPECT_TRUE(value.data.b);
  ASSERT_TRUE(movie->GetVariable(&value, "list"));
  EXPECT_EQ(value.GetArraySize(), 2);
  UiValue element;
  ASSERT_TRUE(value.GetArrayElement(1, &element));
  EXPECT_EQ(element.Text(), "two");
  EXPECT_FALSE(value.GetArrayElement(2, &element));
  // A failed lookup also resets the output: it held the list until now and must not keep it.
  EXPECT_FALSE(movie->GetVariable(&value, "missing.deeper"));
  EXPECT_EQ(value.Code(), static_cast<uint32_t>(UiUndefined));

  // The child made from the symbol: the symbol's tree, the child's fields.
  UiValue panel;
  ASSERT_TRUE(movie->GetVariable(&panel, "panel"));
  ASSERT_TRUE(panel.IsDisplayObject());
  UiNode* node = panel.Node();
  EXPECT_EQ(node->display.x, 5);
  EXPECT_EQ(node->display.alpha, 50);
  EXPECT_EQ(node->frameCount, 3);
  ASSERT_TRUE(movie->GetVariable(&value, "panel.kind"));
  EXPECT_EQ(value.Text(), "panel");
  ASSERT_TRUE(movie->GetVariable(&value, "panel.button"));
  UiValue parent;
  ASSERT_TRUE(value.GetParent(&parent));
  EXPECT_TRUE(UiValue::Equals(&parent, &panel));
  EXPECT_TRUE(panel.GotoFrameLabel("open"));
  EXPECT_EQ(node->currentFrame, 2);
  EXPECT_FALSE(panel.GotoFrameLabel("none"));
  // The panel has 3 frames, so 9 lands on 3. The second argument sets whether the node plays on
  // from there.
  EXPECT_TRUE(panel.ApplyFrameNumber(9, true));  // clamped, playing on
  EXPECT_EQ(node->currentFrame, 3);
  EXPECT_TRUE(node->playing);
  EXPECT_TRUE(panel.ApplyFrameNumber(1, false));
  EXPECT_FALSE(node->playing);
  EXPECT_TRUE(panel.ApplyText("<b>x</b>", true));
  EXPECT_EQ(node->text, "<b>x</b>");
  EXPECT_TRUE(node->textIsMarkup);
  EXPECT_TRUE(panel.ApplyText("plain", false));
  EXPECT_FALSE(node->textIsMarkup);
  // An undefined value has no node to take the text, so the call fails instead of writing
  // anywhere.
  EXPECT_FALSE(UiValue().ApplyText("x", false));

  std::vector<std::string> names;
  movie->RootValue().VisitChildren([&names](const char* name, const UiValue&) { names.push_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"panel", "hidden"}));
  UiValue count;
  // Not among the members in the movie text: it is answered from the node's children. It has to be
  // read before the steps below, which move "hidden" away and attach another child.
  ASSERT_TRUE(movie->RootValue().GetMember("childCount", &count));
  EXPECT_EQ(count.data.i, 2);

  // A display object cannot take its own ancestor as a child.
  UiValue button;
  ASSERT_TRUE(movie->GetVariable(&button, "panel.button"));
  // The panel is the button's parent; taking it as a child would close a loop in the tree. The
  // refusal must leave the existing parent link as it was.
  EXPECT_FALSE(button.Invoke("addChild", nullptr, &panel, 1));
  EXPECT_EQ(button.Node()->parent, node);
  UiValue hidden;
  ASSERT_TRUE(movie->GetVariable(&hidden, "hidden"));
  // Adding a node that already has a parent moves it: "hidden" leaves the root for the button.
  EXPECT_TRUE(button.Invoke("addChild", nullptr, &hidden, 1));
  EXPECT_EQ(hidden.Node()->parent, button.Node());

  // An undefined target means the root, and an empty name is replaced by a made-up one, so the new
  // node can still be told apart.
  UiValue made = movie->AttachSymbol(UiValue(), "Panel", "");
  ASSERT_TRUE(made.IsDisplayObject());
  EXPECT_EQ(made.Node()->parent, movie->Root());
  EXPECT_FALSE(made.Node()->name.Empty());
  EXPECT_EQ(movie->AttachSymbol(UiValue(), "Unknown", "x").Code(), static_cast<uint32_t>(UiUndefined));
}

TEST(UiMovieValues, InstalledMethodsFunctionValuesAndBuiltIns) {
  UiRef<UiMovie> movie = NewMovie();
  ASSERT_TRUE(movie);
  UiValue root = movie->RootValue();
  // Installed on the root node, the method is found by the movie's own Invoke below. Mixed
  // argument types are summed as doubles: 2 + 0.5 gives 2.5.
  root.Node()->SetMethod("sum", [](UiMovie*, const UiValue*, UiValue* out, const UiValue* args, uint32_t count) {
    double total = 0;
    for (uint32_t i = 0; i < count; ++i) total += args[i].AsNumber();
    *out = UiValue::Number(total);
    return true;
  });
  const UiValue args[2] = {UiValue::Int(2), UiValue::Number(0.5)};
  UiValue out;
  ASSERT_TRUE(movie->Invoke(&out, "sum", args, 2));
  EXPECT_EQ(out.data.d, 2.5);

  // A member holding a function stands in front of a method of that name.
  int calls = 0;
  // Adds 1 when called with a self and 10 without, so the total of 11 proves one call of each
  // kind. Had the older method answered instead of the member, the total would stay at 10. The
  // counter is captured by reference and must outlive the function value.
  UiValue function = movie->CreateFunction([&calls](UiMovie*, const UiValue* self, UiValue*, const UiValue*, uint32_t) {
    calls += self != nullptr ? 1 : 10;
    return true;
  });
  ASSERT_TRUE(root.SetMember("sum", function));
  EXPECT_TRUE(root.Invoke("sum", nullptr, nullptr, 0));
  EXPECT_TRUE(function.InvokeSelf(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(calls, 11);
  EXPECT_FALSE(root.Invoke("nothing", &out, nullptr, 0));

  // Built-ins: frames by number or label, focus.
  const UiValue label = UiValue::String("end");
  EXPECT_TRUE(root.Invoke("stopAtFrame", nullptr, &label, 1));
  EXPECT_EQ(movie->CurrentFrame(), 20);
  // A frame number that is no number or out of every range lands on an end
  // of the frames instead of an undefined conversion.
  const struct {
    // Given as a double, as a script would pass it. A fraction is dropped, not rounded: 7.9 goes
    // to frame 7.
    double frame;
    int32_t expected;
  } frames[] = {{std::nan(""), 1}, {-HUGE_VAL, 1}, {HUGE_VAL, 20}, {1e300, 20}, {-1e300, 1}, {7.9, 7}};
  for (const auto& c : frames) {
    const UiValue number = UiValue::Number(c.frame);
    EXPECT_TRUE(root.Invoke("stopAtFrame", nullptr, &number, 1)) << c.frame;
    EXPECT_EQ(movie->CurrentFrame(), c.expected) << c.frame;
  }
  UiValue panel;
  movie->GetVariable(&panel, "panel");
  EXPECT_TRUE(root.Invoke("setFocus", nullptr, &panel, 1));
  ASSERT_TRUE(root.Invoke("getFocus", &out, nullptr, 0));
  EXPECT_TRUE(UiValue::Equals(&out, &panel));
}

// The type code is compared before the payload, so a signed 1 and an unsigned 1 differ, as do null
// and undefined. Strings match by their characters, display objects by being the same node.
TEST(UiMovieValues, EqualsComparesByTypeCode) {
  UiRef<UiMovie> movie = NewMovie();
  UiValue a, b;
  movie->GetVariable(&a, "panel");
  movie->GetVariable(&b, "hidden");
  struct Case {
    UiValue left, right;
    bool equal;
  };
  const Case cases[] = {
      {UiValue::Int(1), UiValue::UInt(1), false},
      {UiValue::Int(1), UiValue::Int(1), true},
      {UiValue(), UiValue(), true},
      {UiValue::Null(), UiValue(), false},
      {UiValue::Bool(true), UiValue::Bool(false), false},
      {UiValue::Number(0.5), UiValue::Number(0.5), true},
      {UiValue::String("x"), UiValue::String("x"), true},
      {UiValue::String("x"), UiValue::String("y"), false},
      {a, a, true},
      {a, b, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(UiValue::Equals(&cases[i].left, &cases[i].right), cases[i].equal) << i;
  }
}

TEST(UiMovieValues, CopiesCountTheirPayloadAndAssignHandlesSelf) {
  UiValue text = UiValue::String("shared");
  // A bare pointer that holds no count of its own, so it may be read only while some value still
  // holds the string. The Release at the end drops the last count, and the pointer is not used
  // after it.
  UiObject* payload = text.data.object;
  EXPECT_EQ(payload->RefCount(), 1);
  {
    UiValue copy = text;
    EXPECT_EQ(payload->RefCount(), 2);
    // With source and target the same, the count must come out unchanged: a release without a
    // matching add would leave the other holder with a payload that can be freed under it.
    UiValue::Assign(&copy, &copy);
    EXPECT_EQ(payload->RefCount(), 2);
  }
  EXPECT_EQ(payload->RefCount(), 1);
  text.Release();
  EXPECT_EQ(text.Code(), static_cast<uint32_t>(UiUndefined));
}

TEST(UiMovie, FramesAdvanceWithTimeAndWrapAndEventsAreRecorded) {
  UiRef<UiMovie> movie = NewMovie();
  // 0.25 s is 2.5 frames, of which the whole ones count: frame 1 moves to 3. The next 1.9 s brings
  // 19 more, to 22, which wraps to 2.
  movie->Advance(0.25f, 0, false);  // 10 fps: 2 frames
  EXPECT_EQ(movie->FramesAdvanced(), 2);
  EXPECT_EQ(movie->CurrentFrame(), 3);
  movie->Advance(1.9f, 0, true);
  EXPECT_EQ(movie->CurrentFrame(), 2);  // 21 frames on, wrapped at 20
  EXPECT_EQ(movie->FinalAdvances(), 1);
  // A time that is not a number must not move the frame.
  movie->Advance(std::nanf(""), 0, false);
  EXPECT_EQ(movie->CurrentFrame(), 2);

  movie->HandleEvent(UiKeyEvent{UiEventChar, 0, 0, 'a'});
  UiKeyEvent click{UiEventMouseDown};
  click.x = 3;
  movie->HandleEvent(click);
  ASSERT_EQ(movie->Events().size(), 2u);
  EXPECT_EQ(movie->Events()[0].character, static_cast<uint32_t>('a'));
  EXPECT_EQ(movie->Events()[1].x, 3);

  // The record is a ring of the newest events; the counts cover them all.
  movie->SetEventRecordSize(3);
  // With room for 3, key codes 100 to 104 and then an unknown kind leave 103, 104 and the unknown
  // one, oldest first. The total is 8 because the two events handled before the resize count too.
  for (uint32_t i = 0; i < 5; ++i) movie->HandleEvent(UiKeyEvent{UiEventKeyDown, 100 + i});
  movie->HandleEvent(UiKeyEvent{0xffffffffu});
  const std::vector<UiKeyEvent> kept = movie->Events();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].keyCode, 103u);
  EXPECT_EQ(kept[1].keyCode, 104u);
  EXPECT_EQ(kept[2].kind, 0xffffffffu);
  EXPECT_EQ(movie->EventCount(), 8);
  EXPECT_EQ(movie->EventCount(UiEventKeyDown), 5);
  EXPECT_EQ(movie->EventCount(UiEventChar), 1);
  EXPECT_EQ(movie->EventCount(0xffffffffu), 1);  // counted with the other unknown kinds
  // Size 0 turns the record off, but counting goes on.
  movie->SetEventRecordSize(0);
  movie->HandleEvent(UiKeyEvent{UiEventKeyUp, 1});
  EXPECT_TRUE(movie->Events().empty());
  EXPECT_EQ(movie->EventCount(UiEventKeyUp), 1);
  UiRef<UiMovie> fresh = NewMovie();
  // Twice the default size is sent, so a record that grew without bound would show.
  for (size_t i = 0; i < 2 * UiMovie::DefaultEventRecordSize; ++i) fresh->HandleEvent(UiKeyEvent{UiEventKeyDown, 1});
  EXPECT_EQ(fresh->Events().size(), UiMovie::DefaultEventRecordSize);
}

TEST(UiMovieFonts, GlyphTablesAndTheLibraryOrder) {
  UiRef<UiMovie> movie = NewMovie();
  // The font belongs to the movie's definition, so the movie must stay alive while this pointer is
  // used.
  const UiFont* font = movie->Definition()->FindFont("Main");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GlyphIndex('a'), 0);
  // Glyphs are indexed by code point, not by byte: é takes two bytes in the text but is a single
  // entry, at index 1.
  EXPECT_EQ(font->GlyphIndex(0xe9), 1);
  EXPECT_EQ(font->GlyphIndex('b'), -1);
  UiRef<UiFontLibrary> library = UiRef<UiFontLibrary>::Adopt(new UiFontLibrary());
  // The library is empty, so without a movie there is nowhere to look; with one, the font comes
  // from that movie's definition, as the very same object.
  EXPECT_EQ(library->Find("Main", nullptr), nullptr);
  EXPECT_EQ(library->Find("Main", movie.Get()), font);
  UiRef<UiFontMap> map = UiRef<UiFontMap>::Adopt(new UiFontMap());
  map->Add("$a", "Main", 1, 1.0f);
  // Adding a name again replaces its entry, so one entry remains and the later target wins.
  map->Add("$a", "Other", 2, 1.0f);
  ASSERT_EQ(map->Entries().size(), 1u);
  EXPECT_EQ(map->Find("$a")->to, "Other");
}

// Copies each line, since the text pointer need not stay valid after the call.
struct RecordingSink : UiLogSinkBase {
  std::vector<std::string> lines;
  void Log(int32_t, const char* text) override { lines.emplace_back(text); }
};

// States passed to the constructor can be fetched at once but are not logged; the log holds only
// later SetState calls. Setting null removes a state.
TEST(UiLoader, StatesWaitModesAndFailures) {
  UiRef<UiState> first = UiRef<UiState>::Adopt(new UiState(29));
  UiRef<UiMemoryFileOpener> opener = UiRef<UiMemoryFileOpener>::Adopt(new UiMemoryFileOpener());
  opener->AddFile("a.uimovie", MovieText);
  UiLoader loader(first.Get(), opener.Get());
  EXPECT_EQ(loader.GetState(29).Get(), first.Get());
  EXPECT_EQ(loader.GetState(12).Get(), opener.Get());
  ASSERT_TRUE(loader.GetState(26));
  EXPECT_TRUE(loader.StateLog().empty());
  loader.SetState(29, nullptr);
  EXPECT_FALSE(loader.GetState(29));
  EXPECT_EQ(loader.StateLog(), (std::vector<int32_t>{29}));

  UiRef<RecordingSink> sink = UiRef<RecordingSink>::Adopt(new RecordingSink());
  loader.SetLogSink(sink.Get());
  EXPECT_FALSE(loader.CreateMovie("b.uimovie", UiLoader::WaitForCompletion, 0));
  EXPECT_EQ(sink->lines.size(), 1u);

  // Without waiting, the definition is returned before it is loaded, and WaitForLoad finishes the
  // job. The loader does not keep the definition alive: once the last reference here goes, the
  // file counts as not loaded.
  UiRef<UiMovieDef> def = loader.CreateMovie("a.uimovie", UiLoader::NoWait, 0);
  ASSERT_TRUE(def);
  EXPECT_FALSE(loader.IsLoaded("a.uimovie"));
  def->WaitForLoad(0);
  EXPECT_TRUE(loader.IsLoaded("a.uimovie"));
  def.Reset();
  EXPECT_FALSE(loader.IsLoaded("a.uimovie"));
}

// Counts blocks, not bytes; resizing a block leaves the count alone, as it is still one block.
struct CountingAllocator : UiAllocatorBase {
  int live = 0;
  void* Allocate(size_t size) override {
    ++live;
    return std::malloc(size);
  }
  void* Reallocate(void* block, size_t size) override { return std::realloc(block, size); }
  void Free(void* block) override {
    --live;
    std::free(block);
  }
};

TEST(UiRuntime, ObjectsComeFromTheHostAllocatorAndGoBackToTheirOwn) {
  // Made before the allocator is installed, so its memory comes from elsewhere. Were it given back
  // to the counting allocator, the final count would be -1 instead of 0.
  UiRef<UiState> early = UiRef<UiState>::Adopt(new UiState(1));
  CountingAllocator allocator;
  UiHeapDesc heap;
  heap.fields[1] = 16;
  ASSERT_TRUE(UiMovieRuntime::Initialize(&allocator, heap));
  // Only one initialisation holds at a time. From here to Shutdown the checks are EXPECTs, so a
  // failure still reaches it; leaving early would keep the runtime tied to an allocator that dies
  // with this test.
  EXPECT_FALSE(UiMovieRuntime::Initialize(&allocator, heap));
  EXPECT_EQ(UiMovieRuntime::HeapDesc().fields[1], 16u);
  {
    UiRef<UiState> state = UiRef<UiState>::Adopt(new UiState(2));
    EXPECT_EQ(allocator.live, 1);
  }
  EXPECT_EQ(allocator.live, 0);
  UiRef<UiState> late = UiRef<UiState>::Adopt(new UiState(3));
  UiMovieRuntime::Shutdown();
  late.Reset();  // freed by the allocator it came from
  early.Reset();
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Overwriting a value in place must first give up what it held, and a string set by pointer is
// neither copied nor counted.
TEST(UiMovieValues, InPlaceSettersReleaseManagedValuesAndKeepPointersOnly) {
  UiValue value = UiValue::String("managed");
  ASSERT_TRUE(value.IsManaged());
  UiObject* payload = value.data.object;
  // A second count keeps the string alive past the overwrite, so that its count can be read: 2
  // falls to 1, and the Release below frees it.
  payload->AddRef();
  UiValue::AssignInt(&value, 7);
  EXPECT_EQ(value.Code(), static_cast<uint32_t>(UiInt));
  EXPECT_EQ(value.data.i, 7);
  EXPECT_EQ(payload->RefCount(), 1);  // the value's count went
  payload->Release();

  char text[] = "first";
  // The array has to outlive the value's use of it; AssignNull drops the pointer before the array
  // goes out of scope.
  UiValue::AssignStringPointer(&value, text);
  EXPECT_FALSE(value.IsManaged());
  text[0] = 'F';  // the value shows the caller's characters
  EXPECT_EQ(value.Text(), "First");
  UiValue::AssignNull(&value);
  EXPECT_EQ(value.Code(), static_cast<uint32_t>(UiNull));
}

}  // namespace
}  // namespace engine
