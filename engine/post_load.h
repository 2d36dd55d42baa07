#pragma once
// Functions the loading routine runs, in the order they were added, after
// each load it completes.
namespace engine {

using PostLoadCallback = void (*)();

void AddPostLoadCallback(PostLoadCallback callback);
// Removes the first occurrence; an unknown function is ignored.
void RemovePostLoadCallback(PostLoadCallback callback);
// Called by the loading routine once a load has completed.
void RunPostLoadCallbacks();

}  // namespace engine
