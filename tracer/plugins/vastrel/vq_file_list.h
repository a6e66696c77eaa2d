/* File lists: a number of paths held in fixed 500-byte slots, such as the planes of an image
   list. */
#ifndef VQ_FILE_LIST_H
#define VQ_FILE_LIST_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* One NUL-terminated path of at most 499 characters. */
typedef char File_Path_String_t[500];

/* file_number paths in one block of file_number slots, owned by the list. */
typedef struct File_List {
  int file_number;
  File_Path_String_t *file_path;
} File_List;

VQ_EXTERN_C_END

#endif
