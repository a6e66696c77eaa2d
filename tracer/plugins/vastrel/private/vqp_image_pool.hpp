// The pool of the image library's records (Image, Stack, the TIFF reader, writer and directory, and
// the records built on them): one process-wide free list per record type, records handed out in
// last-freed-first order, each with any number of buffers that only ever grow, except through Pack.
//
// A record sits right behind a hidden header that callers never see:
//   [ next | capacity of buffer 0 | capacity of buffer 1 | ... ][ the public record ]
// A capacity of 0 means the record holds no buffer in that slot.
//
// A record type plugs in with a policy:
//
//   struct stack_pool_policy {
//     using record = Stack;
//     static constexpr auto buffers = std::tuple{&Stack::array, &Stack::text};
//     [[noreturn]] static void misuse(const char *routine);      // a record that is not pooled
//     static void grown(size_t slot, void *p, size_t bytes);     // optional: after a buffer grew
//   };
//
// and the module's operations call image_pool<stack_pool_policy>::take(...), free(...), ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#ifndef NDEBUG
#include <unordered_set>
#endif

#include "vq_guarded.h"

namespace vq {

template <typename Policy>
class image_pool {
 public:
  using record = typename Policy::record;
  static constexpr size_t nbuf = std::tuple_size_v<std::remove_cv_t<decltype(Policy::buffers)>>;
  using sizes = std::array<size_t, nbuf>;

  static_assert(std::is_standard_layout_v<record> && std::is_trivially_copyable_v<record>,
                "pooled records are plain C structs");

  // The record's buffer in slot i, whatever its pointer type.
  static void *buffer(const record *r, size_t i) noexcept
  {
    void *p = nullptr;
    for_each_slot([&]<size_t I>() {
      if (I == i) {
        p = const_cast<void *>(static_cast<const void *>(r->*std::get<I>(Policy::buffers)));
      }
    });
    return p;
  }

  static size_t capacity(const record *r, size_t i) noexcept { return block_of(r)->capacity[i]; }

  // The internal constructor: the most recently freed record first (its buffers are the likeliest
  // to be large enough), else a new one with no buffers and zeroed fields. Every buffer then holds
  // at least need[i] bytes; contents and fields are left as they were.
  static record *take(const sizes &need, const char *label) noexcept
  {
    block *b = free_list_;
    if (b != nullptr) {
      free_list_ = b->next;
    } else {
      b = static_cast<block *>(Guarded_Malloc(sizeof(block), label));
      b->capacity.fill(0);
      b->rec = record{};
    }
    b->next = nullptr;
    in_use_++;
    mark_live(&b->rec, true);
    for (size_t i = 0; i < nbuf; ++i) {
      grow_slot(b, i, need[i], label);
    }
    return &b->rec;
  }

  // take, except that a buffer that cannot be allocated gives null (the record goes back to the
  // free list) instead of ending the process: for sizes that come from a file.
  static record *try_take(const sizes &need, const char *label) noexcept
  {
    record *r = take(sizes{}, label);
    block *b = block_of(r);
    for (size_t i = 0; i < nbuf; ++i) {
      if (!grow_slot(b, i, need[i], label, true)) {
        free(r, label);
        return nullptr;
      }
    }
    return r;
  }

  // Grows buffer i to at least `bytes`, keeping its contents; never shrinks it.
  static void grow(record *r, size_t i, size_t bytes, const char *routine) noexcept
  {
    check(r, routine);
    grow_slot(block_of(r), i, bytes, routine);
  }

  // Gives buffer i a fresh block of at least `bytes` when it holds fewer: `fill(old, fresh)` writes
  // the new contents from the old buffer (null when there was none), which is released after.
  // Unlike grow, nothing is copied behind the caller's back, and the fresh block has had the
  // policy's `grown` advice before its first page is touched. True when a fresh block was given.
  template <typename Fill>
  static bool regrow(record *r, size_t i, size_t bytes, Fill fill, const char *routine) noexcept
  {
    check(r, routine);
    block *b = block_of(r);
    if (b->capacity[i] >= bytes) {
      return false;
    }
    void *p = Guarded_Malloc(bytes, routine);
    if constexpr (requires { Policy::grown(i, p, bytes); }) {
      Policy::grown(i, p, bytes);
    }
    void *old = b->capacity[i] ? buffer(r, i) : nullptr;
    fill(static_cast<const void *>(old), p);
    std::free(old);
    set(&b->rec, i, p);
    b->capacity[i] = bytes;
    return true;
  }

  // Resizes buffer i to exactly `bytes` (at least 1), keeping what fits of its contents.
  static void resize(record *r, size_t i, size_t bytes, const char *routine) noexcept
  {
    check(r, routine);
    block *b = block_of(r);
    set(&b->rec, i, Guarded_Realloc(b->capacity[i] ? buffer(r, i) : nullptr, bytes, routine));
    b->capacity[i] = bytes;
  }

  // Hands buffer i over to the caller, who releases it with free: the slot becomes empty.
  static void *release(record *r, size_t i, const char *routine) noexcept
  {
    check(r, routine);
    void *p = buffer(r, i);
    set(r, i, nullptr);
    block_of(r)->capacity[i] = 0;
    return p;
  }

  // Returns the record to the free list with its buffers attached.
  static void free(record *r, const char *routine) noexcept
  {
    check(r, routine);
    mark_live(r, false);
    block *b = block_of(r);
    b->next = free_list_;
    free_list_ = b;
    in_use_--;
  }

  static void kill(record *r, const char *routine) noexcept
  {
    check(r, routine);
    mark_live(r, false);
    block *b = block_of(r);
    release_buffers(b);
    std::free(b);
    in_use_--;
  }

  // Releases every record on the free list; records in use are not affected.
  static void reset() noexcept
  {
    while (free_list_ != nullptr) {
      block *b = free_list_;
      free_list_ = b->next;
      release_buffers(b);
      std::free(b);
    }
  }

  // The one operation that shrinks: each buffer is cut to need[i] bytes, released when that is 0.
  static void pack(record *r, const sizes &need, const char *routine) noexcept
  {
    check(r, routine);
    block *b = block_of(r);
    for (size_t i = 0; i < nbuf; ++i) {
      if (b->capacity[i] <= need[i]) {
        continue;
      }
      if (need[i] == 0) {
        std::free(buffer(r, i));
        set(r, i, nullptr);
      } else {
        set(r, i, Guarded_Realloc(buffer(r, i), need[i], routine));
      }
      b->capacity[i] = need[i];
    }
  }

  // Records taken and not yet freed or killed.
  static int usage() noexcept { return static_cast<int>(in_use_); }

  // Debug builds keep the records in use in a registry, so that a view, a record of the caller's
  // own or one already freed is caught before its (absent) header is touched. Release builds keep
  // none and answer true.
  static bool live(const record *r) noexcept
  {
#ifndef NDEBUG
    return registry_ != nullptr && registry_->count(key(r)) != 0;
#else
    (void)r;
    return true;
#endif
  }

  static void check(const record *r, const char *routine) noexcept
  {
    if (!live(r)) {
      Policy::misuse(routine);
    }
  }

 private:
  struct block {
    block *next;
    std::array<size_t, nbuf> capacity;
    record rec;
  };
  static_assert(std::is_standard_layout_v<block>);

  static block *block_of(const record *r) noexcept
  {
    return reinterpret_cast<block *>(const_cast<char *>(reinterpret_cast<const char *>(r)) - offsetof(block, rec));
  }

  template <typename F>
  static void for_each_slot(F &&f) noexcept
  {
    [&]<size_t... I>(std::index_sequence<I...>) { (f.template operator()<I>(), ...); }(std::make_index_sequence<nbuf>());
  }

  static void set(record *r, size_t i, void *p) noexcept
  {
    for_each_slot([&]<size_t I>() {
      if (I == i) {
        auto &field = r->*std::get<I>(Policy::buffers);
        field = static_cast<std::remove_reference_t<decltype(field)>>(p);
      }
    });
  }

  // Slot i with room for `bytes`. A failed allocation ends the process, or with may_fail leaves
  // the slot as it was and gives false.
  static bool grow_slot(block *b, size_t i, size_t bytes, const char *label, bool may_fail = false) noexcept
  {
    if (b->capacity[i] >= bytes) {
      return true;
    }
    void *old = b->capacity[i] ? buffer(&b->rec, i) : nullptr;
    void *p = may_fail ? realloc(old, bytes) : Guarded_Realloc(old, bytes, label);
    if (p == nullptr) {
      return false;
    }
    set(&b->rec, i, p);
    b->capacity[i] = bytes;
    if constexpr (requires { Policy::grown(i, p, bytes); }) {
      Policy::grown(i, p, bytes);
    }
    return true;
  }

  static void release_buffers(block *b) noexcept
  {
    for (size_t i = 0; i < nbuf; ++i) {
      if (b->capacity[i] != 0) {
        std::free(buffer(&b->rec, i));
      }
    }
  }

  // Registry keys are the complemented addresses: they point nowhere, so the leak checker still
  // reports a record that is never killed.
  static uintptr_t key(const record *r) noexcept { return ~reinterpret_cast<uintptr_t>(r); }

  static void mark_live(const record *r, bool on) noexcept
  {
#ifndef NDEBUG
    if (registry_ == nullptr) {
      registry_ = new std::unordered_set<uintptr_t>;
    }
    if (on) {
      registry_->insert(key(r));
    } else {
      registry_->erase(key(r));
    }
#else
    (void)r;
    (void)on;
#endif
  }

  static inline constinit block *free_list_ = nullptr;
  static inline constinit size_t in_use_ = 0;
#ifndef NDEBUG
  static inline constinit std::unordered_set<uintptr_t> *registry_ = nullptr;
#endif
};

}  // namespace vq
