/* The TIFF container: the 8-byte header, the chain of image file directories (IFDs), their tags
   with value arrays, and the raw bytes of each directory's strips or tiles, in either byte order;
   also the LSM variant (tag 34412 holds an information block whose sub-blocks lie elsewhere in the
   file). Pixels are the business of the image codec (tiff_image.h).

   No operation ends the process or prints (allocation failures excepted, which end it through
   Guarded_Malloc). A failure records its message as the module's last error, read back with
   Tiff_Error_String, and returns NULL or 1. Files are read through a bounded reader: anything a
   file names outside itself is refused, not followed.

   Readers, writers and directories are pooled per type: Free returns a record to its type's free
   list with its buffers kept for reuse, Kill releases it, Reset empties the free list, Usage counts
   the records in use, Copy gives a pooled deep copy, Pack cuts the buffers to what is in use. The
   pools, the last error and the module's scratch state are process-global: no two operations may
   run at once. */
#ifndef TIFF_IO_H
#define TIFF_IO_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Tiff_Reader Tiff_Reader;
typedef struct Tiff_Writer Tiff_Writer;
typedef struct Tiff_IFD Tiff_IFD;

typedef enum {
  TIFF_BYTE = 1,
  TIFF_ASCII = 2,
  TIFF_SHORT = 3,
  TIFF_LONG = 4,
  TIFF_RATIONAL = 5,
  TIFF_SBTYE = 6,
  TIFF_UNDEFINED = 7,
  TIFF_SSHORT = 8,
  TIFF_SLONG = 9,
  TIFF_SRATIONAL = 10,
  TIFF_FLOAT = 11,
  TIFF_DOUBLE = 12
} Tiff_Type;

/* ---- Reading -------------------------------------------------------------------------------- */

/* Opens the file and reads its header; *big_endian (when not NULL) is set to 0 for "II" and 1 for
   "MM". `lsm` non-zero asks for the LSM treatment of directories. NULL on failure ("Cannot open file
   for reading", "File ends prematurely", "Does not contain valid endian value", "Does not contain
   magic key"); a file whose header fails is closed. The reader owns its file. */
VQ_API Tiff_Reader *Open_Tiff_Reader(const char *name, int *big_endian, int lsm) VQ_NOEXCEPT;

/* The next directory with all its tag values and image data, as a new pooled Tiff_IFD, and the
   reader moves past it; NULL on failure (nothing is left behind; the reader has moved past the
   directory once its link was read). Tags, counts and value arrays are in host order; the data
   block holds the strips or tiles one after another, and the offsets tag holds their positions in
   that block.
   Beyond the plain format: every entry table, link, value and LSM sub-block must lie inside the
   file ("File ends prematurely"), sizes being computed in 64 bits; a chunk that starts past the end
   fails the same way, while one that runs past the end is cut there and its count in memory is cut
   too; short strip offsets become longs when the positions in the block need more than 16 bits;
   an offsets tag whose count differs from the counts tag's fails ("IFD does not contain
   compatible offset and byte count tags"); a directory met a second time since the last rewind
   fails with "IFD list contains a loop". In an LSM head the words from index 45 on (some of which
   are not offsets in common files) that name no sub-block inside the file are set to 0 instead of
   failing; a negative sub-block size below index 45 fails with "LSM sub-block has a negative
   size"; a sub-block is never taken shorter than the size field it holds; an LSM tag shorter than
   the 500-byte head is read as if zero-filled to 500 bytes. Entries labelled 0 count as deleted. LZW
   strips of LSM files are measured without being decoded; a strip whose End cannot be found keeps
   its count. */
VQ_API Tiff_IFD *Read_Tiff_IFD(Tiff_Reader *reader) VQ_NOEXCEPT;

/* Skips the next directory (reads only its entry count and its link): 0, or 1 on failure,
   including a directory met a second time since the last rewind ("IFD list contains a loop"). */
VQ_API int Advance_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;

/* Back to the first directory; forgets the directories visited. */
VQ_API void Rewind_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;

/* Non-zero when no directory is left. */
VQ_API int End_Of_Tiff(Tiff_Reader *reader) VQ_NOEXCEPT;

/* The reader's LSM flag. */
VQ_API int Tiff_Is_LSM(Tiff_Reader *reader) VQ_NOEXCEPT;

/* Closes the reader's file; the record stays until Free_ or Kill_, which then close nothing. */
VQ_API void Close_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;

/* A pooled copy at the same place in the chain, with a file descriptor of its own (a duplicate):
   reading through one never moves the other. */
VQ_API Tiff_Reader *Copy_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;
/* Free and Kill close the file first when it is still open. */
VQ_API void Free_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Reader(Tiff_Reader *reader) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Reader(void) VQ_NOEXCEPT;
VQ_API int Tiff_Reader_Usage(void) VQ_NOEXCEPT;

/* ---- Directories ---------------------------------------------------------------------------- */

/* An empty directory with room for num_tags + 10 entries, a 1024-byte value area, no data, in host
   byte order. */
VQ_API Tiff_IFD *Create_Tiff_IFD(int num_tags) VQ_NOEXCEPT;

/* The value of the first entry with that label (its inline value field when it has at most 4
   bytes, else its place in the value area), with *type and *count set when those are not NULL;
   NULL with "No such tag in IFD" when there is none. Writing through the pointer changes the
   directory; the pointer is valid until the next Set_Tiff_Tag or Write_Tiff_IFD of the directory. */
VQ_API void *Get_Tiff_Tag(Tiff_IFD *ifd, int label, int *type, int *count) VQ_NOEXCEPT;

/* Replaces the entry of that label or appends one, copying element size x count bytes from data
   (which may lie in the directory's own value area); 0, or 1 with "Non-positive count" or
   "Invalid type" (0 or above 12), or with "File too large for TIFF" when the value area would pass
   4 GiB. */
VQ_API int Set_Tiff_Tag(Tiff_IFD *ifd, int label, int type, int count, void *data) VQ_NOEXCEPT;

/* Marks the first entry with that label deleted (dropped at the next write); nothing when absent. */
VQ_API void Delete_Tiff_Tag(Tiff_IFD *ifd, int label) VQ_NOEXCEPT;

/* The data block: the strips or tiles one after another. */
VQ_API void *Tiff_IFD_Data(Tiff_IFD *ifd) VQ_NOEXCEPT;

/* Grows the data block to at least size bytes, makes size its length and returns it. */
VQ_API void *Allocate_Tiff_IFD_Data(Tiff_IFD *ifd, size_t size) VQ_NOEXCEPT;

/* 1 when the data block (and an LSM block) are in the byte order opposite to the host's. */
VQ_API int Tiff_IFD_Data_Flip(Tiff_IFD *ifd) VQ_NOEXCEPT;

VQ_API Tiff_IFD *Copy_Tiff_IFD(Tiff_IFD *ifd) VQ_NOEXCEPT;
VQ_API void Pack_Tiff_IFD(Tiff_IFD *ifd) VQ_NOEXCEPT;
VQ_API void Free_Tiff_IFD(Tiff_IFD *ifd) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_IFD(Tiff_IFD *ifd) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_IFD(void) VQ_NOEXCEPT;
VQ_API int Tiff_IFD_Usage(void) VQ_NOEXCEPT;

/* ---- Writing -------------------------------------------------------------------------------- */

/* Opens the file for writing ("wb"); NULL with "Cannot open file for writing". Nothing is written
   until the first directory. */
VQ_API Tiff_Writer *Open_Tiff_Writer(const char *name, int lsm) VQ_NOEXCEPT;

/* Appends the directory with its values and data: 0, or 1 on failure ("Writing IFD's with
   different endians to same file", "First IFD does not contain an LSM info tag", "IFD does not
   contain compatible offset and byte count tags" when the offsets and counts tags differ in length
   or a chunk lies outside the data block, "File too large for TIFF" when the directory would end
   past 2^32 - 1 bytes, "Write to file failed"). Nothing of a refused directory is written. The
   directory itself loses its deleted entries and an ImageDescription beginning with "ImageJ", and
   its entries are sorted by label when their number changed since it was read or made. Short strip
   offsets whose positions would not fit in 16 bits are written as longs. */
VQ_API int Write_Tiff_IFD(Tiff_Writer *writer, Tiff_IFD *ifd) VQ_NOEXCEPT;

/* Ends the chain, appends the first directory's long annotation and closes the file: 0, or 1 with
   "Write to file failed" when a write or the close failed. The record stays until Free_ or Kill_. */
VQ_API int Close_Tiff_Writer(Tiff_Writer *writer) VQ_NOEXCEPT;

/* A pooled copy with a file descriptor of its own (a duplicate of the original's). */
VQ_API Tiff_Writer *Copy_Tiff_Writer(Tiff_Writer *writer) VQ_NOEXCEPT;
VQ_API void Pack_Tiff_Writer(Tiff_Writer *writer) VQ_NOEXCEPT;
/* Free and Kill of a writer that was never closed close its file without finishing it. */
VQ_API void Free_Tiff_Writer(Tiff_Writer *writer) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Writer(Tiff_Writer *writer) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Writer(void) VQ_NOEXCEPT;
VQ_API int Tiff_Writer_Usage(void) VQ_NOEXCEPT;

/* ---- Errors and byte order ------------------------------------------------------------------ */

/* The text of the module's last error, NULL while none has occurred; valid until the next failure. */
VQ_API const char *Tiff_Error_String(void) VQ_NOEXCEPT;

/* 1 on a big-endian host, 0 on a little-endian one. */
VQ_API int Native_Endian(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
