/*
 * Replays a list of operations that fills the shader parameter tables. A declaration enters a
 * parameter in the table and its group and makes it current; member operations then add to its
 * size, and closing it copies its kind, size and slot into the lookup arrays. All of this is
 * global state linked by CurrentShaderParam, so the order of operations matters. The groups have
 * to be built before the declarations that join them.
 */
#include "render/shaders/shader_params.h"

#include <cstring>

#include "core/globals/startup_globals.h"

namespace engine {

namespace {

struct ShaderParamGroupArray {
  ShaderParamGroup groups[ShaderParamGroupCount];
};
// constinit rules out a dynamic initialiser, so this object is ready before other static
// initialisers run; the groups themselves are built later.
constinit StartupGlobal<ShaderParamGroupArray> g_groups;

}  // namespace

constinit ModuleSentinelCopies ShaderParamSentinels;
ShaderParamDecl* ShaderParamTable[ShaderParamTableSize] = {};
ShaderParamDecl* CurrentShaderParam = nullptr;
int32_t NamedParamKind[WellKnownShaderParamCount] = {};
int32_t NamedParamSize[WellKnownShaderParamCount] = {};
int32_t NamedParamSlot[WellKnownShaderParamCount] = {};
int32_t GroupKind3Slot[ShaderProgramCount] = {};
int32_t GroupKind4Slot[ShaderProgramCount] = {};

bool ShaderParamGroup::Add(ShaderParamDecl* decl) {
  // A full group refuses the parameter and keeps what it has. Duplicates are not looked for.
  if (decl == nullptr || count >= static_cast<uint32_t>(ShaderParamGroupRoom)) return false;
  decls[count++] = decl;
  return true;
}

// Null until ConstructShaderParamGroups has run, which GroupAt passes on as having no group.
ShaderParamGroup* GetShaderParamGroups() { return g_groups.IsBuilt() ? g_groups.Object()->groups : nullptr; }

int32_t FindNamedShaderParam(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < WellKnownShaderParamCount; ++i)
    if (std::strcmp(WellKnownShaderParamNames[i], name) == 0) return i;
  return -1;
}

void ConstructShaderParamGroups(GlobalsRun* run) {
  if (g_groups.IsBuilt()) return;
  if (run != nullptr) {
    run->Build(g_groups);
  } else {
    GlobalsRun local("shaders");
    local.Build(g_groups);
  }
}

namespace {
ShaderParamGroup* GroupAt(int32_t group) {
  ShaderParamGroup* groups = GetShaderParamGroups();
  return groups != nullptr && group >= 0 && group < ShaderParamGroupCount ? &groups[group] : nullptr;
}
}  // namespace

void DeclareShaderParam(ShaderParamDecl* decl, int32_t group, int32_t position) {
  if (decl == nullptr) return;
  // Starting again from initialSize keeps a repeated run from adding the members onto the earlier
  // total.
  decl->size = decl->initialSize;
  if (position >= 0 && position < ShaderParamTableSize) ShaderParamTable[position] = decl;
  // A group that is out of range or not built yet is skipped without a report, while the table
  // entry and the current parameter are still set.
  if (ShaderParamGroup* g = GroupAt(group)) g->Add(decl);
  CurrentShaderParam = decl;
}

void DeclareNamedShaderParam(ShaderParamDecl* decl, const char* name) {
  if (decl == nullptr) return;
  decl->size = decl->initialSize;
  // The position in the table is the name's index in WellKnownShaderParamNames. An unlisted name
  // gets no table entry but still joins its group.
  const int32_t i = FindNamedShaderParam(name);
  if (i != -1) ShaderParamTable[i] = decl;
  if (ShaderParamGroup* g = GroupAt(decl->groupIndex)) g->Add(decl);
  CurrentShaderParam = decl;
}

void AddShaderParamMember(int32_t extent) {
  // An initial size of 16 followed by members of 16 and 64 ends at 96.
  if (CurrentShaderParam != nullptr) CurrentShaderParam->size += extent;
}

// Copies the size as it stands now, so members have to be added before this call. The parameter
// stays current afterwards.
void CloseShaderParam() {
  const ShaderParamDecl* d = CurrentShaderParam;
  if (d == nullptr) return;
  const bool program = d->groupIndex >= 0 && d->groupIndex < ShaderProgramCount;
  if (d->kind == 3 && program) GroupKind3Slot[d->groupIndex] = d->slot;
  if (d->kind == 4 && program) GroupKind4Slot[d->groupIndex] = d->slot;
  const int32_t i = FindNamedShaderParam(d->name);
  if (i != -1) {
    NamedParamKind[i] = d->kind;
    NamedParamSize[i] = d->size;
    NamedParamSlot[i] = d->slot;
  }
}

void ShareShaderParam(int32_t group, int32_t position) {
  if (position < 0 || position >= ShaderParamTableSize) return;
  // The position must have been declared earlier in the run: an empty table entry is null, which
  // Add refuses.
  if (ShaderParamGroup* g = GroupAt(group)) g->Add(ShaderParamTable[position]);
}

void RunShaderParamOps(const ShaderParamOp* ops, int32_t count, ShaderParamDecl* decls, int32_t declCount,
                       GlobalsRun* run) {
  // An index outside the array becomes null, which the declare functions ignore; DeclareNamed
  // checks it here because it reads the name first.
  const auto declAt = [&](int32_t index) { return index >= 0 && index < declCount ? &decls[index] : nullptr; };
  for (int32_t i = 0; i < count; ++i) {
    const ShaderParamOp& op = ops[i];
    switch (static_cast<ShaderParamOpKind>(op.op)) {
      case ShaderParamOpKind::Declare: DeclareShaderParam(declAt(op.a), op.b, op.c); break;
      case ShaderParamOpKind::DeclareNamed:
        if (ShaderParamDecl* d = declAt(op.a)) DeclareNamedShaderParam(d, d->name);
        break;
      case ShaderParamOpKind::AddMember: AddShaderParamMember(op.a); break;
      case ShaderParamOpKind::Close: CloseShaderParam(); break;
      case ShaderParamOpKind::Share: ShareShaderParam(op.a, op.b); break;
      case ShaderParamOpKind::ConstructGroups: ConstructShaderParamGroups(run); break;
    }
  }
}

// Empties the groups but leaves them built, so a later run can fill them without constructing them
// again. Sizes inside the declarations are not touched; declaring them again resets those.
void ClearShaderParamState() {
  if (ShaderParamGroup* groups = GetShaderParamGroups())
    for (int32_t i = 0; i < ShaderParamGroupCount; ++i) groups[i] = ShaderParamGroup{};
  for (ShaderParamDecl*& d : ShaderParamTable) d = nullptr;
  CurrentShaderParam = nullptr;
  for (int32_t i = 0; i < WellKnownShaderParamCount; ++i) NamedParamKind[i] = NamedParamSize[i] = NamedParamSlot[i] = 0;
  for (int32_t i = 0; i < ShaderProgramCount; ++i) GroupKind3Slot[i] = GroupKind4Slot[i] = 0;
}

void BuildShaderParamGlobals(GlobalsRun& run) {
  // Copies the process-wide values as they are at this moment, so g_processSentinels has to be
  // filled before this runs.
  GlobalsRun::Copy(ShaderParamSentinels.invalidLogMessageId, g_processSentinels.invalidLogMessageId);
  GlobalsRun::Copy(ShaderParamSentinels.secondValue, g_processSentinels.secondValue);
  RunShaderParamOps(ShaderParamOps, ShaderParamOpCount, ShaderParamDecls, ShaderParamDeclCount, &run);
}

}  // namespace engine
