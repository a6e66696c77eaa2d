/* The low-level image library: the Image and Stack containers with their per-type pools, text
   annotation, the plane view, single-voxel access and the whole-container value operations.

   Fatal conditions end the process through the library's one error exit: "\nError in image
   library:\n   " followed by the message and a newline on standard error, exit status 1.
   Allocation failures end it through Guarded_Malloc / Guarded_Realloc with the operation's name. */
#ifndef IMAGE_LIB_H
#define IMAGE_LIB_H

#include <string.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Voxel kinds: a kind equals the byte size of one voxel. COLOR holds red, green, blue bytes. */
#define GREY 1
#define GREY16 2
#define COLOR 3
#define FLOAT32 4
#define FLOAT64 8

/* Pixel (x, y) starts at byte (y*width + x)*kind. */
typedef struct Image {
  int kind;
  int width;
  int height;
  char *text;
  vq_uint8 *array;
} Image;

/* Voxel (x, y, z), channel c, lies at byte ((z*height + y)*width + x)*kind + c. */
typedef struct Stack {
  int kind;
  int width;
  int height;
  int depth;
  char *text;
  vq_uint8 *array;
} Stack;

/* A view of one plane of a stack (see Select_Plane). */
typedef Image Stack_Plane;

typedef struct Pixel_Range {
  double maxval;
  double minval;
} Pixel_Range;

/* ---- Pools --------------------------------------------------------------------------------

   Images and stacks come from one process-wide free list per type. A pooled record carries a
   hidden header (buffer capacities, free-list link) ahead of the public fields, so only records
   made here may reach Free_, Kill_, Pack_ or a text setter: never a view (Select_Plane, the
   channel views of multichannel stacks) and never a record of the caller's own. Debug builds
   stop with the image library's error exit when such a record reaches them. */

/* A pooled stack of depth*height*width*kind bytes with an empty text. The voxels are not
   initialised: a record taken from the free list keeps its old buffer and contents. Released
   with Kill_Stack (or returned with Free_Stack). A negative size or a byte size that does not fit
   in 64 bits ends the process through the image library's error exit. */
VQ_API Stack *Make_Stack(int kind, int width, int height, int depth) VQ_NOEXCEPT;
/* The same for an image of height*width*kind bytes. */
VQ_API Image *Make_Image(int kind, int width, int height) VQ_NOEXCEPT;

/* A new pooled record with the kind, sizes, voxel bytes and text of the argument (an empty text
   when the argument is a view without one). */
VQ_API Stack *Copy_Stack(const Stack *stack) VQ_NOEXCEPT;
VQ_API Image *Copy_Image(const Image *image) VQ_NOEXCEPT;

/* Shrinks each buffer to exactly what the record needs (voxel bytes; strlen(text)+1). A voxel
   buffer that is not needed at all is released. */
VQ_API void Pack_Stack(Stack *stack) VQ_NOEXCEPT;
VQ_API void Pack_Image(Image *image) VQ_NOEXCEPT;

/* Returns the record to its free list with its buffers attached. */
VQ_API void Free_Stack(Stack *stack) VQ_NOEXCEPT;
VQ_API void Free_Image(Image *image) VQ_NOEXCEPT;

/* Releases the record and its buffers. */
VQ_API void Kill_Stack(Stack *stack) VQ_NOEXCEPT;
VQ_API void Kill_Image(Image *image) VQ_NOEXCEPT;

/* Releases every record on the free list; records in use are not affected. */
VQ_API void Reset_Stack(void) VQ_NOEXCEPT;
VQ_API void Reset_Image(void) VQ_NOEXCEPT;

/* Records made or copied and not yet freed or killed. */
VQ_API int Stack_Usage(void) VQ_NOEXCEPT;
VQ_API int Image_Usage(void) VQ_NOEXCEPT;

/* ---- Text ---------------------------------------------------------------------------------

   The text buffer is resized to exactly what the result needs. The argument may be the record's
   own text or a part of it. */
VQ_API void Set_Stack_Text(Stack *stack, const char *text) VQ_NOEXCEPT;
VQ_API void Set_Image_Text(Image *image, const char *text) VQ_NOEXCEPT;
VQ_API void Append_To_Stack_Text(Stack *stack, const char *text) VQ_NOEXCEPT;
VQ_API void Append_To_Image_Text(Image *image, const char *text) VQ_NOEXCEPT;

/* ---- Planes -------------------------------------------------------------------------------- */

/* A view of plane `plane`: kind, width and height of the stack, an empty text and the stack's
   buffer from that plane on. The record is module-static: every call overwrites it, and it owns
   nothing. Null when plane < 0 or plane >= depth. */
VQ_API Stack_Plane *Select_Plane(const Stack *stack, int plane) VQ_NOEXCEPT;

/* Copies the image into plane `plane` and returns 0; returns 1 and copies nothing when the plane
   does not exist or the image's width, height or kind differ from the stack's. The image may be a
   plane view of the same stack. */
VQ_API int Set_Stack_Plane(Stack *stack, int plane, const Image *image) VQ_NOEXCEPT;

/* ---- Single voxels ------------------------------------------------------------------------

   The value at byte ((z*height + y)*width + x)*kind + c: a byte for GREY and COLOR, a uint16 for
   GREY16, a double for FLOAT64 and a float for every other kind. No bounds test: the caller
   passes a voxel inside the stack. */
static inline double Get_Stack_Pixel(const Stack *stack, int x, int y, int z, int c)
{
  const size_t offset =
      (((size_t)z * (size_t)stack->height + (size_t)y) * (size_t)stack->width + (size_t)x) * (size_t)stack->kind +
      (size_t)c;
  const vq_uint8 *p = stack->array + offset;
  switch (stack->kind) {
  case GREY:
  case COLOR:
    return *p;
  case GREY16: {
    vq_uint16 v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  case FLOAT64: {
    double v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  default: {
    float v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  }
}

/* Truncation toward zero as a 64-bit integer; NaN gives 0 and values beyond the range give its
   nearest end, so that no conversion is undefined. */
static inline vq_int64 vq_truncate_to_int64(double v)
{
  if (!(v == v)) {
    return 0;
  }
  if (v >= 9223372036854775807.0) {
    return INT64_MAX;
  }
  if (v <= -9223372036854775808.0) {
    return INT64_MIN;
  }
  return (vq_int64)v;
}

/* Stores v at the position Get_Stack_Pixel reads: truncated toward zero and cut to its low 8
   bits for GREY and COLOR, to 16 bits for GREY16; as a double for FLOAT64 and a float for every
   other kind. No bounds test. */
static inline void Set_Stack_Pixel(Stack *stack, int x, int y, int z, int c, double v)
{
  const size_t offset =
      (((size_t)z * (size_t)stack->height + (size_t)y) * (size_t)stack->width + (size_t)x) * (size_t)stack->kind +
      (size_t)c;
  vq_uint8 *p = stack->array + offset;
  switch (stack->kind) {
  case GREY:
  case COLOR:
    *p = (vq_uint8)(vq_uint64)vq_truncate_to_int64(v);
    break;
  case GREY16: {
    const vq_uint16 w = (vq_uint16)(vq_uint64)vq_truncate_to_int64(v);
    memcpy(p, &w, sizeof w);
    break;
  }
  case FLOAT64:
    memcpy(p, &v, sizeof v);
    break;
  default: {
    const float f = (float)v;
    memcpy(p, &f, sizeof f);
    break;
  }
  }
}

/* ---- Value operations ---------------------------------------------------------------------

   `channel` selects the component of a COLOR container (0 red, 1 green, 2 blue); any other
   channel makes every byte of every component take part. Other kinds ignore it. Integers are
   stored by truncation toward zero keeping the low 8 or 16 bits, with no clipping. The kinds
   GREY, GREY16, COLOR, FLOAT32 and FLOAT64 are handled; any other kind is the fatal
   ERROR_DATA_TYPE (vq_error). */

/* Minimum and maximum value, in one static record per operation that the next call of the same
   operation overwrites. An empty container gives 0 and 0. */
VQ_API Pixel_Range *Image_Range(const Image *image, int channel) VQ_NOEXCEPT;
VQ_API Pixel_Range *Stack_Range(const Stack *stack, int channel) VQ_NOEXCEPT;

/* Every value v becomes (v + offset)*factor, in double precision. */
VQ_API void Scale_Image(Image *image, int channel, double factor, double offset) VQ_NOEXCEPT;
VQ_API void Scale_Stack(Stack *stack, int channel, double factor, double offset) VQ_NOEXCEPT;

/* Maps the value range [minval, maxval] onto [min, max]: v becomes
   (v - minval)*((max - min)/(maxval - minval)) + min. A constant container is left unchanged
   after the warning "Warning: image (stack) is monotone and so cannot be scaled!". */
VQ_API void Scale_Image_To_Range(Image *image, int channel, double min, double max) VQ_NOEXCEPT;
VQ_API void Scale_Stack_To_Range(Stack *stack, int channel, double min, double max) VQ_NOEXCEPT;

/* Converts to `kind`. A GREY16, FLOAT32 or FLOAT64 source whose maximum exceeds the target's
   integer range (255 for GREY and COLOR, 65535 for GREY16) is first scaled by range/maximum;
   COLOR becomes grey as (0.3*r + 0.59*g) + 0.11*b. Not in place: a new pooled container owned by
   the caller, with an empty text (for the same kind a copy, text included). In place: the
   container's own buffer is converted and the container is returned; for a larger kind the
   container must be pooled, and a buffer too small for it is replaced by a new one that the
   voxels are converted into (the array pointer changes). */
VQ_API Image *Translate_Image(Image *image, int kind, int in_place) VQ_NOEXCEPT;
VQ_API Stack *Translate_Stack(Stack *stack, int kind, int in_place) VQ_NOEXCEPT;

/* Values below `floor` become floor; values above `ceiling` become ceiling. */
VQ_API void Floor_Image(Image *image, int channel, double floor) VQ_NOEXCEPT;
VQ_API void Floor_Stack(Stack *stack, int channel, double floor) VQ_NOEXCEPT;
VQ_API void Ceiling_Image(Image *image, int channel, double ceiling) VQ_NOEXCEPT;
VQ_API void Ceiling_Stack(Stack *stack, int channel, double ceiling) VQ_NOEXCEPT;

/* Values below `cutoff` become 0, all others the kind's full value (255, 65535 or 1.0). */
VQ_API void Threshold_Image(Image *image, int channel, double cutoff) VQ_NOEXCEPT;
VQ_API void Threshold_Stack(Stack *stack, int channel, double cutoff) VQ_NOEXCEPT;

/* Three new pooled GREY containers with the red, green and blue components. A container that is
   not COLOR stops with "Split_Color_Image (Split_Color_Stack) requires a color stack as input". */
VQ_API void Split_Color_Image(const Image *image, Image **red, Image **green, Image **blue) VQ_NOEXCEPT;
VQ_API void Split_Color_Stack(const Stack *stack, Stack **red, Stack **green, Stack **blue) VQ_NOEXCEPT;

/* A new pooled COLOR container from up to three GREY ones of one size; a missing component is 0.
   All three null, a component that is not GREY, or a green or blue component of another size
   stops through the image library's error exit. */
VQ_API Image *Make_Color_Image(const Image *red, const Image *green, const Image *blue) VQ_NOEXCEPT;
VQ_API Stack *Make_Color_Stack(const Stack *red, const Stack *green, const Stack *blue) VQ_NOEXCEPT;

/* ---- TIFF files ---------------------------------------------------------------------------

   Images and stacks as TIFF files, one directory per image or plane. Every failure is fatal
   through the image library's error exit: opening ("Error reading Tif: '%s'\n", "Error writing
   Tif: '%s'\n"), a directory that cannot be read or decoded, the first or a later one ("Error
   reading Tif IFD: '%s'\n", "Error reading Tif Image: '%s'\n", with the container's or the codec's
   message), writing ("Error writing Tif IFD: '%s'\n"), signed samples ("Tiff with signed pixel
   values is not supported"), planes of another size or kind in one stack. The text of an image or
   stack travels as tag 36036 (BYTE, strlen(text) bytes without the NUL) of the first directory,
   written only when not empty.

   Kinds, from the decoded first channel: RGB or palette COLOR, float FLOAT32, more than 8 bits
   GREY16, else GREY; Read_Stack (and Determine_Kind) first take any one-channel image of 1 byte
   per value as GREY, so a palette stack reads as its indices. 9- to 15-bit values fill the 16-bit
   range (x 2^(16 - bits)); a palette index gives the high byte of each of its map entries.
   Beyond the plain rules: sizes of new containers are 64-bit and checked; integer samples of more
   than 16 bits keep their high 16 bits in a GREY16 plane and RGB samples of more than 8 bits their
   high byte; a FLOAT64 image or stack stops with "FLOAT64 images cannot be written as TIFF"; a
   file without directories stops with "Error reading Tif IFD: 'File holds no image'". */

struct Tiff_Image;

/* The handle of an open TIFF file (a pooled record). */
typedef struct Tio Tiff;

/* Opens a file for reading ("r"; LSM layout when lsm is non-zero), decoding its first directory,
   or for writing ("w"); any other mode stops with "Mode must be either 'r' or 'w'\n". */
VQ_API Tiff *Open_Tiff_E(const char *file_name, const char *mode, int lsm) VQ_NOEXCEPT;
VQ_API Tiff *Open_Tiff(const char *file_name, const char *mode) VQ_NOEXCEPT;

/* The current directory as a new pooled Image (released with Kill_Image), then advances; NULL at
   the end of the file. */
VQ_API Image *Read_Tiff(Tiff *tif) VQ_NOEXCEPT;
/* Moves to the next directory (nothing at the end). */
VQ_API void Advance_Tiff(Tiff *tif) VQ_NOEXCEPT;
/* Non-zero when no directory is current. */
VQ_API int Tiff_EOF(Tiff *tif) VQ_NOEXCEPT;
/* Appends the image as one uncompressed directory. */
VQ_API void Write_Tiff(Tiff *tif, const Image *image) VQ_NOEXCEPT;
/* Finishes the file and returns the handle, with its parts, to their pools; the handle is not
   used again. */
VQ_API void Close_Tiff(Tiff *tif) VQ_NOEXCEPT;

/* Kind (one-channel 1-byte images GREY first), width and height of the current directory. */
VQ_API int Determine_Kind(Tiff *tif) VQ_NOEXCEPT;
VQ_API int Determine_Width(Tiff *tif) VQ_NOEXCEPT;
VQ_API int Determine_Height(Tiff *tif) VQ_NOEXCEPT;
/* The kind of a decoded image by the rules above, the one-channel 1-byte rule first. */
VQ_API int vq_determine_kind(const struct Tiff_Image *image) VQ_NOEXCEPT;

/* One image per file; the result of Read_Image is a new pooled Image. */
VQ_API Image *Read_Image(const char *file_name) VQ_NOEXCEPT;
VQ_API void Write_Image(const char *file_name, const Image *image) VQ_NOEXCEPT;

/* One directory per plane; the result of Read_Stack is a new pooled Stack (Kill_Stack) with the
   first directory's text. */
VQ_API Stack *Read_Stack(const char *file_name) VQ_NOEXCEPT;
VQ_API void Write_Stack(const char *file_name, const Stack *stack) VQ_NOEXCEPT;

/* A series of single-directory plane files: prefix, zero-padded number of num_width digits, from
   first_num on. */
typedef struct File_Bundle {
  char *prefix;
  int num_width;
  int first_num;
} File_Bundle;

/* Reads "%s%0*d.tif" (prefix, num_width, first_num + i) for i = 0, 1, ... while the file opens
   (names of any length below PATH_MAX); kinds by the rules above without the one-channel rule.
   Beyond the plain rule: a name of PATH_MAX characters or more (a num_width beyond +-PATH_MAX
   included) ends the series like a file that does not open, without being printed; so does a
   plane that is not a regular file (a FIFO, which would wait for a writer, or a device), which is
   not opened; the series ends at number 2147483647 (the largest int). */
VQ_API Stack *Read_Stack_Planes(File_Bundle *bundle) VQ_NOEXCEPT;
/* Writes plane i to "%s.%0*d.tif" (note the dot after the prefix); the first carries the text.
   A plane name of PATH_MAX characters or more stops with "Error writing Tif: 'Plane name longer
   than a path'" before anything is written; so does a stack whose last plane would be numbered
   past 2147483647 (the largest int), with "Error writing Tif: 'Plane number past the largest
   int'". */
VQ_API void Write_Stack_Planes(File_Bundle *bundle, const Stack *stack) VQ_NOEXCEPT;
/* Splits a plane file name ending in ".tif" or ".TIF" into prefix, digits and first number, in one
   module-static bundle and prefix that the next call overwrites. A name without the extension
   (also one shorter than 4 characters) stops with "1st file, %s, in stack does not have .tif
   extension", one without digits before it with "No number sequence in stack file names %s". */
VQ_API File_Bundle *Parse_Stack_Name(const char *file_name) VQ_NOEXCEPT;

/* Pool operations of the handle; Copy gives deep copies of its parts. */
VQ_API Tiff *Copy_Tiff(Tiff *tif) VQ_NOEXCEPT;
VQ_API void Pack_Tiff(Tiff *tif) VQ_NOEXCEPT;
VQ_API void Free_Tiff(Tiff *tif) VQ_NOEXCEPT;
VQ_API void Kill_Tiff(Tiff *tif) VQ_NOEXCEPT;
VQ_API void Reset_Tiff(void) VQ_NOEXCEPT;
VQ_API int Tiff_Usage(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
