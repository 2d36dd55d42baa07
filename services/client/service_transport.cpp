#include "services/client/service_transport.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diagnostics/requests/request_entry_points.h"
#include "platform/online/service_api.h"
#include "services/client/client_documents.h"
#include "services/client/result_converters.h"

namespace engine {

namespace {

using nlohmann::json;
using platform::ServiceApi;
using platform::ServiceCall;

constexpr int32_t kMaxDepth = 32;
constexpr size_t kMaxItems = 100000;

std::mutex g_lock;
std::string g_baseUrl;

// True when the text nests no deeper than the bound (brackets inside
// strings do not count).
bool DepthWithin(std::string_view text, int32_t bound) {
  int32_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > bound) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Line and column (from 1) of a byte offset.
std::string Position(std::string_view text, size_t offset) {
  int64_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

template <class T>
struct Held {
  std::vector<T> items;
};

// Each decoder answers the request when the document fits its value.
bool DecodeBool(size_t index, const json& answer) {
  return answer.is_boolean() && ServiceApi::Answer<bool>(index, answer.get<bool>());
}

bool DecodeText(size_t index, const json& answer) {
  return answer.is_string() && ServiceApi::Answer(index, EngineString(answer.get_ref<const std::string&>()));
}

bool DecodeTextList(size_t index, const json& answer) {
  if (!answer.is_array() || answer.size() > kMaxItems) return false;
  auto held = std::make_shared<Held<EngineString>>();
  for (const json& item : answer) {
    if (!item.is_string()) return false;
    held->items.emplace_back(item.get_ref<const std::string&>());
  }
  const ServiceList<EngineString> list{held->items.data(), static_cast<int32_t>(held->items.size())};
  return ServiceApi::Answer(index, list, held);
}

// [[status, value], ...]
bool DecodeStatusList(size_t index, const json& answer) {
  if (!answer.is_array() || answer.size() > kMaxItems) return false;
  auto held = std::make_shared<Held<ServiceStatusItem>>();
  for (const json& item : answer) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() || !item[1].is_number_integer()) {
      return false;
    }
    const int64_t status = item[0].get<int64_t>();
    const int64_t value = item[1].get<int64_t>();
    if (status < INT32_MIN || status > INT32_MAX || value < INT32_MIN || value > INT32_MAX) return false;
    held->items.push_back({static_cast<int32_t>(status), static_cast<int32_t>(value)});
  }
  const ServiceList<ServiceStatusItem> list{held->items.data(), static_cast<int32_t>(held->items.size())};
  return ServiceApi::Answer(index, list, held);
}

// [byte, ...]
bool DecodeBytes(size_t index, const json& answer) {
  if (!answer.is_array() || answer.size() > kMaxItems) return false;
  auto held = std::make_shared<Held<uint8_t>>();
  for (const json& item : answer) {
    if (!item.is_number_unsigned() || item.get<uint64_t>() > 255) return false;
    held->items.push_back(static_cast<uint8_t>(item.get<uint64_t>()));
  }
  const ServiceBytes bytes{held->items.data(), static_cast<uint32_t>(held->items.size())};
  return ServiceApi::Answer(index, bytes, held);
}

void Decode(size_t index, std::string_view body) {
  if (!DepthWithin(body, kMaxDepth)) {
    ServiceApi::Fail(index, DocumentRejectedCode, "the service's answer nests too deep");
    return;
  }
  json answer;
  try {
    answer = json::parse(body.begin(), body.end());
  } catch (const json::parse_error& error) {
    ServiceApi::Fail(index, DocumentRejectedCode,
                     "the service's answer is not a document: " + Position(body, error.byte > 0 ? error.byte - 1 : 0));
    return;
  }
  const bool answered = (ServiceApi::Expects<bool>(index) && DecodeBool(index, answer)) ||
                        (ServiceApi::Expects<EngineString>(index) && DecodeText(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<EngineString>>(index) && DecodeTextList(index, answer)) ||
                        (ServiceApi::Expects<ServiceList<ServiceStatusItem>>(index) && DecodeStatusList(index, answer)) ||
                        (ServiceApi::Expects<ServiceBytes>(index) && DecodeBytes(index, answer));
  if (!answered) ServiceApi::Fail(index, DocumentRejectedCode, "the service's answer does not fit the request");
}

std::string HexOf(uint32_t operation) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", operation);
  return text;
}

void Send(size_t index, const ServiceCall& call) {
  std::string base;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    base = g_baseUrl;
  }
  const json document = {{"operation", HexOf(call.operation)}, {"texts", call.texts}, {"numbers", call.numbers},
                         {"lists", call.lists}};
  const std::string url = base + "/" + HexOf(call.operation);
  const std::string body = document.dump(-1, ' ', false, json::error_handler_t::replace);
  TextFutureRef answer = PostRequestForText(TextRef(url), TextRef("Content-Type: application/json"), TextRef(body),
                                            TextRef());
  if (!answer) {
    ServiceApi::Fail(index, ConverterNoDataCode, "the request could not be started");
    return;
  }
  ThenObserve(
      answer, [index](const EngineString& text) { Decode(index, text.View()); },
      [index](const FutureError& error) { ServiceApi::Fail(index, error.code, error.message.View()); });
}

}  // namespace

void ConnectServiceOverHttp(std::string_view baseUrl) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_baseUrl = std::string(baseUrl);
  }
  ServiceApi::SetTransport(&Send);
}

void DisconnectServiceOverHttp() { ServiceApi::SetTransport(nullptr); }

}  // namespace engine
