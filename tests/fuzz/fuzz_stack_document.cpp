// Stack documents over fuzzed files: the input imported as a TIFF, LSM, raw or one-plane-series
// document, all channels and channel 0, checked against the size the document's file answers.
// The readers end the process by design on files they cannot read: forked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fuzz_targets.hpp"
#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_stack_document.h"
#include "vq_stack_raw.h"
#include "vq_stack_series.h"
#include "vqp_stack_document.hpp"

namespace {

struct Imported {
  Stack *all = nullptr;
  Stack *first = nullptr;
  ~Imported()
  {
    for (Stack *s : {all, first}) {
      if (s != nullptr) {
        Kill_Stack(s);
      }
    }
  }
};

bool sane(const Stack *s)
{
  return s->width >= 0 && s->height >= 0 && s->depth >= 0 &&
         (s->kind == GREY || s->kind == GREY16 || s->kind == COLOR || s->kind == FLOAT32 || s->kind == FLOAT64);
}

bool same_size(const Stack *a, const Stack *b)
{
  return a->width == b->width && a->height == b->height && a->depth == b->depth;
}

bool size_is(const Stack *s, const int *size)
{
  return s->width == size[0] && s->height == size[1] && s->depth == size[2];
}

size_t voxels(const Stack *s)
{
  return static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * static_cast<size_t>(s->depth);
}

// Whether each plane of a GREY16 stack read whole is the channel's plane shifted left by one
// amount: the whole read widens 9- to 15-bit samples to the 16-bit range, the channel read keeps
// them as stored.
bool is_widened(const Stack *whole, const Stack *channel)
{
  const size_t plane = static_cast<size_t>(whole->width) * static_cast<size_t>(whole->height);
  const auto *w = reinterpret_cast<const uint16_t *>(whole->array);
  const auto *c = reinterpret_cast<const uint16_t *>(channel->array);
  for (size_t z = 0; z < static_cast<size_t>(whole->depth); ++z) {
    bool found = false;
    for (int shift = 0; shift < 16 && !found; ++shift) {
      found = true;
      for (size_t i = z * plane; i < (z + 1) * plane && found; ++i) {
        found = w[i] == static_cast<uint16_t>(c[i] << shift);
      }
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

// Channel 0 of a stack read whole: a one-channel stack itself (up to the widening of GREY16
// samples), byte 0 of each voxel of a COLOR one.
bool is_channel_zero(const Stack *whole, const Stack *channel)
{
  if (!same_size(whole, channel)) {
    return false;
  }
  if (whole->kind != COLOR) {
    const size_t bytes = voxels(whole) * static_cast<size_t>(whole->kind);
    return channel->kind == whole->kind &&
           (bytes == 0 || memcmp(whole->array, channel->array, bytes) == 0 ||
            (whole->kind == GREY16 && is_widened(whole, channel)));
  }
  if (channel->kind != GREY) {
    return false;
  }
  for (size_t i = 0; i < voxels(whole); ++i) {
    if (channel->array[i] != whole->array[3 * i]) {
      return false;
    }
  }
  return true;
}

// Imports the document with channel -1 and then 0; true when both results hold together.
bool import_both(Stack_Document *doc, Imported *got)
{
  doc->channel = -1;
  got->all = Import_Stack_Document(doc);
  if (got->all != nullptr && !sane(got->all)) {
    return false;
  }
  doc->channel = 0;
  got->first = Import_Stack_Document(doc);
  if (got->first != nullptr && !sane(got->first)) {
    return false;
  }
  return got->all == nullptr || got->first == nullptr || is_channel_zero(got->all, got->first);
}

// A raw file whose int32 little-endian header names exactly the voxels that follow it.
bool raw_well_formed(const uint8_t *data, size_t size)
{
  if (size < 43 || data[24] != 'L') {
    return false;
  }
  int16_t kind;
  int32_t dims[4];
  memcpy(&kind, data + 25, 2);
  memcpy(dims, data + 27, 16);
  if (kind < 1) {
    return false;
  }
  uint64_t n = static_cast<uint64_t>(kind);
  for (int32_t d : dims) {
    if (d < 0 || d > (1 << 24) || n > (uint64_t{1} << 24)) {
      return false;
    }
    n *= static_cast<uint64_t>(d);
  }
  return n == size - 43;
}

bool is_raw(const uint8_t *data, size_t size)
{
  static const char magic[] = "raw_image_stack_by_kwarm";
  return size >= sizeof magic - 1 && memcmp(data, magic, sizeof magic - 1) == 0;
}

}  // namespace

// Raw files by their magic; the others by size % 3: a TIFF, an LSM or a one-plane-series document.
VQ_FUZZ_TARGET_FORKED(stack_document)
{
  const int road = is_raw(data, size) ? 3 : static_cast<int>(size % 3);
  const char *paths[] = {"fuzz-input.tif", "fuzz-input.lsm", "fuzz-plane000.tif", "fuzz-input.raw"};
  if (!vq_fuzz::write_input(paths[road], data, size)) {
    return 0;
  }
  // Each refusal of a reader costs the replay a child process: of the files that do not decode
  // beforehand, one in sixteen still goes through the readers' exits. Large stacks are left out.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ data[i]) * 16777619u;
  }
  constexpr size_t max_stack_bytes = size_t{1} << 20;
  size_t bytes = 0;
  const bool decodes = road == 3 ? raw_well_formed(data, size)
                                 : vq_fuzz::every_directory_decodes(paths[road], road == 1, &bytes, max_stack_bytes);
  if ((!decodes && hash % 16 != 0) || bytes > max_stack_bytes) {
    return 0;
  }
  const int usage = Stack_Usage();
  Stack_Document *doc = New_Stack_Document();
  if (road == 2) {
    File_Bundle_S fb = {strdup("fuzz-plane"), strdup(".tif"), 3, 0, 0};
    Set_Stack_Document(doc, STACK_DOC_FILE_BUNDLE, &fb);
  } else {
    const int types[] = {STACK_DOC_TIF_FILE, STACK_DOC_LSM_FILE, 0, STACK_DOC_RAW_FILE};
    Set_Stack_Document(doc, types[road], const_cast<char *>(paths[road]));
  }
  bool sound;
  {
    Imported got;
    sound = import_both(doc, &got);
    int size[3] = {-1, -1, -1};
    if (road == 3) {
      Raw_Size(paths[road], size);
    } else {
      vq::stack_document_size(doc, size);
    }
    // An LSM block may name sizes its directories do not have; the other roads must agree.
    if (sound && got.all != nullptr && road != 1) {
      sound = size_is(got.all, size) && (road != 2 || got.all->depth == 1);
    }
  }
  Kill_Stack_Document(doc);
  return sound && Stack_Usage() == usage ? 0 : -1;
}
