#pragma once
// The leads of the effect value records: which record type a 32-bit lead in
// the tagged binary stream announces. Several types may share one lead.
#include <cstdint>
#include <span>

namespace engine {
class TaggedBinaryReader;
}

namespace engine {

struct ValueLead {
  uint32_t hash;
  const char* typeName;
  bool (*check)(TaggedBinaryReader& reader);  // TypeHashCheck of the type
};

// Every value record type with a lead, in declaration order.
std::span<const ValueLead> ValueLeads();
// The first type of a lead; null for a lead no value record has.
const ValueLead* FindValueLead(uint32_t hash);

}  // namespace engine
