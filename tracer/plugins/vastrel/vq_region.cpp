/*
 * Reads, writes and rasterises regions kept as runs of voxel indices, and the neuron files built
 * from them. The first rastlen entries of a raster are pairs of first and last index, both
 * inclusive; the entries from there to surflen are single indices. A neuron file holds a prolog, a
 * 40-byte header, the regions, and then the colour, cluster and status arrays, and reader and
 * writer must keep to that order. Counts from a file are held against the bytes left, where these
 * can be known, before arrays are allocated. Painting clips runs to the target, while object
 * conversion visits all declared voxels.
 */
#include "vq_region.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_alloc.h"
#include "vq_error.h"
#include "vq_image_trans.h"
#include "vq_math.h"
#include "vq_guarded.h"
#include "vq_object_3d.h"
#include "vq_stack_lib.h"
#include "vq_stack_raw.h"
#include "vq_stack_utils.h"
#include "vq_utilities.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_locale.hpp"
#include "vqp_object_3d.hpp"
#include "vqp_region.hpp"

namespace {

// Six characters without a terminating null, so it is compared and written by length and cannot be
// used as a string.
constexpr char region_magic[6] = {'R', 'e', 'g', 'i', 'o', 'n'};
// Size in the file of the fixed region fields. Offsets 0, 16, 24, 28 and 48 carry values; the
// writer fills the others with zeros and the reader ignores them.
constexpr size_t region_head = 56;
// Only the first 4 bytes, the neuron count, carry a value; the others are written as zeros and
// passed over on reading.
constexpr size_t neurons_head = 40;

// Takes the value's bytes as they lie in the file, so the file must have the byte order of the
// machine that reads it. A short read gives false, and the value must then not be used.
template <typename T>
bool get(FILE *in, T *value) noexcept
{
  return fread(value, sizeof(T), 1, in) == 1;
}

template <typename T>
void put(FILE *out, const T &value) noexcept
{
  fwrite(&value, sizeof(T), 1, out);
}

// A new array of count elements read from the stream, or null when the stream does not hold
// them. Regular files are checked against their size before anything is allocated; other streams
// are read in bounded steps, so that a huge count costs no more memory than the bytes that come.
template <typename T>
T *read_array(FILE *in, int64_t count, const char *label) noexcept
{
  uint64_t bytes = 0;
  // The sign is tested first, because a negative count would turn into a huge one when cast to
  // unsigned.
  if (count < 0 || !vq::checked_product(&bytes, static_cast<uint64_t>(count), sizeof(T))) {
    return nullptr;
  }
  // An empty array gives null just as a failure does, so a caller for which 0 is a legal count has
  // to skip the call, as Read_Region does.
  if (bytes == 0) {
    return nullptr;
  }
  if (bytes > vq::stream_remaining(in)) {
    return nullptr;
  }
  constexpr uint64_t step = uint64_t{1} << 20;
  uint8_t *buf = nullptr;
  uint64_t done = 0;
  while (done < bytes) {
    // Takes at most 1 MiB a turn: an array of 2.5 MiB arrives as 1, 1 and 0.5, with the buffer
    // grown before each read.
    const uint64_t n = std::min(step, bytes - done);
    buf = static_cast<uint8_t *>(Guarded_Realloc(buf, done + n, label));
    if (fread(buf + done, 1, n, in) != n) {
      free(buf);
      return nullptr;
    }
    done += n;
  }
  return reinterpret_cast<T *>(buf);
}

// The product of the sizes, saturating at INT64_MAX (three sizes of 2^31 pass 64 bits).
int64_t voxel_count(const RasterCon *region) noexcept
{
  int64_t n = 1;
  for (int i = 0; i < region->ndims; ++i) {
    if (!vq::checked_mul<int64_t>(n, region->dims[i], &n)) {
      return INT64_MAX;
    }
  }
  return n;
}

// Calls f(index) for every run voxel, run after run.
template <typename F>
void for_each_run_voxel(const RasterCon *region, F &&f) noexcept
{
  // Both ends are inclusive, so the pair 5, 5 is one voxel. Nothing is clipped here: a callback
  // that addresses a stack has to test the bounds itself, as the one in Region_Mip does.
  for (int64_t r = 0; r + 1 < region->rastlen; r += 2) {
    for (int64_t i = region->raster[r]; i <= region->raster[r + 1]; ++i) {
      f(i);
    }
  }
}

// Calls f(first, last) for the part of every run that lies in [0, n), run after run. Each run is
// clipped once, so the walk costs what lies inside, whatever the file declared.
template <typename F>
void for_each_run_within(const RasterCon *region, uint64_t n, F &&f) noexcept
{
  for (int64_t r = 0; r + 1 < region->rastlen; r += 2) {
    const int64_t first = region->raster[r] < 0 ? 0 : region->raster[r];
    const int64_t last = region->raster[r + 1];
    // Drops runs that end before they start and runs wholly outside. An n of 0 is caught here too,
    // so n - 1 below cannot wrap.
    if (last < first || static_cast<uint64_t>(first) >= n) {
      continue;
    }
    // With n 100, a run from -5 to 3 is passed on as 0 to 3, and one from 90 to 120 as 90 to 99.
    const uint64_t end = static_cast<uint64_t>(last) < n ? static_cast<uint64_t>(last) : n - 1;
    f(static_cast<size_t>(first), static_cast<size_t>(end));
  }
}

size_t stack_voxels(const Stack *stack) noexcept
{
  // Each factor is widened before the multiplication, so the product is not formed in int.
  return static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) * static_cast<size_t>(stack->depth);
}

bool read_name(FILE *in, char *name) noexcept
{
  int32_t n = 0;
  // At most 499 bytes are accepted, which leaves room for the terminator in the 500-byte buffer
  // that the caller must supply. The length is checked before anything is copied.
  if (!get(in, &n) || n < 0 || n >= 500 || static_cast<uint64_t>(n) > vq::stream_remaining(in)) {
    return false;
  }
  if (n > 0 && fread(name, 1, static_cast<size_t>(n), in) != static_cast<size_t>(n)) {
    return false;
  }
  name[n] = '\0';
  return true;
}

bool skip_name(FILE *in) noexcept
{
  // The name is read into a scratch buffer rather than jumped over, so a skipped name passes the
  // same length checks as a kept one.
  char name[500];
  return read_name(in, name);
}

void write_name(FILE *out, const char *name) noexcept
{
  // The length goes first and the terminator is left out, the layout that read_name expects.
  const int32_t n = static_cast<int32_t>(strlen(name));
  put(out, n);
  fwrite(name, 1, static_cast<size_t>(n), out);
}

}  // namespace

uint64_t vq::stream_remaining(FILE *in) noexcept
{
  struct stat st;
  // A pipe or other stream without a known size reports the largest value, so the callers' bound
  // checks let it pass and the reads themselves discover the end.
  if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    return UINT64_MAX;
  }
  const long here = ftell(in);
  // A position past the end counts as nothing left, which keeps the subtraction below from
  // wrapping.
  if (here < 0 || static_cast<uint64_t>(here) > static_cast<uint64_t>(st.st_size)) {
    return 0;
  }
  return static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(here);
}

extern "C" RasterCon *Read_Region(FILE *input) noexcept
{
  char magic[6];
  // On a wrong or short magic the stream is not rewound, so up to 6 bytes are already consumed
  // when null is returned.
  if (fread(magic, 1, 6, input) != 6 || memcmp(magic, region_magic, 6) != 0) {
    return nullptr;
  }
  uint8_t head[region_head];
  if (fread(head, 1, region_head, input) != region_head) {
    return nullptr;
  }
  // Cleared right after the allocation, so that Kill_Region can release whatever has been read
  // when a later step fails.
  RasterCon *region = static_cast<RasterCon *>(Guarded_Malloc(sizeof(RasterCon), "Read_Region"));
  *region = RasterCon{};
  memcpy(&region->rastlen, head, 8);
  memcpy(&region->surflen, head + 16, 8);
  memcpy(&region->iscon2n, head + 24, 4);
  memcpy(&region->ndims, head + 28, 4);
  memcpy(&region->area, head + 48, 8);
  // rastlen counts entries, not runs, so it must be even; it may not exceed surflen because the
  // runs are the front part of the raster.
  bool ok = region->rastlen >= 0 && region->rastlen <= region->surflen && region->rastlen % 2 == 0 &&
            region->ndims >= 1 && region->ndims <= 3;
  if (ok && region->surflen > 0) {
    region->raster = read_array<corvex_Indx_Type>(input, region->surflen, "Read_Region");
    ok = region->raster != nullptr;
  }
  if (ok && region->rastlen > 0) {
    // One flag per run: a rastlen of 6 means 3 runs and so 3 bytes.
    region->ishole = read_array<uint8_t>(input, region->rastlen / 2, "Read_Region");
    ok = region->ishole != nullptr;
  }
  if (ok) {
    region->dims = read_array<corvex_Dimn_Type>(input, region->ndims, "Read_Region");
    ok = region->dims != nullptr;
  }
  if (ok) {
    for (int i = 0; i < region->ndims; ++i) {
      ok = ok && region->dims[i] >= 1;
    }
    // The runs are tested only once all sizes are known to be positive. With sizes 10, 10 and 2
    // the run indices must lie in 0 to 199. Because voxel_count saturates, oversized dimensions
    // cannot wrap round to a small bound.
    const int64_t n = ok ? voxel_count(region) : 0;
    for (int64_t r = 0; ok && r < region->rastlen; r += 2) {
      ok = region->raster[r] >= 0 && region->raster[r] <= region->raster[r + 1] && region->raster[r + 1] < n;
    }
  }
  if (!ok) {
    Kill_Region(region);
    return nullptr;
  }
  return region;
}

extern "C" void Write_Region(const RasterCon *region, FILE *output) noexcept
{
  // Zero-filled so that offsets without a field get defined bytes. The offsets, and the order of
  // the arrays after the head, must stay in step with Read_Region.
  uint8_t head[region_head] = {};
  memcpy(head, &region->rastlen, 8);
  memcpy(head + 16, &region->surflen, 8);
  memcpy(head + 24, &region->iscon2n, 4);
  memcpy(head + 28, &region->ndims, 4);
  memcpy(head + 48, &region->area, 8);
  fwrite(region_magic, 1, 6, output);
  fwrite(head, 1, region_head, output);
  if (region->surflen > 0) {
    fwrite(region->raster, sizeof(corvex_Indx_Type), static_cast<size_t>(region->surflen), output);
  }
  if (region->rastlen / 2 > 0) {
    fwrite(region->ishole, 1, static_cast<size_t>(region->rastlen / 2), output);
  }
  if (region->ndims > 0) {
    fwrite(region->dims, sizeof(corvex_Dimn_Type), static_cast<size_t>(region->ndims), output);
  }
}

extern "C" void Kill_Region(RasterCon *region) noexcept
{
  if (region == nullptr) {
    return;
  }
  free(region->dims);
  free(region->ishole);
  free(region->raster);
  free(region);
}

extern "C" void Print_Region(const RasterCon *region) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("\nRegion [0..%llu..%llu] is2n = %d ndims = %d area = %llu\n", static_cast<unsigned long long>(region->rastlen),
         static_cast<unsigned long long>(region->surflen), region->iscon2n, region->ndims,
         static_cast<unsigned long long>(region->area));
  // The r lines show the runs, each with its ishole flag, and the s lines the single entries
  // between rastlen and surflen. One flag serves two raster entries, hence the index r / 2.
  for (int64_t r = 0; r + 1 < region->rastlen; r += 2) {
    printf("  r %llu %llu (%d)\n", static_cast<unsigned long long>(region->raster[r]),
           static_cast<unsigned long long>(region->raster[r + 1]), region->ishole[r / 2]);
  }
  for (int64_t s = region->rastlen; s < region->surflen; ++s) {
    printf("  s %llu\n", static_cast<unsigned long long>(region->raster[s]));
  }
}

extern "C" int Get_Region_Dimensionality(const RasterCon *region) noexcept { return region->ndims; }
// The returned array still belongs to the region: the caller must not free it, and it is gone
// after Kill_Region.
extern "C" corvex_Dimn_Type *Get_Region_Dimensions(const RasterCon *region) noexcept { return region->dims; }

// Dimensions the region does not have count as 1, so a 2-D region is treated as a stack of depth
// 1.
extern "C" void Region_Stack_Size(const RasterCon *region, int *width, int *height, int *depth) noexcept
{
  *width = region->dims[0];
  *height = region->ndims > 1 ? region->dims[1] : 1;
  *depth = region->ndims > 2 ? region->dims[2] : 1;
}

extern "C" vq_int64 Region_Size(const RasterCon *region) noexcept
{
  int64_t n = 0;
  // Adds up the declared run lengths: runs 3 to 5 and 9 to 9 give 3 + 1 = 4. Region_To_Object_3d
  // sizes its voxel array by this sum and then writes one voxel per step of for_each_run_voxel, so
  // both must walk the runs alike.
  for (int64_t r = 0; r + 1 < region->rastlen; r += 2) {
    n += region->raster[r + 1] - region->raster[r] + 1;
  }
  return n;
}

extern "C" int Region_Same_Dimensions(const RasterCon *r1, const RasterCon *r2) noexcept
{
  if (r1->ndims != r2->ndims) {
    return 0;
  }
  for (int i = 0; i < r1->ndims; ++i) {
    if (r1->dims[i] != r2->dims[i]) {
      return 0;
    }
  }
  return 1;
}

extern "C" Object_3d *Region_To_Object_3d(const RasterCon *region) noexcept
{
  int width, height, depth;
  Region_Stack_Size(region, &width, &height, &depth);
  Object_3d *obj = Make_Object_3d(static_cast<size_t>(Region_Size(region)), 0);
  size_t k = 0;
  for_each_run_voxel(region, [&](int64_t i) {
    Stack_Util_Coord(static_cast<size_t>(i), width, height, &obj->voxels[k][0], &obj->voxels[k][1], &obj->voxels[k][2]);
    ++k;
  });
  return obj;
}

extern "C" Stack *Region_To_Stack(const RasterCon *region, Stack *out) noexcept
{
  if (region == nullptr) {
    return nullptr;
  }
  // A null out gives a new stack of the region's own size, which passes to the caller. A given
  // stack is wiped and reused, and may be smaller than the region because runs are clipped to it.
  if (out == nullptr) {
    int width, height, depth;
    Region_Stack_Size(region, &width, &height, &depth);
    out = Make_Stack(GREY, width, height, depth);
  }
  Zero_Stack(out);
  // The kind serves as the byte stride of a voxel: with kind 2, voxel 7 is marked at byte 14, and
  // its second byte stays 0.
  const size_t kind = static_cast<size_t>(out->kind);
  for_each_run_within(region, stack_voxels(out), [&](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) {
      out->array[i * kind] = 1;
    }
  });
  return out;
}

// Voxels outside the region keep their values, so successive calls build up labels in one stack,
// and where regions overlap the later label wins. Neuron_To_Stack depends on this and clears the
// stack just once.
extern "C" void Region_Label_Stack(const RasterCon *region, vq_uint16 label, Stack *out) noexcept
{
  if (out->kind == GREY) {
    // An 8-bit voxel holds only the low byte, so label 257 is painted as 1.
    const uint8_t low = static_cast<uint8_t>(label & 0xFF);
    for_each_run_within(region, stack_voxels(out), [&](size_t first, size_t last) {
      memset(out->array + first, low, last - first + 1);
    });
    return;
  }
  // Every kind other than GREY is addressed as 2 bytes a voxel, and memcpy stores the label
  // without needing an aligned address.
  for_each_run_within(region, stack_voxels(out), [&](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) {
      memcpy(out->array + 2 * i, &label, 2);
    }
  });
}

extern "C" void Region_Draw_Stack(const RasterCon *region, Stack *canvas, vq_uint8 r, vq_uint8 g, vq_uint8 b) noexcept
{
  // The loop below steps 3 bytes a voxel, so a stack of another kind is left untouched.
  if (canvas->kind != COLOR) {
    return;
  }
  for_each_run_within(region, stack_voxels(canvas), [&](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) {
      uint8_t *p = canvas->array + 3 * i;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  });
}

extern "C" Rgb_Color Region_Average_Color(const RasterCon *region, const Mc_Stack *stack) noexcept
{
  const size_t n = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) * static_cast<size_t>(stack->depth);
  double mean[3] = {0.0, 0.0, 0.0};
  // Channels beyond the third are ignored, and with fewer than three the remaining means stay 0.
  const int channels = stack->nchannel < 3 ? stack->nchannel : 3;
  // Any kind but GREY is read as 16-bit voxels.
  const auto average = [&](auto voxel) {
    for (int c = 0; c < channels; ++c) {
      double sum = 0.0;
      size_t count = 0;
      for_each_run_within(region, n, [&](size_t first, size_t last) {
        // The channels lie one behind the other, n voxels each, so channel c starts at c * n. Runs
        // are clipped to n before this offset is added, so a run cannot spill into the next
        // channel.
        for (size_t at = static_cast<size_t>(c) * n + first; at <= static_cast<size_t>(c) * n + last; ++at) {
          sum += voxel(at);
        }
        count += last - first + 1;
      });
      mean[c] = count > 0 ? sum / static_cast<double>(count) : 0.0;
    }
  };
  if (stack->kind == GREY) {
    average([&](size_t at) { return stack->array[at]; });
  } else {
    average([&](size_t at) {
      uint16_t v;
      memcpy(&v, stack->array + 2 * at, 2);
      return v;
    });
  }
  // Means above 255 are scaled down together, which keeps the proportions of the colour: 510, 255
  // and 0 become 255, 127.5 and 0 before rounding. Without this the casts to 8 bits could not hold
  // them.
  const double largest = std::max({mean[0], mean[1], mean[2]});
  if (largest > 255.0) {
    for (double &m : mean) {
      m *= 255.0 / largest;
    }
  }
  return Rgb_Color{static_cast<uint8_t>(iround(mean[0])), static_cast<uint8_t>(iround(mean[1])),
                   static_cast<uint8_t>(iround(mean[2]))};
}

extern "C" Mc_Stack *Region_Mip(const RasterCon *region, const Mc_Stack *stack) noexcept
{
  Mc_Stack *out = Make_Mc_Stack(stack->kind, stack->width, stack->height, 1, stack->nchannel);
  int width, height, depth;
  Region_Stack_Size(region, &width, &height, &depth);
  for (int c = 0; c < stack->nchannel; ++c) {
    Stack in = Stack_View_Mc_Stack(stack, c);
    // mip is a view, so what is set through it ends up in out. Each channel is projected on its
    // own.
    Stack mip = Stack_View_Mc_Stack(out, c);
    for_each_run_voxel(region, [&](int64_t i) {
      int x, y, z;
      // The index is split with the region's own width and height and the result then tested
      // against the stack, since the two may differ in size.
      Stack_Util_Coord(static_cast<size_t>(i), width, height, &x, &y, &z);
      if (x >= in.width || y >= in.height || z >= in.depth) {
        return;
      }
      const double v = Get_Stack_Pixel(&in, x, y, z, 0);
      // Pixel (x, y) is raised whenever a voxel of the region in its column is brighter, which
      // leaves the largest value along z.
      if (v > Get_Stack_Pixel(&mip, x, y, 0, 0)) {
        Set_Stack_Pixel(&mip, x, y, 0, 0, v);
      }
    });
  }
  return out;
}

extern "C" void Region_Merge(RasterCon *master, const RasterCon *slave) noexcept
{
  // surflen includes the run entries, so below 1 the slave has nothing to add.
  if (slave == nullptr || slave->surflen < 1) {
    return;
  }
  const char *label = Program_Name();
  const int64_t rastlen = master->rastlen + slave->rastlen;
  const int64_t surflen = master->surflen + slave->surflen;
  auto *raster = static_cast<corvex_Indx_Type *>(Guarded_Malloc(static_cast<size_t>(surflen) * sizeof(corvex_Indx_Type), label));
  corvex_Indx_Type *p = raster;
  auto copy = [&](const corvex_Indx_Type *src, int64_t n) {
    if (n > 0) {
      memcpy(p, src, static_cast<size_t>(n) * sizeof(corvex_Indx_Type));
      p += n;
    }
  };
  // Runs must stay in front of single entries, so the two rasters are woven together rather than
  // appended. A master with rastlen 4 and surflen 6 and a slave with 2 and 3 give 4 + 2 run
  // entries followed by 2 + 1 single ones, 9 in all.
  copy(master->raster, master->rastlen);
  copy(slave->raster, slave->rastlen);
  copy(master->raster + master->rastlen, master->surflen - master->rastlen);
  copy(slave->raster + slave->rastlen, slave->surflen - slave->rastlen);
  if (slave->ishole != nullptr && slave->rastlen > 0) {
    master->ishole = static_cast<uint8_t *>(Guarded_Realloc(master->ishole, static_cast<size_t>(rastlen / 2), label));
    // The slave's flags go behind the master's, in the order of the runs. master->rastlen must
    // still hold its old value here, which is why the lengths are updated last.
    memcpy(master->ishole + master->rastlen / 2, slave->ishole, static_cast<size_t>(slave->rastlen / 2));
  }
  // The old raster was a source for the copies above, so it can be released only now. The slave
  // keeps its own arrays and still has to be freed by its owner.
  free(master->raster);
  master->raster = raster;
  master->rastlen = rastlen;
  master->surflen = surflen;
}

// The array may contain null entries, which Region_Merge passes over. The raster is copied anew
// for each slave that has entries, so the cost grows with the number of slaves.
extern "C" void Region_Merge_M(RasterCon *master, RasterCon *const *slaves, int n) noexcept
{
  for (int i = 0; i < n; ++i) {
    Region_Merge(master, slaves[i]);
  }
}

extern "C" void Default_Prolog(corvex_Prolog *prolog) noexcept
{
  *prolog = corvex_Prolog{};
  prolog->vfile[0] = '\0';
}

extern "C" corvex_Prolog *Make_Prolog(int nstacks, int numchans) noexcept
{
  auto *prolog = static_cast<corvex_Prolog *>(Guarded_Malloc(sizeof(corvex_Prolog), "Make_Prolog"));
  Default_Prolog(prolog);
  prolog->nstacks = nstacks;
  prolog->numchans = numchans;
  const size_t ns = nstacks > 0 ? static_cast<size_t>(nstacks) : 0;
  const size_t nc = numchans > 0 ? static_cast<size_t>(numchans) : 0;
  // At least one element is requested, so a count of 0 does not turn into a request for zero
  // bytes.
  prolog->ifiles = static_cast<corvex_string *>(Guarded_Malloc(std::max<size_t>(ns, 1) * sizeof(corvex_string), "Make_Prolog"));
  prolog->echans = static_cast<int *>(Guarded_Malloc(std::max<size_t>(ns, 1) * sizeof(int), "Make_Prolog"));
  prolog->means = static_cast<double *>(Guarded_Malloc(std::max<size_t>(nc, 1) * sizeof(double), "Make_Prolog"));
  prolog->sdevs = static_cast<double *>(Guarded_Malloc(std::max<size_t>(nc, 1) * sizeof(double), "Make_Prolog"));
  return prolog;
}

extern "C" void Kill_Prolog(corvex_Prolog *prolog) noexcept
{
  if (prolog == nullptr) {
    return;
  }
  free(prolog->ifiles);
  free(prolog->echans);
  free(prolog->means);
  free(prolog->sdevs);
  free(prolog);
}

// Mode 1 fills the whole prolog; any other mode only reads past the names and appends this file's
// means and deviations to those already held. Returns the prolog passed in, or a new one when that
// was null. On failure it returns null and frees only what it made itself.
extern "C" corvex_Prolog *Read_Prolog(FILE *input, int channelNumber, int mode, corvex_Prolog *prolog) noexcept
{
  if (channelNumber < 0) {
    return nullptr;
  }
  const long start = ftell(input);
  int32_t nstacks = 0;
  // Peeks at the stack count, which lies behind two 8-byte values and one of 4 bytes, 20 in all,
  // and then returns to the start. A stack takes at least 8 bytes, the length of an empty name and
  // its channel, so an impossible count is refused before Make_Prolog allocates for it.
  if (fseek(input, 20, SEEK_CUR) != 0 || !get(input, &nstacks) || fseek(input, start, SEEK_SET) != 0 || nstacks < 0 ||
      static_cast<uint64_t>(nstacks) > vq::stream_remaining(input) / 8) {
    return nullptr;
  }
  corvex_Prolog *made = nullptr;
  const bool read_all = mode == 1;
  if (prolog == nullptr) {
    prolog = made = Make_Prolog(nstacks, read_all ? channelNumber : 0);
  } else if (read_all && (prolog->nstacks != nstacks || prolog->numchans < channelNumber)) {
    // In mode 1 the caller's arrays are not resized, so they must already match the file's stack
    // count and have room for the channels.
    return nullptr;
  }
  auto fail = [&]() -> corvex_Prolog * {
    // made is null when the prolog came from the caller, and Kill_Prolog then does nothing. The
    // caller keeps its prolog, possibly filled in part.
    Kill_Prolog(made);
    return nullptr;
  };
  double cthresh = 0, ethresh = 0;
  int32_t sthresh = 0, count = 0;
  if (!get(input, &cthresh) || !get(input, &ethresh) || !get(input, &sthresh) || !get(input, &count)) {
    return fail();
  }
  char vfile[500];
  for (int i = 0; i < nstacks; ++i) {
    int32_t echan = 0;
    const bool ok = read_all ? read_name(input, prolog->ifiles[i]) : skip_name(input);
    if (!ok || !get(input, &echan)) {
      return fail();
    }
    if (read_all) {
      prolog->echans[i] = echan;
    }
  }
  if (!read_name(input, vfile)) {
    return fail();
  }
  // A channel takes 16 bytes, its mean and its deviation, so the count is tested against what is
  // left before the arrays grow.
  if (static_cast<uint64_t>(channelNumber) > vq::stream_remaining(input) / 16) {
    return fail();
  }
  int first = 0;
  if (read_all) {
    prolog->cthresh = cthresh;
    prolog->ethresh = ethresh;
    prolog->sthresh = sthresh;
    memcpy(prolog->vfile, vfile, sizeof vfile);
  } else {
    // New channels go behind those already held: a prolog with 2 channels that takes 3 more ends
    // with 5, the new ones at indices 2 to 4.
    first = prolog->numchans;
    const size_t total = static_cast<size_t>(first) + static_cast<size_t>(channelNumber);
    prolog->means = static_cast<double *>(Guarded_Realloc(prolog->means, std::max<size_t>(total, 1) * sizeof(double), "Read_Prolog"));
    prolog->sdevs = static_cast<double *>(Guarded_Realloc(prolog->sdevs, std::max<size_t>(total, 1) * sizeof(double), "Read_Prolog"));
    prolog->numchans = static_cast<int>(total);
  }
  for (int c = 0; c < channelNumber; ++c) {
    if (!get(input, &prolog->means[first + c]) || !get(input, &prolog->sdevs[first + c])) {
      return fail();
    }
  }
  return prolog;
}

extern "C" void Write_Prolog(const corvex_Prolog *prolog, FILE *output) noexcept
{
  put(output, prolog->cthresh);
  put(output, prolog->ethresh);
  put(output, static_cast<int32_t>(prolog->sthresh));
  // This must stay the fourth value, at offset 20 from the start of the prolog, where Read_Prolog
  // and Infer_Neuron_File_Channel_Number look for it.
  put(output, static_cast<int32_t>(prolog->nstacks));
  for (int i = 0; i < prolog->nstacks; ++i) {
    write_name(output, prolog->ifiles[i]);
    put(output, static_cast<int32_t>(prolog->echans[i]));
  }
  write_name(output, prolog->vfile);
  // Mean and deviation alternate channel by channel. The number of channels itself is not written,
  // so a reader has to be told it or infer it.
  for (int c = 0; c < prolog->numchans; ++c) {
    put(output, prolog->means[c]);
    put(output, prolog->sdevs[c]);
  }
}

extern "C" void Print_Prolog(const corvex_Prolog *prolog) noexcept
{
  vq::C_Locale_Scope c_locale;
  printf("\nParameters: c=%g e=%g s=%d\n", prolog->cthresh, prolog->ethresh, prolog->sthresh);
  printf("Number of stacks: %d\n", prolog->nstacks);
  for (int i = 0; i < prolog->nstacks; ++i) {
    printf("  %s: eliminated channel %d\n", prolog->ifiles[i], prolog->echans[i]);
  }
  printf("8-bit scaled image: %s\n", prolog->vfile);
  printf("Number of channels: %d\n", prolog->numchans);
  for (int c = 0; c < prolog->numchans; ++c) {
    printf("  mean: %g; sdev: %g\n", prolog->means[c], prolog->sdevs[c]);
  }
}

extern "C" Neurons *Make_Neurons(int numneu, int numchan) noexcept
{
  auto *neu = static_cast<Neurons *>(Guarded_Malloc(sizeof(Neurons), "Make_Neurons"));
  const size_t n = numneu > 0 ? static_cast<size_t>(numneu) : 0;
  const size_t c = numchan > 0 ? static_cast<size_t>(numchan) : 0;
  neu->numneu = numneu;
  // The pointers must start as null: when Read_Neurons fails halfway, Kill_Neurons still walks all
  // numneu entries, and Kill_Region passes over the null ones.
  neu->neuron = static_cast<RasterCon **>(Guarded_Calloc(std::max<size_t>(n, 1), sizeof(RasterCon *), "Make_Neurons"));
  neu->color = static_cast<int *>(Guarded_Calloc(std::max<size_t>(n * c, 1), sizeof(int), "Make_Neurons"));
  neu->cluster = static_cast<int *>(Guarded_Calloc(std::max<size_t>(n, 1), sizeof(int), "Make_Neurons"));
  neu->status = static_cast<int *>(Guarded_Calloc(std::max<size_t>(n, 1), sizeof(int), "Make_Neurons"));
  return neu;
}

extern "C" void Kill_Neurons(Neurons *neu) noexcept
{
  if (neu == nullptr) {
    return;
  }
  for (int i = 0; i < neu->numneu; ++i) {
    Kill_Region(neu->neuron[i]);
  }
  free(neu->color);
  free(neu->cluster);
  free(neu->neuron);
  free(neu->status);
  free(neu);
}

extern "C" Neurons *Read_Neurons(const char *file_path, int numchans) noexcept
{
  FILE *in = Guarded_Fopen(file_path, "rb", "Read_Neurons");
  Neurons *neu = nullptr;
  corvex_Prolog *prolog = Read_Prolog(in, numchans, 1, nullptr);
  uint8_t head[neurons_head];
  // Stays -1 unless both the prolog and the header are read, so the one test below covers either
  // failure.
  int32_t numneu = -1;
  if (prolog != nullptr && fread(head, 1, neurons_head, in) == neurons_head) {
    memcpy(&numneu, head, 4);
  }
  // The prolog was read only to reach the header behind it, and nothing of it is kept.
  Kill_Prolog(prolog);
  // Each neuron takes at least a region head, its colours, cluster and status.
  const uint64_t least = 6 + region_head + 4 * (static_cast<uint64_t>(std::max(numchans, 0)) + 2);
  // With 3 channels the least is 6 + 56 + 4 * 5 = 82 bytes, so 820 remaining bytes admit at most
  // 10 neurons.
  if (numneu < 0 || static_cast<uint64_t>(numneu) > vq::stream_remaining(in) / least) {
    fclose(in);
    return nullptr;
  }
  neu = Make_Neurons(numneu, numchans);
  for (int i = 0; i < numneu; ++i) {
    neu->neuron[i] = Read_Region(in);
    if (neu->neuron[i] == nullptr) {
      fprintf(stderr, "Cannot read region %d of %s\n", i + 1, file_path);
      Kill_Neurons(neu);
      fclose(in);
      return nullptr;
    }
  }
  const size_t n = static_cast<size_t>(numneu);
  const size_t colors = n * static_cast<size_t>(std::max(numchans, 0));
  // The && chain also fixes the order: colours, cluster, status. A short read of any of them
  // discards the whole set, regions included.
  const bool tail = fread(neu->color, sizeof(int), colors, in) == colors && fread(neu->cluster, sizeof(int), n, in) == n &&
                    fread(neu->status, sizeof(int), n, in) == n;
  fclose(in);
  if (!tail) {
    Kill_Neurons(neu);
    return nullptr;
  }
  return neu;
}

extern "C" void Write_Neurons(const char *file_path, const Neurons *neu, const corvex_Prolog *prolog, int numchan) noexcept
{
  FILE *out = fopen(file_path, "wb");
  if (out == nullptr) {
    fprintf(stderr, "Cannont open %s to write", file_path);
    return;
  }
  Write_Prolog(prolog, out);
  uint8_t head[neurons_head] = {};
  const int32_t numneu = neu->numneu;
  memcpy(head, &numneu, 4);
  fwrite(head, 1, neurons_head, out);
  for (int i = 0; i < neu->numneu; ++i) {
    Write_Region(neu->neuron[i], out);
  }
  const size_t n = static_cast<size_t>(std::max(neu->numneu, 0));
  // numchan has to equal prolog->numchans, because Read_Neurons uses a single channel count for
  // the prolog and for this block.
  fwrite(neu->color, sizeof(int), n * static_cast<size_t>(std::max(numchan, 0)), out);
  fwrite(neu->cluster, sizeof(int), n, out);
  fwrite(neu->status, sizeof(int), n, out);
  fclose(out);
}

int vq::count_channels_by_scan(FILE *in) noexcept
{
  // The bytes from here to the end of the first "Region" magic: 16 per channel, the 40-byte
  // header and the 6-byte magic.
  int64_t count = 0;
  int matched = 0;
  int ch;
  while ((ch = getc(in)) != EOF) {
    ++count;
    if (ch == region_magic[matched]) {
      if (++matched == 6) {
        // With 3 channels the count stands at 3 * 16 + 46 = 94 when the magic is complete, and (94
        // - 46) / 16 gives the 3 back.
        return count < 46 ? 0 : static_cast<int>(std::min<int64_t>((count - 46) / 16, INT32_MAX));
      }
    } else {
      // The letter R occurs only at the start of the magic, so after a mismatch the character just
      // read is the one possible new beginning. That way RRegion is still found.
      matched = ch == 'R' ? 1 : 0;
    }
  }
  // The end came before any magic, as it does in a file with no neurons, so the channel count
  // cannot be told.
  return 0;
}

extern "C" int Infer_Neuron_File_Channel_Number(const char *file_path) noexcept
{
  FILE *in = fopen(file_path, "rb");
  if (in == nullptr) {
    printf("Cannot open %s\n", file_path);
    return 0;
  }
  int32_t nstacks = 0;
  char vfile[500];
  bool ok = fseek(in, 20, SEEK_SET) == 0 && get(in, &nstacks) && nstacks >= 0;
  // Names vary in length, so the entries are walked one by one. Together with the read of vfile
  // below, this leaves the stream at the first channel mean, where count_channels_by_scan has to
  // start.
  for (int i = 0; ok && i < nstacks; ++i) {
    int32_t echan;
    ok = skip_name(in) && get(in, &echan);
  }
  ok = ok && read_name(in, vfile);
  if (!ok) {
    fclose(in);
    return 0;
  }
  // The signal file beside the mask file knows its channel count.
  char *dir = dname(file_path, nullptr);
  char *signal = fullpath(dir != nullptr ? dir : "", vfile, nullptr);
  // The name comes from the file: only a regular file is opened (a FIFO would be waited on).
  const bool pbd = vq::readable_regular_file(signal) && fhasext(signal, "pbd");
  const int from_signal = pbd ? Kzmpbd_Channel_Number(signal) : 0;
  free(dir);
  free(signal);
  // The answer of a pbd signal file is final, even if it is 0; the scan is used only when there is
  // no such file to ask.
  if (pbd) {
    fclose(in);
    return from_signal;
  }
  const int counted = vq::count_channels_by_scan(in);
  fclose(in);
  return counted;
}

bool vq::runs_within_label_stack(const Neurons *neu, const char *file_path) noexcept
{
  if (neu->numneu <= 0) {
    return true;
  }
  // Neuron_To_Stack sizes a new label stack by the first region, so the runs of all neurons are
  // held against that volume. Only the start of a run is tested, as one that begins inside and
  // ends beyond is clipped when it is painted.
  const int64_t n = voxel_count(neu->neuron[0]);
  for (int i = 0; i < neu->numneu; ++i) {
    const RasterCon *region = neu->neuron[i];
    for (int64_t r = 0; r + 1 < region->rastlen; r += 2) {
      if (region->raster[r] >= n) {
        fprintf(stderr, "Neuron %d of %s has a run beyond the label stack\n", i + 1, file_path);
        return false;
      }
    }
  }
  return true;
}

extern "C" Stack *Neuron_To_Stack(const Neurons *neu, Stack *out) noexcept
{
  if (neu == nullptr || neu->numneu <= 0) {
    return nullptr;
  }
  if (out == nullptr) {
    // The size comes from a file: refused beyond the stated limit or when it cannot be had,
    // rather than ending the process.
    int width, height, depth;
    Region_Stack_Size(neu->neuron[0], &width, &height, &depth);
    uint64_t voxels = 0;
    if (!vq::checked_product(&voxels, width, height, depth) || voxels > VQ_NSP_MAX_VOXELS) {
      fprintf(stderr, "Neuron_To_Stack: a label stack of %d x %d x %d voxels is out of range (at most %llu)\n", width,
              height, depth, static_cast<unsigned long long>(VQ_NSP_MAX_VOXELS));
      return nullptr;
    }
    out = vq::try_new_stack(GREY16, width, height, depth, "Neuron_To_Stack");
    if (out == nullptr) {
      fprintf(stderr, "Neuron_To_Stack: no memory for a label stack of %d x %d x %d voxels\n", width, height, depth);
      return nullptr;
    }
  }
  Zero_Stack(out);
  // Labels start at 1, which keeps 0 for the background: neuron[0] is painted as 1.
  for (int i = 0; i < neu->numneu; ++i) {
    Region_Label_Stack(neu->neuron[i], static_cast<vq_uint16>(i + 1), out);
  }
  return out;
}

extern "C" Object_3d_List *Neuron_To_Object_3d(const Neurons *neu) noexcept
{
  if (neu == nullptr || neu->numneu <= 0) {
    return nullptr;
  }
  Object_3d_List *list = Object_3d_List_New();
  // The first object goes straight into the new list's own node and the others are appended, so
  // the list keeps the order of the neurons.
  list->data = Region_To_Object_3d(neu->neuron[0]);
  for (int i = 1; i < neu->numneu; ++i) {
    Object_3d_List_Add_Last(list, Region_To_Object_3d(neu->neuron[i]));
  }
  return list;
}

extern "C" vq_int64 Neuron_Size(const Neurons *neu) noexcept
{
  int64_t n = 0;
  for (int i = 0; i < neu->numneu; ++i) {
    // A voxel shared by several neurons counts once for each of them.
    n += Region_Size(neu->neuron[i]);
  }
  return n;
}

extern "C" void Print_Neurons(const Neurons *neu) noexcept
{
  printf("%d neurons:\n", neu->numneu);
  for (int i = 0; i < neu->numneu; ++i) {
    printf("  neuron %d: %lu pixels\n", i + 1, static_cast<unsigned long>(Region_Size(neu->neuron[i])));
  }
}

extern "C" size_t Object_3d_List_Size(const Object_3d_List *objs) noexcept
{
  size_t n = 0;
  for (; objs != nullptr; objs = objs->next) {
    // A node without an object counts as 0. Object_3d_List_To_Object passes over the same nodes,
    // so this total and what it copies agree.
    n += objs->data != nullptr ? objs->data->size : 0;
  }
  return n;
}

extern "C" void Object_3d_List_Translate(Object_3d_List *objs, int x, int y, int z) noexcept
{
  for (; objs != nullptr; objs = objs->next) {
    Object_3d_Translate(objs->data, x, y, z);
  }
}

extern "C" void Object_3d_List_Centroid(const Object_3d_List *objs, double *pos) noexcept
{
  double sum[3] = {0.0, 0.0, 0.0};
  double total = 0.0;
  for (; objs != nullptr; objs = objs->next) {
    if (objs->data->size == 0) {
      continue;  // its centroid is 0/0
    }
    double c[3];
    Object_3d_Centroid(objs->data, c);
    // Weighting by voxel count makes large objects count for more: sizes 1 and 3 with x centroids
    // 0 and 4 give (0 + 12) / 4 = 3.
    const double w = static_cast<double>(objs->data->size);
    for (int k = 0; k < 3; ++k) {
      sum[k] += w * c[k];
    }
    total += w;
  }
  for (int k = 0; k < 3; ++k) {
    // With no voxels in the list the position is the origin rather than 0/0.
    pos[k] = total > 0.0 ? sum[k] / total : 0.0;
  }
}

extern "C" void Object_3d_List_Centroid_Max(const Object_3d_List *objs, double *pos) noexcept
{
  pos[0] = pos[1] = pos[2] = 0.0;
  const Object_3d *largest = nullptr;
  for (; objs != nullptr; objs = objs->next) {
    // The comparison is strict, so among objects of equal size the first in the list is taken.
    if (largest == nullptr || objs->data->size > largest->size) {
      largest = objs->data;
    }
  }
  if (largest != nullptr) {
    Object_3d_Centroid(largest, pos);
  }
}

extern "C" Object_3d *Object_3d_List_To_Object(const Object_3d_List *objs, Object_3d *obj) noexcept
{
  if (objs == nullptr) {
    return nullptr;
  }
  const size_t total = Object_3d_List_Size(objs);
  if (obj == nullptr) {
    obj = Make_Object_3d(total, 0);
  } else {
    // A different size only raises a warning: the object is still adjusted to the total, and its
    // former voxels are overwritten.
    if (obj->size != total) {
      vq_warn(EXCEPTION_THROWN);
    }
    vq::object_3d_reserve(obj, total);
    obj->size = total;
  }
  size_t k = 0;
  for (; objs != nullptr; objs = objs->next) {
    if (objs->data != nullptr && objs->data->size > 0) {
      memcpy(obj->voxels + k, objs->data->voxels, objs->data->size * sizeof(Voxel_t));
      // k is the next free voxel, so the objects lie one behind the other in list order: sizes 4
      // and 2 fill 0 to 3 and 4 to 5.
      k += objs->data->size;
    }
  }
  return obj;
}
