#pragma once
// The parameters the renderer's shader programs take: constant buffers
// (which grow with each member declared in them) and parameters bound at
// numbered positions. Before the program entry the declarations are entered
// into the parameter groups of their programs (groups 0 to 51; group 52
// holds the shared parameters), the well-known constant buffers publish
// kind, size and slot for the frame code, and programs share declarations
// made once. The render device layer reads the groups.
#include <cstdint>

#include "core/globals/process_sentinels.h"

namespace engine {

class GlobalsRun;

struct ShaderParamDecl {
  const char* name;
  int32_t groupIndex;
  int32_t kind;  // 3 and 4: the program's constant buffers of those kinds
  int32_t size;  // in 16-byte units, grown by the members declared in it
  int32_t slot;
  int32_t initialSize;  // what size starts at when the declaration is entered
};

inline constexpr int32_t ShaderParamGroupCount = 53;
inline constexpr int32_t ShaderProgramCount = 52;
inline constexpr int32_t ShaderParamGroupRoom = 64;
inline constexpr int32_t ShaderParamTableSize = 152;
inline constexpr int32_t WellKnownShaderParamCount = 24;

struct ShaderParamGroup {
  uint64_t lead = 0;
  ShaderParamDecl* decls[ShaderParamGroupRoom] = {};
  uint32_t count = 0;
  uint32_t state[8] = {};

  // Appends the declaration; false (nothing written) when the group is full.
  bool Add(ShaderParamDecl* decl);
};

// The start-up operations, one record each, walked in declaration order.
enum class ShaderParamOpKind : uint8_t { Declare, DeclareNamed, AddMember, Close, Share, ConstructGroups };
struct ShaderParamOp {
  uint8_t op;   // ShaderParamOpKind
  int32_t a;    // Declare/DeclareNamed: declaration index; AddMember: extent; Share: group
  int32_t b;    // Declare: group; Share: table position
  int32_t c;    // Declare: table position or -1
};

// The generated declarations and operations.
extern ShaderParamDecl ShaderParamDecls[];
extern const ShaderParamOp ShaderParamOps[];
extern const int32_t ShaderParamDeclCount;
extern const int32_t ShaderParamOpCount;
extern const char* const WellKnownShaderParamNames[WellKnownShaderParamCount];

// The groups (null until built), the table of positions and what the
// closes published.
ShaderParamGroup* GetShaderParamGroups();
extern ShaderParamDecl* ShaderParamTable[ShaderParamTableSize];
extern ShaderParamDecl* CurrentShaderParam;
extern int32_t NamedParamKind[WellKnownShaderParamCount];
extern int32_t NamedParamSize[WellKnownShaderParamCount];
extern int32_t NamedParamSlot[WellKnownShaderParamCount];
extern int32_t GroupKind3Slot[ShaderProgramCount];
extern int32_t GroupKind4Slot[ShaderProgramCount];

// The position of a well-known name (0 to 23), or -1.
int32_t FindNamedShaderParam(const char* name);

// The operations. Out-of-range groups and positions, and a member or close
// without a current declaration, change nothing.
void ConstructShaderParamGroups(GlobalsRun* run);
void DeclareShaderParam(ShaderParamDecl* decl, int32_t group, int32_t position);
void DeclareNamedShaderParam(ShaderParamDecl* decl, const char* name);
void AddShaderParamMember(int32_t extent);
void CloseShaderParam();
void ShareShaderParam(int32_t group, int32_t position);

// Walks a list of operations over a declaration array (the program's own
// through BuildShaderParamGlobals).
void RunShaderParamOps(const ShaderParamOp* ops, int32_t count, ShaderParamDecl* decls, int32_t declCount,
                       GlobalsRun* run);
// Empties the built groups, the table and the published values (a second
// walk of the operations starts from nothing).
void ClearShaderParamState();
// The unit's copies of InvalidLogMessageId and the second value, taken
// before its declarations are entered.
extern ModuleSentinelCopies ShaderParamSentinels;
// The render side's start-up run.
void BuildShaderParamGlobals(GlobalsRun& run);

}  // namespace engine
