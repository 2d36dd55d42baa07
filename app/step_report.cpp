/*
 * Drives a three-step sequence with hand-raised ticks and events, then prints its outcome and the
 * last line of its report.
 */
#include "app/step_report.h"

#include <cstdio>
#include <memory>
#include <string>

#include "script/utility/step_sequence.h"

namespace engine {

void PrintStepSequenceReport(std::FILE* out, uint64_t frames) {
  auto sequence = script::StepSequence::Create();
  sequence->name = "run";
  sequence->timeoutMs = 60000;
  sequence->AddStep(std::make_shared<script::TickStep>());
  sequence->AddStep(std::make_shared<script::PlainStep>());
  auto loaded = std::make_shared<script::TextContainsStep>();
  loaded->pattern = "loaded";
  sequence->AddStep(loaded);
  bool finished = false;
  // Captures the local by reference, so the callback must not run after this function returns.
  sequence->onFinished = [&](script::StepSequence&) { finished = true; };
  sequence->Start();
  // Ends early once the sequence leaves Running; with 0 frames no tick or event is raised.
  for (uint64_t frame = 0; frame < frames && sequence->GetState() == script::StepSequence::Running; ++frame) {
    script::RaiseStepTick();
    if (frame == 1) script::DispatchStepEvent(script::kStepEventPlain, "", "", 0);
    if (frame == 2) script::DispatchStepEvent(script::kStepEventText, "level loaded", "", 0);
  }
  // Copied before the finishes and Stop run, so the printed text does not depend on what they do
  // to the sequence.
  const std::string report(sequence->Report().View());
  script::RunDeferredSequenceFinishes();
  // A run too short for every step leaves the sequence running, and a
  // running sequence holds itself: stop it so that it goes.
  if (sequence->IsActive()) sequence->Stop();
  // For "a\nb" this is 1 and printing starts at index 2, "b"; without a newline the whole report
  // is printed.
  const size_t lastLine = report.rfind('\n');
  std::fprintf(out, "step sequence: %zu steps, %s, %s\n", sequence->Steps().size(), finished ? "finished" : "not finished",
              report.empty() ? "no report" : report.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1));
}

}  // namespace engine
