/* Stack documents: where a stack comes from (a TIFF, LSM or raw file, a plane series or an image
   list), with its resolution, unit, offset and channel. */
#ifndef VQ_STACK_DOCUMENT_H
#define VQ_STACK_DOCUMENT_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Stack_Document Stack_Document;

VQ_EXTERN_C_END

#endif
