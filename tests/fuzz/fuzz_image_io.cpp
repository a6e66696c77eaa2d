// LSM files, neuron-mask files, plane-series descriptors, region records and plane raw files.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_targets.hpp"
#include "image_lib.h"
#include "vq_image_io.h"
#include "vq_region.h"
#include "vq_stack_lsm.h"
#include "vq_stack_series.h"

namespace {

using vq_fuzz::write_input;

// A stack read from a file of `bytes` bytes whose voxels it cannot hold more of than exist is a
// broken invariant; so is a region run outside its sizes.
bool sane_stack(const Stack *s)
{
  return s->width >= 0 && s->height >= 0 && s->depth >= 0 &&
         (s->kind == GREY || s->kind == GREY16 || s->kind == COLOR || s->kind == FLOAT32);
}

bool sane_region(const RasterCon *r)
{
  if (r->rastlen < 0 || r->rastlen > r->surflen || r->rastlen % 2 != 0 || r->ndims < 1 || r->ndims > 3) {
    return false;
  }
  __int128 n = 1;
  for (int i = 0; i < r->ndims; ++i) {
    n *= r->dims[i];
  }
  for (int64_t k = 0; k < r->rastlen; k += 2) {
    if (r->raster[k] < 0 || r->raster[k] > r->raster[k + 1] || r->raster[k + 1] >= n) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The LSM reader ends the process by design on files it cannot read: forked. The block readers run
// on every input, the stack reader (whose refusals each cost a child process) on one in four.
VQ_FUZZ_TARGET_FORKED(lsm_file)
{
  if (!write_input("fuzz-input.lsm", data, size)) {
    return 0;
  }
  int dims[3];
  Lsm_Size("fuzz-input.lsm", dims);
  FILE *null = fopen("/dev/null", "w");
  FILE *saved = stdout;
  stdout = null;
  Print_Lsm_Info("fuzz-input.lsm");
  stdout = saved;
  fclose(null);
  if (size % 4 != 0) {
    return 0;
  }
  Stack *s = Read_Lsm_Stack("fuzz-input.lsm", size % 3 == 0 ? -1 : 0);
  bool ok = s == nullptr || sane_stack(s);
  // The file as the template of a rewrite: the stack written with its first directory reads back
  // the same.
  if (ok && s != nullptr && s->width > 0 && s->height > 0 && s->depth > 0 &&
      static_cast<int64_t>(s->width) * s->height * s->depth <= (1 << 20)) {
    Write_Stack_U("fuzz-output.lsm", s, "fuzz-input.lsm");
    Stack *back = Read_Lsm_Stack("fuzz-output.lsm", -1);
    ok = back != nullptr && back->kind == s->kind && back->width == s->width && back->height == s->height &&
         back->depth == s->depth &&
         memcmp(back->array, s->array, static_cast<size_t>(s->width) * s->height * s->depth * s->kind) == 0;
    if (back != nullptr) {
      Kill_Stack(back);
    }
  }
  if (s != nullptr) {
    Kill_Stack(s);
  }
  return ok ? 0 : -1;
}

namespace {

// The label stack of a set read from a file, against a naive painting of its runs: the first
// region's sizes, neuron i + 1 on every voxel of its runs that lies in the stack (later neurons
// over earlier ones), 0 elsewhere. Stacks above 2^20 voxels are checked at their runs' ends only.
bool sound_labels(const Neurons *neu, const Stack *labels)
{
  int w, h, d;
  Region_Stack_Size(neu->neuron[0], &w, &h, &d);
  if (labels->kind != GREY16 || labels->width != w || labels->height != h || labels->depth != d) {
    return false;
  }
  const int64_t n = static_cast<int64_t>(w) * h * d;
  auto at = [&](int64_t i) {
    uint16_t v;
    memcpy(&v, labels->array + 2 * i, 2);
    return v;
  };
  if (n <= (1 << 20)) {
    std::vector<uint16_t> expected(static_cast<size_t>(n), 0);
    for (int k = 0; k < neu->numneu; ++k) {
      const RasterCon *r = neu->neuron[k];
      for (int64_t j = 0; j < r->rastlen; j += 2) {
        for (int64_t i = r->raster[j]; i <= r->raster[j + 1] && i < n; ++i) {
          expected[static_cast<size_t>(i)] = static_cast<uint16_t>(k + 1);
        }
      }
    }
    return memcmp(expected.data(), labels->array, expected.size() * 2) == 0;
  }
  const RasterCon *last = neu->neuron[neu->numneu - 1];
  for (int64_t j = 0; j < last->rastlen; j += 2) {
    if (last->raster[j] < n && at(last->raster[j]) != neu->numneu) {
      return false;
    }
    if (last->raster[j + 1] < n && at(last->raster[j + 1]) != neu->numneu) {
      return false;
    }
  }
  return true;
}

bool runs_begin_inside(const Neurons *neu)
{
  int w, h, d;
  Region_Stack_Size(neu->neuron[0], &w, &h, &d);
  const __int128 n = static_cast<__int128>(w) * h * d;
  for (int k = 0; k < neu->numneu; ++k) {
    for (int64_t j = 0; j < neu->neuron[k]->rastlen; j += 2) {
      if (neu->neuron[k]->raster[j] >= n) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Read_Neurons opens through the guarded path and trusts the channel count: forked. The label stack
// is made whatever size the file declares, under the fuzzer's allocation limit: beyond
// VQ_NSP_MAX_VOXELS it must be refused, and Read_Stack_U must give the same labels, or null when a
// run begins past the stack.
VQ_FUZZ_TARGET_FORKED(neuron_file)
{
  if (!write_input("fuzz-input.nsp", data, size)) {
    return 0;
  }
  const int channels = Infer_Neuron_File_Channel_Number("fuzz-input.nsp");
  Neurons *neu = Read_Neurons("fuzz-input.nsp", channels);
  bool ok = true;
  if (neu != nullptr) {
    for (int i = 0; i < neu->numneu; ++i) {
      ok = ok && neu->neuron[i] != nullptr && sane_region(neu->neuron[i]);
    }
    if (ok && neu->numneu > 0) {
      int w, h, d;
      Region_Stack_Size(neu->neuron[0], &w, &h, &d);
      const bool too_big = static_cast<__int128>(w) * h * d > VQ_NSP_MAX_VOXELS;
      Stack *labels = Neuron_To_Stack(neu, nullptr);
      ok = too_big ? labels == nullptr : labels != nullptr && sound_labels(neu, labels);
      if (labels != nullptr) {
        Kill_Stack(labels);
      }
      Stack *read = Read_Stack_U("fuzz-input.nsp");
      ok = ok && (too_big || !runs_begin_inside(neu) ? read == nullptr : read != nullptr && sound_labels(neu, read));
      if (read != nullptr) {
        Kill_Stack(read);
      }
    }
    Kill_Neurons(neu);
  }
  return ok ? 0 : -1;
}

VQ_FUZZ_TARGET(fbd_file)
{
  if (!write_input("fuzz-input.fbd", data, size)) {
    return 0;
  }
  File_Bundle_S fb;
  initfb(&fb);
  const int loaded = Load_Fbdf("fuzz-input.fbd", &fb);
  const bool ok = fb.prefix != nullptr && fb.suffix != nullptr && (loaded == 0 || loaded == 1);
  bool named = true;
  if (ok) {
    // A name is built exactly when a path can carry it: prefix, the number padded to the width
    // (either side), suffix.
    char *name = Sprint_File_Bundle_S(&fb, 0, nullptr);
    const bool wide = fb.num_width > PATH_MAX || fb.num_width < -PATH_MAX;
    const size_t digits = static_cast<size_t>(snprintf(nullptr, 0, "%d", fb.first_num));
    const size_t pad = wide ? 0 : static_cast<size_t>(fb.num_width < 0 ? -fb.num_width : fb.num_width);
    const size_t expect = strlen(fb.prefix) + (pad > digits ? pad : digits) + strlen(fb.suffix);
    named = !wide && expect < PATH_MAX ? name != nullptr && strlen(name) == expect : name == nullptr;
    free(name);
  }
  freefb(&fb);
  return ok && named ? 0 : -1;
}

VQ_FUZZ_TARGET(region_record)
{
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (f == nullptr) {
    return 0;
  }
  RasterCon *r = Read_Region(f);
  fclose(f);
  bool ok = true;
  if (r != nullptr) {
    ok = sane_region(r) && Region_Size(r) >= 0;
    Kill_Region(r);
  }
  if (write_input("fuzz-input.bin", data, size)) {
    f = fopen("fuzz-input.bin", "rb");
    r = Read_Region(f);
    fclose(f);
    if (r != nullptr) {
      ok = ok && sane_region(r);
      Kill_Region(r);
    }
  }
  return ok ? 0 : -1;
}

VQ_FUZZ_TARGET(plane_raw)
{
  if (!write_input("fuzz-input.raw", data, size)) {
    return 0;
  }
  FILE *null = fopen("/dev/null", "w");
  FILE *saved = stderr;
  stderr = null;
  Image *em = Read_Em_Raw("fuzz-input.raw");
  Stack *plane = Read_Dranok_Raw_Stack_Plane("fuzz-input.raw");
  Image *raw = Read_Raw("fuzz-input.raw", size % 2 == 0 ? GREY : GREY16, static_cast<int>(size % 7), 3, static_cast<int>(size % 5));
  stderr = saved;
  fclose(null);
  bool ok = true;
  if (em != nullptr) {
    ok = ok && 8 + static_cast<uint64_t>(em->width) * static_cast<uint64_t>(em->height) <= size;
    Kill_Image(em);
  }
  if (plane != nullptr) {
    ok = ok && plane->depth == 1 && 8 + static_cast<uint64_t>(plane->width) * static_cast<uint64_t>(plane->height) <= size;
    Kill_Stack(plane);
  }
  if (raw != nullptr) {
    Kill_Image(raw);
  }
  return ok ? 0 : -1;
}
