#pragma once
// Start-up steps that create the engine core's document node handlers,
// register them, fill the conversion matrix and publish the handler
// pointers. The process runs every step once, as dynamic initializers of
// globals (document_node_kinds.cpp); each step also works on a caller's own
// tables, so the registration can be replayed.
#include <cstdint>

#include "engine/document/node_kinds.h"

namespace engine {

inline constexpr int32_t StandardNodeHandlerCount = 23;
inline constexpr int32_t StandardConversionCellCount = 54;
inline constexpr int32_t StandardDiagonalCellCount = 17;

// Creates handler `creationOrder` (1 to 23) in an engine block of 16 bytes:
// on success the handler takes `serial` as its id (and increments it), is
// stored in the kind table at its kind with its ordinal, and `global` points
// to it. When the block cannot be allocated `global` becomes null and
// nothing else changes. An order outside 1..23 only nulls `global`.
void CreateStandardNodeHandler(NodeKindTables& tables, uint32_t& serial, int32_t creationOrder,
                               DocumentNodeType*& global);

// Cell step `index` (0 to 53): clears the tables once, then gives the cell
// its routines and flags unless it already has a convert routine.
void FillStandardConversionCell(NodeKindTables& tables, int32_t index);

// Diagonal step `index` (0 to 16): clears the tables once, then gives the
// kind's diagonal cell its same-kind routine unless it already has one.
void DefaultStandardDiagonalCell(NodeKindTables& tables, int32_t index);

// Registers the array kind's same-kind routine (SetNodeConversion on the
// array's diagonal).
void RegisterStandardArrayConversion(NodeKindTables& tables);

}  // namespace engine
