#pragma once
// oneTBB flow graphs that do the same work as the job-node rounds of
// bench_jobs.h, for the benchmarks that compare the two. Built once, inside
// the arena that runs them; each node's work is a count of its runs.
#include <tbb/flow_graph.h>
#include <tbb/task_arena.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace engine::bench {

using FlowNode = tbb::flow::continue_node<tbb::flow::continue_msg>;

// `count` nodes each after the previous one.
class FlowChain {
 public:
  FlowChain(tbb::task_arena& arena, int count) : counts_(static_cast<size_t>(count), 0) {
    arena.execute([&] {
      nodes_.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        int64_t* runs = &counts_[static_cast<size_t>(i)];
        nodes_.push_back(std::make_unique<FlowNode>(graph_, [runs](const tbb::flow::continue_msg&) { ++*runs; }));
        if (i > 0) tbb::flow::make_edge(*nodes_[static_cast<size_t>(i - 1)], *nodes_.back());
      }
    });
  }
  void Run(tbb::task_arena& arena) {
    arena.execute([&] {
      nodes_.front()->try_put(tbb::flow::continue_msg());
      graph_.wait_for_all();
    });
  }

 private:
  std::vector<int64_t> counts_;
  tbb::flow::graph graph_;
  std::vector<std::unique_ptr<FlowNode>> nodes_;
};

// `count` nodes released by one start node and joined by one node.
class FlowFanOut {
 public:
  FlowFanOut(tbb::task_arena& arena, int count) : counts_(static_cast<size_t>(count), 0) {
    arena.execute([&] {
      start_ = std::make_unique<tbb::flow::broadcast_node<tbb::flow::continue_msg>>(graph_);
      join_ = std::make_unique<FlowNode>(graph_, [](const tbb::flow::continue_msg&) {});
      leaves_.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        int64_t* runs = &counts_[static_cast<size_t>(i)];
        leaves_.push_back(std::make_unique<FlowNode>(graph_, [runs](const tbb::flow::continue_msg&) { ++*runs; }));
        tbb::flow::make_edge(*start_, *leaves_.back());
        tbb::flow::make_edge(*leaves_.back(), *join_);
      }
    });
  }
  void Run(tbb::task_arena& arena) {
    arena.execute([&] {
      start_->try_put(tbb::flow::continue_msg());
      graph_.wait_for_all();
    });
  }

 private:
  std::vector<int64_t> counts_;
  tbb::flow::graph graph_;
  std::unique_ptr<tbb::flow::broadcast_node<tbb::flow::continue_msg>> start_;
  std::unique_ptr<FlowNode> join_;
  std::vector<std::unique_ptr<FlowNode>> leaves_;
};

}  // namespace engine::bench
