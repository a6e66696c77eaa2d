/* File lists: the paths of a directory's files with one extension, ordered by the number in
   their names. */
#ifndef VQ_FILE_LIST_H
#define VQ_FILE_LIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* One path slot: at most 499 characters and the terminating NUL. */
typedef char File_Path_String_t[500];

/* file_number paths in one block of slots, owned by the list. */
typedef struct File_List {
  int file_number;
  File_Path_String_t *file_path;
} File_List;

/* A new empty list (Guarded_Malloc, label "New_File_List"); released with Kill_File_List. */
VQ_API File_List *New_File_List(void) VQ_NOEXCEPT;
/* file_number 0 and no block; an existing block is not freed. */
VQ_API void Default_File_List(File_List *list) VQ_NOEXCEPT;
/* A new list of n slots (for n > 0 a block of n x 500 bytes, label "Make_File_List") whose paths
   are not initialised. */
VQ_API File_List *Make_File_List(int n) VQ_NOEXCEPT;
/* A new list with the same paths; null for null. */
VQ_API File_List *Copy_File_List(const File_List *list) VQ_NOEXCEPT;
/* Frees the block and leaves the list empty, as Default_File_List does. */
VQ_API void Clean_File_List(File_List *list) VQ_NOEXCEPT;
/* Frees the record only; null does nothing. */
VQ_API void Delete_File_List(File_List *list) VQ_NOEXCEPT;
/* Clean and Delete; null does nothing. */
VQ_API void Kill_File_List(File_List *list) VQ_NOEXCEPT;
/* Prints "%d files\n" with the count, then each path on a line of its own; null prints nothing. */
VQ_API void Print_File_List(const File_List *list) VQ_NOEXCEPT;

/* The paths "dir_path/name" of the entries of dir_path whose extension (the text after the last
   '.') equals ext, in the directory's listing order; a '/' is inserted even when dir_path ends in
   one. list is emptied and refilled and returned, or a new list is made when list is null.
   A directory that cannot be listed gives an empty list (after dir_fnum's message). An entry whose
   path would exceed 499 characters is skipped with a line on standard error, and file_number is
   the number of paths filled: never more than the count taken first, fewer when entries were
   skipped or removed meanwhile (the slots are allocated for that count). */
VQ_API File_List *File_List_Load_Dir(const char *dir_path, const char *ext, File_List *list) VQ_NOEXCEPT;

/* Orders the paths ascending by the last run of digits in the whole path (String_Last_Integer;
   a path without digits counts -1 and comes first). The sort is not stable: paths with equal
   numbers come in the order the quicksort leaves them. Nothing for null or fewer than 2 paths. */
VQ_API void File_List_Sort_By_Number(File_List *list) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
