#pragma once
// The session module's singleton, in its least form: created by Init with
// the engine allocator, destroyed by Shutdown. The session object, its
// replication classes, codecs and global functions join it as they are
// built.
namespace engine {

struct SessionManager {
  // Creates the singleton; false (and nothing created) when memory runs out.
  // A second call keeps the first singleton.
  static bool Init();
  // Nothing when no singleton exists.
  static void Shutdown();
  static bool IsUp();
};

}  // namespace engine
