#pragma once
// The record a bit-stream value serializer is registered with: the writer
// and reader of one value type (found by the NameHash of the type's name)
// and the user value given at registration. The registered functions get
// their own record back as their last argument.
#include <cstdint>

namespace engine {

class BitWriter;
class BitReader;
class ScriptValue;
struct BitStreamSerializer;

using BitStreamValueWriter = bool (*)(BitWriter* writer, const ScriptValue* value, const BitStreamSerializer* record);
using BitStreamValueReader = bool (*)(BitReader* reader, ScriptValue* value, const BitStreamSerializer* record);

struct BitStreamSerializer {
  BitStreamValueWriter write = nullptr;  // either may be missing
  BitStreamValueReader read = nullptr;
  int32_t userValue = 0;
};

}  // namespace engine
