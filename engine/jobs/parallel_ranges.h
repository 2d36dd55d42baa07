#pragma once
// Ranges of an index space run on a pool's job workers and the calling
// thread together, for work split too finely for a node per item (a world
// step's bodies and islands, a host's clients). Each range runs in a slot,
// and no two ranges run in one slot at once, so that a slot's scratch (a
// solver, an array) needs no lock. Which slot runs which range varies from
// run to run: nothing a range computes may depend on its slot.
//
// The calling thread takes ranges too and never waits for a worker that
// has not started: on a busy machine a worker may come to its task long
// after the calling thread has taken every range, and it then finds the
// run over and leaves at once. One object serves one run at a time.
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class ThreadPool;

class ParallelRanges {
 public:
  ParallelRanges();
  ~ParallelRanges();
  ParallelRanges(const ParallelRanges&) = delete;
  ParallelRanges& operator=(const ParallelRanges&) = delete;

  // Null, or a pool of one worker, runs every range on the calling thread.
  void SetPool(ThreadPool* pool);
  ThreadPool* Pool() const { return pool_; }
  // The slots ranges run in: the calling thread and all but one of the
  // pool's workers (the calling thread takes the last one's place).
  int32_t Slots() const { return slots_; }
  // Whether ranges go to the workers: there is more than one slot and the
  // owner has engaged them (for work big enough to pay for the hand-offs).
  bool Parallel() const { return slots_ > 1 && engaged_; }
  void Engage(bool engaged) { engaged_ = engaged; }

  // Runs work(slot, begin, end) over [0, count) in ranges of `grain`
  // indices (the last one shorter) and returns once every range has run.
  // Without workers the whole space is one range, run in slot 0.
  template <class Work>
  void For(int32_t count, int32_t grain, const Work& work) {
    Run(count, grain, [](const void* w, int32_t slot, int32_t begin, int32_t end) {
      (*static_cast<const Work*>(w))(slot, begin, end);
    }, &work);
  }

  // For in two halves: Begin hands the ranges to the workers and returns
  // at once, so the calling thread can do other work meanwhile; Finish
  // takes the ranges still left on the calling thread and returns once
  // every range has run. The work must outlive Finish, and nothing else
  // may run on the object in between. Every worker takes part, the
  // calling thread's place too: the ranges run in up to Slots() + 1 slots.
  // Without workers every range runs in Finish.
  template <class Work>
  void Begin(int32_t count, int32_t grain, const Work& work) {
    Start(count, grain, [](const void* w, int32_t slot, int32_t begin, int32_t end) {
      (*static_cast<const Work*>(w))(slot, begin, end);
    }, &work, true);
  }
  void Finish();

  using RangeWork = void (*)(const void* work, int32_t slot, int32_t begin, int32_t end);
  // What the workers' tasks share with the calling thread; it outlives the
  // owner while a task still waits in the pool's queue.
  struct Run_;

 private:
  struct Task;
  void Run(int32_t count, int32_t grain, RangeWork run, const void* work);
  void Start(int32_t count, int32_t grain, RangeWork run, const void* work, bool everyWorker);

  ThreadPool* pool_ = nullptr;
  int32_t slots_ = 1;
  bool engaged_ = true;
  // Between Start and Finish: a run is under way, or (inline) waits for
  // Finish to run it all.
  bool started_ = false;
  bool inline_ = false;
  std::shared_ptr<Run_> run_;
};

}  // namespace engine
