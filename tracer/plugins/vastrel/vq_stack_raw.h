/* The raw stack format and its packbits-difference variant.

   Raw stack file: the 24-byte magic "raw_image_stack_by_kwarm" (no NUL), an endian code 'L' or
   'B', the bytes per voxel as int16 (the voxel kind; COLOR is stored as 1), four sizes (width,
   height, depth, channels) either as four uint16 or, when any of those four is zero, as four
   int32 over the same 8 bytes and the next 8; then the voxels, channel after channel. Writers
   always write 'L' and int32 sizes (voxels from byte 43); a COLOR stack is stored as three GREY
   channels red, green, blue.

   Every raw reader (Read_Raw_Stack_C, Read_Raw_Stack, Read_Raw_Stack_Slice, Raw_Size and the raw
   road of Read_Mc_Stack) honours the endian code: a 'B' file has its voxel size, its sizes and its
   voxels of 2, 4 and 8 bytes byte-swapped into the machine's order; any other code is read as the
   machine's 'L'. Beyond the plain format: the written steps swap only the header of the
   multichannel road and no voxels, so that 16-bit voxels of a 'B' file came back byte-swapped and
   the other roads ended the process with "file format error" on its swapped voxel size; and they
   swap that header for every code other than 'L', where a code that is neither 'L' nor 'B' is
   now read unswapped.

   Packbits-difference file: the same 43-byte header with int32 sizes only and 1 or 2 bytes per
   voxel, under one of three magics: "raw_image_stack_by_kwarm" (plain voxels),
   "kzm_stack_pkbit_by_quib1" (one int64 byte length per channel, then one compressed stream per
   channel, decoded in normal mode) or "kzm_volume_pkbitdf_encod" (one compressed stream of all
   channels, decoded in compatible mode).

   Readers check every size, offset and count against the file before anything is allocated:
   negative sizes, byte counts that overflow and voxel blocks running past the end of the file are
   refused with the reader's short-read outcome (below). */
#ifndef VQ_STACK_RAW_H
#define VQ_STACK_RAW_H

#include <stddef.h>
#include <stdio.h>

#include "image_lib.h"
#include "vq_common.h"
#include "vq_mc_stack.h"

VQ_EXTERN_C_BEGIN

/* Writes the stack as a raw file (Guarded_Fopen "wb", then each voxel chunk of at most 1 GiB
   appended through its own Guarded_Fopen "ab"): magic, 'L', the kind (1 for COLOR), width,
   height, depth and 1 channel (3 for COLOR) as int32, then the voxels in the machine's order. A
   chunk whose stream reports an error or end of file prints "num of voxel: %zd\nactual written
   voxel: %zd\n", perror("fwrite") and "ferror: %d  feof: %d\n" and ends with the fatal
   ERROR_IO_WRITE (COLOR data too). A header that fails when its stream is closed is the fatal
   ERROR_IO_WRITE as well, also for a stack without voxels. */
VQ_API void Write_Raw_Stack(const char *filepath, const Stack *stack) VQ_NOEXCEPT;

/* A new stack (Kill_Stack) from a raw file, in the machine's byte order (a 'B' file swapped, as
   above). A one-channel file gives its channel whatever is asked; with several channels,
   channel 0 .. channels - 1 gives that channel; channel < 0 on a file of three 1-byte channels
   gives a COLOR stack; anything else prints "unsupported format: multi-channel image can not be
   read\n" to standard error and returns null. A file that does not open ends the process
   (Guarded_Fopen); a wrong magic, or bytes per voxel other than 1, 2, 3, 4, 8, is the fatal
   ERROR_IO_FORMAT. Short-read outcome: a header or voxel block that the file does not hold (also
   one of negative or overflowing size) prints "num of voxel: %zd\nactual readed voxel: %zd\n",
   perror("fread") and "ferror: %d  feof: %d\n" and is the fatal ERROR_IO_READ. */
VQ_API Stack *Read_Raw_Stack_C(const char *filepath, int channel) VQ_NOEXCEPT;

/* Read_Raw_Stack_C(filepath, -1). */
VQ_API Stack *Read_Raw_Stack(const char *filepath) VQ_NOEXCEPT;

/* A new one-plane stack holding plane `slice` of a one-channel raw file, or a COLOR plane
   gathered from a file of three 1-byte channels; other channel counts as Read_Raw_Stack_C. Beyond
   the plain format: a slice outside 0 .. depth - 1 prints "Read_Raw_Stack_Slice: slice out of
   range\n" and returns null, and the plane's bytes are checked against the file with the
   short-read outcome of Read_Raw_Stack_C. */
VQ_API Stack *Read_Raw_Stack_Slice(const char *filepath, int slice) VQ_NOEXCEPT;

/* width, height and depth of a raw file into size[0..2], by the reader's size rule (swapped in a
   'B' file, as above). The same failures as Read_Raw_Stack_C for the header. */
VQ_API void Raw_Size(const char *filepath, int *size) VQ_NOEXCEPT;

/* A new multichannel record (Kill_Mc_Stack) from a packbits-difference file, GREY16 for 2 bytes
   per voxel and GREY for 1: all channels when channel < 0, else only that one. Failures print to
   standard error and return null:
   - "Cannot open file %s for reading.\n";
   - "File size %lld is too short for a kzm array file\n" (below 43 bytes);
   - "File %s does not start with a recognizable kzm header.\n";
   - "File %s does not have 'B' or 'L' as endian code.\n" (bytes are swapped when the code is not
     the machine's 'L');
   - "Pixel size must be 1 or 2 bytes\n";
   - "wrong channel: multi-channel image can not be read\n" for a channel at or beyond the count;
   - "Failed to read data.\n" for data the file does not hold: a plain channel cut short, a
     negative size, a stream length that is negative or runs past the end of the file, a header
     asking for more voxels than its stream bytes can encode (64 values a byte), or a stream that
     ends before its values. Each stream is decoded from its own bytes only. */
VQ_API Mc_Stack *Read_Kzmpbd(const char *filepath, int channel) VQ_NOEXCEPT;

/* The channel count of a packbits-difference file after the header checks of Read_Kzmpbd; 0
   after the same messages. */
VQ_API int Kzmpbd_Channel_Number(const char *filepath) VQ_NOEXCEPT;

/* Decode compressed runs from the file's current position until size values are written into
   target (8-bit, 16-bit values; bswap swaps the bytes of 16-bit literal and repeat values;
   compatible selects the compatible delta mode). The input is read in blocks of up to 100,100
   bytes, so the file position ends past the stream. The previous value before the first run is
   0. Returns the number of values written: size, or fewer when the input ends inside a run (the
   values of a cut run are not written). */
VQ_API size_t decompress_read8(FILE *file, vq_uint8 *target, size_t size, int compatible) VQ_NOEXCEPT;
VQ_API size_t decompress_read16(FILE *file, vq_uint16 *target, size_t size, int bswap, int compatible) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
