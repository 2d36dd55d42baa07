#include "diagnostics/requests/request_entry_points.h"

#include "script/shared/log_emitters.h"
#include "diagnostics/requests/request_log.h"

namespace engine {

namespace {

const TypedLogSite<int32_t, std::string_view> kCompletionFailed(2, "requests", "request failed {} {}");
const TypedLogSite<int32_t, std::string_view, int32_t> kCompletionResolved(
    2, "requests", "request answered {} headers {} body bytes {}");
const TypedLogSite<int32_t, std::string_view, std::string_view> kBodyText(2, "requests", "response {} headers {} body {}");
const TypedLogSite<int32_t, std::string_view, std::string_view> kScriptBodyText(
    2, "requests", "script response {} headers {} body {}");
const TypedLogSite<std::string_view> kPostLabel(2, "requests", "post {}");
const TypedLogSite<std::string_view, std::string_view, std::string_view> kPost(2, "requests", "post {} headers {} body {}");

constexpr size_t HeaderCut = 512;
constexpr size_t BodyCut = 2048;

HttpRequestDesc MakeDesc(TextRef url, bool get) {
  HttpRequestDesc desc;
  desc.url.Assign(url.View());
  desc.useGet = get ? 1 : 0;
  desc.timeoutMs = 30000;
  return desc;
}

ResponseFutureRef SubmitChecked(int32_t* slotIndex, const HttpRequestDesc& desc, TextRef headers, const ByteRef* body,
                                TextRef logLabel, uint32_t* serial) {
  ResponseFutureRef submitted = RequestManager::Submit(slotIndex, desc, &headers, body, &logLabel, serial);
  return ThenFuture(submitted, &CheckResponseStatus);
}

void BodyToText(EngineString* out, const HttpResponse& response,
                const TypedLogSite<int32_t, std::string_view, std::string_view>& site) {
  out->Assign(response.body.View());
  const EngineString headers = HeadersForLog(response.headers.View());
  site.Log(response.statusCode, CutForLog(headers.View(), HeaderCut), CutForLog(out->View(), BodyCut));
}

}  // namespace

ResponseFutureRef ThenFuture(const ResponseFutureRef& source, ResponseFutureFunction function) {
  return ThenChain<HttpResponse>(
      source, [function](const HttpResponse& value) { return function(ResponseFuture::CreateResolved(value)); },
      [function](const FutureError& error) { return function(FailedLike<HttpResponse>(error)); });
}

ResponseFutureRef LogRequestCompletion(const ResponseFutureRef& settled) {
  if (settled->State() == FutureState::Failed) {
    kCompletionFailed.Log(settled->GetErrorCode(), settled->GetErrorMessage().View());
  } else {
    const HttpResponse& response = settled->Value();
    const EngineString headers = HeadersForLog(response.headers.View());
    kCompletionResolved.Log(response.statusCode, CutForLog(headers.View(), HeaderCut),
                            static_cast<int32_t>(response.body.Size()));
  }
  return settled;
}

ResponseFutureRef CheckResponseStatus(const ResponseFutureRef& settled) {
  if (settled->State() == FutureState::Failed || static_cast<uint32_t>(settled->Value().statusCode) < 300u) {
    return settled;
  }
  return ResponseFuture::CreateFailed(RequestHttpStatus, {});
}

void ResponseBodyToText(EngineString* out, const HttpResponse& response) { BodyToText(out, response, kBodyText); }

void ScriptResponseBodyToText(EngineString* out, const HttpResponse& response) {
  BodyToText(out, response, kScriptBodyText);
}

ResponseFutureRef PostRequest(TextRef url, TextRef headers, ByteRef body, TextRef logLabel) {
  return SubmitChecked(nullptr, MakeDesc(url, false), headers, &body, logLabel, nullptr);
}

ResponseFutureRef GetRequest(TextRef url, TextRef headers, TextRef logLabel) {
  return SubmitChecked(nullptr, MakeDesc(url, true), headers, nullptr, logLabel, nullptr);
}

ResponseFutureRef GetRequestWithSlot(int32_t* slotIndex, TextRef url, TextRef headers, TextRef logLabel,
                                     uint32_t* serial) {
  return SubmitChecked(slotIndex, MakeDesc(url, true), headers, nullptr, logLabel, serial);
}

TextFutureRef PostRequestForText(TextRef url, TextRef headers, TextRef bodyText, TextRef logLabel) {
  const std::string_view text = bodyText.View();
  if (logLabel.characters != nullptr && logLabel.characters[0] != '\0') {
    kPostLabel.Log(logLabel.View());
  } else {
    const EngineString shownUrl = UrlForLog(url.View());
    const EngineString shownHeaders = HeadersForLog(headers.View());
    kPost.Log(shownUrl.View(), CutForLog(shownHeaders.View(), HeaderCut), CutForLog(text, BodyCut));
  }
  const ByteRef body{reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())};
  ResponseFutureRef checked = SubmitChecked(nullptr, MakeDesc(url, false), headers, &body, logLabel, nullptr);
  return ThenMap<EngineString>(checked, &ResponseBodyToText);
}

TextFutureRef GetRequestForText(TextRef url, TextRef headers, TextRef logLabel) {
  return ThenMap<EngineString>(GetRequest(url, headers, logLabel), &ResponseBodyToText);
}

}  // namespace engine
