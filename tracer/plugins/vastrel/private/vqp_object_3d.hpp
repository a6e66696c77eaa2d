// What the modules beside vq_object_3d need of its pool.
#pragma once

#include <cstddef>

#include "vq_object_3d.h"

namespace vq {

// Makes room for at least `size` voxels in the object's voxel array, keeping the voxels it holds;
// size and conn are unchanged.
void object_3d_reserve(Object_3d *obj, size_t size) noexcept;

}  // namespace vq
