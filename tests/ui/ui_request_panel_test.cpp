/*
 * Follows a question from UiRequestPanel::Request through the movie's panel to a settled
 * AsyncResult. Watch() stands in for the panel's request method and keeps the text with the cancel
 * and reply callbacks; Answer() plays the movie's part by building a reply object and invoking the
 * reply callback. A request must therefore have been sent before Answer() or the cancel callback
 * is used. The caller owns a count on the result that Request returns and releases it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/elements/ui_request_panel.h"

namespace engine {
namespace {

// The three movies differ only in what the root holds: a ready panel, a layer that a panel can be
// added to, or nothing.
constexpr const char* PanelMovie =
    R"({"stage": {"width": 640, "height": 480}, "root": {"children": [{"name": "requestPanel"}]}})";
constexpr const char* LayerMovie =
    R"({"stage": {"width": 640, "height": 480}, "root": {"children": [{"name": "requestLayer"}]}})";
constexpr const char* BareMovie = R"({"stage": {"width": 640, "height": 480}, "root": {"children": []}})";

struct RequestPanelFixture : testing_ui::ManagerFixture {
  UiRef<UiMovie> movie;
  std::vector<std::string> sent;
  UiValue cancel, reply;

  void Open(const char* name, const char* text) {
    // The file is stored with its extension but the movie is created by the bare name.
    files->AddFile(std::string(name) + ".uimovie", text);
    movie = manager->CreateMovieInstance(name, name, 0);
    ASSERT_TRUE(movie);
  }
  // The panel's request method keeps the text and the two callbacks.
  void Watch(UiNode* panel) {
    panel->SetMethod(UiRequestPanel::RequestMethod,
                     [this](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                       // A call with another number of arguments is reported as failed and leaves
                       // the last callbacks in place.
                       if (count != 3) return false;
                       sent.emplace_back(args[0].Text());
                       cancel = args[1];
                       reply = args[2];
                       return true;
                     });
  }
  void Answer(const char* name, int32_t code) {
    UiValue object = movie->CreateObject("Reply", nullptr, 0);
    object.SetMember(UiRequestPanel::ReplyNameMember, UiValue::String(name));
    object.SetMember(UiRequestPanel::ReplyTextMember, UiValue::String("answer"));
    object.SetMember(UiRequestPanel::ReplyCodeMember, UiValue::Int(code));
    UiValue out;
    ASSERT_TRUE(reply.InvokeSelf(nullptr, &out, &object, 1));
  }
  void TearDown() override {
    // The callbacks were handed over by the request, so they are released before the movie and the
    // manager go.
    cancel.Release();
    reply.Release();
    movie.Reset();
    ManagerFixture::TearDown();
  }
};

TEST_F(RequestPanelFixture, WithoutTextOrPanelTheResultSettlesAtOnceWithMinusOne) {
  Open("bare", BareMovie);
  for (const char* text : {"", "question"}) {
    AsyncResult* result = UiRequestPanel::Request(movie.Get(), text);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->IsSettled()) << text;
    EXPECT_EQ(result->Code(), -1);
    result->Release();
  }
  EXPECT_TRUE(sent.empty());
}

// The answer can change back: it is false for null, true for a new result, false after Acquire and
// true again once the result is resolved.
TEST(AsyncResultProbe, OnlyARetrievedResultIsRetrieved) {
  EXPECT_FALSE(AsyncResult::IsNotRetrieved(nullptr));
  AsyncResult* result = AsyncResult::Create();
  EXPECT_TRUE(AsyncResult::IsNotRetrieved(result));
  AsyncResult* taken = result->Acquire();
  EXPECT_FALSE(AsyncResult::IsNotRetrieved(result));
  result->ResolveWithText(3, "done");
  EXPECT_TRUE(AsyncResult::IsNotRetrieved(result));
  // Acquire gave a count of its own, released apart from the one that Create returned.
  taken->Release();
  result->Release();
}

TEST_F(RequestPanelFixture, RepliesSettleByNameAndWarnForTheirCodes) {
  Open("panel", PanelMovie);
  Watch(movie->Root()->FindChild("requestPanel"));
  struct Case {
    const char* name;
    int32_t code, expected;
    bool warns;
  };
  // "accepted" ignores its code and settles with 0, "status" and "failed" pass theirs on, and an
  // unknown name settles with -1. A status of 200 warns while 404 does not.
  const Case cases[] = {{"accepted", 7, 0, false}, {"status", 200, 200, true}, {"status", 404, 404, false},
                        {"failed", 500, 500, true}, {"other", 3, -1, false}};
  for (const Case& c : cases) {
    // A new capture for each case, so a warning from an earlier one cannot satisfy this check.
    LogCapture log;
    AsyncResult* result = UiRequestPanel::Request(movie.Get(), "question");
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->IsSettled());
    ASSERT_FALSE(sent.empty());
    // The request sends the text with the movie extension added.
    EXPECT_EQ(sent.back(), "question.uimovie");
    Answer(c.name, c.code);
    EXPECT_TRUE(result->IsSettled()) << c.name;
    EXPECT_EQ(result->Code(), c.expected) << c.name;
    // The result's text is the reply's name; the reply's own text, "answer", shows up only in the
    // log line.
    EXPECT_EQ(result->Text(), c.name);
    EXPECT_EQ(log.Contains("request answered: answer"), c.warns) << c.name << " " << c.code;
    result->Release();
  }
  // The cancel callback resolves with null and drops the request's count.
  AsyncResult* result = UiRequestPanel::Request(movie.Get(), "again");
  UiValue out;
  ASSERT_TRUE(cancel.InvokeSelf(nullptr, &out, nullptr, 0));
  EXPECT_EQ(result->GetState(), AsyncResult::HoldsPointer);
  EXPECT_EQ(result->Pointer(), nullptr);
  // A reply after the cancel changes nothing and drops no second count.
  Answer("accepted", 0);
  EXPECT_EQ(result->GetState(), AsyncResult::HoldsPointer);
  result->Release();
}

TEST_F(RequestPanelFixture, APanelIsCreatedInTheContainerWhenTheMovieHasNone) {
  Open("layer", LayerMovie);
  UiNode* layer = movie->Root()->FindChild("requestLayer");
  ASSERT_NE(layer, nullptr);
  std::vector<UiValue> added;
  // Accepts a single argument, the new panel, and keeps it so the additions can be counted.
  layer->SetMethod(UiRequestPanel::AddMethod, [&](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t n) {
    if (n == 1) added.push_back(args[0]);
    return n == 1;
  });
  auto* panel = new UiRequestPanel(movie.Get());
  ASSERT_TRUE(panel->EnsureLoaded());
  ASSERT_EQ(added.size(), 1u);
  UiValue name;
  ASSERT_TRUE(panel->PanelValue().GetMember(UiRequestPanel::NameMember, &name));
  EXPECT_EQ(name.Text(), UiRequestPanel::NameText);
  // Loading again finds the panel already there and adds no second one.
  EXPECT_TRUE(panel->EnsureLoaded());
  EXPECT_EQ(added.size(), 1u);
  panel->Release();
}

}  // namespace
}  // namespace engine
