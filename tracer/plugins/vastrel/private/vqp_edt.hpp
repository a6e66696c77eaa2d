// Exact squared Euclidean distance transforms by one line pass per axis: the lower envelope of
// the parabolas (q - p)^2 + f[p] (P. Felzenszwalb, D. Huttenlocher, "Distance Transforms of
// Sampled Functions", Theory of Computing 8, 2012), and the pass drivers that run it over the
// lines of a volume in tiles of adjacent lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vq_guarded.h"

namespace vq::edt {

inline constexpr float far_value = 1e20f;
inline constexpr uint16_t no_distance = 0xFFFF;
inline constexpr uint16_t saturated = 65534;

// Lines of the y and z passes are gathered and transformed this many at a time: one 64-byte
// cache line of floats per row read, instead of one voxel per row.
inline constexpr long tile_lines = 16;

// Entry q of a line held in a tile of `Lanes` interleaved lines: p[q * Lanes]. A tile row is then
// a plain copy of a stack row, whatever the axis.
template <typename V, long Lanes>
struct Lane {
  V *p;
  V &operator[](long q) const { return p[q * Lanes]; }
};

/* ---- Intersection policies -----------------------------------------------------------------

   meet(fq, q, fp, p): where the parabola of entry q (value fq) meets that of the envelope's entry
   p < q (value fp). usable(f, q): whether entry q carries a parabola at all. */

// Float lines: every entry carries a parabola.
struct Float_Line {
  using value_type = float;
  template <typename Line>
  static constexpr bool usable(const Line &, long)
  {
    return true;
  }
};

// dt1d's formula, evaluated in double: in float, f[q] + q*q stops being exact beyond 4096.
struct Float_Formula : Float_Line {
  using meet_type = double;
  static double meet(float fq, long q, float fp, long p)
  {
    return (((static_cast<double>(fq) + static_cast<double>(q * q)) -
             (static_cast<double>(fp) + static_cast<double>(p * p))) /
            static_cast<double>(q - p)) /
           2.0;
  }
};

// dt1d_m's formula, in float: the 3D transform's.
struct Float_M_Formula : Float_Line {
  using meet_type = float;
  static float meet(float fq, long q, float fp, long p)
  {
    return ((fq - fp) / static_cast<float>(q - p) + static_cast<float>(q) + static_cast<float>(p)) / 2.0f;
  }
};

// The 16-bit second (Squared false: values are unsquared distances) and third pass (values are
// squared). Entries marked no_distance carry no parabola. Values in 64 bits, intersections in
// double: the squared distances are exact before saturation.
template <bool Squared>
struct U16_Formula {
  using value_type = uint16_t;
  using meet_type = double;
  template <typename Line>
  static bool usable(const Line &f, long q)
  {
    return f[q] != no_distance;
  }
  static int64_t height(uint16_t fp)
  {
    const int64_t a = fp;
    return Squared ? a : a * a;
  }
  static double meet(uint16_t fq, long q, uint16_t fp, long p)
  {
    const int64_t a = fq, b = fp;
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
template <typename Formula, typename Line, typename Emit>
bool lower_envelope(const Line &f, long lo, long hi, long emit_hi, long *v, typename Formula::meet_type *z,
                    Emit &&emit)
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
  // The top of the stack stays in registers: its entry, value and meeting point. z[k + 1] is
  // only read by the lookup, so it is set once at the end.
  long k = 0;
  v[0] = first;
  z[0] = lowest;
  long vk = first;
  typename Formula::value_type fvk = f[first];
  Z zk = lowest;
  for (long q = first + 1; q < hi; ++q) {
    if (!Formula::usable(f, q)) {
      continue;
    }
    const typename Formula::value_type fq = f[q];
    Z s = Formula::meet(fq, q, fvk, vk);
    while (s <= zk && k > 0) {
      --k;
      vk = v[k];
      fvk = f[vk];
      zk = z[k];
      s = Formula::meet(fq, q, fvk, vk);
    }
    vk = q;
    fvk = fq;
    if (s <= zk) {
      v[0] = q;
      continue;
    }
    ++k;
    v[k] = q;
    z[k] = s;
    zk = s;
  }
  z[k + 1] = highest;
  // Most entries advance by none or one parabola: the first step goes without a branch.
  k = 0;
  for (long q = lo; q < emit_hi; ++q) {
    k += z[k + 1] < static_cast<Z>(q);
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
template <typename Formula, typename Line, typename Emit>
bool segmented_envelope(const Line &f, long n, long *v, typename Formula::meet_type *z, Emit &&emit)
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
template <typename Line, typename Emit>
bool nearest_sites(const Line &b, long n, long *v, Emit &&emit)
{
  long sites = 0;
  for (long q = 0; q < n; ++q) {
    v[sites] = q;
    sites += b[q] == 0;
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

// The distance of every entry of b[0..n) to its nearest site (entry equal to 0), by one sweep
// each way: store(q, min(distance, 65534)), from the last entry to the first. v holds n entries.
// Returns false, storing nothing, when there is no site.
template <typename Line, typename Store>
bool site_distances(const Line &b, long n, long *v, Store &&store)
{
  constexpr long none = long{1} << 40;
  long run = none;
  for (long q = 0; q < n; ++q) {
    run = b[q] == 0 ? 0 : run + 1;
    v[q] = run;
  }
  if (run >= none) {
    return false;
  }
  run = none;
  for (long q = n - 1; q >= 0; --q) {
    run = b[q] == 0 ? 0 : run + 1;
    const long d = run < v[q] ? run : v[q];
    store(q, d < 65534 ? static_cast<uint16_t>(d) : uint16_t{65534});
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

// Calls tile.template operator()<Lanes>(offset, t) for every group of t adjacent lines of the
// axis, held in tiles of Lanes interleaved lines: 1 on x lines (which are contiguous), tile_lines
// on the others.
template <typename Tile>
void for_each_tile(const Axis &a, Tile &&tile)
{
  if (a.stride == 1) {
    for (long o = 0; o < a.outer; ++o) {
      tile.template operator()<1>(o * a.outer_stride, 1);
    }
    return;
  }
  for (long o = 0; o < a.outer; ++o) {
    for (long x = 0; x < a.across; x += tile_lines) {
      tile.template operator()<tile_lines>(o * a.outer_stride + x, a.across - x < tile_lines ? a.across - x : tile_lines);
    }
  }
}

// Rows of a tile are this many apart when fetched ahead: strided rows escape the hardware
// prefetchers, and each one a whole stack row away would otherwise wait for memory.
inline constexpr long rows_ahead = 8;

// Fetches the tile row `ahead` rows on, when there is one (for writing when `write`).
template <long Lanes, bool Write, typename T>
void fetch_ahead(T *row, long j, const Axis &a)
{
  if constexpr (Lanes > 1) {
    if (j + rows_ahead < a.n) {
      const T *next = row + rows_ahead * a.stride;
      for (long k = 0; k < static_cast<long>(Lanes * sizeof(T)); k += 64) {
        __builtin_prefetch(reinterpret_cast<const char *>(next) + k, Write ? 1 : 0);
      }
    }
  }
}

// Copies the t adjacent lines starting at src + offset, through load(value), into a tile of Lanes
// interleaved lines starting at entry `first`.
template <long Lanes, typename S, typename B, typename Load>
void gather(const S *src, long offset, const Axis &a, long t, B *tile, long first, Load &&load)
{
  const S *row = src + offset;
  B *to = tile + first * Lanes;
  for (long j = 0; j < a.n; ++j, row += a.stride, to += Lanes) {
    fetch_ahead<Lanes, false>(row, j, a);
    if (t == Lanes) {
      for (long i = 0; i < Lanes; ++i) {
        to[i] = load(row[i]);
      }
    } else {
      for (long i = 0; i < t; ++i) {
        to[i] = load(row[i]);
      }
    }
  }
}

// The reverse of gather, for a tile whose lines start at entry 0.
template <long Lanes, typename B>
void scatter(const B *tile, B *dst, long offset, const Axis &a, long t)
{
  B *row = dst + offset;
  const B *from = tile;
  for (long j = 0; j < a.n; ++j, row += a.stride, from += Lanes) {
    fetch_ahead<Lanes, true>(row, j, a);
    if (t == Lanes) {
      for (long i = 0; i < Lanes; ++i) {
        row[i] = from[i];
      }
    } else {
      for (long i = 0; i < t; ++i) {
        row[i] = from[i];
      }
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

// Scratch of one transform, allocated once per call and sized by the longest axis (plus two
// padding entries): a tile of gathered lines and one of results, the envelope's v and z, with
// labels a tile of gathered and one of composed labels, and for integer lines two float tiles.
template <typename V, typename Z>
class Scratch {
 public:
  Scratch(long lmax, bool labels, const char *routine)
      : length_(lmax + 2),
        lines_(tile_lines * length_, routine),
        results_(tile_lines * length_, routine),
        v_(length_ + 1, routine),
        z_(length_ + 1, routine),
        labels_(labels ? tile_lines * length_ : 0, routine),
        new_labels_(labels ? tile_lines * length_ : 0, routine),
        heights_(std::is_same_v<V, float> ? 0 : tile_lines * length_, routine),
        minima_(std::is_same_v<V, float> ? 0 : tile_lines * length_, routine),
        sites_(labels ? tile_lines * length_ : 0, routine)
  {
  }

  V *lines() const { return lines_.get(); }
  V *results() const { return results_.get(); }
  long *v() const { return v_.get(); }
  Z *z() const { return z_.get(); }
  long *labels() const { return labels_.get(); }
  long *new_labels() const { return new_labels_.get(); }
  // For integer lines: their heights and minima as floats, for the windowed minimum.
  float *heights() const { return heights_.get(); }
  float *minima() const { return minima_.get(); }
  // With labels: the position of each entry's lowest parabola, from the windowed minimum.
  float *sites() const { return sites_.get(); }

 private:
  long length_;
  Buffer<V> lines_;
  Buffer<V> results_;
  Buffer<long> v_;
  Buffer<Z> z_;
  Buffer<long> labels_;
  Buffer<long> new_labels_;
  Buffer<float> heights_;
  Buffer<float> minima_;
  Buffer<float> sites_;
};

// The lowest of the parabolas of a full tile of interleaved lines, directly, for lines with no
// value below 0. At entry q the lowest parabola lies within R entries of q when (R + 1)^2 exceeds
// f[q], or the squared distance to the nearest 0 of the line: q's own parabola and that 0's are
// no higher than those there, one d entries away at least d*d. So each entry takes the least of
// its neighbours' values plus their squared distance, over a window as wide as the largest bound
// of its block of rows asks for, in all lanes at once and without a branch on the data. The
// sums that can be least stay below 2^24, so they are exact, and this is the value the envelope
// gives. With `sites`, each entry also receives the position of its lowest parabola, the first of
// equal ones, as the envelope's lookup takes it (a tie at an integer position is computed
// exactly there). Returns false, leaving results as scratch, when the windows would cost more
// than the envelope (on average wider than `widest` entries), or the tile is not full.
template <long Lanes>
bool windowed_minimum(const float *tile, long n, long t, float *results, float *sites, long widest)
{
  using V4 [[gnu::vector_size(16)]] = float;
  constexpr long vectors = Lanes / 4;
  constexpr long block = 4;
  static_assert(Lanes % 4 == 0);
  if (t != Lanes) {
    return false;
  }
  const float limit = static_cast<float>(widest * widest);
  long radius[(4096 + block - 1) / block];
  if (n > 4096) {
    return false;
  }
  // Each entry's bound, in results until they are written: its own value, or the square of its
  // distance to the nearest 0 of its line when that is less.
  {
    constexpr float none = 1e7f;
    V4 run[vectors];
    for (long i = 0; i < vectors; ++i) {
      run[i] = V4{} + none;
    }
    for (long j = 0; j < n; ++j) {
      V4 row[vectors];
      memcpy(row, tile + j * Lanes, sizeof row);
      for (long i = 0; i < vectors; ++i) {
        run[i] = row[i] == 0.0f ? V4{} : run[i] + 1.0f;
      }
      memcpy(results + j * Lanes, run, sizeof run);
    }
    for (long i = 0; i < vectors; ++i) {
      run[i] = V4{} + none;
    }
    for (long j = n - 1; j >= 0; --j) {
      V4 row[vectors], ahead[vectors];
      memcpy(row, tile + j * Lanes, sizeof row);
      memcpy(ahead, results + j * Lanes, sizeof ahead);
      for (long i = 0; i < vectors; ++i) {
        run[i] = row[i] == 0.0f ? V4{} : run[i] + 1.0f;
        const V4 near = run[i] < ahead[i] ? run[i] : ahead[i];
        const V4 square = near * near;
        ahead[i] = square < row[i] ? square : row[i];
      }
      memcpy(results + j * Lanes, ahead, sizeof ahead);
    }
  }
  long cost = 0;
  for (long b = 0; b * block < n; ++b) {
    V4 top{};
    for (long j = b * block; j < n && j < (b + 1) * block; ++j) {
      V4 row[vectors];
      memcpy(row, results + j * Lanes, sizeof row);
      for (long i = 0; i < vectors; ++i) {
        top = row[i] > top ? row[i] : top;
      }
    }
    const float largest = std::max({top[0], top[1], top[2], top[3]});
    if (!(largest <= limit)) {
      return false;
    }
    long r = 0;
    while (static_cast<float>((r + 1) * (r + 1)) <= largest) {
      ++r;
    }
    radius[b] = r;
    cost += 2 * r + 1;
  }
  if (cost * block > widest * n) {
    return false;
  }
  for (long q = 0; q < n; ++q) {
    const long r = radius[q / block];
    const long lo = q - r < 0 ? -q : -r;
    const long hi = q + r >= n ? n - 1 - q : r;
    V4 best[vectors];
    if (sites == nullptr) {
      memcpy(best, tile + q * Lanes, sizeof best);
      for (long d = lo; d <= hi; ++d) {
        const float sq = static_cast<float>(d * d);
        V4 other[vectors];
        memcpy(other, tile + (q + d) * Lanes, sizeof other);
        for (long i = 0; i < vectors; ++i) {
          const V4 v = other[i] + sq;
          best[i] = v < best[i] ? v : best[i];
        }
      }
    } else {
      // In order of position, replaced only by a strictly lower value: the first lowest.
      V4 at[vectors];
      for (long i = 0; i < vectors; ++i) {
        best[i] = V4{} + far_value * 4.0f;
        at[i] = V4{};
      }
      for (long d = lo; d <= hi; ++d) {
        const float sq = static_cast<float>(d * d);
        const float position = static_cast<float>(q + d);
        V4 other[vectors];
        memcpy(other, tile + (q + d) * Lanes, sizeof other);
        for (long i = 0; i < vectors; ++i) {
          const V4 v = other[i] + sq;
          const auto lower = v < best[i];
          best[i] = lower ? v : best[i];
          at[i] = lower ? V4{} + position : at[i];
        }
      }
      memcpy(sites + q * Lanes, at, sizeof at);
    }
    memcpy(results + q * Lanes, best, sizeof best);
  }
  return true;
}

// Windows up to this wide on average cost less than the envelope's branches.
inline constexpr long widest_window = 80;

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
  for_each_tile(a, [&]<long Lanes>(long offset, long t) {
    gather<Lanes>(src, offset, a, t, s.lines(), 0, load);
    if constexpr (Compose) {
      gather<Lanes>(label, offset, a, t, s.labels(), 0, [](long l) { return l; });
    }
    if constexpr (Lanes > 1) {
      if (lines == Lines::nonnegative &&
          windowed_minimum<Lanes>(s.lines(), a.n, t, s.results(), Labels ? s.sites() : nullptr, widest_window)) {
        scatter<Lanes>(s.results(), out, offset, a, t);
        if constexpr (Labels) {
          for (long j = 0; j < a.n * Lanes; ++j) {
            const long p = static_cast<long>(s.sites()[j]);
            const long lane = j % Lanes;
            s.new_labels()[j] =
                (Compose ? s.labels()[p * Lanes + lane] * rule.from_previous : 0) + p * rule.from_site;
          }
          scatter<Lanes>(s.new_labels(), label, offset, a, t);
        }
        return;
      }
    }
    for (long i = 0; i < t; ++i) {
      const Lane<float, Lanes> f{s.lines() + i};
      // x lines are written in place, the others through the tile.
      const Lane<float, Lanes> o{Lanes == 1 ? out + offset : s.results() + i};
      const Lane<long, Lanes> previous{Compose ? s.labels() + i : nullptr};
      const Lane<long, Lanes> lab{Labels ? (Lanes == 1 ? label + offset : s.new_labels() + i) : nullptr};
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
    if constexpr (Lanes > 1) {
      scatter<Lanes>(s.results(), out, offset, a, t);
      if constexpr (Labels) {
        scatter<Lanes>(s.new_labels(), label, offset, a, t);
      }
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

// The windowed minimum of a full tile of framed 16-bit lines (n entries each, the line itself
// from entry lead), into the tile of results; false when a line has an entry without a parabola
// (whose lowest parabola may lie anywhere) or the windows would be too wide.
template <bool Squared, long Lanes>
bool u16_windowed(const Scratch<uint16_t, double> &s, long n, long lead)
{
  const uint16_t *lines = s.lines();
  float *heights = s.heights();
  // In float: heights too large to be exact are far beyond any window, and the minima, which
  // windows only give below 2 * widest_window^2, need no saturation.
  int unusable = 0;
  for (long j = 0; j < n * Lanes; ++j) {
    const float v = static_cast<float>(lines[j]);
    unusable |= lines[j] == no_distance;
    heights[j] = Squared ? v : v * v;
  }
  if (unusable != 0 || !windowed_minimum<Lanes>(heights, n, Lanes, s.minima(), nullptr, widest_window)) {
    return false;
  }
  for (long j = lead * Lanes; j < (n - lead) * Lanes; ++j) {
    s.results()[j - lead * Lanes] = static_cast<uint16_t>(static_cast<int32_t>(s.minima()[j]));
  }
  return true;
}

// One 16-bit pass over the axis, from src through load (which gives 0 for background) into out.
// `first`: the first pass, unsquared distance to the nearest 0 along the line; otherwise the
// envelope of U16_Formula<Squared>. With padding, each line is framed by two 0 entries, so that the
// outside counts as background one step beyond each end. A line without a site, or without a
// usable entry, is written as loaded.
template <bool Squared, typename S, typename Load>
void u16_pass(const S *src, uint16_t *out, const Axis &a, bool first, bool pad, Scratch<uint16_t, double> &s,
              Load &&load)
{
  const long lead = pad ? 1 : 0;
  const long n = a.n + 2 * lead;
  for_each_tile(a, [&]<long Lanes>(long offset, long t) {
    gather<Lanes>(src, offset, a, t, s.lines(), lead, load);
    if (pad) {
      for (long i = 0; i < t; ++i) {
        s.lines()[i] = 0;
        s.lines()[(n - 1) * Lanes + i] = 0;
      }
    }
    if constexpr (Lanes > 1) {
      if (!first && t == Lanes && u16_windowed<Squared, Lanes>(s, n, lead)) {
        scatter<Lanes>(s.results(), out, offset, a, t);
        return;
      }
    }
    for (long i = 0; i < t; ++i) {
      const Lane<uint16_t, Lanes> f{s.lines() + i};
      // q counts the framed line; entry q of the line itself is q - lead.
      const Lane<uint16_t, Lanes> o{Lanes == 1 ? out + offset : s.results() + i};
      auto store = [&](long q, uint16_t value) {
        if (q >= lead && q < n - lead) {
          o[q - lead] = value;
        }
      };
      bool done;
      if (first) {
        done = site_distances(f, n, s.v(), store);
      } else {
        done = segmented_envelope<U16_Formula<Squared>>(f, n, s.v(), s.z(), [&](long q, long p) {
          store(q, f[q] == 0 ? uint16_t{0} : saturate((q - p) * (q - p) + U16_Formula<Squared>::height(f[p])));
        });
      }
      if (!done) {
        for (long q = lead; q < n - lead; ++q) {
          o[q - lead] = f[q];
        }
      }
    }
    if constexpr (Lanes > 1) {
      scatter<Lanes>(s.results(), out, offset, a, t);
    }
  });
}

}  // namespace vq::edt
