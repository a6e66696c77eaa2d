/* Stack documents: where a stack comes from (a TIFF, LSM or raw file, a plane series or an image
   list), with its resolution, unit, offset and channel. */
#ifndef VQ_STACK_DOCUMENT_H
#define VQ_STACK_DOCUMENT_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Source types. */
#define STACK_DOC_TIF_FILE 0
#define STACK_DOC_LSM_FILE 1
#define STACK_DOC_FILE_BUNDLE 2
#define STACK_DOC_RAW_FILE 3
#define STACK_DOC_SWC_FILE 4
#define STACK_DOC_FILE_LIST 5
#define STACK_DOC_UNDEFINED 6

/* ci is the source: for types 0, 1, 3 and 4 a path string (malloc) owned by the document; for
   type 2 a File_Bundle_S record (malloc) owned with its prefix and suffix; for type 5 a File_List
   the document does not own; null otherwise. channel is the channel to import, -1 for all. */
typedef struct Stack_Document {
  int type;
  double resolution[3];
  char unit;
  double offset[3];
  int channel;
  void *ci;
} Stack_Document;

/* A new document (Guarded_Malloc, label "New_Stack_Document"), released with
   Kill_Stack_Document: type STACK_DOC_UNDEFINED, resolution 1, 1, 1, unit 'p', offset 0, 0, 0,
   channel -1, ci null. */
VQ_API Stack_Document *New_Stack_Document(void) VQ_NOEXCEPT;

/* Cleans doc, then sets its type and source: type 2 moves the File_Bundle_S given into a new
   record (the document takes over its prefix and suffix strings; the caller keeps the record it
   passed), type 5 stores the list pointer, types 0, 1, 3, 4 store a copy of the string, and any
   other type keeps ci null. Beyond the plain rule: a null ci leaves the source null for every
   type, and ci may be doc's own source (a path re-set under another type is copied before the
   old one is freed; a bundle document given its own bundle stays as it is). */
VQ_API void Set_Stack_Document(Stack_Document *doc, int type, void *ci) VQ_NOEXCEPT;

/* A new document with every field of doc; the source copied deeply for types 0 to 4
   (Copy_File_Bundle_S for type 2, a string copy otherwise) and shared for type 5. Null for null.
   Beyond the plain rule: a document of types 0 to 4 without a source copies as one without a
   source instead of reading through null. */
VQ_API Stack_Document *Copy_Stack_Document(const Stack_Document *doc) VQ_NOEXCEPT;

/* Frees the owned source (types 0 to 4; for type 2 Clean_File_Bundle_S and the record), then sets
   ci null and type STACK_DOC_UNDEFINED; the other fields stay. Null is ignored. */
VQ_API void Clean_Stack_Document(Stack_Document *doc) VQ_NOEXCEPT;
/* Frees the record only (null ignored). */
VQ_API void Delete_Stack_Document(Stack_Document *doc) VQ_NOEXCEPT;
/* Clean and Delete (null ignored). */
VQ_API void Kill_Stack_Document(Stack_Document *doc) VQ_NOEXCEPT;

/* A new Stack (Kill_Stack) read from the source, or null. With channel -1: type 0 Read_Stack,
   type 1 Read_Lsm_Stack(path, -1), type 2 Read_Stack_Planes_S, type 3 Read_Raw_Stack, type 5
   Read_Image_List; with another channel: Read_Sc_Stack, Read_Lsm_Stack, Read_Stack_Planes_Sc and
   Read_Raw_Stack_C with that channel, Read_Image_List for type 5. Types 4 and 6 (and any other)
   give null. The readers fail as they do (the TIFF reader ends the process on a file it cannot
   read). Beyond the plain rule: a null document or a null source gives null. */
VQ_API Stack *Import_Stack_Document(const Stack_Document *doc) VQ_NOEXCEPT;

/* The source's path, owned by the document (or the list): types 0, 1 and 3 the path, type 2 the
   bundle's prefix, type 5 the first path of a non-empty list; null otherwise (a null document
   among them). */
VQ_API const char *Stack_Document_File_Path(const Stack_Document *doc) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
