#pragma once
// Lists of plain functions and callables that the engine runs at fixed
// moments, for the modules that plug into them:
//   - the mouse-release and cursor-release hooks (the engine releases the
//     mouse, or the cursor and the devices),
//   - the device-event callbacks (three values passed through unchanged),
//   - the output-changed functions (the render front end calls them after
//     the output's size or position changed),
//   - the job system's shared replicated job, which modules order after
//     their own jobs (null until the job system makes one).
// Lists are changed and run on the main thread.
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

class ReplicatedJob;

using PlainFunction = void (*)();
inline constexpr uint32_t PlainFunctionWord = ElementWordOf<PlainFunction>();

// The shared operations of plain-function lists: append (null refused),
// remove the first equal entry (later entries move down; false when it is
// not there), call every entry in order.
bool AppendPlainFunction(EngineArray& list, PlainFunction function);
bool RemoveFirstPlainFunction(EngineArray& list, PlainFunction function);
void RunPlainFunctions(const EngineArray& list);

bool AddMouseReleaseHook(PlainFunction function);
bool RemoveMouseReleaseHook(PlainFunction function);
void RunMouseReleaseHooks();
int32_t MouseReleaseHookCount();

bool AddCursorReleaseHook(PlainFunction function);
bool RemoveCursorReleaseHook(PlainFunction function);
void RunCursorReleaseHooks();
int32_t CursorReleaseHookCount();

EngineArray& OutputChangedFunctions();
void RunOutputChangedFunctions();

using DeviceEventCallback = Callable<void(uint64_t, uint64_t, uint64_t)>;
bool AddDeviceEventCallback(DeviceEventCallback callback);
void RunDeviceEventCallbacks(uint64_t a, uint64_t b, uint64_t c);
// Destroys every callback; the storage stays.
void ClearDeviceEventCallbacks();
int32_t DeviceEventCallbackCount();

ReplicatedJob* GetSharedReplicatedJob();
void SetSharedReplicatedJob(ReplicatedJob* job);

}  // namespace engine
