/* The PNG entry points. This build has no PNG support: nothing is ever read as PNG. */
#ifndef VQ_PNG_IO_H
#define VQ_PNG_IO_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

struct Mc_Stack;

/* Ends the process with the fatal ERROR_NA_FUNC (vq_error): PNG is not available. */
VQ_API void Png_Attribute(const char *filepath, int *kind, int *width, int *height) VQ_NOEXCEPT;

/* NULL: PNG is not available. */
VQ_API Stack *Read_Png(const char *filepath) VQ_NOEXCEPT;
VQ_API struct Mc_Stack *Read_Png_M(const char *filepath) VQ_NOEXCEPT;

/* 0: no file is recognised as PNG. */
VQ_API int Is_Png(const char *filepath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
