// The engine-core modules of the process services: memory, logging, time,
// files, threads, settings, documents and resources.
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/modules/engine_modules.h"

namespace engine {

// Creates the process-wide small-block pool before any module asks for
// blocks; the pool lives until the process ends.
bool MemoryModule::Init(ServiceRegistry*) {
  GetSmallBlockPool();
  return true;
}
void MemoryModule::Shutdown(ServiceRegistry*) {}

// Creates the logger, so that every later module can log (also its fatal
// start-up message).
bool LoggingModule::Init(ServiceRegistry*) { return GetLogger() != nullptr; }
void LoggingModule::Shutdown(ServiceRegistry*) {}

bool TimerModule::Init(ServiceRegistry*) { return true; }
void TimerModule::Shutdown(ServiceRegistry*) {}

bool FileSystemModule::Init(ServiceRegistry*) { return true; }
void FileSystemModule::Shutdown(ServiceRegistry*) {}

bool ThreadModule::Init(ServiceRegistry*) { return true; }
void ThreadModule::Shutdown(ServiceRegistry*) {}

bool SettingsDocumentModule::Init(ServiceRegistry*) { return true; }
void SettingsDocumentModule::Shutdown(ServiceRegistry*) {}

bool CommandInterpreterModule::Init(ServiceRegistry*) { return true; }
void CommandInterpreterModule::Shutdown(ServiceRegistry*) {}

bool DocumentStoreModule::Init(ServiceRegistry*) { return true; }
void DocumentStoreModule::Shutdown(ServiceRegistry*) {}

bool ResourceLoaderModule::Init(ServiceRegistry*) { return true; }
void ResourceLoaderModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
