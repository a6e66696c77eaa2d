/* LSM confocal files: TIFF files whose directories alternate between full planes and thumbnails
   (NewSubfileType 1), with an information block (tag 34412 of the first directory) holding the
   dimensions, voxel sizes and the offsets of further records. Reading into a Stack, writing a
   Stack with a template directory, sizes, channel count and pixel type, rewriting the block's
   dimensions and printing the block. */
#ifndef VQ_STACK_LSM_H
#define VQ_STACK_LSM_H

#include "image_lib.h"
#include "tiff_io.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* 1 when the directory's NewSubfileType (tag 254) is 1 (a thumbnail), else 0; a directory without
   the tag is the fatal ERROR_DATA_TYPE. */
VQ_API int lsm_thumbnail_flag(Tiff_IFD *ifd) VQ_NOEXCEPT;

/* The file's planes as a new Stack (Kill_Stack), NULL when the file does not exist. channel -1
   asks for all channels: one channel gives its own kind (the value size of the file), several
   8-bit channels a COLOR stack (channel 0 red, 1 green, 2 blue), several wider channels the fatal
   ERROR_DATA_TYPE; channel >= 0 asks for that channel alone. Thumbnails are skipped; a file that
   is not a readable TIFF, holds only thumbnails or a directory that breaks is the fatal
   ERROR_IO_READ (after "%s: %s\n" with the path and the reason), a first plane that does not
   decode the fatal ERROR_POINTER_NULL. The Tiff_Image and Tiff_IFD pools are emptied at the end.
   Beyond the plain format: a COLOR stack read from two channels has blue 0; a channel at or beyond
   the file's channel count gives NULL after "wrong channel: multi-channel image can not be
   read\n"; a plane of another size, channel count or value size gives NULL after "%s: %s\n" with
   the path and "planes differ in size or kind" (the pools are emptied all the same). */
VQ_API Stack *Read_Lsm_Stack(const char *filepath, int channel) VQ_NOEXCEPT;

/* The channel count of the first full plane (failures as Read_Lsm_Stack). */
VQ_API int Lsm_Channel_Number(const char *filepath) VQ_NOEXCEPT;

/* The value type of the first full plane's channel 0: 1 or 2 for unsigned 1 or 2 bytes, -1 or -2
   for signed ones, 4 for floats, -100 for anything else (failures as Read_Lsm_Stack). */
VQ_API int Lsm_Pixel_Type(const char *filepath) VQ_NOEXCEPT;

/* Writes the stack as an LSM file, one directory per plane; plane 0 carries the information block
   taken from templat (a first directory of another LSM file, patched in place with the stack's
   dimensions and value types), which may be NULL.
   Beyond the plain format: without a template a 500-byte block is made (magic 0x0400494C, size
   500, the dimensions, the channel count, time 1, the value type, scan type 0; for several
   channels value type 0 and a per-channel value-type record); a file that cannot be written stops
   with the container's text on standard error and the fatal ERROR_IO_WRITE. FLOAT64 stacks stop
   with "FLOAT64 images cannot be written as TIFF". A template read from a file keeps its
   DisplayAspectTime, ToolbarFlags and ObjectiveSphereCorrection (words 45, 50 and 54, which the
   container used to zero; see Read_Tiff_IFD). FLOAT32 planes carry SampleFormat 3, so that the
   stack reads back as FLOAT32 and Lsm_Pixel_Type gives 4 (they used to read as unsigned, -100). */
VQ_API void Write_Lsm_Stack(const char *filepath, const Stack *stack, Tiff_IFD *templat) VQ_NOEXCEPT;

/* size[0..2] = the block's DimensionX, DimensionY and DimensionZ, the block found through the
   first directory's entry 34412 without the container, values in the host's byte order.
   Beyond the plain format: a file that does not open, lacks the entry, or whose 500-byte block
   head does not lie inside the file gives 0, 0, 0. The answer is the block's and not the
   directories': Read_Lsm_Stack returns the decoded planes, which for a first directory in
   Orientation 5 to 8 have width and height exchanged, and a block may disagree with its planes in
   any orientation, so a caller allocating by this size checks the read against it. */
VQ_API void Lsm_Size(const char *filepath, int *size) VQ_NOEXCEPT;

/* Writes back the sizes Lsm_Size reads as the block's three dimensions (a consistent file is left
   unchanged). A file that does not start with "II" is the fatal ERROR_DATA_VALUE.
   Beyond the plain format: a file that does not open, lacks the entry or whose block head passes
   the end of the file is left as it is. */
VQ_API void Fix_Lsm_File(const char *filepath) VQ_NOEXCEPT;

/* Prints the header and the block's fields for a user on standard output (C locale): byte order,
   magic number, first directory, the information entry, size, intensity format, resolution in
   micrometres, scan type, data type and the records present.
   Beyond the plain format: a file that does not open, lacks the entry or whose block head passes
   the end prints what it could, then "No LSM info block\n"; per-channel value types missing from
   the file (fewer than three channels, or past its end) print as 0. */
VQ_API void Print_Lsm_Info(const char *filepath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
