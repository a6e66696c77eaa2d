// The chain-node template: a node owns one shape and the Trace_Record of its fit. Each member
// plugs in a traits struct:
//
//   struct locseg_node_traits {
//     using node = Locseg_Node;                 // C struct {shape *locseg; Trace_Record *tr;}
//     using shape = Local_Neuroseg;
//     static constexpr const char *new_label = "New_Locseg_Node";
//     static void destroy(shape *s);            // the shape's Delete
//     static shape *copy(const shape *s);
//     static void print(const shape *s);
//     static void write(const shape *s, FILE *fp);
//     static shape *read(shape *s, FILE *fp);   // the shape's Fread: null on failure
//     static bool same(const shape *a, const shape *b);
//     static int fix_pos(const shape *s, double t, double *pos);  // 1 and pos, or 0
//   };
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_trace_utils.h"
#include "vqp_trace_record.hpp"

namespace vq {

inline bool same_double(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool same_doubles(const double *a, const double *b, int n)
{
  for (int i = 0; i < n; ++i) {
    if (!same_double(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

// Every field, the whole score arrays included (a NaN equals a NaN).
inline bool same_trace_record(const Trace_Record &a, const Trace_Record &b)
{
  return a.mask == b.mask && a.fs.n == b.fs.n && same_doubles(a.fs.scores, b.fs.scores, 10) &&
         std::equal(a.fs.options, a.fs.options + 10, b.fs.options) && a.hit_region == b.hit_region &&
         a.index == b.index && a.refit == b.refit && a.fit_height[0] == b.fit_height[0] &&
         a.fit_height[1] == b.fit_height[1] && a.direction == b.direction && same_double(a.fix_point, b.fix_point);
}

template <typename Traits>
struct chain_node {
  using node = typename Traits::node;
  using shape = typename Traits::shape;

  static node *make(shape *s, Trace_Record *tr) noexcept
  {
    auto *p = static_cast<node *>(Guarded_Malloc(sizeof(node), Traits::new_label));
    p->locseg = s;
    p->tr = tr;
    return p;
  }

  static void clean(node *p) noexcept
  {
    if (p == nullptr) {
      return;
    }
    if (p->locseg != nullptr) {
      Traits::destroy(p->locseg);
    }
    Delete_Trace_Record(p->tr);
    p->locseg = nullptr;
    p->tr = nullptr;
  }

  static void kill(node *p) noexcept
  {
    clean(p);
    free(p);
  }

  static node *copy(const node *p) noexcept
  {
    if (p == nullptr) {
      return nullptr;
    }
    return make(p->locseg == nullptr ? nullptr : Traits::copy(p->locseg), Copy_Trace_Record(p->tr));
  }

  static int is_identical(const node *p1, const node *p2) noexcept
  {
    if (p1 == p2) {
      return p1 != nullptr;
    }
    if (p1 == nullptr || p2 == nullptr) {
      return 0;
    }
    const bool records = p1->tr == p2->tr ||
                         (p1->tr != nullptr && p2->tr != nullptr && same_trace_record(*p1->tr, *p2->tr));
    const bool shapes = p1->locseg == p2->locseg || (p1->locseg != nullptr && p2->locseg != nullptr &&
                                                     Traits::same(p1->locseg, p2->locseg));
    return records && shapes;
  }

  static void print(const node *p) noexcept
  {
    if (p != nullptr) {
      Traits::print(p->locseg);
      Print_Trace_Record(p->tr);
    }
  }

  static void print_info(const node *p) noexcept
  {
    if (p != nullptr) {
      Traits::print(p->locseg);
    }
  }

  static void write(const node *p, FILE *fp, double version) noexcept
  {
    check_record_version(version);
    if (p != nullptr) {
      Traits::write(p->locseg, fp);
      Trace_Record_Fwrite_V(p->tr, fp, version);
    }
  }

  static node *read(node *p, FILE *fp, double version) noexcept
  {
    check_record_version(version);
    if (feof(fp)) {
      return nullptr;
    }
    node *const given = p;
    if (p == nullptr) {
      p = make(nullptr, nullptr);
    }
    shape *s = Traits::read(p->locseg, fp);
    if (s == nullptr) {
      return fail(p, given);
    }
    p->locseg = s;
    Trace_Record *tr;
    switch (read_trace_record(p->tr, fp, version, &tr)) {
      case record_read::failed:
        return fail(p, given);
      case record_read::zero_mask:
      case record_read::record:
        p->tr = tr == nullptr ? p->tr : tr;
        break;
    }
    return p;
  }

  static void copy_trace_record(node *p, const Trace_Record *tr) noexcept
  {
    Trace_Record_Copy(record(p), tr);
  }

  // The node's record, made first when it has none: the setters' target.
  static Trace_Record *record(node *p) noexcept
  {
    if (p->tr == nullptr) {
      p->tr = New_Trace_Record();
    }
    return p->tr;
  }

  static double fix_point(const node *p) noexcept
  {
    const double t = Trace_Record_Fix_Point(p->tr);
    if (t >= 0.0 && t <= 1.0) {
      return t;
    }
    switch (Trace_Record_Direction(p->tr)) {
      case DL_BOTHDIR:
        return -1.0;
      case DL_BACKWARD:
        return 1.0;
      default:
        return 0.0;
    }
  }

  static int fix_pos(const node *p, double *pos) noexcept
  {
    const double t = fix_point(p);
    return t >= 0.0 ? Traits::fix_pos(p->locseg, t, pos) : 0;
  }

 private:
  // A node made by the reader is released with all it holds; the caller's keeps its pointers.
  static node *fail(node *p, node *given) noexcept
  {
    if (p != given) {
      kill(p);
    }
    return nullptr;
  }
};

}  // namespace vq
