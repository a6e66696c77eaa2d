// What the image library's own modules (the TIFF entry points, the readers, the multichannel
// conversions) use of the container pools beyond the public operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image_lib.h"
#include "tiff_image.h"

namespace vq {

// The image library's error exit: "\nError in image library:\n   ", the message, a newline on
// standard error, exit status 1.
[[noreturn]] void image_lib_error(const char *fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

// The pooled constructors behind Make_/Copy_ and the readers: a record from the free list (or a
// new one, allocated with `label`) whose buffers hold at least the voxel bytes and the text bytes.
// The text is set to the empty string; the voxels are left as they are.
Stack *new_stack(int kind, int width, int height, int depth, const char *label) noexcept;
Image *new_image(int kind, int width, int height, const char *label) noexcept;

// Gives a pooled stack's voxel buffer room for `planes` planes of its kind and size, its contents
// kept (never shrinks it). Readers of planes whose number a file states take room as the planes
// arrive, so that a chain of directories refused after its first planes never makes them hold
// room for all it names.
void grow_stack_planes(Stack *stack, int planes, const char *label) noexcept;

// new_stack for sizes that come from a file: null, without a message, when the voxel buffer size
// is negative, overflows or cannot be allocated.
Stack *try_new_stack(int kind, int width, int height, int depth, const char *label) noexcept;

// width*height*depth*kind in 64 bits; a negative factor or an overflow ends the process through
// the image library's error exit naming `label`.
size_t stack_bytes(int kind, int width, int height, int depth, const char *label) noexcept;

// Hands the voxel buffer of a pooled stack over to the caller (who releases it with free): the
// stack's array becomes null and its capacity 0. Returns the buffer.
uint8_t *stack_release_array(Stack *stack) noexcept;
uint8_t *image_release_array(Image *image) noexcept;

// True when the record is a pooled record in use (debug builds); release builds keep no registry
// and answer true.
bool is_pooled_stack(const Stack *stack) noexcept;
bool is_pooled_image(const Image *image) noexcept;

// Extract_Image_From_IFD, except that a one-channel image in orientation 1 whose plane has exactly
// into_bytes bytes is decoded straight into `into` (*direct set): its channel's own plane is then
// left undefined.
Tiff_Image *extract_image(Tiff_IFD *ifd, void *into, size_t into_bytes, bool *direct) noexcept;

// The Orientation the decoder applies to the directory: the tag's single SHORT or LONG value, 1
// when it is absent or malformed. Orientations 5 to 8 exchange the image's width and height, and
// every size query that answers before a read must do the same.
int tiff_orientation(Tiff_IFD *ifd) noexcept;
inline bool orientation_transposes(int orientation) noexcept { return orientation >= 5 && orientation <= 8; }

// The channels of one image of `kind` (GREY, GREY16, COLOR as three 8-bit channels, FLOAT32)
// appended to `into`, or to a new Tiff_Image of width x height when it is null; returns the image.
// FLOAT64 stops with "FLOAT64 images cannot be written as TIFF", any other kind is the fatal
// ERROR_DATA_TYPE.
Tiff_Image *pixels_to_tiff_image(const uint8_t *pixels, int kind, int width, int height, Tiff_Image *into) noexcept;

// The container writer behind a Tiff handle opened for writing (null for a reading handle).
Tiff_Writer *tiff_writer_of(Tiff *tif) noexcept;

}  // namespace vq
