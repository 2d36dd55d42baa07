/*
 * Turns the three files of one stored asset into bytes, logs why a form cannot be used, and
 * compares forms by their stream bytes. ReadStoredForms calls the first two functions once per
 * form at most and fills the flags that StoredFormsAgree takes.
 */
#include "effects/records/stored_forms.h"

#include "engine/document/data_file.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite g_formUnusable(5, "effects", "the effect asset form {}");
constinit LogSite g_formsDiffer(5, "effects", "the effect asset form {} holds other records than {}");

std::string FormPath(std::string_view stem, int form) { return std::string(stem) + StoredFormEndings[form]; }

}  // namespace

bool ReadStoredFormFile(std::string_view stem, int form, std::vector<uint8_t>* bytes) {
  std::string why;
  if (ReadDataFile(FormPath(stem, form), bytes, &why)) return true;
  g_formUnusable.Log({why});
  return false;
}

void ReportStoredFormUnparsed(std::string_view stem, int form, std::string_view error) {
  g_formUnusable.Log({DescribeParseFailure(FormPath(stem, form), error)});
}

bool StoredFormsAgree(std::string_view stem, const bool (&read)[3], const std::vector<uint8_t> (&bytes)[3]) {
  const int first = FirstStoredForm(read);
  if (first < 0) return false;
  bool agree = true;
  for (int i = first + 1; i < 3; ++i) {
    if (!read[i]) {
      agree = false;
    } else if (bytes[i] != bytes[first]) {
      agree = false;
      g_formsDiffer.Log({FormPath(stem, i), FormPath(stem, first)});
    }
  }
  // With .txt unread and the other two equal, first is 1 and nothing is logged here, yet read[0]
  // makes the result false.
  return agree && read[0] && read[1] && read[2];
}

}  // namespace engine
