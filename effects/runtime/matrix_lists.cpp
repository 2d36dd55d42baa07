/*
 * Keeps one process-wide table of matrix rows, addressed by index. Each function holds the table's
 * lock for its whole body, so a search and the append that follows it are one step. Rows are only
 * appended or cleared all together, which keeps an index valid until ClearMatrixLists.
 */
#include "effects/runtime/matrix_lists.h"

#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

namespace {

struct Row {
  // Part of the key, compared by address and not dereferenced here.
  const SceneNode* node;
  EngineString mesh;
  EngineString material;
  std::vector<Matrix4> matrices;
};

struct Rows {
  Mutex lock;
  std::vector<Row> rows;
};

Rows& Table() {
  static Rows table;
  return table;
}

}  // namespace

int32_t FindOrCreateMatrixListRow(const SceneNode* node, std::string_view mesh, std::string_view material) {
  if (node == nullptr) return -1;
  Rows& t = Table();
  MutexLock lock(t.lock);
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const Row& row = t.rows[i];
    if (row.node == node && row.mesh == mesh && row.material == material) return static_cast<int32_t>(i);
  }
  t.rows.push_back(Row{node, EngineString(mesh), EngineString(material), {}});
  return static_cast<int32_t>(t.rows.size() - 1);
}

uint32_t GetMatrixListCount(int32_t row) {
  Rows& t = Table();
  MutexLock lock(t.lock);
  return row >= 0 && static_cast<size_t>(row) < t.rows.size()
             ? static_cast<uint32_t>(t.rows[static_cast<size_t>(row)].matrices.size())
             : 0u;
}

void SetMatrixListMatrices(int32_t row, const std::vector<Matrix4>& matrices) {
  Rows& t = Table();
  MutexLock lock(t.lock);
  if (row >= 0 && static_cast<size_t>(row) < t.rows.size()) t.rows[static_cast<size_t>(row)].matrices = matrices;
}

// The cursor belongs to the caller and isn't guarded by the table's lock. With three matrices,
// cursor 2 yields the last one and becomes 0.
bool NextMatrixListMatrix(int32_t row, int32_t* cursor, Matrix4* out) {
  Rows& t = Table();
  MutexLock lock(t.lock);
  if (cursor == nullptr || out == nullptr || row < 0 || static_cast<size_t>(row) >= t.rows.size()) return false;
  const std::vector<Matrix4>& matrices = t.rows[static_cast<size_t>(row)].matrices;
  if (matrices.empty()) return false;
  const int32_t count = static_cast<int32_t>(matrices.size());
  // The row may have shrunk since the last call: cursor 4 on a row now holding two matrices
  // restarts at 0.
  if (*cursor < 0 || *cursor >= count) *cursor = 0;
  *out = matrices[static_cast<size_t>(*cursor)];
  *cursor = (*cursor + 1) % count;
  return true;
}

void ClearMatrixLists() {
  Rows& t = Table();
  MutexLock lock(t.lock);
  t.rows.clear();
}

}  // namespace engine
