#pragma once
// The tool-window module's entry points in the module start-up order, and
// its list of plain functions (ToolWindowFunctionList), which it calls in
// list order when it refreshes its windows.
#include <cstdint>

namespace engine {

struct ServiceRegistry;

struct ToolWindowModule {
  using Function = void (*)();

  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // The wait step after every module started: the performance recorder's
  // start-up job (job mode) has run when it returns.
  static void Wait(ServiceRegistry* registry);
  // Destroys the singleton state and empties the function list; safe when
  // the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  // Appends to the function list; false for null or when memory runs out.
  static bool AddFunction(Function function);
  static int32_t FunctionCount();
  // Calls every function of the list in order.
  static void RunFunctions();

  // The module's view list: the views its windows show, each with two
  // positions. Not owned; a view is listed once.
  struct View {
    float first[3];
    float second[3];
  };
  static bool AddView(View* view);
  static bool RemoveView(View* view);
  // The first view of the list, null when it is empty.
  static View* GetFirstView();
};

}  // namespace engine
