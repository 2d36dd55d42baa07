#pragma once
// UiRequestPanel: a panel object of a UI movie that shows a request text
// from native code and answers later through a movie callback with a reply
// name, a text and a code. Open hands out an AsyncResult that settles when
// the movie answers; the panel stays alive (its own count) until then.
// UI thread only; the result settles under its own lock.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/uimovie/ui_movie_runtime.h"
#include "ui/hud/async_result.h"

namespace engine {

class UiRequestPanel {
 public:
  // The movie-side names the panel works with.
  static constexpr const char* PanelPath = "requestPanel";
  static constexpr const char* ContainerPath = "requestLayer";
  static constexpr const char* DefaultClassName = "RequestPanel";
  static constexpr const char* AddMethod = "addChild";
  static constexpr const char* NameMember = "name";
  static constexpr const char* NameText = "requestPanel";
  static constexpr const char* RequestMethod = "showRequest";
  static constexpr const char* TextMethod = "updateRequest";
  // Reply members and names: the first accepts (code 0), the second
  // carries a status code (warned below 400), the third a failure (warned).
  static constexpr const char* ReplyNameMember = "name";
  static constexpr const char* ReplyTextMember = "text";
  static constexpr const char* ReplyCodeMember = "code";
  static constexpr const char* AcceptedReply = "accepted";
  static constexpr const char* StatusReply = "status";
  static constexpr const char* FailedReply = "failed";

  // Count 1, panel value undefined, not loaded, a new result.
  explicit UiRequestPanel(UiMovie* movie);
  virtual ~UiRequestPanel();
  UiRequestPanel(const UiRequestPanel&) = delete;
  UiRequestPanel& operator=(const UiRequestPanel&) = delete;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the panel at zero.
  void Release();
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

  // Finds or creates the panel in the movie.
  bool EnsureLoaded();
  // Empty text, or no panel: a result settled with -1 at once and nothing
  // sent. Otherwise the request goes to the movie and the panel holds a
  // count until the reply; the answer is a counted reference to the result.
  AsyncResult* Open(std::string_view text);
  void Update(std::string_view text);
  void SendRequest(std::string_view text);
  void SendText(std::string_view text);
  // Only the first answer of a request counts (a cancel after the reply
  // changes nothing).
  void OnCancel();
  // reply: the movie's reply object (name, text, code members).
  void OnReply(const UiValue& reply);

  // The module's creation: a panel runs Open and drops its creation count.
  static AsyncResult* Request(UiMovie* movie, std::string_view text);

  const UiValue& PanelValue() const { return panel_; }
  bool IsLoaded() const { return loaded_; }
  AsyncResult* Result() const { return result_; }

 private:
  std::atomic<int32_t> count_{1};
  UiMovie* movie_ = nullptr;
  UiValue panel_;
  bool loaded_ = false;
  bool pending_ = false;  // a request waits for its reply or cancel
  AsyncResult* result_ = nullptr;
};

}  // namespace engine
