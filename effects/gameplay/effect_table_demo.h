#pragma once
// The run's effect table: one impact effect set stored in the three data
// formats (stem + ".txt", ".json", ".bin"), read back through each and
// compared in the stream form.
#include <string_view>

namespace engine::gameplay {

struct EffectTableFormsResult {
  int formsRead = 0;  // of 3
  int records = 0;    // request and spawn records of the first form read
  bool equal = false;
};

EffectTableFormsResult ReadEffectTableForms(std::string_view stem);
// One line: the records read, in how many forms, and whether they are equal.
void PrintEffectTableForms(std::string_view stem);

}  // namespace engine::gameplay
