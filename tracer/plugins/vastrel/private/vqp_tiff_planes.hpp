// The image planes of a TIFF or LSM file, one decoded directory at a time: what the LSM reader and
// the multichannel roads of the format dispatch share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tiff_image.h"
#include "tiff_io.h"

namespace vq {

// 1 when the directory's NewSubfileType (254) is 1 (an LSM thumbnail), 0 when it is another
// value; a directory without the tag is the fatal ERROR_DATA_TYPE.
int lsm_thumbnail(Tiff_IFD *ifd) noexcept;

class Tiff_Planes {
 public:
  // Opens the file (LSM mode when `lsm`), skips leading thumbnails (LSM), decodes the first image
  // and counts the image directories (every directory of a TIFF; those that are not thumbnails
  // in an LSM file). Failures are fatal: a file that does not open or a chain that breaks
  // (ERROR_IO_READ, after "%s: %s\n" with the path and the container's text), only thumbnails
  // (ERROR_IO_READ), a first image that does not decode (ERROR_POINTER_NULL).
  explicit Tiff_Planes(const char *path, bool lsm) noexcept;
  // Frees what is left, empties the Tiff_Image and Tiff_IFD pools and kills the reader.
  ~Tiff_Planes();
  Tiff_Planes(const Tiff_Planes &) = delete;
  Tiff_Planes &operator=(const Tiff_Planes &) = delete;

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  int depth() const noexcept { return depth_; }
  int channels() const noexcept { return channels_; }
  // bytes_per_pixel and type of the first image's channel 0.
  int bytes() const noexcept { return bytes_; }
  Channel_Type type() const noexcept { return type_; }
  size_t plane_voxels() const noexcept { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

  // The next image (the first one on the first call), owned by this object until the next call;
  // null after the last. A decoded image of another size, channel count or value size than the
  // first sets mismatch() and gives null. A one-channel image may be decoded straight into
  // `into` (plane_voxels() x bytes() bytes) when given, *direct telling whether it was.
  Tiff_Image *next(void *into = nullptr, bool *direct = nullptr) noexcept;
  bool mismatch() const noexcept { return mismatch_; }

 private:
  void release() noexcept;

  const char *path_;
  bool lsm_;
  Tiff_Reader *reader_ = nullptr;
  Tiff_IFD *ifd_ = nullptr;
  Tiff_Image *image_ = nullptr;
  std::vector<int8_t> thumbnail_;  // per directory, LSM only
  size_t index_ = 0;               // next directory
  bool first_pending_ = true;
  bool mismatch_ = false;
  int width_ = 0, height_ = 0, depth_ = 0, channels_ = 0, bytes_ = 0;
  Channel_Type type_ = CHAN_UNSIGNED;
};

// A first directory for an LSM file written without a template, holding only the information
// block: the 500-byte head (magic 0x0400494C, size 500, the dimensions, `channels`, time 1, the
// value type of `bytes`-byte values, scan type 0) and, for several channels, their value-type
// record (data type 0 in the head). Released with Kill_Tiff_IFD.
Tiff_IFD *make_lsm_template(int bytes, int width, int height, int depth, int channels) noexcept;

// Writes `depth` directories to a new file (LSM when `lsm`, plane 0 then carrying `templat`'s
// block), plane z made by image_of(source, z) as a new pooled Tiff_Image; plane 0 gets the offset
// tags when `offset` is given. The Tiff_Image and Tiff_IFD pools are emptied at the end. A file
// the container cannot write stops with its text on standard error and the fatal ERROR_IO_WRITE.
void write_tiff_planes(const char *path, bool lsm, int depth, Tiff_IFD *templat, const int *offset,
                       Tiff_Image *(*image_of)(const void *source, int z), const void *source) noexcept;

// "%s: %s\n" with the path and "planes differ in size or kind" on standard error.
void report_plane_mismatch(const char *path) noexcept;

// "%s: %s\n" with "wrong channel" and "multi-channel image can not be read" on standard error.
void report_wrong_channel() noexcept;

}  // namespace vq
