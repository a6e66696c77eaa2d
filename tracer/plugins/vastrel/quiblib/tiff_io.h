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

#include <stdio.h>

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
   failing, except words 45, 50 and 54 (the high half of DisplayAspectTime, ToolbarFlags and the
   high half of ObjectiveSphereCorrection in common files): when they name no sub-block (word 54
   never does, word 45 only with scan type 5) they keep their value, unless it lies between 500
   and the block's size in memory, where it would read as a sub-block's place, and is set to 0; a
   negative sub-block size below index 45 fails with "LSM sub-block has a negative size"; a
   sub-block is never taken shorter than the size field it holds; an LSM tag shorter than
   the 500-byte head is read as if zero-filled to 500 bytes. Entries labelled 0 count as deleted. LZW
   strips of LSM files are measured without being decoded; a strip whose End cannot be found keeps
   its count. Chunks whose counts (cut at the end) add up past the file's size share bytes: each
   stretch of the file they cover is read once, and they share it in the block, so that a block
   is never larger than the file (their counts then add up past the block's size). Beyond the
   plain format, so that directories naming the same strips cannot make their readers take many
   times the file: a directory whose block would bring the blocks read since the reader was opened
   or rewound past twice the file's size is refused ("Image data of the directories exceeds the
   file"). Directories whose chunks are their own (no two cover the same byte) bring at most the
   file together and always read, also beside directories whose chunks run over theirs (a count
   running to the end of the file) up to another file's worth of blocks; directories that read the
   same bytes again past that (naming the same strips, or sharing a counts array whose counts run
   to the end) stay refused. */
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

/* The data block: the strips or tiles one after another (chunks read from a file where they share
   bytes share them here too). */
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
   offsets whose positions would not fit in 16 bits are written as longs. Chunks whose counts add
   up past the data block's size share bytes: the block is written once, the chunks keep their
   places in it, and nothing is written more than once.
   Beyond the plain format: LSM words 45, 50 and 54 are turned into file positions only when they
   lie between 500 and the block's size (where the reader puts sub-blocks); other values are
   written as they are, so that a first directory read and written again keeps them. */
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

/* ---- Annotation in place, LSM channel tools and listing ------------------------------------ */

/* An open formatted TIFF file whose annotation (tag 36036 of the first directory, the stack text)
   can be rewritten without copying the rest of the file. Pooled like the container's objects:
   Free_ and Kill_ close its file first. */
typedef struct Tiff_Annotator Tiff_Annotator;

typedef enum {
  ANNOTATOR_CANT_OPEN = 0,     /* the file cannot be opened for reading and writing */
  ANNOTATOR_GIBBERISH = 1,     /* not a readable TIFF */
  ANNOTATOR_NOT_FORMATTED = 2, /* the first directory has no annotation tag, or its bytes do not end the file */
  ANNOTATOR_FORMATTED = 3
} Annotator_Status;

/* Presents a two-channel LSM directory as a three-sample RGB one, in place, and returns it: output
   channel `target` (0 to 2) takes input channel `source` (0 or 1), the other two take the other
   input channel; BitsPerSample, PhotometricInterpretation (2), the strip byte counts and the strip
   offsets are rebuilt to match (the data block is unchanged: strips are named twice). A directory of
   1 or 3 samples is returned unchanged; a thumbnail (NewSubfileType bit 0) gives NULL without an
   error text. NULL with "LSM IFD does not contain a New_Sub_File_Type tag", "... a
   Samples_Per_Pixel tag", "LSM IFD contains more than 3 channels", "Arguments to Convert_LSM_2_RGB
   out of range", "LSM IFD does not contain a Bits_Per_Sample tag", "... a Strip_Btye_Counts tag",
   "... a Strip_Offsets tag".
   Beyond the plain format: a BitsPerSample tag with fewer than two values, strip tags whose count is
   odd, below 2 or unequal, or tags of a type other than SHORT or LONG give NULL with "LSM IFD has
   inconsistent channel tags"; every failure is found before anything changes. */
VQ_API Tiff_IFD *Convert_LSM_2_RGB(Tiff_IFD *ifd, int source, int target) VQ_NOEXCEPT;

/* The channel colours of an LSM first directory, one 32-bit value a channel in host order, with
   their number in *nchannels (when not NULL). The array is the module's own, valid until the next
   call. NULL with "IFD does not contain LSM tag".
   Beyond the plain format: the colours' sub-block (word 27 of the info block, 0 meaning absent),
   its count and its colours must lie inside the info block as read, else NULL with "LSM channel
   colors lie outside the info block". */
VQ_API vq_uint32 *Get_LSM_Colors(Tiff_IFD *ifd, int *nchannels) VQ_NOEXCEPT;

/* Whether the file can be annotated in place; the file is closed again. A failure below
   ANNOTATOR_FORMATTED records its reason as the last error.
   Beyond the plain format: the first directory's entries and link must lie inside the file
   ("File ends prematurely"); an annotation tag whose elements are not single bytes, or whose out-of-line bytes
   cover the header or the first directory, counts as not formatted. */
VQ_API Annotator_Status Tiff_Annotation_Status(const char *name) VQ_NOEXCEPT;

/* An annotator holding the file open ("rb+"), when its status is ANNOTATOR_FORMATTED; else NULL
   with the reason as the last error. */
VQ_API Tiff_Annotator *Open_Tiff_Annotator(const char *name) VQ_NOEXCEPT;

/* The annotation, NUL-terminated and owned by the annotator, with *count (when not NULL) its
   length without the closing NUL.
   Beyond the plain format: an annotation stored without a closing NUL (as the stack writer stores
   the stack text) is returned whole rather than one byte short. */
VQ_API char *Get_Tiff_Annotation(Tiff_Annotator *annotator, int *count) VQ_NOEXCEPT;

/* Keeps the first count bytes of anno (which may be the annotator's own text) followed by a NUL
   as the annotation to write; a negative count counts as 0. The file is not touched. */
VQ_API void Set_Tiff_Annotation(Tiff_Annotator *annotator, const char *anno, int count) VQ_NOEXCEPT;

/* Writes the annotation into the file: one of at most 4 bytes into the entry, the file then cut
   where a longer one began (or kept at its size); a longer one at that place, the file then cut
   just after it. The file stays open until the annotator is freed or killed.
   Beyond the plain format: returns 0, or 1 with "Write to file failed" when a write or the cut
   failed ("File too large for TIFF" when a long annotation would start past 4 GiB). */
VQ_API int Close_Tiff_Annotator(Tiff_Annotator *annotator) VQ_NOEXCEPT;

/* A pooled copy with a file descriptor of its own (a duplicate of the original's). */
VQ_API Tiff_Annotator *Copy_Tiff_Annotator(Tiff_Annotator *annotator) VQ_NOEXCEPT;
VQ_API void Pack_Tiff_Annotator(Tiff_Annotator *annotator) VQ_NOEXCEPT;
VQ_API void Free_Tiff_Annotator(Tiff_Annotator *annotator) VQ_NOEXCEPT;
VQ_API void Kill_Tiff_Annotator(Tiff_Annotator *annotator) VQ_NOEXCEPT;
VQ_API void Reset_Tiff_Annotator(void) VQ_NOEXCEPT;
VQ_API int Tiff_Annotator_Usage(void) VQ_NOEXCEPT;

/* Rewrites the file so that it can be annotated: every directory is copied through the container
   (as LSM when the name ends in ".lsm") into a temporary file "$yx_tagger.XXXXXX" in the same
   directory, the first directory gaining an empty annotation (ASCII, one NUL) when it has none.
   0 on success, 1 on failure with the container's last error ("Empty tiff file", "Could not create
   temporary file", or the reader's or writer's).
   Beyond the plain format: the temporary file takes the original's mode bits and replaces it by a
   rename, so there is no moment without a complete file; on any failure the original is untouched
   and the temporary file removed ("Write to file failed" when the rename fails). */
VQ_API int Format_Tiff_For_Annotation(const char *name) VQ_NOEXCEPT;

/* Lists the directory on `output`: "\nIFD (%d tags):\n", then a line per entry with the label's
   name (or "???" for labels up to 253 and "++ label ++" above 342), the count, the type's name and
   up to 7 values (" ..." after the seventh; ASCII text in single quotes with bytes below 32 or
   above 127 as "\xx" in hexadecimal; types other than the integer ones, RATIONAL and ASCII as
   "..."). */
VQ_API void Print_Tiff_IFD(Tiff_IFD *ifd, FILE *output) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
