#pragma once
// The leads of the second set of effect descriptor records: the descriptor
// levels whose leads chain from the descriptor base (each the XOR of its
// base's lead with a constant of its own), and the records nested in the
// emitter-shape settings, each with its lead's check under its type's name.
#include <span>

#include "effects/records/value_leads.h"

namespace engine {

// In the order of the set: the chained levels first, then the nested
// records; a lead shared by several types appears once per type (91).
std::span<const ValueLead> SecondSetLeads();
const ValueLead* FindSecondSetLead(uint32_t hash);

}  // namespace engine
