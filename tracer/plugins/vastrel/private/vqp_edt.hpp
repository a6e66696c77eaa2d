// Exact squared Euclidean distance transforms by one line pass per axis: the lower envelope of
// the parabolas (q - p)^2 + f[p] (P. Felzenszwalb, D. Huttenlocher, "Distance Transforms of
// Sampled Functions", Theory of Computing 8, 2012), and the pass drivers that run it over the
// lines of a volume in tiles of adjacent lines.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "vq_guarded.h"

namespace vq::edt {

inline constexpr float far_value = 1e20f;
inline constexpr uint16_t no_distance = 0xFFFF;
inline constexpr uint16_t saturated = 65534;

// Lines of the y and z passes are gathered and transformed this many at a time: one 64-byte
// cache line of floats per row read, instead of one voxel per row.
inline constexpr long tile_lines = 16;

/* ---- Intersection policies -----------------------------------------------------------------

   meet(f, q, p): where the parabola of entry q meets that of the envelope's entry p < q.
   usable(f, q): whether entry q carries a parabola at all. */

// dt1d's formula, evaluated in double: in float, f[q] + q*q stops being exact beyond 4096.
struct Float_Formula {
  using value_type = float;
  using meet_type = double;
  static constexpr bool usable(const float *, long) { return true; }
  static double meet(const float *f, long q, long p)
  {
    return (((static_cast<double>(f[q]) + static_cast<double>(q * q)) -
             (static_cast<double>(f[p]) + static_cast<double>(p * p))) /
            static_cast<double>(q - p)) /
           2.0;
  }
};

// dt1d_m's formula, in float: the 3D transform's.
struct Float_M_Formula {
  using value_type = float;
  using meet_type = float;
  static constexpr bool usable(const float *, long) { return true; }
  static float meet(const float *f, long q, long p)
  {
    return ((f[q] - f[p]) / static_cast<float>(q - p) + static_cast<float>(q) + static_cast<float>(p)) / 2.0f;
  }
};

// The 16-bit second (Squared false: values are unsquared distances) and third pass (values are
// squared). Entries marked no_distance carry no parabola. Values in 64 bits, intersections in
// double: the squared distances are exact before saturation.
template <bool Squared>
struct U16_Formula {
  using value_type = uint16_t;
  using meet_type = double;
  static bool usable(const uint16_t *f, long q) { return f[q] != no_distance; }
  static int64_t height(const uint16_t *f, long p)
  {
    const int64_t a = f[p];
    return Squared ? a : a * a;
  }
  static double meet(const uint16_t *f, long q, long p)
  {
    const int64_t a = f[q], b = f[p];
    const int64_t s = Squared ? a - b : (a - b) * (a + b);
    return (static_cast<double>(q + p) + static_cast<double>(s) / static_cast<double>(q - p)) / 2.0;
  }
};

// The lower envelope of the usable entries of f[lo..hi): calls emit(q, p) for every q of
// [lo, emit_hi) in order, p being the entry whose parabola is lowest at q. Positions are indices
// of f, so the arithmetic does not depend on where a range starts. v and z hold hi - lo + 1
// entries. Returns false, emitting nothing, when no entry is usable. A parabola that lies below
// the first one everywhere (an input above 2e20, or infinite) takes the first place instead of
// reading before the buffers.
template <typename Formula, typename Emit>
bool lower_envelope(const typename Formula::value_type *f, long lo, long hi, long emit_hi, long *v,
                    typename Formula::meet_type *z, Emit &&emit)
{
  using Z = typename Formula::meet_type;
  constexpr Z lowest = static_cast<Z>(-1e20), highest = static_cast<Z>(1e20);
  long first = lo;
  while (first < hi && !Formula::usable(f, first)) {
    ++first;
  }
  if (first == hi) {
    return false;
  }
  long k = 0;
  v[0] = first;
  z[0] = lowest;
  z[1] = highest;
  for (long q = first + 1; q < hi; ++q) {
    if (!Formula::usable(f, q)) {
      continue;
    }
    Z s = Formula::meet(f, q, v[k]);
    while (s <= z[k] && k > 0) {
      --k;
      s = Formula::meet(f, q, v[k]);
    }
    if (s <= z[k]) {
      v[0] = q;
      z[1] = highest;
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = highest;
  }
  k = 0;
  for (long q = lo; q < emit_hi; ++q) {
    while (z[k + 1] < static_cast<Z>(q)) {
      ++k;
    }
    emit(q, v[k]);
  }
  return true;
}

// The lower envelope of f[0..n) when no value is below 0. A 0 entry is then lowest at its own
// place, and no parabola of one side reaches below it on the other: every meeting point with it
// lies on the far side of the midpoint, in any rounding. So the line splits at its 0 entries into
// envelopes of their own, each also holding the 0 that closes it, which give what the whole line's
// envelope gives; a run of 0 entries needs none. Returns false when no entry is usable.
template <typename Formula, typename Emit>
bool segmented_envelope(const typename Formula::value_type *f, long n, long *v, typename Formula::meet_type *z,
                        Emit &&emit)
{
  using V = typename Formula::value_type;
  long start = 0;
  while (start < n) {
    if (f[start] == V{0} && (start + 1 == n || f[start + 1] == V{0})) {
      emit(start, start);
      ++start;
      continue;
    }
    long end = start + 1;
    while (end < n && f[end] != V{0}) {
      ++end;
    }
    if (!lower_envelope<Formula>(f, start, end < n ? end + 1 : n, end, v, z, emit)) {
      return false;
    }
    start = end;
  }
  return true;
}

// The nearest site (entry equal to 0) of every entry of b[0..n), the left one of two at equal
// distance: emit(q, p). v holds n entries. Returns false, emitting nothing, when there is no site.
// This is the lower envelope of parabolas of equal height, whose meeting points are the midpoints.
template <typename V, typename Emit>
bool nearest_sites(const V *b, long n, long *v, Emit &&emit)
{
  long sites = 0;
  for (long q = 0; q < n; ++q) {
    v[sites] = q;
    sites += b[q] == V{0};
  }
  if (sites == 0) {
    return false;
  }
  long l = 0;
  for (long q = 0; q < n; ++q) {
    while (l + 1 < sites && v[l] + v[l + 1] < 2 * q) {
      ++l;
    }
    emit(q, v[l]);
  }
  return true;
}

/* ---- Pass drivers ----------------------------------------------------------------------------

   A pass transforms every line of one axis. Lines have n entries `stride` apart; the pass's lines
   start at offsets x + o * outer_stride for x in [0, across) and o in [0, outer): x lines have
   across 1 and stride 1, y and z lines are gathered `tile_lines` adjacent ones at a time. */
struct Axis {
  long n;
  long stride;
  long across;
  long outer;
  long outer_stride;
};

inline Axis x_axis(long w, long h, long d) { return {w, 1, 1, h * d, w}; }
inline Axis y_axis(long w, long h, long d) { return {h, w, w, d, w * h}; }
inline Axis z_axis(long w, long h, long d) { return {d, w * h, w, h, w}; }

// Calls tile(offset, t) for every group of t <= tile_lines adjacent lines of the axis.
template <typename Tile>
void for_each_tile(const Axis &a, Tile &&tile)
{
  const long step = a.across == 1 ? 1 : tile_lines;
  for (long o = 0; o < a.outer; ++o) {
    for (long x = 0; x < a.across; x += step) {
      tile(o * a.outer_stride + x, a.across - x < step ? a.across - x : step);
    }
  }
}

// Copies t adjacent lines starting at src + offset into buf, line i at buf + i * pitch, through
// load(value). Reading whole rows of the tile at a time keeps the y and z passes from fetching a
// cache line per voxel.
template <typename S, typename B, typename Load>
void gather(const S *src, long offset, const Axis &a, long t, B *buf, long pitch, Load &&load)
{
  const S *row = src + offset;
  if (t == tile_lines) {
    for (long j = 0; j < a.n; ++j, row += a.stride) {
      for (long i = 0; i < tile_lines; ++i) {
        buf[i * pitch + j] = load(row[i]);
      }
    }
    return;
  }
  for (long j = 0; j < a.n; ++j, row += a.stride) {
    for (long i = 0; i < t; ++i) {
      buf[i * pitch + j] = load(row[i]);
    }
  }
}

// The reverse of gather: writing each voxel straight from its line would touch, with the
// power-of-two strides of common stacks, cache lines that all fall into the same few sets.
template <typename B>
void scatter(const B *buf, long pitch, B *dst, long offset, const Axis &a, long t)
{
  B *row = dst + offset;
  if (t == tile_lines) {
    for (long j = 0; j < a.n; ++j, row += a.stride) {
      for (long i = 0; i < tile_lines; ++i) {
        row[i] = buf[i * pitch + j];
      }
    }
    return;
  }
  for (long j = 0; j < a.n; ++j, row += a.stride) {
    for (long i = 0; i < t; ++i) {
      row[i] = buf[i * pitch + j];
    }
  }
}

// A buffer of n elements from Guarded_Malloc, or none for n = 0.
template <typename T>
class Buffer {
 public:
  Buffer(long n, const char *routine)
      : p_(n > 0 ? static_cast<T *>(Guarded_Malloc(sizeof(T) * static_cast<size_t>(n), routine)) : nullptr)
  {
  }
  ~Buffer() { free(p_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  T *get() const { return p_; }

 private:
  T *p_;
};

// Scratch of one transform, allocated once per call and sized by the longest axis: a tile of
// gathered lines and of results, the envelope's v and z, and with labels a tile of gathered and
// of composed labels. Line i of a tile starts at i * pitch().
template <typename V, typename Z>
class Scratch {
 public:
  Scratch(long lmax, bool labels, const char *routine)
      : pitch_(lmax + 2),
        lines_(tile_lines * pitch_, routine),
        results_(tile_lines * pitch_, routine),
        v_(pitch_ + 1, routine),
        z_(pitch_ + 1, routine),
        labels_(labels ? tile_lines * pitch_ : 0, routine),
        new_labels_(labels ? tile_lines * pitch_ : 0, routine)
  {
  }

  long pitch() const { return pitch_; }
  V *lines() const { return lines_.get(); }
  V *results() const { return results_.get(); }
  long *v() const { return v_.get(); }
  Z *z() const { return z_.get(); }
  long *labels() const { return labels_.get(); }
  long *new_labels() const { return new_labels_.get(); }

 private:
  long pitch_;
  Buffer<V> lines_;
  Buffer<V> results_;
  Buffer<long> v_;
  Buffer<Z> z_;
  Buffer<long> labels_;
  Buffer<long> new_labels_;
};

// How a float pass writes labels: the label of an entry whose nearest site on the line is p
// becomes previous[p] * from_previous + p * from_site, previous being the line's labels before
// the pass (not read when from_previous is 0).
struct Label_Rule {
  long from_previous;
  long from_site;
};

// What a float pass may assume of the values it loads: nothing; no value below 0 (the line then
// splits at its 0 entries); or only 0 and far_value (each entry then takes its nearest 0).
enum class Lines { any, nonnegative, binary };

template <typename Formula, bool Labels, bool Compose, typename S, typename Load>
void float_pass_lines(const S *src, float *out, long *label, const Axis &a, Label_Rule rule, Lines lines,
                      Scratch<float, typename Formula::meet_type> &s, Load &&load)
{
  const long pitch = s.pitch();
  for_each_tile(a, [&](long offset, long t) {
    gather(src, offset, a, t, s.lines(), pitch, load);
    if constexpr (Compose) {
      gather(label, offset, a, t, s.labels(), pitch, [](long l) { return l; });
    }
    for (long i = 0; i < t; ++i) {
      const float *f = s.lines() + i * pitch;
      float *o = s.results() + i * pitch;
      const long *previous = Compose ? s.labels() + i * pitch : nullptr;
      long *lab = Labels ? s.new_labels() + i * pitch : nullptr;
      auto emit = [&](long q, long p) {
        o[q] = static_cast<float>((q - p) * (q - p)) + f[p];
        if constexpr (Compose) {
          lab[q] = previous[p] * rule.from_previous + p * rule.from_site;
        } else if constexpr (Labels) {
          lab[q] = p * rule.from_site;
        }
      };
      if (lines == Lines::binary) {
        if (!nearest_sites(f, a.n, s.v(), emit)) {
          // No site: every parabola has the height far_value, and each entry's own is lowest.
          for (long q = 0; q < a.n; ++q) {
            emit(q, q);
          }
        }
      } else if (lines == Lines::nonnegative) {
        segmented_envelope<Formula>(f, a.n, s.v(), s.z(), emit);
      } else {
        lower_envelope<Formula>(f, 0, a.n, a.n, s.v(), s.z(), emit);
      }
    }
    scatter(s.results(), pitch, out, offset, a, t);
    if constexpr (Labels) {
      scatter(s.new_labels(), pitch, label, offset, a, t);
    }
  });
}

// One float pass: every line of the axis is read from src through load, transformed with the
// formula's envelope (by the shortcuts that `lines` allows, which give the same result) and
// written to out; labels, when not null, are composed by the rule.
template <typename Formula, typename S, typename Load>
void float_pass(const S *src, float *out, long *label, const Axis &a, Label_Rule rule, Lines lines,
                Scratch<float, typename Formula::meet_type> &s, Load &&load)
{
  // The site shortcut is dt1d_m's envelope on such lines as long as its arithmetic is exact.
  if (lines == Lines::binary && !(std::is_same_v<Formula, Float_M_Formula> && a.n <= (long{1} << 22))) {
    lines = Lines::nonnegative;
  }
  if (label == nullptr) {
    float_pass_lines<Formula, false, false>(src, out, label, a, rule, lines, s, load);
  } else if (rule.from_previous == 0) {
    float_pass_lines<Formula, true, false>(src, out, label, a, rule, lines, s, load);
  } else {
    float_pass_lines<Formula, true, true>(src, out, label, a, rule, lines, s, load);
  }
}

// Stores a 16-bit pass's value: 65534 for every value that does not fit below 0xFFFF.
inline uint16_t saturate(int64_t value) { return value < 65535 ? static_cast<uint16_t>(value) : saturated; }

// One 16-bit pass over the axis, from src through load (which gives 0 for background) into out.
// `first`: the first pass, unsquared distance to the nearest 0 along the line; otherwise the
// envelope of U16_Formula<Squared>. With padding, each line is framed by two 0 entries, so that the
// outside counts as background one step beyond each end. A line without a site, or without a
// usable entry, is written as loaded.
template <bool Squared, typename S, typename Load>
void u16_pass(const S *src, uint16_t *out, const Axis &a, bool first, bool pad, Scratch<uint16_t, double> &s,
              Load &&load)
{
  const long pitch = s.pitch();
  const long lead = pad ? 1 : 0;
  const long n = a.n + 2 * lead;
  for_each_tile(a, [&](long offset, long t) {
    gather(src, offset, a, t, s.lines() + lead, pitch, load);
    for (long i = 0; i < t; ++i) {
      uint16_t *f = s.lines() + i * pitch;
      if (pad) {
        f[0] = 0;
        f[n - 1] = 0;
      }
      // q counts the framed line; entry q of the line itself is q - lead.
      uint16_t *o = s.results() + i * pitch;
      auto store = [&](long q, uint16_t value) {
        if (q >= lead && q < n - lead) {
          o[q - lead] = value;
        }
      };
      bool done;
      if (first) {
        done = nearest_sites(f, n, s.v(), [&](long q, long p) {
          store(q, f[q] == 0 ? uint16_t{0} : saturate(q > p ? q - p : p - q));
        });
      } else {
        done = segmented_envelope<U16_Formula<Squared>>(f, n, s.v(), s.z(), [&](long q, long p) {
          store(q, f[q] == 0 ? uint16_t{0} : saturate((q - p) * (q - p) + U16_Formula<Squared>::height(f, p)));
        });
      }
      if (!done) {
        for (long q = lead; q < n - lead; ++q) {
          o[q - lead] = f[q];
        }
      }
    }
    scatter(s.results(), pitch, out, offset, a, t);
  });
}

}  // namespace vq::edt
