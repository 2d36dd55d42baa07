#pragma once
// The UI module's class descriptor: the program-wide registry of the UI
// descriptor types, a name-sorted list in which the first registration of a
// name wins (a second module start adds nothing).
#include <string_view>

#include "core/objects/object_types.h"

namespace engine {

// Created on first use (thread-safe), alive for the program.
TypeRecordRegistry* GetUiClassDesc();

// Adds a descriptor type (first flag byte 1, third 0) unless the name is
// listed; returns the listed type either way (null without memory).
MemberDesc* AddUiDescriptorType(std::string_view name, std::string_view category, RecordFactory create,
                                RecordCopyFunction copy);

}  // namespace engine
