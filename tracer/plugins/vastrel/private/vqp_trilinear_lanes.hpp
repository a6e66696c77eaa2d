// The body of vq::trilinear's sample_lanes (see vqp_trilinear.hpp), for the namespace that
// includes it: W lanes, compiled for the instruction set in force there. No include guard.

// 1 for each lane of a comparison that holds.
template <int N = W>
unsigned lane_mask(typename Lanes<N>::i64 m)
{
  if constexpr (N == 8) {
    return _mm512_movepi64_mask(reinterpret_cast<__m512i>(m));
  } else {
    return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(m)));
  }
}

template <typename T, bool Scaled, bool Summed, bool Prefetch>
size_t sample_lanes(const Trilinear<T> &s, size_t voxels, const double *points, size_t n, double z_scale,
                    double *__restrict out, const double *values, Basic_Sums *sums)
{
  static_assert(lane_kind<T>);
  using L = Lanes<W>;
  using vd = typename L::d;
  using vi = typename L::i32;
  using vu = typename L::u32;
  using v64 = typename L::i64;
  using vu64 = typename L::u64;
  const size_t reach = s.plane + s.row + 4 / sizeof(T) - 1;  // the last element a load reads, past p
  if (voxels < reach + 1 || s.plane >= (size_t{1} << 32) || voxels > (size_t{1} << 62)) {
    return 0;
  }
  constexpr unsigned all = (1u << W) - 1;
  const int64_t last = static_cast<int64_t>(voxels - reach);
  const uint64_t row = s.row;
  const uint64_t plane = s.plane;
  const size_t yz = s.plane + s.row;
  constexpr uint32_t low = sizeof(T) == 1 ? 0xFF : 0xFFFF;
  constexpr int shift = 8 * sizeof(T);
  const vd one = vd{} + 1.0;
  const auto pair_at = [](const T *q) {
    uint32_t v = 0;
    memcpy(&v, q, sizeof v);
    return v;
  };
  Basic_Sums acc;
  if constexpr (Summed) {
    acc = *sums;
  }
  const size_t runs = n - n % W;
  for (size_t i = 0; i < runs; i += W) {
    const double *p = points + 3 * i;
    if constexpr (Prefetch) {
      if (i + prefetch_distance + W <= n) {
        const double *q = p + 3 * prefetch_distance;
        for (int k = 0; k < W; ++k) {
          s.prefetch(q[3 * k], q[3 * k + 1], Scaled ? q[3 * k + 2] * z_scale : q[3 * k + 2]);
        }
      }
    }
    vd x, y, z;
    if constexpr (W == 8) {
      // Three loads of x y z triples, taken apart with two-source permutes (copied into the lanes
      // by memcpy, which compiles in the four-lane copy too, where this branch is discarded).
      const __m512d a = _mm512_loadu_pd(p), b = _mm512_loadu_pd(p + 8), c = _mm512_loadu_pd(p + 16);
      const __m512i ix = _mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0), jx = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 10, 13);
      const __m512i iy = _mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0), jy = _mm512_setr_epi64(0, 1, 2, 3, 4, 8, 11, 14);
      const __m512i iz = _mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0), jz = _mm512_setr_epi64(0, 1, 2, 3, 4, 9, 12, 15);
      const __m512d px = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, ix, b), jx, c);
      memcpy(&x, &px, sizeof x);
      const __m512d py = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, iy, b), jy, c);
      memcpy(&y, &py, sizeof y);
      const __m512d pz = _mm512_permutex2var_pd(_mm512_permutex2var_pd(a, iz, b), jz, c);
      memcpy(&z, &pz, sizeof z);
    } else {
      for (int k = 0; k < W; ++k) {
        x[k] = p[3 * k];
        y[k] = p[3 * k + 1];
        z[k] = p[3 * k + 2];
      }
    }
    if constexpr (Scaled) {
      z = z * z_scale;
    }
    const v64 inside = (x > 0.0) & (x < s.box.xmax) & (y > 0.0) & (y < s.box.ymax) & (z > 0.0) & (z < s.box.zmax);
    vi xi{}, yi{}, zi{};
    v64 index{};
    bool whole = lane_mask<W>(inside) == all;
    if (whole) {
      xi = __builtin_convertvector(x, vi);
      yi = __builtin_convertvector(y, vi);
      zi = __builtin_convertvector(z, vi);
      index = __builtin_convertvector(xi, v64) +
              (v64)(__builtin_convertvector((vu)yi, vu64) * row + __builtin_convertvector((vu)zi, vu64) * plane);
      whole = lane_mask<W>(index < last) == all;
    }
    if (!whole) {
      for (size_t k = i; k < i + W; ++k) {
        out[k] = s(points[3 * k], points[3 * k + 1], Scaled ? points[3 * k + 2] * z_scale : points[3 * k + 2]);
        if constexpr (Summed) {
          add_basic(acc, values[k], out[k]);
        }
      }
      continue;
    }
    vu r00, r10, r01, r11;
    for (int k = 0; k < W; ++k) {
      const T *a = s.array + index[k];
      r00[k] = pair_at(a);
      r10[k] = pair_at(a + s.row);
      r01[k] = pair_at(a + s.plane);
      r11[k] = pair_at(a + yz);
    }
    const vd v000 = __builtin_convertvector((vi)(r00 & low), vd);
    const vd v100 = __builtin_convertvector((vi)((r00 >> shift) & low), vd);
    const vd v010 = __builtin_convertvector((vi)(r10 & low), vd);
    const vd v110 = __builtin_convertvector((vi)((r10 >> shift) & low), vd);
    const vd v001 = __builtin_convertvector((vi)(r01 & low), vd);
    const vd v101 = __builtin_convertvector((vi)((r01 >> shift) & low), vd);
    const vd v011 = __builtin_convertvector((vi)(r11 & low), vd);
    const vd v111 = __builtin_convertvector((vi)((r11 >> shift) & low), vd);
    const vd fx = x - __builtin_convertvector(xi, vd);
    const vd fy = y - __builtin_convertvector(yi, vd);
    const vd fz = z - __builtin_convertvector(zi, vd);
    const vd r = ((one - fx) * v001 + fx * v101) * (one - fy) * fz +
                 ((fx * v111 + (one - fx) * v011) * fy * fz +
                  (((one - fx) * v010 + fx * v110) * fy * (one - fz) + (one - fy) * (one - fz) * (fx * v100 + (one - fx) * v000)));
    memcpy(out + i, &r, sizeof r);
    if constexpr (Summed) {
      // add_basic lane by lane: the terms (NaN ones as +0.0) in vectors, the sums in order.
      vd v;
      memcpy(&v, values + i, sizeof v);
      const vd prod = v * r;
      const vd tv = (vd)((v64)v & (v == v));
      const vd ts = (vd)((v64)r & (r == r));
      const vd tp = (vd)((v64)prod & (prod == prod));
      for (int k = 0; k < W; ++k) {
        acc.value_sum += tv[k];
        acc.signal_sum += ts[k];
        acc.dot += tp[k];
      }
    }
  }
  if constexpr (Summed) {
    *sums = acc;
  }
  return runs;
}
