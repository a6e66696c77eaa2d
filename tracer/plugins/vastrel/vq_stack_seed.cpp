/*
 * Finds seed voxels in a mask by building a squared distance map, optionally weighting it, and
 * picking its maxima. Stack_Seed drives the steps; the workspace carries the options in and keeps
 * the distance map and seed mask between calls. A weighted map affects where seeds fall, while
 * their values are read from the unweighted distances. The previous results in the workspace are
 * reused or released on the next call, so a caller must not hold on to them across calls.
 */
#include "vq_stack_seed.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vq_error.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_guarded.h"
#include "vq_object_3d.h"
#include "vq_pixel_array.h"
#include "vq_stack.h"
#include "vq_stack_bwdist.h"
#include "vq_stack_lib.h"
#include "vq_stack_sampling.h"
#include "vq_voxel.h"
#include "vq_voxel_list.h"
#include "vqp_objlabel.hpp"

namespace {

// Compares sizes alone; Stack_Seed checks the kind of the reused distance map separately.
bool same_box(const Stack *a, const Stack *b)
{
  return a->width == b->width && a->height == b->height && a->depth == b->depth;
}

// The distance times the weight smoothed by the seed kernel, as a new FLOAT32 stack.
Stack *weighted_map(const Stack *dist, const Stack *weight)
{
  // Has to come first: the copy below takes as many floats as dist has voxels out of an array made
  // from weight.
  if (!same_box(dist, weight)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  const double sigma[3] = {1.0, 1.0, 0.5};
  FMatrix *kernel = Gaussian_3D_Filter_F(sigma, nullptr);
  FMatrix *smooth = Filter_Stack_Fast_F(weight, kernel, nullptr, 0);
  Stack *map = Make_Stack(FLOAT32, dist->width, dist->height, dist->depth);
  const size_t n = static_cast<size_t>(dist->width) * static_cast<size_t>(dist->height) *
                   static_cast<size_t>(dist->depth);
  std::memcpy(map->array, smooth->array, n * sizeof(float));
  Kill_FMatrix(kernel);
  Kill_FMatrix(smooth);
  // The product is written over the smoothed weights, and the caller owns the result.
  return Stack_Mul(map, dist, map);
}

// Regional-maximum plateaus reduced to the voxel nearest each plateau's centroid. The plateaus are
// walked as Stack_Find_Object_N(mask, nullptr, 1, 0, 26) walks them (breadth first from each
// plateau's first voxel in storage order, neighbours in the stack services' order, first in first
// out), so that each object lists its voxels in the same order and Object_3d_Central_Voxel breaks
// ties alike; the objects are reduced in that call's list order, last found first. A queue of the
// current plateau replaces that call's chord of 4 bytes a voxel, visited voxels marked 2 in place.
Stack *region_seeds(const Stack *map)
{
  Stack *mask = Stack_Locmax_Region(map, 26);
  const vq::Index_Neighborhood nbr = vq::stack_neighborhood(mask, 26);
  const size_t n = static_cast<size_t>(mask->width) * static_cast<size_t>(mask->height) *
                   static_cast<size_t>(mask->depth);
  uint8_t *v = mask->array;
  std::vector<int64_t> queue;
  std::vector<Object_3d *> objs;
  for (size_t i = 0; i < n; ++i) {
    // Jumps to the next voxel still marked 1. Voxels already collected hold 2 and are passed over,
    // so each plateau is started once.
    const void *next = std::memchr(v + i, 1, n - i);
    if (next == nullptr) {
      break;
    }
    i = static_cast<size_t>(static_cast<const uint8_t *>(next) - v);
    queue.clear();
    queue.push_back(static_cast<int64_t>(i));
    // Voxels are marked when they are queued, not when they are visited; otherwise a voxel with
    // several queued neighbours would enter the queue several times.
    v[i] = 2;
    // The queue grows while this loop runs, so the size is read again at every step and the
    // position is kept as an index. When it ends, the queue holds the whole plateau.
    for (size_t head = 0; head < queue.size(); ++head) {
      nbr.each(queue[head], [&](int64_t nb) {
        if (v[nb] == 1) {
          v[nb] = 2;
          queue.push_back(nb);
        }
      });
    }
    Object_3d *obj = Make_Object_3d(queue.size(), 26);
    for (size_t k = 0; k < queue.size(); ++k) {
      int64_t x, y, z;
      nbr.geo.coords(queue[k], x, y, z);
      Object_3d_Set_Voxel(obj, k, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    }
    objs.push_back(obj);
  }
  if (n > 0) {  // a stack without voxels may have no array
    // Wipes the marks so that only seeds remain at the end. The plateaus' coordinates are already
    // stored in the objects.
    std::memset(mask->array, 0, n);
  }
  // Counts down from the last object and does nothing when there are none, without the unsigned
  // index wrapping inside the body.
  for (size_t k = objs.size(); k-- > 0;) {
    int c[3] = {0, 0, 0};
    Object_3d_Central_Voxel(objs[k], c);
    Kill_Object_3d(objs[k]);
    // With width 4 and height 3, the voxel (1, 2, 1) lands at 1 + 4 * (2 + 3 * 1) = 21.
    const size_t at = static_cast<size_t>(c[0]) +
                      static_cast<size_t>(mask->width) *
                          (static_cast<size_t>(c[1]) + static_cast<size_t>(mask->height) * static_cast<size_t>(c[2]));
    mask->array[at] = 1;
  }
  return mask;
}

}  // namespace

extern "C" Stack_Seed_Workspace *New_Stack_Seed_Workspace(void) noexcept
{
  // The memory comes uninitialised, so each field has to be set here; Stack_Seed and the clean-up
  // test the pointers against null.
  auto *ws = static_cast<Stack_Seed_Workspace *>(Guarded_Malloc(sizeof(Stack_Seed_Workspace), "New_Stack_Seed_Workspace"));
  ws->method = 1;
  ws->with_boundary = 0;
  ws->seed_mask = nullptr;
  ws->seed_dist = nullptr;
  ws->weight = nullptr;
  return ws;
}

// Nulling the pointers leaves the workspace ready for another Stack_Seed or a second clean.
extern "C" void Clean_Stack_Seed_Workspace(Stack_Seed_Workspace *ws) noexcept
{
  if (ws == nullptr) {
    return;
  }
  if (ws->seed_mask != nullptr) {
    Kill_Stack(ws->seed_mask);
    ws->seed_mask = nullptr;
  }
  if (ws->seed_dist != nullptr) {
    Kill_Stack(ws->seed_dist);
    ws->seed_dist = nullptr;
  }
}

extern "C" void Kill_Stack_Seed_Workspace(Stack_Seed_Workspace *ws) noexcept
{
  if (ws == nullptr) {
    return;
  }
  Clean_Stack_Seed_Workspace(ws);
  free(ws);
}

extern "C" Geo3d_Scalar_Field *Stack_Seed(const Stack *mask, Stack_Seed_Workspace *ws) noexcept
{
  if (ws->method < 1 || ws->method > 3) {
    vq_error(ERROR_DATA_VALUE);
  }
  // An old map is handed on as output only if its kind and sizes fit; otherwise it is released and
  // null asks for a new one.
  if (ws->seed_dist != nullptr && (ws->seed_dist->kind != GREY16 || !same_box(ws->seed_dist, mask))) {
    Kill_Stack(ws->seed_dist);
    ws->seed_dist = nullptr;
  }
  ws->seed_dist = ws->method == 3 ? Stack_Bwdist_L_U16P(mask, ws->seed_dist, 0) : Stack_Bwdist_L_U16(mask, ws->seed_dist, 0);

  Stack *weighted = ws->weight != nullptr ? weighted_map(ws->seed_dist, ws->weight) : nullptr;
  // The map searched, which may be the temporary weighted one; it is therefore killed only after
  // the search.
  const Stack *map = weighted != nullptr ? weighted : ws->seed_dist;
  if (ws->seed_mask != nullptr) {
    Kill_Stack(ws->seed_mask);
    ws->seed_mask = nullptr;
  }
  ws->seed_mask = ws->method == 2 ? Stack_Local_Max(map, nullptr, STACK_LOCMAX_CENTER) : region_seeds(map);
  if (weighted != nullptr) {
    Kill_Stack(weighted);
  }

  Voxel_List *list = Stack_To_Voxel_List(ws->seed_mask);
  // Samples the plain distances, in list order, so that samples and list can be walked side by
  // side.
  Pixel_Array *samples = Voxel_List_Sampling(ws->seed_dist, list);
  const auto *dist = static_cast<const uint16_t *>(samples->array);
  // Sized for every seed found; the count is lowered to those kept once the loop is done.
  Geo3d_Scalar_Field *field = Make_Geo3d_Scalar_Field(samples->size);
  const int w = mask->width;
  const int h = mask->height;
  const int d = mask->depth;
  int kept = 0;
  int i = 0;
  // The index i moves in the loop header, so it stays in step with p when a face voxel is skipped;
  // kept moves only for stored seeds.
  for (const Voxel_List *p = list; p != nullptr; p = p->next, ++i) {
    const Voxel *v = p->data;
    if (ws->with_boundary == 0) {
      // For w = 2 no x satisfies 0 < x < 1, so such a mask yields no seeds.
      const bool inside = v->x > 0 && v->x < w - 1 && v->y > 0 && v->y < h - 1 && v->z > 0 && v->z < d - 1;
      if (!inside) {
        continue;
      }
    }
    field->points[kept][0] = v->x;
    field->points[kept][1] = v->y;
    field->points[kept][2] = v->z;
    // The map holds squared distances: 25 becomes 5.0.
    field->values[kept] = std::sqrt(static_cast<double>(dist[i]));
    ++kept;
  }
  field->size = kept;
  Kill_Voxel_List(list);
  Kill_Pixel_Array(samples);
  return field;
}
