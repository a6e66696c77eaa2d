// The Mc_Stack pool and the channel geometry shared by the multichannel modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vq_mc_stack.h"
#include "vqp_checked.hpp"
#include "vqp_pool.hpp"

namespace vq {

inline bool is_voxel_kind(int kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 4 || kind == 8; }

// kind*width*height*depth*nchannel, false on a negative factor or an overflow.
inline bool mc_stack_bytes(int kind, int width, int height, int depth, int nchannel, size_t *bytes)
{
  uint64_t n = 0;
  if (!checked_product(&n, kind, width, height, depth, nchannel) || n > SIZE_MAX) {
    return false;
  }
  *bytes = static_cast<size_t>(n);
  return true;
}

struct mc_stack_pool_policy {
  using record = Mc_Stack;
  static constexpr const char *new_label = "NEW_OBJECT(Mc_Stack)";
  static constexpr const char *copy_label = "COPY_OBJECT(Mc_Stack)";
  static constexpr const char *pack_label = "PACK_OBJECT(Mc_Stack)";
  static constexpr const char *load_label = "LOAD_OBJECT(Mc_Stack)";
  static constexpr const char *asize_label = "SET_OBJECT_ASIZE(Mc_Stack)";
  static constexpr bool make_from_free_list = false;
  // The five ints and the padding ahead of the array pointer.
  static constexpr size_t head_size = 24;

  // A record whose sizes do not give a byte size (only a caller's own edits make one) needs none.
  static size_t asize(const Mc_Stack *r)
  {
    size_t n = 0;
    return mc_stack_bytes(r->kind, r->width, r->height, r->depth, r->nchannel, &n) ? n : 0;
  }
  static void set_default(Mc_Stack *r)
  {
    r->kind = 1;
    r->width = 0;
    r->height = 0;
    r->depth = 0;
    r->nchannel = 0;
    r->array = nullptr;
  }
  static void *data(const Mc_Stack *r) { return r->array; }
  static void set_data(Mc_Stack *r, void *p) { r->array = static_cast<uint8_t *>(p); }
  static void save_head(const Mc_Stack *r, unsigned char *head) { memcpy(head, r, 5 * sizeof(int)); }
  static bool load_head(Mc_Stack *r, const unsigned char *head)
  {
    memcpy(static_cast<void *>(r), head, 5 * sizeof(int));
    size_t n = 0;
    return is_voxel_kind(r->kind) && mc_stack_bytes(r->kind, r->width, r->height, r->depth, r->nchannel, &n);
  }
};

static_assert(sizeof(Mc_Stack) == 32 && offsetof(Mc_Stack, array) == 24);

using mc_stack_pool = object_pool<mc_stack_pool_policy>;

// Bytes of one channel of a record made by the pool (its sizes are valid).
inline size_t channel_bytes(const Mc_Stack *mc)
{
  return static_cast<size_t>(mc->kind) * static_cast<size_t>(mc->width) * static_cast<size_t>(mc->height) *
         static_cast<size_t>(mc->depth);
}

inline Stack channel_view(const Mc_Stack *mc, int channel)
{
  return Stack{mc->kind,    mc->width, mc->height, mc->depth, nullptr,
               mc->array + static_cast<size_t>(channel) * channel_bytes(mc)};
}

// A new record of the sizes with a zeroed buffer: the body of Make_Mc_Stack.
Mc_Stack *make_mc_stack(int kind, int width, int height, int depth, int nchannel, const char *label) noexcept;

}  // namespace vq
