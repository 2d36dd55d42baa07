#pragma once
// What the UI module tells the script environment at start and takes back
// at shutdown: its class handlers, global-function binders and descriptor
// types, in fixed orders. The orders hold every row the module has; a row
// whose class, function or type is not built yet is passed over, so the
// built rows keep their places relative to each other.
//
// Every step does nothing while no script environment is installed.
#include <cstdint>

namespace engine {

enum class UiRegistrationKind : uint8_t {
  Class,         // class handler (ScriptEnvironment::Register)
  Function,      // global-function binder (ScriptEnvironment::RegisterHash)
  ClassAndType,  // class handler, then a descriptor type right after it
};

struct UiRegistrationRow {
  uint32_t hash;
  UiRegistrationKind kind;
};

// Registration order of RegisterUiScriptHandlers (row 29 is the pair list's,
// through RegisterPairListClass) and of RegisterWorldUiClasses.
inline constexpr UiRegistrationRow UiScriptHandlerRows[] = {
    {0x166a8c75u, UiRegistrationKind::Class},        {0x5f23248fu, UiRegistrationKind::Class},
    {0xacd79120u, UiRegistrationKind::Class},        {0x857e8d68u, UiRegistrationKind::Class},
    {0xe78760c6u, UiRegistrationKind::Class},        {0x6cffc8cau, UiRegistrationKind::Class},
    {0x7863ef3du, UiRegistrationKind::Class},        {0x8b0fb1f4u, UiRegistrationKind::Class},
    {0x81fe358du, UiRegistrationKind::Class},        {0x146b8cacu, UiRegistrationKind::Class},
    {0x553641adu, UiRegistrationKind::Class},        {0x503f9181u, UiRegistrationKind::Class},
    {0x1c6dc4f5u, UiRegistrationKind::Class},        {0xdc1a886fu, UiRegistrationKind::Class},
    {0x155101bbu, UiRegistrationKind::Class},        {0x83c42403u, UiRegistrationKind::Class},
    {0x63ec56bau, UiRegistrationKind::Class},        {0x32feb48du, UiRegistrationKind::Class},
    {0xf54d8e6eu, UiRegistrationKind::Class},        {0x0abe83cau, UiRegistrationKind::Class},
    {0x51a0ecc3u, UiRegistrationKind::Class},        {0xe9f84a8au, UiRegistrationKind::Class},
    {0xe9f6083fu, UiRegistrationKind::Class},        {0x9b888d47u, UiRegistrationKind::ClassAndType},
    {0xb5624c9au, UiRegistrationKind::ClassAndType}, {0x1cc919abu, UiRegistrationKind::ClassAndType},
    {0x254271f9u, UiRegistrationKind::ClassAndType}, {0xd97ad40fu, UiRegistrationKind::ClassAndType},
    {0xee42d867u, UiRegistrationKind::ClassAndType}, {0xdf915e6eu, UiRegistrationKind::Function},
    {0x39b83dc2u, UiRegistrationKind::Function},     {0xe585aa69u, UiRegistrationKind::Function},
    {0x452b27dbu, UiRegistrationKind::Function},     {0x65010f81u, UiRegistrationKind::Function},
    {0x1c38cbbcu, UiRegistrationKind::Class},        {0x9674d5c0u, UiRegistrationKind::Class},
    {0xdcda85d2u, UiRegistrationKind::Function},     {0x30a4b6a2u, UiRegistrationKind::Function},
    {0x88cc1eb0u, UiRegistrationKind::Function},     {0xa297aa71u, UiRegistrationKind::Function},
    {0x65b6e6f3u, UiRegistrationKind::Function},     {0x9e1f942bu, UiRegistrationKind::Function},
    {0x1be004c8u, UiRegistrationKind::Function},     {0xecc979e0u, UiRegistrationKind::Function},
    {0x45cf6777u, UiRegistrationKind::Function},
};
inline constexpr uint32_t UiPairListClassHash = 0xee42d867u;
inline constexpr uint32_t UiWorldClassHashes[5] = {0x3a8db0fau, 0x4a7266dbu, 0xcaba774cu, 0xdf18aa9du, 0xfbd007d9u};

// Shutdown orders (the global-function binders go after the classes); the
// descriptor types stay listed.
inline constexpr uint32_t UiScriptHandlerShutdown[31] = {
    0xee42d867u, 0x9674d5c0u, 0x1c38cbbcu, 0x857e8d68u, 0x51a0ecc3u, 0xe9f84a8au, 0xacd79120u, 0xe78760c6u,
    0x6cffc8cau, 0x7863ef3du, 0x81fe358du, 0x146b8cacu, 0x8b0fb1f4u, 0x553641adu, 0x503f9181u, 0x1c6dc4f5u,
    0x155101bbu, 0x83c42403u, 0x63ec56bau, 0xf54d8e6eu, 0x32feb48du, 0x254271f9u, 0x9b888d47u, 0xb5624c9au,
    0x1cc919abu, 0xd97ad40fu, 0x0abe83cau, 0xe9f6083fu, 0x166a8c75u, 0x5f23248fu, 0xdc1a886fu};
inline constexpr uint32_t UiWorldClassShutdown[3] = {0xfbd007d9u, 0xdf18aa9du, 0xcaba774cu};

// Always true.
bool RegisterUiScriptHandlers();
bool RegisterPairListClass();
bool RegisterWorldUiClasses();
// Each removes a class's handler and releases its class reference.
void UnregisterUiScriptHandlers();
void UnregisterWorldUiClasses();
void UnregisterPairListClass();

// Whether the row's class, function or type is built (and so registered).
bool IsUiRegistrationBuilt(uint32_t hash);

// Told of every handler the module registers (true) or unregisters (false);
// null stops it.
using UiRegistrationObserver = void (*)(bool registered, uint32_t hash);
void SetUiRegistrationObserver(UiRegistrationObserver observer);

}  // namespace engine
