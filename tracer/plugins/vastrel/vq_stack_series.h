/* Plane series: stacks stored one file per plane, as a numbered series (prefix, zero-padded
   number, suffix) named by its first file or by a ".fbd" descriptor, or as an explicit file list
   (whole, cropped to the box of their content, or cropped to a mask); and the small one-plane
   raw formats.

   Every plane is read through the dispatching readers (vq_image_io.h), so a missing or bad plane
   file fails as those do. Beyond the plain rules: a plane of another size or kind than the first
   gives NULL after "%s: %s\n" with the plane's path and "planes differ in size or kind", the
   partial result released (the pools are emptied all the same). */
#ifndef VQ_STACK_SERIES_H
#define VQ_STACK_SERIES_H

#include "image_lib.h"
#include "vq_common.h"
#include "vq_file_list.h"
#include "vq_mc_stack.h"

VQ_EXTERN_C_BEGIN

/* A numbered series: plane i is "%s%0*d%s" (prefix, num_width, first_num + i, suffix), or
   "%s%0*d.tif" when suffix is NULL. last_num is the number of the last plane, or -1 for a series
   that ends at the first missing file. prefix and suffix are owned (malloc). */
typedef struct File_Bundle_S {
  char *prefix;
  char *suffix;
  int num_width;
  int first_num;
  int last_num;
} File_Bundle_S;

/* Gives the bundle an empty 200-byte prefix and an empty 10-byte suffix, and numbers 0 (last_num
   -1). */
VQ_API void initfb(File_Bundle_S *fb) VQ_NOEXCEPT;
/* Frees prefix and suffix (either may be NULL). */
VQ_API void freefb(File_Bundle_S *fb) VQ_NOEXCEPT;
/* Frees prefix and suffix when present and sets them to NULL. */
VQ_API void Clean_File_Bundle_S(File_Bundle_S *fb) VQ_NOEXCEPT;
/* A new bundle (free it with Clean_File_Bundle_S and free) with copies of src's strings and
   numbers. Beyond the plain rule: strings of any length, and a NULL suffix stays NULL. */
VQ_API File_Bundle_S *Copy_File_Bundle_S(const File_Bundle_S *src) VQ_NOEXCEPT;

/* Reads a descriptor file of "key = value" lines (keys prefix, suffix, num_width, first_num;
   spaces around both trimmed, other lines ignored, the last of repeated keys wins) into fb
   (initfb beforehand); last_num is not touched. 1 when at least four recognised key lines were
   read, else 0 (also when the file does not open).
   Beyond the plain format: lines and values of any length, and only a final "\n", "\r" or
   "\r\n" is removed from a line (a last line without a line end keeps its last character). */
VQ_API int Load_Fbdf(const char *filePath, File_Bundle_S *fb) VQ_NOEXCEPT;

/* The series that file_name starts: prefix = the text before the digits that stand before a final
   ".tif" or ".TIF", suffix NULL, num_width = their count, first_num = their value, last_num -1.
   A name without the extension prints "Invalid file: 1st file in stack does not have .tif
   extension\n", one without digits "Invalid file: No number sequence in stack file names\n", on
   standard error, and parsing goes on. The bundle is one process-wide record, overwritten by the
   next call; the caller neither frees nor keeps it. */
VQ_API File_Bundle_S *Parse_Stack_Name_S(const char *file_name) VQ_NOEXCEPT;

/* Plane i's name into name, which must hold it, or into a new string (free) when name is NULL;
   returns the name.
   Beyond the plain rule: NULL, with name untouched, when the name would have PATH_MAX characters
   or more (a num_width beyond +-PATH_MAX included), as no file can carry it; the series readers
   then find no plane and give NULL. */
VQ_API char *Sprint_File_Bundle_S(const File_Bundle_S *bundle, int i, char *name) VQ_NOEXCEPT;

/* The planes from plane 0 while each file exists (up to last_num), each read with Read_Stack_U
   and its first plane kept; NULL when there is none or a plane does not read. A new Stack
   (Kill_Stack); the Stack pool's free list is emptied at the end.
   Beyond the plain rule: a plane counts as existing only when it is a readable regular file, so
   a FIFO (which would wait for a writer) or a device ends the series as a missing file does, for
   this reader, the two below and the size of a stack document naming a series; a plane whose
   name is itself a ".fbd" descriptor gives NULL after "%s: %s\n" with its path and "nested
   plane-series descriptor"; a series ends at number 2147483647 (the largest int), for this reader
   and the two below. */
VQ_API Stack *Read_Stack_Planes_S(const File_Bundle_S *bundle) VQ_NOEXCEPT;

/* The planes counted as Read_Stack_Planes_S counts them, each read with Read_Mc_Stack (all
   channels): a new Mc_Stack (Kill_Mc_Stack) of plane 0's kind, size and channel count, channel c
   of plane i in plane i of channel c. NULL when there is no plane or a plane does not read. */
VQ_API Mc_Stack *Read_Stack_Planes_M(const File_Bundle_S *bundle) VQ_NOEXCEPT;

/* The planes read with Read_Image (first TIFF image): a COLOR plane gives its byte `channel` (0
   red, 1 green, 2 blue) as GREY, other kinds are copied whole. NULL without a plane. The Image
   pool's free list is emptied at the end.
   Beyond the plain rule: a channel outside 0..2 on COLOR planes gives NULL after "wrong channel:
   multi-channel image can not be read\n". */
VQ_API Stack *Read_Stack_Planes_Sc(const File_Bundle_S *bundle, int channel) VQ_NOEXCEPT;

/* File j of the list read with Read_Stack_U, its first plane becoming plane j; NULL for an empty
   list or a file that does not read. The Stack pool's free list is emptied at the end. */
VQ_API Stack *Read_Image_List(const File_List *list) VQ_NOEXCEPT;

/* The files z0..z1 of the box Stack_Bound_Box_F_M gives, each cropped to the box's x and y range;
   NULL for an empty list or when no file has a non-zero voxel. */
VQ_API Stack *Read_Image_List_Bounded(const File_List *list) VQ_NOEXCEPT;

/* Every file ANDed with the one-plane mask (Stack_And: voxels become 0 or 1); the files from the
   first to the last with a voxel left, cropped to the mask's box. NULL when none is left. */
VQ_API Stack *Read_Image_List_Bounded_M(const File_List *list, const Stack *mask) VQ_NOEXCEPT;

/* The plane raw format: int32 width, int32 height, then width x height bytes (GREY). A file that
   does not open ends the process (Guarded_Fopen).
   Beyond the plain format: negative sizes or a file shorter than its sizes say give NULL after
   "Failed to read %s" on standard error. */
VQ_API Stack *Read_Dranok_Raw_Stack_Plane(const char *filepath) VQ_NOEXCEPT;
/* Writes a GREY stack of depth 1 in that format; other stacks are the fatal ERROR_DATA_TYPE. */
VQ_API void Write_Dranok_Raw_Stack_Plane(const char *filepath, const Stack *stack) VQ_NOEXCEPT;
/* The plane raw format as a new GREY Image; NULL after "Failed to read %s" when the file does not
   open. Beyond the plain format: also for negative sizes or a short file. */
VQ_API Image *Read_Em_Raw(const char *filename) VQ_NOEXCEPT;
/* A headerless plane of width x height voxels of kind after offset skipped bytes, as a new Image;
   NULL after "Failed to read %s" when the file does not open. Beyond the plain format: also when
   the file is shorter than offset plus the plane, or a size is negative. */
VQ_API Image *Read_Raw(const char *filename, int kind, int width, int height, int offset) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
