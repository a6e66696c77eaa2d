/*
 * Reads and writes image stacks held as one TIFF directory per plane, including LSM files, whose
 * directories mix planes with thumbnails and carry an information block. Two routes lead into a
 * file. The plane reader goes through the TIFF container: its constructor fixes size and depth
 * from the first plane, then each request yields one more plane until null. The header routines
 * instead open the raw bytes and find the block themselves, so a bad file gives zeros or a message
 * there, whereas the container route ends in a fatal error.
 */
#include "vq_stack_lsm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_error.h"
#include "vq_stack_lib.h"
#include "vq_utilities.h"
#include "vqp_checked.hpp"
#include "vqp_image_lib.hpp"
#include "vqp_locale.hpp"
#include "vqp_tiff_io.hpp"
#include "vqp_tiff_planes.hpp"

namespace {

constexpr int tag_subfile = 254;
constexpr int tag_lsm = 34412;
constexpr int tag_offset_x = 31232;
// Reading the head needs this many bytes in the file after the block's offset. When fewer remain,
// the block counts as not found, even though the fields used here end well before that.
constexpr size_t lsm_head = 500;

// Byte positions of the information block's fields (the published CZ_LSMINFO layout).
enum Lsm_Field : size_t {
  f_magic = 0,
  f_size = 4,
  f_dim_x = 8,
  f_dim_y = 12,
  f_dim_z = 16,
  f_channels = 20,
  f_time = 24,
  f_data_type = 28,
  // The voxel sizes, display aspects, time interval and sphere correction are read as 8-byte
  // doubles, the scan type as 2 bytes, and the other fields as 4 bytes. A reader must pick the
  // type to match, since the enum holds positions alone.
  f_voxel_x = 40,
  f_voxel_y = 48,
  f_voxel_z = 56,
  f_scan_type = 88,
  f_type_of_data = 92,
  f_vector_overlay = 96,
  f_input_lut = 100,
  f_output_lut = 104,
  f_channel_colors = 108,
  f_time_interval = 112,
  f_channel_data_types = 120,
  f_scan_information = 124,
  f_ks_data = 128,
  f_time_stamps = 132,
  f_roi = 140,
  f_bleach_roi = 144,
  f_next_recording = 148,
  f_aspect_x = 152,
  f_aspect_y = 160,
  f_aspect_z = 168,
  f_aspect_time = 176,
  f_mean_of_rois_overlay = 184,
  f_topo_isoline_overlay = 188,
  f_topo_profile_overlay = 192,
  f_linescan_overlay = 196,
  f_toolbar_flags = 200,
  f_channel_wavelength = 204,
  f_sphere_correction = 212,
  f_unmix_parameters = 220,
};

[[noreturn]] void fatal_read(const char *path, const char *why, int code) noexcept
{
  fprintf(stderr, "%s: %s\n", path, why);
  vq_error(code);
}

const char *container_text() noexcept
{
  // The container may have no message to give, and the result goes straight to a %s, which needs a
  // real string.
  const char *e = Tiff_Error_String();
  return e != nullptr ? e : "unreadable TIFF file";
}

// NewSubfileType of every directory in the chain (-1 without the tag), read from the entry
// tables alone so that counting the planes costs no image data. False for a chain that leaves
// the file or loops: the container then reports it when it meets the same place.
bool subfile_types(const char *path, std::vector<int8_t> *flags) noexcept
{
  vq::Bounded_File f;
  if (!f.open(path)) {
    return false;
  }
  uint8_t head[8];
  if (!f.read_bytes(head, 8) || (memcmp(head, "II", 2) != 0 && memcmp(head, "MM", 2) != 0)) {
    return false;
  }
  // Values are swapped when the file's byte order differs from the host's. An "II" file on a
  // little-endian host compares false with false, so nothing is swapped; an "MM" file there
  // compares true with false and is.
  const bool flip = (head[0] == 'M') != (Native_Endian() == 1);
  auto u16 = [&](const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return flip ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
  };
  auto u32 = [&](const uint8_t *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return flip ? __builtin_bswap32(v) : v;
  };
  uint32_t offset = u32(head + 4);
  std::unordered_set<uint32_t> seen;
  std::vector<uint8_t> entries;
  while (offset != 0) {
    // Offsets come from the file, so a directory may point back to an earlier one. Meeting an
    // offset twice ends the walk, which would otherwise go on for good.
    if (!seen.insert(offset).second) {
      return false;
    }
    uint8_t count[2];
    if (!f.seek(offset) || !f.read_bytes(count, 2)) {
      return false;
    }
    const size_t n = u16(count);
    // Room for n entries of 12 bytes plus the 4-byte offset of the next directory, read in one go.
    // The count has 16 bits, so the buffer stays at or below 12 * 65535 + 4 = 786424 bytes.
    entries.resize(12 * n + 4);
    if (!f.read_bytes(entries.data(), entries.size())) {
      return false;
    }
    int8_t flag = -1;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t *e = entries.data() + 12 * i;
      if (u16(e) == tag_subfile) {
        // A SHORT value fills just the first two of the four value bytes. In a big-endian file the
        // value 1 is stored as 00 01 00 00, which read as 32 bits would give 65536 and hide the
        // thumbnail.
        const uint32_t v = u16(e + 2) == TIFF_SHORT ? u16(e + 8) : u32(e + 8);
        flag = v == 1 ? 1 : 0;
        break;
      }
    }
    // One flag is added per directory, in chain order, so a flag's index is the directory's
    // position in the file. The plane reader relies on this to match flags with directories.
    flags->push_back(flag);
    offset = u32(entries.data() + 12 * n);
  }
  return true;
}

// The information block located without the container: the first directory's entry 34412 and
// the 500-byte head at its value, in the host's byte order.
struct Lsm_Block {
  uint8_t order[2] = {0, 0};
  uint16_t magic = 0;
  uint32_t first_ifd = 0;
  uint16_t entries = 0;
  bool header = false;  // the eight header bytes and the entry count were read
  bool entry = false;   // entry 34412 was found
  uint16_t label = 0, type = 0;
  uint32_t count = 0, offset = 0;
  bool head_ok = false;  // the head lies inside the file
  uint8_t head[lsm_head] = {};

  // Copies the value out byte by byte because head has no alignment guarantee for wider types. No
  // range check is made: pos plus the size of T must stay within the 500 bytes.
  template <typename T>
  T at(size_t pos) const noexcept
  {
    T v;
    memcpy(&v, head + pos, sizeof v);
    return v;
  }
};

// Reads from the current position, so the file must stand at its start. It returns early with
// whatever has been filled in, and header, entry and head_ok tell the caller how far it got.
// Numbers are taken as stored, without swapping.
Lsm_Block locate_block(vq::Bounded_File &f) noexcept
{
  Lsm_Block b;
  uint8_t h[8];
  if (!f.read_bytes(h, 8)) {
    return b;
  }
  memcpy(b.order, h, 2);
  memcpy(&b.magic, h + 2, 2);
  memcpy(&b.first_ifd, h + 4, 4);
  if (!f.seek(b.first_ifd) || !f.read_bytes(&b.entries, 2)) {
    return b;
  }
  b.header = true;
  for (uint32_t i = 0; i < b.entries; ++i) {
    uint8_t e[12];
    if (!f.read_bytes(e, 12)) {
      return b;
    }
    uint16_t label;
    memcpy(&label, e, 2);
    if (label == tag_lsm) {
      b.entry = true;
      b.label = label;
      memcpy(&b.type, e + 2, 2);
      memcpy(&b.count, e + 4, 4);
      memcpy(&b.offset, e + 8, 4);
      break;
    }
  }
  // The order matters: the offset means something only once the entry is found, and the head is
  // read only after the seek succeeds. Callers must test head_ok before using the fields.
  b.head_ok = b.entry && f.seek(b.offset) && f.read_bytes(b.head, lsm_head);
  return b;
}

[[noreturn]] void fatal_write(const char *text) noexcept
{
  // The text is printed before the error call because that call does not return.
  fprintf(stderr, "%s\n", text);
  vq_error(ERROR_IO_WRITE);
}

}  // namespace

Tiff_IFD *vq::make_lsm_template(int bytes, int width, int height, int depth, int channels) noexcept
{
  // Maps bytes per value to the block's data type code: 1 gives 1, 2 gives 2, and other widths
  // give 5, the code that the info printer reports as 32-bit float.
  const int code = bytes == 1 ? 1 : bytes == 2 ? 2 : 5;
  // Several channels need a table of one 4-byte code each, placed right behind the head. Three
  // channels add 12 bytes, so the block grows from 500 to 512; a single channel needs no table.
  const size_t types = channels > 1 ? 4 * static_cast<size_t>(channels) : 0;
  std::vector<uint8_t> block(lsm_head + types, 0);
  auto put = [&](size_t at, uint32_t v) { memcpy(block.data() + at, &v, 4); };
  put(f_magic, 0x0400494C);
  put(f_size, static_cast<uint32_t>(lsm_head));
  put(f_dim_x, static_cast<uint32_t>(width));
  put(f_dim_y, static_cast<uint32_t>(height));
  put(f_dim_z, static_cast<uint32_t>(depth));
  put(f_channels, static_cast<uint32_t>(channels));
  put(f_time, 1);
  // Zero sends a reader to the per-channel table, so it is used only when that table is written
  // below. A single channel keeps its code here.
  put(f_data_type, channels > 1 ? 0 : static_cast<uint32_t>(code));
  if (channels > 1) {
    // In memory the container holds sub-block offsets relative to the block.
    put(f_channel_data_types, static_cast<uint32_t>(lsm_head));
    for (int c = 0; c < channels; ++c) {
      put(lsm_head + 4 * static_cast<size_t>(c), static_cast<uint32_t>(code));
    }
  }
  Tiff_IFD *ifd = Create_Tiff_IFD(1);
  Set_Tiff_Tag(ifd, tag_lsm, TIFF_BYTE, static_cast<int>(block.size()), block.data());
  return ifd;
}

// The tag must be present; without it the error is fatal, as a missing tag leaves open whether the
// directory is a plane. Only the exact value 1 counts as a thumbnail.
int vq::lsm_thumbnail(Tiff_IFD *ifd) noexcept
{
  const Tif_Tag *t = vq::tiff_find_tag(ifd, tag_subfile);
  if (t == nullptr) {
    vq_error(ERROR_DATA_TYPE);
  }
  return vq::tiff_element(vq::tiff_value(ifd, *t), t->type, 0) == 1 ? 1 : 0;
}

// Writes depth planes in order, asking image_of for one image at a time and freeing it after its
// directory is written, so one plane is held at once. With depth 0 the file is opened and closed
// without a plane. Failures of the steps checked here are fatal.
void vq::write_tiff_planes(const char *path, bool lsm, int depth, Tiff_IFD *templat, const int *offset,
                           Tiff_Image *(*image_of)(const void *source, int z), const void *source) noexcept
{
  Tiff_Writer *writer = Open_Tiff_Writer(path, lsm ? 1 : 0);
  if (writer == nullptr) {
    fatal_write(container_text());
  }
  for (int z = 0; z < depth; ++z) {
    Tiff_Image *image = image_of(source, z);
    // The template goes to the first plane alone, so the information block it carries is handed
    // over once; later planes get null. A plain TIFF ignores the template.
    Tiff_IFD *ifd = lsm ? Make_IFD_For_Lsm_Image(image, 0, z == 0 ? templat : nullptr, depth) : Make_IFD_For_Image(image, 0);
    if (ifd == nullptr) {
      fatal_write(Tiff_Image_Error());
    }
    // The loop body runs only for plane 0 and a given offset, storing the three values under tags
    // 31232, 31233 and 31234. They are written as unsigned, so -1 is stored as 4294967295.
    for (int k = 0; z == 0 && offset != nullptr && k < 3; ++k) {
      uint32_t v = static_cast<uint32_t>(offset[k]);
      Set_Tiff_Tag(ifd, tag_offset_x + k, TIFF_LONG, 1, &v);
    }
    if (Write_Tiff_IFD(writer, ifd) != 0) {
      fatal_write(container_text());
    }
    Free_Tiff_IFD(ifd);
    Free_Tiff_Image(image);
  }
  Reset_Tiff_Image();
  Reset_Tiff_IFD();
  // The close result is kept so that the writer can be released before a failure is reported,
  // since the report does not return.
  const int failed = Close_Tiff_Writer(writer);
  Kill_Tiff_Writer(writer);
  if (failed) {
    fatal_write(container_text());
  }
}

void vq::report_plane_mismatch(const char *path) noexcept { fprintf(stderr, "%s: %s\n", path, "planes differ in size or kind"); }

void vq::report_wrong_channel() noexcept { fprintf(stderr, "%s: %s\n", "wrong channel", "multi-channel image can not be read"); }

// Opens the file, reads the first plane and counts the rest, so the sizes are known before a
// caller allocates. The first image stays loaded for the first call of next. Each failure on the
// way is fatal, so a constructed object has an image.
vq::Tiff_Planes::Tiff_Planes(const char *path, bool lsm) noexcept : path_(path), lsm_(lsm)
{
  reader_ = Open_Tiff_Reader(path, nullptr, lsm ? 1 : 0);
  if (reader_ == nullptr) {
    fatal_read(path, container_text(), ERROR_IO_READ);
  }
  // The first image fixes the sizes; in an LSM file the planes are the directories that are
  // not thumbnails.
  size_t n = 0;
  for (;;) {
    if (End_Of_Tiff(reader_)) {
      fatal_read(path, "File holds no image", ERROR_IO_READ);
    }
    ifd_ = Read_Tiff_IFD(reader_);
    ++n;
    if (ifd_ == nullptr) {
      fatal_read(path, container_text(), ERROR_IO_READ);
    }
    if (!lsm_ || lsm_thumbnail(ifd_) == 0) {
      break;
    }
    Free_Tiff_IFD(ifd_);
    ifd_ = nullptr;
  }
  // The number of directories consumed so far, thumbnails included. It is also the index of the
  // next directory's flag and must keep step with the reader.
  index_ = n;
  image_ = Extract_Image_From_IFD(ifd_);
  if (image_ == nullptr) {
    fatal_read(path, Tiff_Image_Error(), ERROR_POINTER_NULL);
  }
  width_ = image_->width;
  height_ = image_->height;
  channels_ = image_->number_channels;
  bytes_ = image_->channels[0]->bytes_per_pixel;
  type_ = image_->channels[0]->type;
  depth_ = 1;
  if (lsm_ && !subfile_types(path, &thumbnail_)) {
    fatal_read(path, "Directory chain leaves the file or loops", ERROR_IO_READ);
  }
  if (lsm_) {
    // Counts from the directory after the first plane, which depth_ = 1 already covers. With flags
    // 0, 1, 0, 1, 0, 1 the index is 1, the remaining zeros add 2 and the depth becomes 3. A
    // directory without the tag stops here, before any caller has allocated.
    for (size_t i = index_; i < thumbnail_.size(); ++i) {
      if (thumbnail_[i] < 0) {
        vq_error(ERROR_DATA_TYPE);
      }
      depth_ += thumbnail_[i] == 0 ? 1 : 0;
    }
  } else {
    // Counting moves a copy of the reader, so the reader itself still stands behind the first
    // plane when next is called.
    Tiff_Reader *counter = Copy_Tiff_Reader(reader_);
    while (!End_Of_Tiff(counter)) {
      if (Advance_Tiff_Reader(counter) != 0) {
        fatal_read(path, container_text(), ERROR_IO_READ);
      }
      ++depth_;
    }
    Kill_Tiff_Reader(counter);
  }
}

// Frees the current image and directory and nulls both, so that it can run before each new plane
// and once more in the destructor without freeing anything twice.
void vq::Tiff_Planes::release() noexcept
{
  if (image_ != nullptr) {
    Free_Tiff_Image(image_);
    image_ = nullptr;
  }
  if (ifd_ != nullptr) {
    Free_Tiff_IFD(ifd_);
    ifd_ = nullptr;
  }
}

vq::Tiff_Planes::~Tiff_Planes()
{
  release();
  Reset_Tiff_Image();
  Reset_Tiff_IFD();
  Kill_Tiff_Reader(reader_);
}

// Gives the next plane, or null at the end of the file or when a plane does not match the first;
// mismatch() tells the two apart. The object owns the image and frees it on the following call, so
// callers copy what they keep. When into is given, the pixels may be placed there directly, which
// direct reports.
Tiff_Image *vq::Tiff_Planes::next(void *into, bool *direct) noexcept
{
  if (direct != nullptr) {
    *direct = false;
  }
  // The constructor has already decoded the first plane into its own image, so direct stays false
  // and the caller has to copy it even if it passed a buffer.
  if (first_pending_) {
    first_pending_ = false;
    return image_;
  }
  release();
  for (;;) {
    if (End_Of_Tiff(reader_)) {
      return nullptr;
    }
    // Known thumbnails are stepped over without reading the directory. The index moves on for each
    // directory, skipped or not, and the size test covers plain TIFF files, which have no flags.
    const bool thumb = lsm_ && index_ < thumbnail_.size() && thumbnail_[index_] == 1;
    ++index_;
    if (thumb) {
      if (Advance_Tiff_Reader(reader_) != 0) {
        fatal_read(path_, container_text(), ERROR_IO_READ);
      }
      continue;
    }
    ifd_ = Read_Tiff_IFD(reader_);
    if (ifd_ == nullptr) {
      fatal_read(path_, container_text(), ERROR_IO_READ);
    }
    // A second test on the directory as the container read it. It also makes a missing tag fatal
    // at this point.
    if (lsm_ && lsm_thumbnail(ifd_) == 1) {
      Free_Tiff_IFD(ifd_);
      ifd_ = nullptr;
      continue;
    }
    break;
  }
  bool ignored = false;
  // The size of one channel's plane, passed as the capacity of the caller's buffer; without a
  // buffer the capacity is 0.
  const size_t bytes = plane_voxels() * static_cast<size_t>(bytes_);
  image_ = vq::extract_image(ifd_, into, into != nullptr ? bytes : 0, direct != nullptr ? direct : &ignored);
  if (image_ == nullptr) {
    fatal_read(path_, Tiff_Image_Error(), ERROR_POINTER_NULL);
  }
  bool same = image_->width == width_ && image_->height == height_ && image_->number_channels == channels_;
  for (int c = 0; same && c < channels_; ++c) {
    // Each channel is compared with the width of the first plane's first channel, since callers
    // size their copies by that width. A refused image stays held until the next release.
    same = image_->channels[c]->bytes_per_pixel == bytes_;
  }
  if (!same) {
    mismatch_ = true;
    return nullptr;
  }
  return image_;
}

extern "C" int lsm_thumbnail_flag(Tiff_IFD *ifd) noexcept { return vq::lsm_thumbnail(ifd); }

// A negative channel asks for all channels: a file with several becomes a COLOR stack and a file
// with one is read as it is. A channel at or beyond the count gives null with a message, as does a
// plane mismatch, and the partly filled stack is killed then. A missing file gives null silently.
extern "C" Stack *Read_Lsm_Stack(const char *filepath, int channel) noexcept
{
  if (!fexist(filepath)) {
    return nullptr;
  }
  vq::Tiff_Planes planes(filepath, true);
  const int nc = planes.channels();
  if (channel >= nc) {
    vq::report_wrong_channel();
    return nullptr;
  }
  // The bytes per value serve directly as the stack's kind, and further down the kind serves as
  // bytes per voxel: 1 for GREY, 3 for COLOR.
  int kind = planes.bytes();
  const bool color = nc > 1 && channel < 0;
  if (color) {
    // Merging takes one byte per channel and voxel, so wider channels are refused.
    if (kind != GREY) {
      vq_error(ERROR_DATA_TYPE);
    }
    kind = COLOR;
  }
  const int source = channel < 0 ? 0 : channel;
  // Room for the planes is taken as they arrive (doubling), not for all the directories counted.
  Stack *stack = Make_Stack(kind, planes.width(), planes.height(), 1);
  stack->depth = planes.depth();
  const size_t n = planes.plane_voxels();
  const size_t plane_bytes = n * static_cast<size_t>(kind);
  for (int z = 0, room = 1; z < planes.depth(); ++z) {
    if (z >= room) {
      // Doubles the room while z is below half the depth, then takes the full depth. For 10 planes
      // the room goes 1, 2, 4, 8, 10, so a file that breaks off early costs little memory despite
      // a large directory count.
      room = z < planes.depth() / 2 ? 2 * z : planes.depth();
      vq::grow_stack_planes(stack, room, "Read_Lsm_Stack");
    }
    // Computed after the growth, because growing may move the array and leave an earlier pointer
    // dangling.
    uint8_t *dst = stack->array + static_cast<size_t>(z) * plane_bytes;
    bool direct = false;
    // Only a single-channel file can be decoded straight into the stack. With more channels the
    // planes lie apart in the image and are picked or interleaved below.
    Tiff_Image *image = planes.next(color || nc > 1 ? nullptr : dst, &direct);
    if (image == nullptr) {
      if (planes.mismatch()) {
        vq::report_plane_mismatch(filepath);
      }
      Kill_Stack(stack);
      return nullptr;
    }
    if (color) {
      const uint8_t *red = static_cast<const uint8_t *>(image->channels[0]->plane);
      const uint8_t *green = static_cast<const uint8_t *>(image->channels[1]->plane);
      // Two channels leave blue at 0; channels after the third are dropped.
      const uint8_t *blue = nc > 2 ? static_cast<const uint8_t *>(image->channels[2]->plane) : nullptr;
      for (size_t p = 0; p < n; ++p) {
        dst[3 * p] = red[p];
        dst[3 * p + 1] = green[p];
        dst[3 * p + 2] = blue != nullptr ? blue[p] : 0;
      }
    } else if (!direct && n > 0) {
      // Needed whenever the pixels were not placed in the stack directly, which includes the first
      // plane.
      memcpy(dst, image->channels[source]->plane, plane_bytes);
    }
  }
  return stack;
}

// Runs the whole constructor, first image and directory count included, so an unreadable file is
// fatal here instead of giving an error value.
extern "C" int Lsm_Channel_Number(const char *filepath) noexcept
{
  vq::Tiff_Planes planes(filepath, true);
  return planes.channels();
}

// The sign carries signedness: 16-bit unsigned gives 2 and 16-bit signed gives -2. Float channels
// give 4, and a width or type not covered gives -100.
extern "C" int Lsm_Pixel_Type(const char *filepath) noexcept
{
  vq::Tiff_Planes planes(filepath, true);
  const int bytes = planes.bytes();
  switch (planes.type()) {
  case CHAN_UNSIGNED:
    return bytes == 1 || bytes == 2 ? bytes : -100;
  case CHAN_SIGNED:
    return bytes == 1 || bytes == 2 ? -bytes : -100;
  case CHAN_FLOAT:
    return 4;
  }
  return -100;
}

extern "C" void Write_Lsm_Stack(const char *filepath, const Stack *stack, Tiff_IFD *templat) noexcept
{
  // A template is built only when the caller passes none and there is a plane to carry it. COLOR
  // is described as three channels of one byte. Only the template made here is killed below; a
  // passed one stays with the caller.
  Tiff_IFD *made = templat == nullptr && stack->depth > 0
                       ? vq::make_lsm_template(stack->kind == COLOR ? 1 : stack->kind, stack->width, stack->height,
                                               stack->depth, stack->kind == COLOR ? 3 : 1)
                       : nullptr;
  auto plane = [](const void *source, int z) { return Stack_Tiff_Image(static_cast<const Stack *>(source), z, nullptr); };
  vq::write_tiff_planes(filepath, true, stack->depth, made != nullptr ? made : templat, nullptr, plane, stack);
  if (made != nullptr) {
    Kill_Tiff_IFD(made);
  }
}

extern "C" void Lsm_Size(const char *filepath, int *size) noexcept
{
  // The zeros are set first, so they remain the answer when the file cannot be opened or holds no
  // block.
  size[0] = size[1] = size[2] = 0;
  vq::Bounded_File f;
  if (!f.open(filepath)) {
    return;
  }
  const Lsm_Block b = locate_block(f);
  if (b.head_ok) {
    size[0] = b.at<int32_t>(f_dim_x);
    size[1] = b.at<int32_t>(f_dim_y);
    size[2] = b.at<int32_t>(f_dim_z);
  }
}

extern "C" void Fix_Lsm_File(const char *filepath) noexcept
{
  int size[3];
  Lsm_Size(filepath, size);
  vq::Bounded_File f;
  if (!f.open(filepath, "rb+")) {
    return;
  }
  char order[2];
  if (!f.read_bytes(order, 2) || memcmp(order, "II", 2) != 0) {
    f.close();
    vq_error(ERROR_DATA_VALUE);
  }
  // The byte order check has consumed two bytes, and the block search starts from the current
  // position, so the file goes back to its start.
  if (!f.seek(0)) {
    return;
  }
  const Lsm_Block b = locate_block(f);
  if (b.head_ok) {
    const int32_t dims[3] = {size[0], size[1], size[2]};
    if (fseek(f.fp, static_cast<long>(b.offset) + static_cast<long>(f_dim_x), SEEK_SET) == 0) {
      fwrite(dims, sizeof(int32_t), 3, f.fp);
    }
  }
  f.close();
}

// Prints as much as could be located: header values, then the entry, then the fields of the head.
// A file that breaks off at one stage still shows the stages before it, followed by the line
// saying that no block was found.
extern "C" void Print_Lsm_Info(const char *filepath) noexcept
{
  vq::C_Locale_Scope c_locale;
  vq::Bounded_File f;
  if (!f.open(filepath)) {
    printf("No LSM info block\n");
    return;
  }
  const Lsm_Block b = locate_block(f);
  if (b.header) {
    printf("Endian: %c%c\n", b.order[0], b.order[1]);
    printf("Magic number: %u\n", b.magic);
    printf("1st IFD offset: %u\n", b.first_ifd);
    printf("Number of IFD: %u\n", b.entries);
  }
  if (b.entry) {
    printf("IFD label: %u\n", b.label);
    printf("IFD type: %u\n", b.type);
    printf("IFD length: %u\n", b.count);
    printf("Lsm info offset: %u\n", b.offset);
  }
  if (!b.head_ok) {
    printf("No LSM info block\n");
    return;
  }
  auto u32 = [&](size_t at) { return b.at<uint32_t>(at); };
  auto f64 = [&](size_t at) { return b.at<double>(at); };
  printf("Size: %d x %d x %d\n", b.at<int32_t>(f_dim_x), b.at<int32_t>(f_dim_y), b.at<int32_t>(f_dim_z));
  printf("Intensity format: ");
  switch (b.at<int32_t>(f_data_type)) {
  case 1:
    printf("8-bit unsigned integer\n");
    break;
  case 2:
    printf("12-bit unsigned integer\n");
    break;
  case 5:
    printf("32-bit float\n");
    break;
  case 0: {
    printf("Different data types for different channels\n");
    // Here the offset is used as a position from the start of the file. A zero offset means no
    // table, and then no codes are printed.
    const uint32_t at = u32(f_channel_data_types);
    if (at != 0) {
      const int32_t nc = b.at<int32_t>(f_channels);
      uint32_t types[3] = {0, 0, 0};
      for (int c = 0; c < 3 && c < nc; ++c) {
        // The sum is formed in 64 bits, so an offset near the 32-bit limit does not wrap back into
        // the file. A code that cannot be read prints as 0, and so do the places of absent
        // channels.
        if (!f.seek(uint64_t{at} + 4 * static_cast<uint64_t>(c)) || !f.read_bytes(&types[c], 4)) {
          types[c] = 0;
        }
      }
      printf("%u %u %u\n", types[0], types[1], types[2]);
    }
    break;
  }
  default:
    printf("unknown format.\n");
    break;
  }
  // The factor turns metres into the micrometres printed: a stored 2e-7 comes out as 0.2.
  printf("Resolution: %g x %g x %g um\n", f64(f_voxel_x) * 1000000.0, f64(f_voxel_y) * 1000000.0, f64(f_voxel_z) * 1000000.0);
  static const char *const scans[] = {"normal x-y-z scan",     "z-Scan",
                                      "line scan",             "time series x-y",
                                      "time series x-z",       "time series Mean of ROIs",
                                      "time series x-y-z",     "spline scan",
                                      "spline plane x-z",      "time series spline plane x-z",
                                      "point mode"};
  const uint16_t scan = b.at<uint16_t>(f_scan_type);
  // The table has eleven names, for 0 to 10, and the value is unsigned, so this one comparison
  // keeps the index inside it.
  printf("Scan type: %s\n", scan <= 10 ? scans[scan] : "unknown scan mode");
  const uint32_t data = u32(f_type_of_data);
  printf("%s\n", data == 0 ? "original scan data" : data == 1 ? "calculated data" : data == 2 ? "animation" : "unknown data type");
  auto line = [](bool present, const char *yes, const char *no) {
    const char *text = present ? yes : no;
    // A null text means that this case is passed over in silence, which the calls use where
    // absence is not worth a line.
    if (text != nullptr) {
      printf("%s\n", text);
    }
  };
  line(u32(f_vector_overlay) != 0, "Vector overlay found", nullptr);
  line(u32(f_scan_information) != 0, "Scan information found.", nullptr);
  line(u32(f_input_lut) != 0, "Input LUT found", "There is no input LUT");
  line(u32(f_output_lut) != 0, "Color palette found", "There is no color palette");
  line(u32(f_channel_colors) != 0, "Channel colors and channel names fournd", "There is no channel color or channel name");
  if (f64(f_time_interval) != 0.0) {
    printf("Time interval: %lg sec\n", f64(f_time_interval));
  } else {
    printf("There is no time interval\n");
  }
  if (u32(f_scan_information) != 0) {
    printf("Scan information found. Offset: %u\n", u32(f_scan_information));
  } else {
    printf("There is no information about devide settings\n");
  }
  if (u32(f_ks_data) != 0) {
    printf("Zeiss Vision KS-3d data found. Offset: %u\n", u32(f_ks_data));
  } else {
    printf("There is no Zeiss Vision KS-3d data\n");
  }
  line(u32(f_time_stamps) != 0, "Time stamps found", "It is not a time series");
  line(u32(f_roi) != 0, "ROI found", "There is no ROI");
  line(u32(f_bleach_roi) != 0, "Bleach ROI found", "There is no bleach roi.");
  line(u32(f_next_recording) != 0, "Second image found", "There is no second image");
  printf("Display aspect: %g x %g x %g x %g", f64(f_aspect_x), f64(f_aspect_y), f64(f_aspect_z), f64(f_aspect_time));
  line(u32(f_mean_of_rois_overlay) != 0, "ROI vector overlay found.", "No ROI vector overlay.");
  line(u32(f_topo_isoline_overlay) != 0, "Vector overlay for topography-iso-lines found.",
       "There is no vector overlay for topography-iso-lines.");
  line(u32(f_topo_profile_overlay) != 0, "Vector overlay for topography-iso-lines found.",
       "There is no vector overlay for topography-profile.");
  line(u32(f_linescan_overlay) != 0, "Vector overlay for line scan found.", "There is no vector overlay for line scan.");
  // The flags are separate bits, tested one by one: a value of 3 prints both this line and the
  // next.
  line((u32(f_toolbar_flags) & 1) != 0, "Corp button disabled.", nullptr);
  line((u32(f_toolbar_flags) & 2) != 0, "Reuse button disabled.", nullptr);
  line(u32(f_channel_wavelength) != 0, "Wavelength range found.", "There no wavelength range information.");
  printf("The inverse radius of the spherical error: %g\n", f64(f_sphere_correction));
  line(u32(f_unmix_parameters) != 0, "Linear unmixing parameters found.", "There is no parameter for linear unmixing.");
}
