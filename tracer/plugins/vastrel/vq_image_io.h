/* Format dispatch by file-name ending: the road by which every stack enters and leaves the
   library. Readers and writers pick one format from the exact tail of the path (LSM, ".fbd"
   plane-series descriptor, raw and packbits-difference stacks, ".nsp" neuron masks, otherwise
   TIFF); size and attribute queries answer without reading voxels. A stack's integer offset in a
   larger volume travels in TIFF as the LONG tags 31232, 31233, 31234 of the first directory, and
   its text as tag 36036 (BYTE, no NUL, only when not empty). */
#ifndef VQ_IMAGE_IO_H
#define VQ_IMAGE_IO_H

#include "image_lib.h"
#include "tiff_image.h"
#include "tiff_io.h"
#include "vq_common.h"
#include "vq_mc_stack.h"

VQ_EXTERN_C_BEGIN

/* Extension tests: 1 when the path ends exactly in one of the tails (case as listed), else 0
   (also for NULL). Is_Tiff: "tif", "TIF", "tiff", "TIFF", no dot needed. Is_Lsm: ".lsm", ".LSM",
   path of at least 5 characters. Is_Fbdf: ".fbd", ".FBD", at least 5. Is_Raw: ".raw", ".RAW" (at
   least 5) or ".kzmraw", ".KZMRAW" (at least 8). Is_Kzmpbd: ".kzmpbd", ".KZMPBD" (at least 8) or
   ".pbd", ".PBD" (at least 4). Is_Nsp: ".nsp", ".NSP", at least 4. */
VQ_API int Is_Tiff(const char *filepath) VQ_NOEXCEPT;
VQ_API int Is_Lsm(const char *filepath) VQ_NOEXCEPT;
VQ_API int Is_Fbdf(const char *filepath) VQ_NOEXCEPT;
VQ_API int Is_Raw(const char *filepath) VQ_NOEXCEPT;
VQ_API int Is_Kzmpbd(const char *filepath) VQ_NOEXCEPT;
VQ_API int Is_Nsp(const char *filepath) VQ_NOEXCEPT;

/* A new Stack (Kill_Stack) read from the file, or NULL. First match wins: a missing file prints
   "The file %s cannot be found.\n" on standard error and gives NULL; Is_Lsm: Read_Lsm_Stack of all
   channels; Is_Fbdf: the series the descriptor names (Load_Fbdf, Read_Stack_Planes_S); extension
   "xml": Read_Xml_Stack (not available: fatal ERROR_NA_FUNC); "png": NULL (no PNG support);
   Is_Raw: Read_Mc_Stack of all channels, one channel becoming a Stack of its own kind and three
   GREY channels a COLOR stack (any other count gives NULL); Is_Nsp: the label stack of the neuron
   masks (GREY16, neuron i labelled i + 1); otherwise the TIFF reader Read_Stack, whose failures
   are fatal.
   Beyond the plain rules: a descriptor that does not load (fewer than four keys) gives NULL;
   packbits-difference names (Is_Kzmpbd) are read like raw ones (they used to reach the TIFF
   reader and end the process); a neuron-mask file whose label stack would pass VQ_NSP_MAX_VOXELS
   voxels (vq_region.h), or cannot be allocated, gives NULL with Neuron_To_Stack's message instead
   of ending the process; one with a run that begins past the label stack's voxels gives NULL
   after "Neuron %d of %s has a run beyond the label stack\n" (1-based, the path) on standard
   error; a run partly beyond is cut at the stack's end at no cost (Region_Label_Stack). */
VQ_API Stack *Read_Stack_U(const char *filepath) VQ_NOEXCEPT;

/* A new multichannel record (Kill_Mc_Stack) or NULL; channel -1 asks for all channels, otherwise
   for one (the result then has one channel). First match wins:
   - Is_Raw: the raw stack reader. A file of endian code 'B' has its voxel size, sizes and voxels
     byte-swapped into the machine's order (vq_stack_raw.h says why the voxels are). A channel at
     or beyond the count prints "wrong channel: multi-channel image can not be read\n" and gives
     NULL. A wrong magic or voxel size is the fatal ERROR_IO_FORMAT; a header or voxel block the
     file does not hold prints
     "num of voxel: %zd\nactual readed voxel: %zd\n", perror("fread") and "ferror: %d  feof: %d\n",
     then gives NULL when all channels were asked for and is the fatal ERROR_IO_READ otherwise. A
     file that does not open ends the process (Guarded_Fopen).
   - extension "xml": Read_Xml_Stack (not available: fatal ERROR_NA_FUNC).
   - Is_Lsm or Is_Tiff: the TIFF directories (LSM mode for LSM names, thumbnails skipped): kind =
     the value size of the first plane, one plane per directory, all channels when channel < 0 and
     the file has several, else one (a one-channel file gives its channel whatever is asked). Open
     and decoding failures are fatal as in Read_Lsm_Stack. The Tiff_Image and Tiff_IFD pools are
     emptied at the end.
   - Is_Kzmpbd: Read_Kzmpbd. Is_Nsp: the label stack of the neuron masks as one channel (NULL
     where Read_Stack_U gives NULL for it).
   - Any other name: NULL.
   Beyond the plain rules: on the TIFF road a channel at or beyond a several-channel file's count
   gives NULL after "wrong channel: multi-channel image can not be read\n", and a plane of another
   size or kind NULL after "%s: %s\n" with the path and "planes differ in size or kind". */
VQ_API Mc_Stack *Read_Mc_Stack(const char *filepath, int channel) VQ_NOEXCEPT;

/* Writes the record by the name's ending; metafile may be NULL.
   - Is_Raw: the raw stack writer with the record's channel count and all channels' bytes in order
     (a COLOR record as three GREY channels red, green, blue per channel), with Write_Raw_Stack's
     chunks and write-failure report.
   - One channel: that channel, with an empty text, through Write_Stack_U(filepath, ., metafile).
   - Several channels: one directory per plane holding every channel (Mc_Stack_Tiff_Image), as LSM
     when Is_Lsm (plane 0 with the template taken from metafile as Write_Stack_U takes it), else as
     TIFF; plane 0 gets the offset tags of an "@offset" metafile holding at least three integers.
   Beyond the plain rules: an LSM without template gets a made information block (as
   Write_Lsm_Stack makes one); a file the container cannot write stops with its text on standard
   error and the fatal ERROR_IO_WRITE. */
VQ_API void Write_Mc_Stack(const char *filepath, const Mc_Stack *stack, const char *metafile) VQ_NOEXCEPT;

/* Plane z of every channel as a TIFF channel (CHAN_BLACK, 8 x kind bits, float for FLOAT32 and
   unsigned otherwise), appended to image or to a new pooled Tiff_Image of the record's width and
   height (Kill_Tiff_Image); returns the image. Kinds other than GREY, GREY16 and FLOAT32 are the
   fatal ERROR_DATA_TYPE, a plane outside the record the fatal ERROR_DATA_VALUE, a given image of
   another size the fatal ERROR_DATA_COMPTB. */
VQ_API struct Tiff_Image *Mc_Stack_Tiff_Image(const Mc_Stack *stack, int z, struct Tiff_Image *image) VQ_NOEXCEPT;

/* One channel of the file as a new Stack, NULL when the file does not exist. Is_Raw:
   Read_Raw_Stack_C. "png": channel 0 is NULL (no PNG support), others NULL. Any other name goes through the TIFF directories (LSM mode
   when Is_Lsm, thumbnails skipped): a Stack of the first plane's value size, one plane per
   directory, holding the asked channel (a one-channel file gives its channel whatever is asked).
   Beyond the plain rules: channel < 0 on a file of several channels takes channel 0; a channel at
   or beyond a several-channel file's count gives NULL after "wrong channel: multi-channel image
   can not be read\n"; a plane of another size or kind gives NULL after "%s: %s\n" with the path and
   "planes differ in size or kind". */
VQ_API Stack *Read_Sc_Stack(const char *filepath, int channel) VQ_NOEXCEPT;

/* Writes the stack by the name's ending; metafile may be NULL. Is_Raw: Write_Raw_Stack. Is_Lsm:
   the first non-thumbnail directory of the LSM file metafile (when given, not starting with '@' and opening as LSM) is
   the template of Write_Lsm_Stack (a metafile of thumbnails only is the fatal ERROR_IO_READ).
   Otherwise TIFF: with a metafile starting with "@offset" that holds at least three integers (a
   '-' directly before digits negates them) Write_Stack_With_Offset, else Write_Stack. */
VQ_API void Write_Stack_U(const char *filepath, const Stack *stack, const char *metafile) VQ_NOEXCEPT;

/* Plane 0 through Write_Tiff_With_Offset, later planes through Write_Tiff; nothing for a NULL
   stack or depth 0. A file that does not open or write stops with "Error writing Tif: '%s'\n"
   through the image library's error exit.
   Beyond the plain rules: a FLOAT64 stack stops the same way, nothing written. */
VQ_API void Write_Stack_With_Offset(const char *file_name, const Stack *stack, int x, int y, int z) VQ_NOEXCEPT;

/* Appends the image as one uncompressed directory carrying the offset tags (and the image's text
   as tag 36036 when not empty). Channels by kind: GREY and GREY16 one CHAN_BLACK channel of 8 or
   16 bits, COLOR three 8-bit channels red, green, blue, FLOAT32 one float channel. FLOAT64 and a
   directory that does not write stop as Write_Stack_With_Offset does. */
VQ_API void Write_Tiff_With_Offset(Tiff *tiff, const Image *image, int x, int y, int z) VQ_NOEXCEPT;

/* size = width, height, depth of a stack file without reading its voxels: Is_Tiff by Tiff_Size,
   Is_Lsm by Lsm_Size, Is_Raw by Raw_Size; extension "xml" by the stack document the file holds
   (Xml_Read_Stack_Document, not available in this build: the fatal ERROR_NA_FUNC): type 0 by
   Tiff_Size of its path, type 1 by Lsm_Size, type 2 the size of the series' first plane with depth
   the number of planes (counted as Read_Stack_Planes_S counts them), the document killed after;
   any other name or document type leaves size untouched. Beyond the plain rule: a series without
   a plane gives 0, 0, 0 rather than asking the size of a file that does not exist, and a TIFF in
   Orientation 5 to 8 answers width and height exchanged, as its read returns them (Tiff_Size).
   An LSM file answers its information block's dimensions (Lsm_Size), which the read need not
   return. */
VQ_API void Stack_Size_F(const char *filepath, int *size) VQ_NOEXCEPT;

/* size = ImageWidth and ImageLength of the first directory and the number of directories
   (thumbnails included); 0, 0, 0 when the file does not open or its first directory does not
   read. Missing or malformed size tags are the fatal ERROR_DATA_VALUE.
   Beyond the plain rule: width and height are those of image_ifd_size, exchanged for Orientation
   5 to 8, so that they are the sizes the readers return and a buffer allocated by them has the
   shape of the read. */
VQ_API void Tiff_Size(const char *filepath, int *size) VQ_NOEXCEPT;

/* The single value of the tag, with *error 0; else 0 with *error 1 (absent), 2 (count not 1) or 3
   (type neither SHORT nor LONG). A LONG above INT_MAX gives INT_MAX. */
VQ_API int get_integer_tag(Tiff_IFD *ifd, int label, int *error) VQ_NOEXCEPT;

/* size[0], size[1] = ImageWidth, ImageLength of the directory; either failing in get_integer_tag
   is the fatal ERROR_DATA_VALUE.
   Beyond the plain rule: for Orientation 5 to 8, which Extract_Image_From_IFD transposes, the two
   are exchanged (size[0] = ImageLength), so that they are the decoded image's width and height. */
VQ_API void image_ifd_size(Tiff_IFD *ifd, int *size) VQ_NOEXCEPT;

/* Determine_Kind of the first directory (LSM layout when is_lsm); failures are fatal as Open_Tiff's. */
VQ_API int Tiff_Kind(const char *filepath, int is_lsm) VQ_NOEXCEPT;

/* Tiff_Kind, then the sizes of Lsm_Size (is_lsm: the information block's, which the read need not
   return) or Tiff_Size (for a TIFF in Orientation 5 to 8, width and height exchanged as the read
   returns them). */
VQ_API void Tiff_Attribute(const char *filepath, int is_lsm, int *kind, int *width, int *height, int *depth) VQ_NOEXCEPT;

/* The offset tags of a TIFF's first directory (each absent one 0, the LONG read as signed);
   0, 0, 0 for names that are not Is_Tiff. A file that does not open is fatal as Open_Tiff's. */
VQ_API void Read_Stack_Offset(const char *filepath, int *x, int *y, int *z) VQ_NOEXCEPT;

/* Not available in this build: the fatal ERROR_NA_FUNC. */
VQ_API void Print_Tiff_Info(const char *filepath) VQ_NOEXCEPT;
VQ_API Stack *Read_Xml_Stack(const char *filepath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
