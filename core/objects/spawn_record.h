#pragma once
// The record an object is created from. A part's create step reads the
// placement (identity when null) and a model name that overrides the
// descriptor's when not empty; a world's records also carry the object's
// name, its type, its transform, its field values and the index of its
// parent record (-1 for none).
#include <cstdint>

#include "engine/document/member_document.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

struct SpawnRecord {
  const Matrix4* placement = nullptr;
  EngineString modelName;
  EngineString name;
  EngineString type;
  Matrix4 transform;
  MemberDocument fields;  // an object, or null when the record has none
  int32_t parent = -1;
};

}  // namespace engine
