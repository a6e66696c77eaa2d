/* Reading and writing stacks by file-name ending.

   The extension tests compare the exact tail of the path (case as listed, nothing else matches)
   and return 1 or 0. */
#ifndef VQ_IMAGE_IO_H
#define VQ_IMAGE_IO_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_mc_stack.h"

VQ_EXTERN_C_BEGIN

/* ".raw" or ".RAW" (paths of at least 5 characters); ".kzmraw" or ".KZMRAW" (at least 8). */
VQ_API int Is_Raw(const char *filepath) VQ_NOEXCEPT;

/* ".kzmpbd" or ".KZMPBD" (at least 8 characters); ".pbd" or ".PBD" (at least 4). */
VQ_API int Is_Kzmpbd(const char *filepath) VQ_NOEXCEPT;

/* A new multichannel record (Kill_Mc_Stack) or null; channel -1 asks for all channels, otherwise
   for one (the result then has one channel).
   - Raw names (Is_Raw): the raw stack reader. The header's sizes and voxel size are byte-swapped
     when its endian code is not the machine's 'L' (voxels never are). A channel at or beyond the
     count prints "wrong channel: multi-channel image can not be read\n" and gives null. A wrong
     magic or voxel size is the fatal ERROR_IO_FORMAT; a header or voxel block the file does not
     hold prints "num of voxel: %zd\nactual readed voxel: %zd\n", perror("fread") and
     "ferror: %d  feof: %d\n", then gives null when all channels were asked for and is the fatal
     ERROR_IO_READ otherwise. A file that does not open ends the process (Guarded_Fopen).
   - Packbits-difference names (Is_Kzmpbd): Read_Kzmpbd.
   - Any other name: null. */
VQ_API Mc_Stack *Read_Mc_Stack(const char *filepath, int channel) VQ_NOEXCEPT;

/* Raw names (Is_Raw): the raw stack writer with the record's channel count and all channels'
   bytes in order (a COLOR record as three GREY channels red, green, blue per channel), with
   Write_Raw_Stack's chunks and write-failure report. metafile is not used there. Any other name:
   nothing is written. */
VQ_API void Write_Mc_Stack(const char *filepath, const Mc_Stack *stack, const char *metafile) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
