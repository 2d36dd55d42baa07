#pragma once
// Log sites of the navigation build whose records go through the emitters of
// a fixed argument list: the message is registered once with its
// registration helper and each record is one emitter call. While structured
// logging is off the line goes out directly, as a typed site's does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/shared/log_emitters.h"

namespace engine::nav_build {

template <class Emit, class... Args>
void LogThrough(RegisteredLogSite& site, LogMessageRegistration registration, Emit emit, const Args&... args) {
  if (!IsLoggingEnabled()) {
    if (site.level < GetLogLevelLimit()) return;
    const log_emit::ArgumentText texts[sizeof...(Args) + 1] = {log_emit::ArgumentText(args)...,
                                                               log_emit::ArgumentText("")};
    std::string_view views[sizeof...(Args) + 1];
    for (size_t i = 0; i < sizeof...(Args); ++i) views[i] = texts[i].view;
    log_emit::LogDirectFilled(site.level, site.category, site.message, views, sizeof...(Args));
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = site.Id(registration);
  if (IsLogMessageEnabled(logger, id)) emit(logger, id, args...);
}

}  // namespace engine::nav_build
