#pragma once
// The signature validators of the network module's script members and
// global functions: one per distinct signature, named result first, then
// the arguments. Each checks the call site's argument count, then its
// expected result, then the arguments from the first, and reports only the
// first mismatch (true: reported, the call site is refused).
//
// Class tests compare the NameHash of the call site's class name (with its
// terminating zero) with the class's hash; "object" accepts kinds 7 and 8
// of any class, "int" kinds 3 and 10, "ref" the VM's reference type.
#include <cstdint>

#include "script/binding/signature.h"

namespace engine::net_script {

// Class hashes the signatures name.
inline constexpr uint32_t kPeerAddressHash = 0x0341460fu;
inline constexpr uint32_t kLinkSampleHash = 0x59b56a54u;
inline constexpr uint32_t kPlaybackObjectHash = 0xf1dd24ddu;
inline constexpr uint32_t kMarkerAHash = 0x016f95c4u;
inline constexpr uint32_t kMarkerCHash = 0xaff45026u;
inline constexpr uint32_t kTimePointHash = 0x5313aa21u;
inline constexpr uint32_t kEntityHandleHash = 0x9b80b340u;
inline constexpr uint32_t kPlaybackSourceHash = 0xa495a537u;
inline constexpr uint32_t kMatrixHash = 0xca91fe1du;
inline constexpr uint32_t kAssetHash = 0x40acadd9u;

// Arguments i and i + 1 as strings (shared with other modules).
using ::engine::CheckArgPairString;
// Arguments i to i + 3 of the entity-handle class, argument i + 4 a string.
bool CheckArgsFourHandlesString(ScriptCheckContext* context, int32_t i);

bool CheckString(ScriptCheckContext* context);                       // () -> string
bool CheckPeerAddress(ScriptCheckContext* context);                  // () -> peer address
bool CheckBoolPeerAddress(ScriptCheckContext* context);              // (peer address) -> bool
bool CheckBool(ScriptCheckContext* context);                         // () -> bool
bool CheckObject(ScriptCheckContext* context);                       // () -> object
bool CheckVoidObjectObject(ScriptCheckContext* context);             // (object, object) -> void
bool CheckVoidObject(ScriptCheckContext* context);                   // (object) -> void
bool CheckVoidObjectRef(ScriptCheckContext* context);                // (object, ref) -> void
bool CheckVoidRef(ScriptCheckContext* context);                      // (ref) -> void
bool CheckVoidString(ScriptCheckContext* context);                   // (string) -> void
bool CheckStringStringString(ScriptCheckContext* context);           // (string, string) -> string
bool CheckLinkSamplePeerAddress(ScriptCheckContext* context);        // (peer address) -> link sample
bool CheckVoidStringObject(ScriptCheckContext* context);             // (string, object) -> void
bool CheckVoid(ScriptCheckContext* context);                         // () -> void
bool CheckObjectInt(ScriptCheckContext* context);                    // (int) -> object
bool CheckVoidObjectInt(ScriptCheckContext* context);                // (object, int) -> void
bool CheckVoidInt(ScriptCheckContext* context);                      // (int) -> void
bool CheckLinkSample(ScriptCheckContext* context);                   // () -> link sample
bool CheckVoidMarkerC(ScriptCheckContext* context);                  // (marker C) -> void
bool CheckFloat(ScriptCheckContext* context);                        // () -> float
bool CheckVoidMatrixInt(ScriptCheckContext* context);                // (matrix, int) -> void
bool CheckMatrix(ScriptCheckContext* context);                       // () -> matrix
bool CheckVector3(ScriptCheckContext* context);                      // () -> boxed 3D vector
bool CheckVoidPeerAddress(ScriptCheckContext* context);              // (peer address) -> void
bool CheckTimePoint(ScriptCheckContext* context);                    // () -> time point
bool CheckPlaybackObjectString(ScriptCheckContext* context);         // (string) -> playback object
bool CheckPlaybackObjectSource(ScriptCheckContext* context);         // (playback source) -> playback object
bool CheckStringString(ScriptCheckContext* context);                 // (string) -> string
bool CheckVoidPeerAddressString(ScriptCheckContext* context);        // (peer address, string) -> void
bool CheckVoidAssetMarkerA(ScriptCheckContext* context);             // (asset, marker A) -> void
bool CheckEntityHandleString(ScriptCheckContext* context);           // (string) -> entity handle
bool CheckMarkerAFourHandlesString(ScriptCheckContext* context);     // (4 entity handles, string) -> marker A
bool CheckMarkerA(ScriptCheckContext* context);                      // () -> marker A
bool CheckInt(ScriptCheckContext* context);                          // () -> int

// All of them, for tests and the run's count.
inline constexpr int32_t kSignatureCount = 34;
extern const ScriptSignatureChecker kSignatures[kSignatureCount];

}  // namespace engine::net_script
