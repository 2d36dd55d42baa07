#pragma once
// The run's attachments and streamed resource: a few fixed attachments with
// offsets and overrides evaluated, and a model's streamed data loaded by
// name from the run's model folder through the file service, then dropped
// once nobody listens.
#include <cstdint>
#include <cstdio>

#include "engine/math.h"

namespace engine {

struct AttachmentDemoResult {
  int32_t evaluated = 0;  // attachments that gave a matrix
  Float3 position;        // where the offset one ended up
  bool loaded = false;
  uint64_t streamedBytes = 0;
  int32_t idleTicksToDrop = 0;  // ticks after the last listener left (0: not dropped)
};

AttachmentDemoResult RunAttachmentDemo(const char* modelFolder, const char* modelName);
void PrintAttachmentReport(std::FILE* out);

}  // namespace engine
