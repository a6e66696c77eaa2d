// The image library's TIFF entry points: the pooled Tiff handle, images and stacks to and from
// TIFF directories, and plane series.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_image_lib.hpp"
#include "vqp_image_pool.hpp"
#include "vqp_tiff_io.hpp"

// A handle serves one direction: Open_Tiff_E sets either reader or writer and leaves the other
// null. When reading, ifd and image hold the directory that has already been decoded but not yet
// handed out, so size and kind can be asked before the pixels are read.
struct Tio {
  Tiff_Reader *reader;
  Tiff_Writer *writer;
  // Non-zero means no directory is left; ifd and image are then null, so code that looks at image
  // must test this first. It stays 0 on a handle opened for writing.
  int eof;
  Tiff_IFD *ifd;
  Tiff_Image *image;
};

namespace {

struct Tio_Policy {
  using record = Tio;
  // The pool is told of no buffers, so it looks after the record alone. Reader, writer, ifd and
  // image have to be released by the closing, freeing or killing routine before the record is
  // given back.
  static constexpr auto buffers = std::tuple<>{};
  [[noreturn]] static void misuse(const char *routine)
  {
    vq::image_lib_error("%s was given a record that is not a pooled one in use", routine);
  }
};
using Tio_Pool = vq::image_pool<Tio_Policy>;

constexpr int tag_text = 36036;

const char *container_error() noexcept
{
  // The result goes straight to a %s conversion, where a null pointer would be undefined
  // behaviour.
  const char *e = Tiff_Error_String();
  return e != nullptr ? e : "";
}

// Reads and decodes the reader's next directory into the handle; the two stops of a directory
// that cannot be read or decoded.
// `into`, when given, may receive the plane of a one-channel image (vq::extract_image).
void load_directory(Tio *tio, void *into = nullptr, size_t into_bytes = 0, bool *direct = nullptr) noexcept
{
  // Both fields are overwritten without being freed, so a caller that already holds a directory
  // must run release_current first or the old one leaks.
  tio->ifd = Read_Tiff_IFD(tio->reader);
  if (tio->ifd == nullptr) {
    vq::image_lib_error("Error reading Tif IFD: '%s'\n", container_error());
  }
  // Gives extract_image a place to report to when the caller does not care whether the plane went
  // into its own buffer.
  bool ignored;
  tio->image = vq::extract_image(tio->ifd, into, into_bytes, direct != nullptr ? direct : &ignored);
  if (tio->image == nullptr) {
    vq::image_lib_error("Error reading Tif Image: '%s'\n", Tiff_Image_Error());
  }
}

// The kind table; `one_channel_grey` puts the rule for one-channel 1-byte images first.
int kind_of(const Tiff_Image *image, bool one_channel_grey) noexcept
{
  // The order of the tests decides. A one-channel, 1-byte palette image is GREY when
  // one_channel_grey is set, but COLOR without it, because the palette test comes next. The early
  // rule also lets 1-byte signed images through as GREY, ahead of the stop for signed values.
  const Tiff_Channel *c = image->channels[0];
  if (one_channel_grey && image->number_channels == 1 && c->bytes_per_pixel == 1) {
    return GREY;
  }
  if (c->interpretation == CHAN_RED || c->interpretation == CHAN_MAPPED) {
    return COLOR;
  }
  if (c->type == CHAN_FLOAT) {
    return FLOAT32;
  }
  if (c->type == CHAN_SIGNED) {
    vq::image_lib_error("Tiff with signed pixel values is not supported");
  }
  // The significant bits decide, not the storage: an 8-bit scale gives GREY, even in a 2-byte
  // channel, and a 12-bit scale gives GREY16.
  return c->scale > 8 ? GREY16 : GREY;
}

// The text of tag 36036, cut at its count or its first NUL, into the image or stack text.
template <typename Setter>
void read_text(Tiff_IFD *ifd, Setter &&set) noexcept
{
  int type = 0, count = 0;
  const void *value = nullptr;
  if (vq::tiff_find_tag(ifd, tag_text) != nullptr) {
    value = Get_Tiff_Tag(ifd, tag_text, &type, &count);
  }
  // A missing or empty tag still calls the setter, with an empty text, so the image or stack text
  // is set on both paths.
  if (value == nullptr || count <= 0) {
    set("");
    return;
  }
  // The tag value need not end in a NUL, so the search is bounded by its count. A count of 5 over
  // the bytes a, b, NUL, c, d gives n = 2 and the text "ab".
  const size_t n = strnlen(static_cast<const char *>(value), static_cast<size_t>(count));
  char *text = static_cast<char *>(Guarded_Malloc(n + 1, "Read_Tiff"));
  memcpy(text, value, n);
  text[n] = '\0';
  set(text);
  // The buffer goes away as soon as the setter returns, so a setter must copy the text rather than
  // keep the pointer.
  free(text);
}

// Fills `pixels` (width x height of `kind`) from the decoded image. The channels may be changed
// on the way (shifted or narrowed): the decoded image is a scratch copy.
void fill_pixels(Tiff_Image *image, int kind, uint8_t *pixels) noexcept
{
  const size_t n = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  if (n == 0) {
    return;  // an empty container may have no buffer at all
  }
  Tiff_Channel *c0 = image->channels[0];
  switch (kind) {
  case GREY:
    // kind_of also gives GREY for low-scale values kept in wider storage. These are narrowed to
    // one byte first, since the copy below takes exactly n bytes.
    if (c0->bytes_per_pixel != 1) {
      Scale_Tiff_Channel(c0, 8);
    }
    memcpy(pixels, c0->plane, n);
    break;
  case GREY16:
    // Wider values are narrowed to 16 bits, and narrower ones are shifted up to fill the range:
    // with a 12-bit scale the shift is 4, so 4095 becomes 65520. A scale of 16 shifts by 0.
    if (c0->scale > 16) {
      Scale_Tiff_Channel(c0, 16);
    } else {
      Shift_Tiff_Channel(c0, 16 - c0->scale);
    }
    memcpy(pixels, c0->plane, 2 * n);
    break;
  case FLOAT32:
    memcpy(pixels, c0->plane, 4 * n);
    break;
  default:
    if (c0->interpretation == CHAN_MAPPED) {
      // The map is three tables laid end to end, red, green, blue, each with 2^scale 16-bit
      // entries. At scale 8 green starts at entry 256 and blue at 512.
      const size_t entries = size_t{1} << c0->scale;
      const uint16_t *red = image->map;
      const uint16_t *green = red + entries;
      const uint16_t *blue = green + entries;
      // Generic in the index type, so one loop serves 1-byte and 2-byte indices. Map entries are
      // 16-bit and only their high byte is kept: 65535 becomes 255.
      auto look_up = [&](auto *index) {
        for (size_t i = 0; i < n; ++i) {
          const size_t v = index[i];
          pixels[3 * i] = static_cast<uint8_t>(red[v] >> 8);
          pixels[3 * i + 1] = static_cast<uint8_t>(green[v] >> 8);
          pixels[3 * i + 2] = static_cast<uint8_t>(blue[v] >> 8);
        }
      };
      if (c0->bytes_per_pixel == 1) {
        look_up(static_cast<const uint8_t *>(c0->plane));
      } else {
        look_up(static_cast<const uint16_t *>(c0->plane));
      }
    } else {
      for (int k = 0; k < 3; ++k) {
        Tiff_Channel *c = image->channels[k];
        // The loop below reads the plane as bytes, so wider or floating-point channels are brought
        // to 8 bits first.
        if (c->bytes_per_pixel != 1 || c->type == CHAN_FLOAT) {
          Scale_Tiff_Channel(c, 8);
        }
        const uint8_t *p = static_cast<const uint8_t *>(c->plane);
        for (size_t i = 0; i < n; ++i) {
          // Separate planes become interleaved pixels: value i of channel k lands at 3 * i + k, so
          // pixel 2 fills bytes 6, 7 and 8.
          pixels[3 * i + static_cast<size_t>(k)] = p[i];
        }
      }
    }
    break;
  }
}

// The kind is worked out with the one-channel rule on, so the expected kind must come from the
// same rule, as it does in Read_Stack. Read_Stack_Planes uses the other rule and makes its own
// comparison.
void check_same(const Tio *tio, int width, int height, int kind) noexcept
{
  if (tio->image->width != width || tio->image->height != height) {
    vq::image_lib_error("Images of stack are not of the same dimensions!");
  }
  if (kind_of(tio->image, true) != kind) {
    vq::image_lib_error("Images of stack are not of the same type (GREY, GREY16, or COLOR)!");
  }
}

// Nulling each pointer makes a second call harmless and lets the closing and copying routines tell
// by a null test what the handle still holds.
void release_current(Tio *tio) noexcept
{
  if (tio->image != nullptr) {
    Free_Tiff_Image(tio->image);
    tio->image = nullptr;
  }
  if (tio->ifd != nullptr) {
    Free_Tiff_IFD(tio->ifd);
    tio->ifd = nullptr;
  }
}

// Writes one image (pixels of `kind`, the text when not empty) as a directory.
void write_pixels(Tio *tio, int kind, int width, int height, const uint8_t *pixels, const char *text) noexcept
{
  // The image and the directory made from it belong to this function; both are freed at the end,
  // and the caller's pixels are only read.
  Tiff_Image *image = vq::pixels_to_tiff_image(pixels, kind, width, height, nullptr);
  Tiff_IFD *ifd = Make_IFD_For_Image(image, 0);
  if (ifd == nullptr) {
    vq::image_lib_error("Error writing Tif IFD: '%s'\n", Tiff_Image_Error());
  }
  const size_t len = text != nullptr ? strlen(text) : 0;
  // The tag is stored with its length and without the closing NUL, which suits read_text because
  // that stops at the count. A null or empty text writes no tag at all.
  if (len > 0 && Set_Tiff_Tag(ifd, tag_text, TIFF_BYTE, static_cast<int>(len), const_cast<char *>(text)) != 0) {
    vq::image_lib_error("Error writing Tif IFD: '%s'\n", container_error());
  }
  if (Write_Tiff_IFD(tio->writer, ifd) != 0) {
    vq::image_lib_error("Error writing Tif IFD: '%s'\n", container_error());
  }
  Free_Tiff_IFD(ifd);
  Free_Tiff_Image(image);
}

// A new name, or null when it would be longer than a path (the width is bounded before the name
// is measured, so that a width near INT_MAX is never printed).
char *plane_name(const char *format, const File_Bundle *bundle, int number, const char *label) noexcept
{
  if (bundle->num_width > PATH_MAX || bundle->num_width < -PATH_MAX) {
    return nullptr;
  }
  // The first call only measures. The length leaves out the NUL, so refusing n >= PATH_MAX keeps
  // the name and its NUL within PATH_MAX bytes. The caller frees the returned name.
  const int n = snprintf(nullptr, 0, format, bundle->prefix, bundle->num_width, number);
  if (n < 0 || n >= PATH_MAX) {
    return nullptr;
  }
  char *name = static_cast<char *>(Guarded_Malloc(static_cast<size_t>(n) + 1, label));
  snprintf(name, static_cast<size_t>(n) + 1, format, bundle->prefix, bundle->num_width, number);
  return name;
}

}  // namespace

namespace vq {

Tiff_Image *pixels_to_tiff_image(const uint8_t *pixels, int kind, int width, int height, Tiff_Image *into) noexcept
{
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (kind == FLOAT64) {
    image_lib_error("FLOAT64 images cannot be written as TIFF");
  }
  if (kind != GREY && kind != GREY16 && kind != COLOR && kind != FLOAT32) {
    vq_error(ERROR_DATA_TYPE);
  }
  // Channels are allocated at the image's size: a given image of another size would be
  // overrun or left part unwritten.
  if (into != nullptr && (into->width != width || into->height != height)) {
    vq_error(ERROR_DATA_COMPTB);
  }
  Tiff_Image *image = into != nullptr ? into : Create_Tiff_Image(width, height);
  // New channels are appended after those the image already has. With one channel present, a COLOR
  // image goes to channels 1, 2 and 3; in a fresh image they are 0, 1 and 2.
  const int first = image->number_channels;
  if (kind == COLOR) {
    Add_Tiff_Image_Channel(image, CHAN_RED, 8, CHAN_UNSIGNED);
    Add_Tiff_Image_Channel(image, CHAN_GREEN, 8, CHAN_UNSIGNED);
    Add_Tiff_Image_Channel(image, CHAN_BLUE, 8, CHAN_UNSIGNED);
    for (int k = 0; k < 3; ++k) {
      uint8_t *p = static_cast<uint8_t *>(image->channels[first + k]->plane);
      for (size_t i = 0; i < n; ++i) {
        p[i] = pixels[3 * i + static_cast<size_t>(k)];
      }
    }
  } else {
    // The kind constant is used as the number of bytes per pixel, both for the channel's bit depth
    // (8 * kind) and for the bytes copied. A new kind for which that does not hold needs a branch
    // of its own, as COLOR has.
    Add_Tiff_Image_Channel(image, CHAN_BLACK, 8 * kind, kind == FLOAT32 ? CHAN_FLOAT : CHAN_UNSIGNED);
    if (n > 0) {
      memcpy(image->channels[first]->plane, pixels, n * static_cast<size_t>(kind));
    }
  }
  return image;
}

// The writer is only lent: the handle still owns it, and Close_Tiff closes and frees it. Null for
// a handle opened for reading.
Tiff_Writer *tiff_writer_of(Tiff *tif) noexcept { return tif->writer; }

}  // namespace vq

extern "C" Tiff *Open_Tiff_E(const char *file_name, const char *mode, int lsm) noexcept
{
  const bool reading = strcmp(mode, "r") == 0;
  if (!reading && strcmp(mode, "w") != 0) {
    vq::image_lib_error("Mode must be either 'r' or 'w'\n");
  }
  // The record is cleared straight after it is taken, because later routines decide by null tests
  // what there is to release.
  Tio *tio = Tio_Pool::take({}, "Open_Tiff_E");
  *tio = Tio{};
  if (reading) {
    tio->reader = Open_Tiff_Reader(file_name, nullptr, lsm);
    if (tio->reader == nullptr) {
      vq::image_lib_error("Error reading Tif: '%s'\n", container_error());
    }
    tio->eof = End_Of_Tiff(tio->reader);
    // The first directory is decoded during the open, so Determine_Width and the like work at
    // once. A file without directories opens normally, with eof set and no image.
    if (!tio->eof) {
      load_directory(tio);
    }
  } else {
    tio->writer = Open_Tiff_Writer(file_name, 0);
    if (tio->writer == nullptr) {
      vq::image_lib_error("Error writing Tif: '%s'\n", container_error());
    }
  }
  return tio;
}

extern "C" Tiff *Open_Tiff(const char *file_name, const char *mode) noexcept { return Open_Tiff_E(file_name, mode, 0); }

extern "C" int Tiff_EOF(Tiff *tif) noexcept { return tif->eof; }

extern "C" void Advance_Tiff(Tiff *tif) noexcept
{
  // At the end this does nothing, so extra calls do no harm. Otherwise the old directory must be
  // released before the next is loaded, since loading overwrites the pointers.
  if (tif->eof) {
    return;
  }
  release_current(tif);
  tif->eof = End_Of_Tiff(tif->reader);
  if (!tif->eof) {
    load_directory(tif);
  }
}

extern "C" Image *Read_Tiff(Tiff *tif) noexcept
{
  if (tif->eof) {
    return nullptr;
  }
  // The one-channel rule is off here, so a 1-byte palette image is looked up into COLOR, although
  // Determine_Kind answers GREY for the same directory.
  const int kind = kind_of(tif->image, false);
  Image *image = vq::new_image(kind, tif->image->width, tif->image->height, "Read_Tiff");
  read_text(tif->ifd, [&](const char *text) { Set_Image_Text(image, text); });
  fill_pixels(tif->image, kind, image->array);
  // Must come last: it frees the ifd and image that the text and the pixels were just taken from,
  // then decodes the next directory for the following call.
  Advance_Tiff(tif);
  return image;
}

// Each call adds one more directory to the open file, so repeated calls build a multi-image file;
// Close_Tiff finishes it.
extern "C" void Write_Tiff(Tiff *tif, const Image *image) noexcept
{
  write_pixels(tif, image->kind, image->width, image->height, image->array, image->text);
}

extern "C" void Close_Tiff(Tiff *tif) noexcept
{
  Tio_Pool::check(tif, "Close_Tiff");
  if (tif->reader != nullptr) {
    release_current(tif);
    Free_Tiff_Reader(tif->reader);
    tif->reader = nullptr;
  }
  if (tif->writer != nullptr) {
    // The result of the close is kept while the writer is freed, and a failure is reported only
    // afterwards. Free_Tiff skips this close, so only this routine checks that the file was
    // finished.
    const int failed = Close_Tiff_Writer(tif->writer);
    Free_Tiff_Writer(tif->writer);
    tif->writer = nullptr;
    if (failed) {
      vq::image_lib_error("Error writing Tif: '%s'\n", container_error());
    }
  }
  Tio_Pool::free(tif, "Close_Tiff");
}

extern "C" int vq_determine_kind(const Tiff_Image *image) noexcept { return kind_of(image, true); }

// This and the two queries below look at the directory waiting to be read, so they need a reading
// handle that is not at its end.
extern "C" int Determine_Kind(Tiff *tif) noexcept { return kind_of(tif->image, true); }
extern "C" int Determine_Width(Tiff *tif) noexcept { return tif->image->width; }
extern "C" int Determine_Height(Tiff *tif) noexcept { return tif->image->height; }

extern "C" Image *Read_Image(const char *file_name) noexcept
{
  Tiff *tif = Open_Tiff(file_name, "r");
  // Only the first image is returned, or null when the file has none. Read_Tiff advances
  // afterwards, so a second directory, if present, is decoded too and then dropped by the close.
  Image *image = Read_Tiff(tif);
  Close_Tiff(tif);
  return image;
}

extern "C" void Write_Image(const char *file_name, const Image *image) noexcept
{
  Tiff *tif = Open_Tiff(file_name, "w");
  Write_Tiff(tif, image);
  Close_Tiff(tif);
}

extern "C" Stack *Read_Stack(const char *file_name) noexcept
{
  // The directories are counted first, with a reader of their own.
  Tiff_Reader *counter = Open_Tiff_Reader(file_name, nullptr, 0);
  if (counter == nullptr) {
    vq::image_lib_error("Error reading Tif: '%s'\n", container_error());
  }
  int depth = 0;
  while (!End_Of_Tiff(counter)) {
    if (Advance_Tiff_Reader(counter) != 0) {
      vq::image_lib_error("Error reading Tif IFD: '%s'\n", container_error());
    }
    depth++;
  }
  Kill_Tiff_Reader(counter);
  // Stopping here guarantees a first directory, so the handle opened next has an image to take
  // kind and size from.
  if (depth == 0) {
    vq::image_lib_error("Error reading Tif IFD: '%s'\n", "File holds no image");
  }

  Tiff *tif = Open_Tiff(file_name, "r");
  const int kind = kind_of(tif->image, true);
  const int width = tif->image->width;
  const int height = tif->image->height;
  // Room for the planes is taken as they arrive (doubling), not for all the directories counted.
  Stack *stack = vq::new_stack(kind, width, height, 1, "Read_Stack");
  // The final number of planes is recorded at once, while room counts the planes there is memory
  // for so far.
  stack->depth = depth;
  int room = 1;
  read_text(tif->ifd, [&](const char *text) { Set_Stack_Text(stack, text); });
  const size_t plane = vq::stack_bytes(kind, width, height, 1, "Read_Stack");
  fill_pixels(tif->image, kind, stack->array);
  // Later planes decode straight into the stack where the filling would copy the same bytes.
  for (int z = 1; z < depth; ++z) {
    release_current(tif);
    tif->eof = End_Of_Tiff(tif->reader);
    if (tif->eof) {
      break;
    }
    if (z >= room) {
      // Room doubles while twice z stays below depth and then goes to depth exactly, so it never
      // overshoots. For a depth of 10 it runs 1, 2, 4, 8, 10.
      room = z < depth / 2 ? 2 * z : depth;
      vq::grow_stack_planes(stack, room, "Read_Stack");
    }
    // Worked out after the growth, which may have moved stack->array; an address taken earlier
    // could be stale.
    uint8_t *dst = stack->array + static_cast<size_t>(z) * plane;
    bool direct = false;
    // COLOR cannot be decoded in place because its channels have to be interleaved, so it gets no
    // target. For the other kinds, direct tells whether the plane really went to dst.
    load_directory(tif, kind == COLOR ? nullptr : dst, plane, &direct);
    check_same(tif, width, height, kind);
    if (!direct) {
      fill_pixels(tif->image, kind, dst);
    } else if (kind == GREY16) {
      // 9- to 15-bit values fill the 16-bit range, as fill_pixels would shift them.
      Tiff_Channel view = *tif->image->channels[0];
      // A shallow copy of the channel is pointed at the stack, so the shift changes the plane
      // already in place and leaves the decoded image's own channel alone.
      view.plane = dst;
      Shift_Tiff_Channel(&view, 16 - view.scale);
    }
  }
  vq::grow_stack_planes(stack, depth, "Read_Stack");
  Close_Tiff(tif);
  return stack;
}

extern "C" void Write_Stack(const char *file_name, const Stack *stack) noexcept
{
  Tiff *tif = Open_Tiff(file_name, "w");
  const size_t plane = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Write_Stack");
  for (int z = 0; z < stack->depth; ++z) {
    // The text goes with the first directory only, which is where Read_Stack looks for it.
    write_pixels(tif, stack->kind, stack->width, stack->height, stack->array + static_cast<size_t>(z) * plane,
                 z == 0 ? stack->text : nullptr);
  }
  Close_Tiff(tif);
}

extern "C" Stack *Read_Stack_Planes(File_Bundle *bundle) noexcept
{
  int depth = 0;
  // Planes are counted up to the first number without a readable file. The test keeps first_num +
  // depth within int: starting at INT_MAX, that one number is tried and the loop then ends.
  while (depth == 0 || bundle->first_num + (depth - 1) < INT_MAX) {
    char *name = plane_name("%s%0*d.tif", bundle, bundle->first_num + depth, "Read_Stack_Planes");
    const bool exists = vq::readable_regular_file(name);
    free(name);
    if (!exists) {
      break;
    }
    depth++;
  }
  // Stays null, and is returned so, when no file exists for the first number.
  Stack *stack = nullptr;
  int kind = 0, width = 0, height = 0;
  size_t plane = 0;
  for (int z = 0; z < depth; ++z) {
    char *name = plane_name("%s%0*d.tif", bundle, bundle->first_num + z, "Read_Stack_Planes");
    Tiff *tif = Open_Tiff(name, "r");
    free(name);
    if (tif->eof) {
      vq::image_lib_error("Error reading Tif IFD: '%s'\n", "File holds no image");
    }
    if (z == 0) {
      // Files are compared with the one-channel rule off, so 1-byte palette planes make a COLOR
      // stack here. The depth is already known, so the whole stack is allocated at once.
      kind = kind_of(tif->image, false);
      width = tif->image->width;
      height = tif->image->height;
      stack = vq::new_stack(kind, width, height, depth, "Read_Stack_Planes");
      read_text(tif->ifd, [&](const char *text) { Set_Stack_Text(stack, text); });
      plane = vq::stack_bytes(kind, width, height, 1, "Read_Stack_Planes");
    } else {
      if (tif->image->width != width || tif->image->height != height) {
        vq::image_lib_error("Images of stack are not of the same dimensions!");
      }
      if (kind_of(tif->image, false) != kind) {
        vq::image_lib_error("Images of stack are not of the same type (GREY, GREY16, or COLOR)!");
      }
    }
    fill_pixels(tif->image, kind, stack->array + static_cast<size_t>(z) * plane);
    Close_Tiff(tif);
  }
  return stack;
}

extern "C" void Write_Stack_Planes(File_Bundle *bundle, const Stack *stack) noexcept
{
  const size_t plane = vq::stack_bytes(stack->kind, stack->width, stack->height, 1, "Write_Stack_Planes");
  // Every name is checked before the first plane is written.
  if (stack->depth > 0 && bundle->first_num > INT_MAX - (stack->depth - 1)) {
    vq::image_lib_error("Error writing Tif: '%s'\n", "Plane number past the largest int");
  }
  for (int z = 0; z < stack->depth; ++z) {
    // A dot is put between prefix and number: prefix "a", width 3 and number 7 give "a.007.tif".
    // Read_Stack_Planes adds no dot, so reading these back takes the prefix "a.".
    char *name = plane_name("%s.%0*d.tif", bundle, bundle->first_num + z, "Write_Stack_Planes");
    if (name == nullptr) {
      vq::image_lib_error("Error writing Tif: '%s'\n", "Plane name longer than a path");
    }
    free(name);
  }
  for (int z = 0; z < stack->depth; ++z) {
    char *name = plane_name("%s.%0*d.tif", bundle, bundle->first_num + z, "Write_Stack_Planes");
    Tiff *tif = Open_Tiff(name, "w");
    write_pixels(tif, stack->kind, stack->width, stack->height, stack->array + static_cast<size_t>(z) * plane,
                 z == 0 ? stack->text : nullptr);
    Close_Tiff(tif);
    free(name);
  }
}

extern "C" File_Bundle *Parse_Stack_Name(const char *file_name) noexcept
{
  // The result lives in static storage: each call overwrites the bundle and prefix of the one
  // before, and the caller must neither free them nor expect them to last.
  static File_Bundle bundle;
  static char *prefix = nullptr;
  static size_t prefix_size = 0;
  const size_t len = strlen(file_name);
  if (len < 4 || (strcmp(file_name + len - 4, ".tif") != 0 && strcmp(file_name + len - 4, ".TIF") != 0)) {
    vq::image_lib_error("1st file, %s, in stack does not have .tif extension", file_name);
  }
  // Walks back over the digits before the extension. For "img007.tif" it goes from 6 to 3, giving
  // the prefix "img", a width of 3 and the first number 7; the width keeps the leading zeros.
  size_t start = len - 4;
  while (start > 0 && file_name[start - 1] >= '0' && file_name[start - 1] <= '9') {
    start--;
  }
  if (start == len - 4) {
    vq::image_lib_error("No number sequence in stack file names %s", file_name);
  }
  if (start + 1 > prefix_size) {
    // Grows by a fifth plus a constant, so slowly lengthening names do not reallocate every time;
    // a prefix of 100 characters gets 141 bytes.
    prefix_size = start + start / 5 + 21;
    prefix = static_cast<char *>(Guarded_Realloc(prefix, prefix_size, "Parse_Stack_Name"));
  }
  memcpy(prefix, file_name, start);
  prefix[start] = '\0';
  // The number saturates rather than wrapping on absurdly long digit runs.
  long long value = 0;
  for (size_t i = start; i < len - 4; ++i) {
    value = value > 214748364 ? 2147483647 : value * 10 + (file_name[i] - '0');
  }
  bundle.prefix = prefix;
  bundle.num_width = static_cast<int>(len - 4 - start);
  // The loop can still end slightly above the limit: 214748364 followed by a 9 gives 2147483649,
  // which is cut to 2147483647 here.
  bundle.first_num = static_cast<int>(value > 2147483647 ? 2147483647 : value);
  return &bundle;
}

extern "C" Tiff *Copy_Tiff(Tiff *tif) noexcept
{
  Tio_Pool::check(tif, "Copy_Tiff");
  Tio *copy = Tio_Pool::take({}, "Copy_Tiff");
  *copy = *tif;
  // The plain assignment above brought over eof and the original's pointers. Each pointer is now
  // replaced by a copy or null, so that the two handles can be freed independently.
  copy->reader = tif->reader != nullptr ? Copy_Tiff_Reader(tif->reader) : nullptr;
  copy->writer = tif->writer != nullptr ? Copy_Tiff_Writer(tif->writer) : nullptr;
  copy->ifd = tif->ifd != nullptr ? Copy_Tiff_IFD(tif->ifd) : nullptr;
  copy->image = tif->image != nullptr ? Copy_Tiff_Image(tif->image) : nullptr;
  return copy;
}

extern "C" void Pack_Tiff(Tiff *tif) noexcept
{
  Tio_Pool::check(tif, "Pack_Tiff");
  if (tif->writer != nullptr) {
    Pack_Tiff_Writer(tif->writer);
  }
  if (tif->ifd != nullptr) {
    Pack_Tiff_IFD(tif->ifd);
  }
  if (tif->image != nullptr) {
    Pack_Tiff_Image(tif->image);
  }
}

extern "C" void Free_Tiff(Tiff *tif) noexcept
{
  Tio_Pool::check(tif, "Free_Tiff");
  release_current(tif);
  // The writer is freed without Close_Tiff_Writer being called; a file that should be completed
  // goes through Close_Tiff instead.
  if (tif->writer != nullptr) {
    Free_Tiff_Writer(tif->writer);
  }
  if (tif->reader != nullptr) {
    Free_Tiff_Reader(tif->reader);
  }
  tif->reader = nullptr;
  tif->writer = nullptr;
  Tio_Pool::free(tif, "Free_Tiff");
}

extern "C" void Kill_Tiff(Tiff *tif) noexcept
{
  Tio_Pool::check(tif, "Kill_Tiff");
  // The parts go before the record, because the record holds the only pointers to them and the
  // pool does not know about them.
  if (tif->image != nullptr) {
    Kill_Tiff_Image(tif->image);
  }
  if (tif->ifd != nullptr) {
    Kill_Tiff_IFD(tif->ifd);
  }
  if (tif->writer != nullptr) {
    Kill_Tiff_Writer(tif->writer);
  }
  if (tif->reader != nullptr) {
    Kill_Tiff_Reader(tif->reader);
  }
  Tio_Pool::kill(tif, "Kill_Tiff");
}

extern "C" void Reset_Tiff(void) noexcept { Tio_Pool::reset(); }
extern "C" int Tiff_Usage(void) noexcept { return Tio_Pool::usage(); }
