#include "vq_image_io.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_error.h"
#include "vq_image_trans.h"
#include "vq_mc_stack.h"
#include "vq_png_io.h"
#include "vq_region.h"
#include "vq_stack_document.h"
#include "vq_stack_lsm.h"
#include "vq_stack_raw.h"
#include "vq_stack_series.h"
#include "vq_string.h"
#include "vq_utilities.h"
#include "vq_xml_utils.h"
#include "vqp_image_lib.hpp"
#include "vqp_region.hpp"
#include "vqp_stack_document.hpp"
#include "vqp_stack_raw.hpp"
#include "vqp_tiff_io.hpp"
#include "vqp_tiff_planes.hpp"

namespace {

constexpr int tag_offset_x = 31232;
constexpr int tag_text = 36036;

// 1 when the path of at least `min_length` characters ends in `tail`.
bool ends_with(const char *path, const char *tail, size_t min_length) noexcept
{
  if (path == nullptr) {
    return false;
  }
  const size_t n = strlen(path);
  const size_t t = strlen(tail);
  return n >= min_length && n >= t && memcmp(path + n - t, tail, t) == 0;
}

const char *container_text() noexcept
{
  const char *e = Tiff_Error_String();
  return e != nullptr ? e : "";
}

// The three integers of an "@offset" metafile text; false unless it begins so and holds three.
bool metafile_offset(const char *metafile, int offset[3]) noexcept
{
  if (metafile == nullptr || strncmp(metafile, "@offset", 7) != 0) {
    return false;
  }
  int n = 0;
  int *values = String_To_Integer_Array(metafile, nullptr, &n);
  const bool ok = values != nullptr && n >= 3;
  if (ok) {
    memcpy(offset, values, 3 * sizeof(int));
  }
  free(values);
  return ok;
}

// The first directory of an LSM metafile that is not a thumbnail, or null when there is no such
// metafile.
Tiff_IFD *lsm_template(const char *metafile) noexcept
{
  if (metafile == nullptr || metafile[0] == '@') {
    return nullptr;
  }
  Tiff_Reader *reader = Open_Tiff_Reader(metafile, nullptr, 1);
  if (reader == nullptr) {
    return nullptr;
  }
  Tiff_IFD *ifd = nullptr;
  for (;;) {
    if (End_Of_Tiff(reader) || (ifd = Read_Tiff_IFD(reader)) == nullptr) {
      Kill_Tiff_Reader(reader);
      vq_error(ERROR_IO_READ);
    }
    if (lsm_thumbnail_flag(ifd) == 0) {
      break;
    }
    Kill_Tiff_IFD(ifd);
  }
  Kill_Tiff_Reader(reader);
  return ifd;
}

// A raw or packbits-difference record as one Stack: one channel of its own kind, three GREY
// channels as COLOR, anything else null. The record is killed.
Stack *mc_to_stack(Mc_Stack *mc) noexcept
{
  if (mc == nullptr) {
    return nullptr;
  }
  Stack *stack = nullptr;
  if (mc->nchannel == 1) {
    stack = Mc_Stack_To_Stack(mc, mc->kind, nullptr);
  } else if (mc->nchannel == 3 && mc->kind == GREY) {
    stack = Mc_Stack_To_Stack(mc, COLOR, nullptr);
  }
  Kill_Mc_Stack(mc);
  return stack;
}

Stack *neuron_labels(const char *filepath) noexcept
{
  Neurons *neurons = Read_Neurons(filepath, Infer_Neuron_File_Channel_Number(filepath));
  Stack *stack = neurons != nullptr && vq::runs_within_label_stack(neurons, filepath) ? Neuron_To_Stack(neurons, nullptr)
                                                                                       : nullptr;
  Kill_Neurons(neurons);
  return stack;
}

// The TIFF road of Read_Mc_Stack.
Mc_Stack *read_tiff_mc_stack(const char *filepath, int channel, bool lsm) noexcept
{
  vq::Tiff_Planes planes(filepath, lsm);
  const int nc = planes.channels();
  if (nc > 1 && channel >= nc) {
    vq::report_wrong_channel();
    return nullptr;
  }
  const bool all = channel < 0 && nc > 1;
  const int source = nc == 1 ? 0 : channel;
  const int kind = planes.bytes();
  Mc_Stack *out = Make_Mc_Stack(kind, planes.width(), planes.height(), planes.depth(), all ? nc : 1);
  const size_t plane = planes.plane_voxels() * static_cast<size_t>(kind);
  const size_t block = plane * static_cast<size_t>(planes.depth());
  for (int z = 0; z < planes.depth(); ++z) {
    uint8_t *dst = out->array + static_cast<size_t>(z) * plane;
    bool direct = false;
    Tiff_Image *image = planes.next(nc == 1 ? dst : nullptr, &direct);
    if (image == nullptr) {
      if (planes.mismatch()) {
        vq::report_plane_mismatch(filepath);
      }
      Kill_Mc_Stack(out);
      return nullptr;
    }
    if (direct || plane == 0) {
      continue;
    }
    if (all) {
      for (int c = 0; c < nc; ++c) {
        memcpy(dst + static_cast<size_t>(c) * block, image->channels[c]->plane, plane);
      }
    } else {
      memcpy(dst, image->channels[source]->plane, plane);
    }
  }
  return out;
}

}  // namespace

extern "C" int Is_Tiff(const char *filepath) noexcept
{
  return ends_with(filepath, "tif", 0) || ends_with(filepath, "TIF", 0) || ends_with(filepath, "tiff", 0) ||
         ends_with(filepath, "TIFF", 0);
}

extern "C" int Is_Lsm(const char *filepath) noexcept { return ends_with(filepath, ".lsm", 5) || ends_with(filepath, ".LSM", 5); }

extern "C" int Is_Fbdf(const char *filepath) noexcept { return ends_with(filepath, ".fbd", 5) || ends_with(filepath, ".FBD", 5); }

extern "C" int Is_Raw(const char *filepath) noexcept
{
  return ends_with(filepath, ".raw", 5) || ends_with(filepath, ".RAW", 5) || ends_with(filepath, ".kzmraw", 8) ||
         ends_with(filepath, ".KZMRAW", 8);
}

extern "C" int Is_Kzmpbd(const char *filepath) noexcept
{
  return ends_with(filepath, ".kzmpbd", 8) || ends_with(filepath, ".KZMPBD", 8) || ends_with(filepath, ".pbd", 4) ||
         ends_with(filepath, ".PBD", 4);
}

extern "C" int Is_Nsp(const char *filepath) noexcept { return ends_with(filepath, ".nsp", 4) || ends_with(filepath, ".NSP", 4); }

extern "C" Stack *Read_Stack_U(const char *filepath) noexcept
{
  if (!fexist(filepath)) {
    fprintf(stderr, "The file %s cannot be found.\n", filepath);
    return nullptr;
  }
  if (Is_Lsm(filepath)) {
    return Read_Lsm_Stack(filepath, -1);
  }
  if (Is_Fbdf(filepath)) {
    File_Bundle_S fb;
    initfb(&fb);
    fb.last_num = -1;
    Stack *stack = Load_Fbdf(filepath, &fb) ? Read_Stack_Planes_S(&fb) : nullptr;
    freefb(&fb);
    return stack;
  }
  if (Is_Raw(filepath) || Is_Kzmpbd(filepath)) {
    return mc_to_stack(Read_Mc_Stack(filepath, -1));
  }
  if (fhasext(filepath, "xml")) {
    return Read_Xml_Stack(filepath);
  }
  if (fhasext(filepath, "png")) {
    return Read_Png(filepath);
  }
  if (Is_Nsp(filepath)) {
    return neuron_labels(filepath);
  }
  return Read_Stack(filepath);
}

extern "C" Mc_Stack *Read_Mc_Stack(const char *filepath, int channel) noexcept
{
  if (Is_Raw(filepath)) {
    return vq::read_raw_mc_stack(filepath, channel);
  }
  if (fhasext(filepath, "xml")) {
    Read_Xml_Stack(filepath);
  }
  if (Is_Lsm(filepath) || Is_Tiff(filepath)) {
    return read_tiff_mc_stack(filepath, channel, Is_Lsm(filepath) != 0);
  }
  if (Is_Png(filepath)) {
    Stack *stack = Read_Stack_U(filepath);
    return stack != nullptr ? Mc_Stack_Rewrap_Stack(stack) : nullptr;
  }
  if (Is_Kzmpbd(filepath)) {
    return Read_Kzmpbd(filepath, channel);
  }
  if (Is_Nsp(filepath)) {
    Stack *stack = neuron_labels(filepath);
    return stack != nullptr ? Mc_Stack_Rewrap_Stack(stack) : nullptr;
  }
  return nullptr;
}

extern "C" Tiff_Image *Mc_Stack_Tiff_Image(const Mc_Stack *stack, int z, Tiff_Image *image) noexcept
{
  if (stack->kind != GREY && stack->kind != GREY16 && stack->kind != FLOAT32) {
    vq_error(ERROR_DATA_TYPE);
  }
  if (z < 0 || z >= stack->depth) {
    vq_error(ERROR_DATA_VALUE);
  }
  if (image != nullptr && (image->width != stack->width || image->height != stack->height)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  if (image == nullptr) {
    image = Create_Tiff_Image(stack->width, stack->height);
  }
  const size_t plane = static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height) * static_cast<size_t>(stack->kind);
  const size_t block = plane * static_cast<size_t>(stack->depth);
  for (int c = 0; c < stack->nchannel; ++c) {
    Add_Tiff_Image_Channel(image, CHAN_BLACK, 8 * stack->kind, stack->kind == FLOAT32 ? CHAN_FLOAT : CHAN_UNSIGNED);
    if (plane > 0) {
      memcpy(image->channels[image->number_channels - 1]->plane,
             stack->array + static_cast<size_t>(c) * block + static_cast<size_t>(z) * plane, plane);
    }
  }
  return image;
}

extern "C" void Write_Mc_Stack(const char *filepath, const Mc_Stack *stack, const char *metafile) noexcept
{
  if (Is_Raw(filepath)) {
    vq::write_raw_mc_stack(filepath, stack);
    return;
  }
  if (stack->nchannel == 1) {
    Stack view = Mc_Stack_Channel(stack, 0);
    view.text = const_cast<char *>("");
    Write_Stack_U(filepath, &view, metafile);
    return;
  }
  const bool lsm = Is_Lsm(filepath) != 0;
  Tiff_IFD *templat = nullptr;
  if (lsm) {
    templat = lsm_template(metafile);
    if (templat == nullptr && stack->depth > 0) {
      templat = vq::make_lsm_template(stack->kind, stack->width, stack->height, stack->depth, stack->nchannel);
    }
  }
  int offset[3];
  const bool offsets = metafile_offset(metafile, offset);
  auto plane = [](const void *source, int z) { return Mc_Stack_Tiff_Image(static_cast<const Mc_Stack *>(source), z, nullptr); };
  vq::write_tiff_planes(filepath, lsm, stack->depth, templat, offsets ? offset : nullptr, plane, stack);
  if (templat != nullptr) {
    Kill_Tiff_IFD(templat);
  }
}

extern "C" Stack *Read_Sc_Stack(const char *filepath, int channel) noexcept
{
  if (!fexist(filepath)) {
    return nullptr;
  }
  if (Is_Raw(filepath)) {
    return Read_Raw_Stack_C(filepath, channel);
  }
  if (Is_Png(filepath)) {
    return channel == 0 ? Read_Png(filepath) : nullptr;
  }
  vq::Tiff_Planes planes(filepath, Is_Lsm(filepath) != 0);
  const int nc = planes.channels();
  if (nc > 1 && channel >= nc) {
    vq::report_wrong_channel();
    return nullptr;
  }
  const int source = nc == 1 || channel < 0 ? 0 : channel;
  const int kind = planes.bytes();
  // Room for the planes is taken as they arrive (doubling), not for all the directories counted.
  Stack *stack = Make_Stack(kind, planes.width(), planes.height(), 1);
  stack->depth = planes.depth();
  const size_t bytes = planes.plane_voxels() * static_cast<size_t>(kind);
  for (int z = 0, room = 1; z < planes.depth(); ++z) {
    if (z >= room) {
      room = z < planes.depth() / 2 ? 2 * z : planes.depth();
      vq::grow_stack_planes(stack, room, "Read_Sc_Stack");
    }
    uint8_t *dst = stack->array + static_cast<size_t>(z) * bytes;
    bool direct = false;
    Tiff_Image *image = planes.next(nc == 1 ? dst : nullptr, &direct);
    if (image == nullptr) {
      if (planes.mismatch()) {
        vq::report_plane_mismatch(filepath);
      }
      Kill_Stack(stack);
      return nullptr;
    }
    if (!direct && bytes > 0) {
      memcpy(dst, image->channels[source]->plane, bytes);
    }
  }
  return stack;
}

extern "C" void Write_Stack_U(const char *filepath, const Stack *stack, const char *metafile) noexcept
{
  if (Is_Raw(filepath)) {
    Write_Raw_Stack(filepath, stack);
    return;
  }
  if (Is_Lsm(filepath)) {
    Tiff_IFD *templat = lsm_template(metafile);
    Write_Lsm_Stack(filepath, stack, templat);
    if (templat != nullptr) {
      Kill_Tiff_IFD(templat);
    }
    return;
  }
  Stack header = *stack;
  header.text = const_cast<char *>(stack->text != nullptr ? stack->text : "");
  int offset[3];
  if (metafile_offset(metafile, offset)) {
    Write_Stack_With_Offset(filepath, &header, offset[0], offset[1], offset[2]);
  } else {
    Write_Stack(filepath, &header);
  }
}

extern "C" void Write_Tiff_With_Offset(Tiff *tiff, const Image *image, int x, int y, int z) noexcept
{
  if (image->kind == FLOAT64) {
    vq::image_lib_error("Error writing Tif: '%s'\n", "FLOAT64 images cannot be written as TIFF");
  }
  Tiff_Image *tim = vq::pixels_to_tiff_image(image->array, image->kind, image->width, image->height, nullptr);
  Tiff_IFD *ifd = Make_IFD_For_Image(tim, 0);
  if (ifd == nullptr) {
    vq::image_lib_error("Error writing Tif: '%s'\n", Tiff_Image_Error());
  }
  const int offset[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    uint32_t v = static_cast<uint32_t>(offset[k]);
    Set_Tiff_Tag(ifd, tag_offset_x + k, TIFF_LONG, 1, &v);
  }
  const size_t len = image->text != nullptr ? strlen(image->text) : 0;
  if (len > 0 && Set_Tiff_Tag(ifd, tag_text, TIFF_BYTE, static_cast<int>(len), image->text) != 0) {
    vq::image_lib_error("Error writing Tif: '%s'\n", container_text());
  }
  if (Write_Tiff_IFD(vq::tiff_writer_of(tiff), ifd) != 0) {
    vq::image_lib_error("Error writing Tif: '%s'\n", container_text());
  }
  Free_Tiff_IFD(ifd);
  Free_Tiff_Image(tim);
}

extern "C" void Write_Stack_With_Offset(const char *file_name, const Stack *stack, int x, int y, int z) noexcept
{
  if (stack == nullptr || stack->depth == 0) {
    return;
  }
  if (stack->kind == FLOAT64) {
    vq::image_lib_error("Error writing Tif: '%s'\n", "FLOAT64 images cannot be written as TIFF");
  }
  Tiff *tif = Open_Tiff(file_name, "w");
  const size_t plane = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Write_Stack_With_Offset");
  for (int k = 0; k < stack->depth; ++k) {
    const Image view = {stack->kind, stack->width, stack->height, k == 0 ? stack->text : nullptr,
                        stack->array + static_cast<size_t>(k) * plane};
    if (k == 0) {
      Write_Tiff_With_Offset(tif, &view, x, y, z);
    } else {
      Write_Tiff(tif, &view);
    }
  }
  Close_Tiff(tif);
}

extern "C" int get_integer_tag(Tiff_IFD *ifd, int label, int *error) noexcept
{
  const Tif_Tag *t = vq::tiff_find_tag(ifd, label);
  *error = 0;
  if (t == nullptr) {
    *error = 1;
    return 0;
  }
  if (t->count != 1) {
    *error = 2;
    return 0;
  }
  if (t->type != TIFF_SHORT && t->type != TIFF_LONG) {
    *error = 3;
    return 0;
  }
  const uint32_t v = vq::tiff_element(vq::tiff_value(ifd, *t), t->type, 0);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

extern "C" void image_ifd_size(Tiff_IFD *ifd, int *size) noexcept
{
  int e1 = 0, e2 = 0;
  const int across = vq::orientation_transposes(vq::tiff_orientation(ifd)) ? 1 : 0;
  size[across] = get_integer_tag(ifd, 256, &e1);
  size[1 - across] = get_integer_tag(ifd, 257, &e2);
  if (e1 != 0 || e2 != 0) {
    vq_error(ERROR_DATA_VALUE);
  }
}

extern "C" void Tiff_Size(const char *filepath, int *size) noexcept
{
  size[0] = size[1] = size[2] = 0;
  Tiff_Reader *reader = Open_Tiff_Reader(filepath, nullptr, 0);
  if (reader == nullptr) {
    return;
  }
  Tiff_IFD *ifd = End_Of_Tiff(reader) ? nullptr : Read_Tiff_IFD(reader);
  if (ifd != nullptr) {
    image_ifd_size(ifd, size);
    Kill_Tiff_IFD(ifd);
    int depth = 1;
    while (!End_Of_Tiff(reader) && Advance_Tiff_Reader(reader) == 0) {
      ++depth;
    }
    size[2] = depth;
  }
  Kill_Tiff_Reader(reader);
}

extern "C" void Stack_Size_F(const char *filepath, int *size) noexcept
{
  if (Is_Tiff(filepath)) {
    Tiff_Size(filepath, size);
  } else if (Is_Lsm(filepath)) {
    Lsm_Size(filepath, size);
  } else if (Is_Raw(filepath)) {
    Raw_Size(filepath, size);
  } else if (fhasext(filepath, "xml")) {
    Stack_Document *doc = Xml_Read_Stack_Document(filepath);
    vq::stack_document_size(doc, size);
    Kill_Stack_Document(doc);
  }
}

extern "C" int Tiff_Kind(const char *filepath, int is_lsm) noexcept
{
  Tiff *tif = Open_Tiff_E(filepath, "r", is_lsm);
  const int kind = Determine_Kind(tif);
  Close_Tiff(tif);
  return kind;
}

extern "C" void Tiff_Attribute(const char *filepath, int is_lsm, int *kind, int *width, int *height, int *depth) noexcept
{
  *kind = Tiff_Kind(filepath, is_lsm);
  int size[3];
  if (is_lsm) {
    Lsm_Size(filepath, size);
  } else {
    Tiff_Size(filepath, size);
  }
  *width = size[0];
  *height = size[1];
  *depth = size[2];
}

extern "C" void Read_Stack_Offset(const char *filepath, int *x, int *y, int *z) noexcept
{
  int *out[3] = {x, y, z};
  *x = *y = *z = 0;
  if (!Is_Tiff(filepath)) {
    return;
  }
  Tiff_Reader *reader = Open_Tiff_Reader(filepath, nullptr, 0);
  if (reader == nullptr) {
    vq::image_lib_error("Error reading Tif: '%s'\n", container_text());
  }
  Tiff_IFD *ifd = End_Of_Tiff(reader) ? nullptr : Read_Tiff_IFD(reader);
  if (ifd == nullptr) {
    vq::image_lib_error("Error reading Tif IFD: '%s'\n", End_Of_Tiff(reader) ? "File holds no image" : container_text());
  }
  for (int k = 0; k < 3; ++k) {
    const Tif_Tag *t = vq::tiff_find_tag(ifd, tag_offset_x + k);
    if (t != nullptr && t->count >= 1 && (t->type == TIFF_SHORT || t->type == TIFF_LONG || t->type == TIFF_SLONG)) {
      *out[k] = static_cast<int>(vq::tiff_element(vq::tiff_value(ifd, *t), t->type, 0));
    }
  }
  Kill_Tiff_IFD(ifd);
  Kill_Tiff_Reader(reader);
}

extern "C" void Print_Tiff_Info(const char *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" Stack *Read_Xml_Stack(const char *) noexcept { vq_error(ERROR_NA_FUNC); }
