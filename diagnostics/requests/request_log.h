#pragma once
// What request records may show: URLs without their user-info part and
// header lines whose credential values are masked.
#include <string_view>

#include "engine/string.h"

namespace engine {

// "scheme://user:secret@host/path" -> "scheme://host/path"; other texts are
// copied unchanged.
EngineString UrlForLog(std::string_view url);
// The header lines with the values of Authorization, Proxy-Authorization,
// Cookie and Set-Cookie (names compared without case) replaced by "***".
EngineString HeadersForLog(std::string_view headers);
// At most `limit` bytes of the text, for records that cut long texts.
std::string_view CutForLog(std::string_view text, size_t limit);

}  // namespace engine
