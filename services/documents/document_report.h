#pragma once
// One line for the program's run report: entries written to files and read
// back through a second store, an item tracker merging the platform's
// flagged names and the service's records, and a named-entry list following
// it.
#include <cstdio>

namespace engine {

void PrintServiceDocumentsReport(std::FILE* out);
// One line: a manager made by the script function goes Active, its active
// service runs a command and its queue handle answers a user name, all
// through the classes' bindings.
void PrintServiceScriptsReport(std::FILE* out);

}  // namespace engine
