#pragma once
// The per-frame item jobs of the secondary motion (the cloth job and the
// spring manager) are the tree's cost-balanced object-list job: a plain
// update function over the listed items, or a member function of the item
// type. Both run with cost measurement off.
#include "core/jobs/object_list_job.h"

namespace engine {

using ItemJob = ObjectListJob;
template <class T>
using MemberItemJob = ObjectRegistry<T>;

}  // namespace engine
