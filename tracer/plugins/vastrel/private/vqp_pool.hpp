// The object pool: one process-global free list per pooled record type. A pooled record lives
// inside a node {next, asize, record}; callers hold pointers to the record and the pool steps back
// to the node by offsetof. Released records keep their buffer on the free list, so a record of the
// same or a smaller size costs no allocation.
//
// A pooled type plugs in with a policy struct:
//
//   struct fmatrix_pool_policy {
//     using record = FMatrix;
//     static constexpr const char *new_label = "NEW_OBJECT(FMatrix)";      // and copy_label,
//     ...                                                                  // pack_label, load_label,
//                                                                          // asize_label
//     static constexpr size_t head_size = 24;        // bytes of the record written to a dump
//     static constexpr bool make_from_free_list = true;
//     static size_t asize(const record *r);          // bytes the record's data needs
//     static void set_default(record *r);            // the type's Default_ operation
//     static void *data(const record *r);            // the record's buffer pointer
//     static void set_data(record *r, void *p);
//     static void save_head(const record *r, unsigned char *head);   // padding written as zero
//     static bool load_head(record *r, const unsigned char *head);   // false: fields impossible
//     static void after_copy(record *dst, const record *src);        // optional fix-ups
//   };
//
// and one-line exported wrappers: New_FMatrix() { return vq::object_pool<P>::fresh(); } and so on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <malloc.h>

#include "vq_guarded.h"
#include "vqp_hugepages.hpp"

namespace vq {

template <typename R>
struct pool_node {
  pool_node *next;
  size_t asize;  // capacity of the record's buffer in bytes
  R record;
};

template <typename P, typename = void>
struct pool_has_after_copy : std::false_type {};
template <typename P>
struct pool_has_after_copy<P, std::void_t<decltype(P::after_copy(nullptr, nullptr))>> : std::true_type {};

template <typename Policy>
class object_pool {
 public:
  using record = typename Policy::record;
  using node = pool_node<record>;

  static_assert(std::is_standard_layout_v<record> && std::is_trivially_copyable_v<record>,
                "pooled records are plain C structs");
  static_assert(std::is_standard_layout_v<node>);
  // The dump begins with the node's capacity as a 64-bit unsigned value.
  static_assert(sizeof(size_t) == sizeof(uint64_t));
  static constexpr size_t offset = offsetof(node, record);
  static_assert(offset == 2 * sizeof(void *));

  static node *node_of(record *r) noexcept
  {
    return reinterpret_cast<node *>(reinterpret_cast<char *>(r) - offset);
  }
  static const node *node_of(const record *r) noexcept
  {
    return reinterpret_cast<const node *>(reinterpret_cast<const char *>(r) - offset);
  }

  // Capacity of the record's buffer as the pool last recorded it.
  static size_t capacity(const record *r) noexcept { return node_of(r)->asize; }

  // A record whose buffer holds at least asize bytes: the head of the free list when there is
  // one (grown when too small, never shrunk), else a fresh node with a buffer of exactly asize.
  static record *take(size_t asize, const char *label) noexcept
  {
    node *n = free_list_;
    if (n != nullptr) {
      free_list_ = n->next;
      // The recorded capacity can be stale (a string workspace resized or cleaned by its own
      // operations), so the real block is measured too.
      void *data = Policy::data(&n->record);
      if (n->asize < asize || data == nullptr || malloc_usable_size(data) < asize) {
        n->asize = asize;
        Policy::set_data(&n->record, Guarded_Realloc(data, asize, label));
        advise_huge_pages(Policy::data(&n->record), asize);
      }
    } else {
      n = allocate_node(label);
      n->asize = asize;
      Policy::set_data(&n->record, Guarded_Malloc(asize, label));
      advise_huge_pages(Policy::data(&n->record), asize);
    }
    ++inuse_;
    return &n->record;
  }

  // What the type's Make_ starts from: take() unless the type always makes fresh records.
  static record *make(size_t asize, const char *label) noexcept
  {
    if constexpr (Policy::make_from_free_list) {
      return take(asize, label);
    } else {
      record *r = fresh();
      Policy::set_data(r, nullptr);
      return r;
    }
  }

  // A fresh node, never from the free list: capacity 0, no buffer, fields set by Default.
  static record *fresh() noexcept
  {
    node *n = allocate_node(Policy::new_label);
    n->asize = 0;
    Policy::set_default(&n->record);
    ++inuse_;
    return &n->record;
  }

  // A fresh node, never from the free list, that takes over the caller's buffer (from malloc) as
  // its data, with asize bytes as its capacity.
  static record *adopt(void *buffer, size_t asize, const char *label) noexcept
  {
    node *n = allocate_node(label);
    n->asize = asize;
    Policy::set_default(&n->record);
    Policy::set_data(&n->record, buffer);
    ++inuse_;
    return &n->record;
  }

  static record *copy(const record *src) noexcept
  {
    const size_t asize = Policy::asize(src);
    record *dst = take(asize, Policy::copy_label);
    void *buffer = Policy::data(dst);
    *dst = *src;
    Policy::set_data(dst, buffer);
    if (asize > 0 && Policy::data(src) != nullptr) {
      memcpy(buffer, Policy::data(src), asize);
    }
    if constexpr (pool_has_after_copy<Policy>::value) {
      Policy::after_copy(dst, src);
    }
    return dst;
  }

  static void pack(record *r) noexcept
  {
    node *n = node_of(r);
    const size_t asize = Policy::asize(r);
    if (n->asize != asize) {
      n->asize = asize;
      Policy::set_data(r, Guarded_Realloc(Policy::data(r), asize, Policy::pack_label));
    }
  }

  // Grows the record's buffer to at least asize bytes (never shrinks it); the recorded capacity
  // follows.
  static void reserve(record *r, size_t asize, const char *label) noexcept
  {
    node *n = node_of(r);
    if (n->asize < asize || Policy::data(r) == nullptr) {
      n->asize = asize;
      Policy::set_data(r, Guarded_Realloc(Policy::data(r), asize, label));
    }
  }

  static void release(record *r) noexcept
  {
    if (r == nullptr) {
      return;
    }
    node *n = node_of(r);
    n->next = free_list_;
    free_list_ = n;
    --inuse_;
  }

  static void kill(record *r) noexcept
  {
    if (r == nullptr) {
      return;
    }
    free(Policy::data(r));
    free(node_of(r));
    --inuse_;
  }

  static int usage() noexcept { return static_cast<int>(inuse_); }

  // Releases every record on the free list with its buffer; records in use are not affected.
  static void reset() noexcept
  {
    while (free_list_ != nullptr) {
      node *n = free_list_;
      free_list_ = n->next;
      free(Policy::data(&n->record));
      free(n);
    }
  }

  static void set_asize(record *r, size_t new_asize) noexcept
  {
    if (Policy::data(r) == nullptr) {
      node_of(r)->asize = new_asize;
      Policy::set_data(r, Guarded_Malloc(new_asize, Policy::asize_label));
    }
  }

  // Dump: the asize as 8 bytes, head_size bytes of the record, asize bytes of data, native order.
  // 0 on success; 1 when the file cannot be opened or written, or the record has no data to write.
  static int save(const record *r, const char *file_path) noexcept
  {
    const size_t asize = Policy::asize(r);
    if (asize > 0 && Policy::data(r) == nullptr) {
      return 1;
    }
    FILE *fp = fopen(file_path, "w+");
    if (fp == nullptr) {
      return 1;
    }
    const uint64_t asize64 = asize;
    unsigned char head[Policy::head_size];
    memset(head, 0, sizeof head);
    Policy::save_head(r, head);
    bool ok = fwrite(&asize64, sizeof asize64, 1, fp) == 1;
    ok = ok && fwrite(head, 1, sizeof head, fp) == sizeof head;
    ok = ok && (asize == 0 || fwrite(Policy::data(r), 1, asize, fp) == asize);
    ok = (fclose(fp) == 0) && ok;
    return ok ? 0 : 1;
  }

  // A new pooled record from a dump; null when the file cannot be opened or is not a complete,
  // consistent dump of this type (no record stays allocated then).
  static record *load(const char *file_path) noexcept
  {
    FILE *fp = fopen(file_path, "r");
    if (fp == nullptr) {
      return nullptr;
    }
    record *r = read_dump(fp);
    fclose(fp);
    return r;
  }

 private:
  static node *allocate_node(const char *label) noexcept
  {
    node *n = static_cast<node *>(Guarded_Malloc(sizeof(node), label));
    memset(static_cast<void *>(n), 0, sizeof(node));
    return n;
  }

  static record *read_dump(FILE *fp) noexcept
  {
    uint64_t asize64 = 0;
    unsigned char head[Policy::head_size];
    if (fread(&asize64, sizeof asize64, 1, fp) != 1 || fread(head, 1, sizeof head, fp) != sizeof head) {
      return nullptr;
    }
    record probe;
    memset(static_cast<void *>(&probe), 0, sizeof probe);
    if (!Policy::load_head(&probe, head) || Policy::asize(&probe) != asize64) {
      return nullptr;
    }
    // The data must be exactly what is left of the file: nothing is allocated for a size that
    // the file does not back.
    const long here = ftell(fp);
    if (here < 0 || fseek(fp, 0, SEEK_END) != 0) {
      return nullptr;
    }
    const long end = ftell(fp);
    if (end < here || static_cast<uint64_t>(end - here) != asize64 || fseek(fp, here, SEEK_SET) != 0) {
      return nullptr;
    }
    const size_t asize = static_cast<size_t>(asize64);
    record *r = take(asize, Policy::load_label);
    void *buffer = Policy::data(r);
    *r = probe;
    Policy::set_data(r, buffer);
    if (asize > 0 && fread(buffer, 1, asize, fp) != asize) {
      kill(r);
      return nullptr;
    }
    return r;
  }

  static inline node *free_list_ = nullptr;
  static inline size_t inuse_ = 0;
};

}  // namespace vq
