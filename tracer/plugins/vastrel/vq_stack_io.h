/* Text dumps of a stack to standard output. */
#ifndef VQ_STACK_IO_H
#define VQ_STACK_IO_H

#include "image_lib.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* "Width: %d; Height: %d; Depth: %d; Kind: %d\n", or "NULL stack\n" for a null stack. */
VQ_API void Print_Stack_Info(const Stack *stack) VQ_NOEXCEPT;

/* The info line, then per plane "Slice %d:\n" and one line per row, each value printed with "%u"
   (GREY, GREY16) or "%.4f" (FLOAT32, FLOAT64, C locale) and followed by a blank; every plane ends
   with an empty line. Other kinds print "Unsupported stack kind in Print_Stack()\n" to standard
   error after the info line. */
VQ_API void Print_Stack(const Stack *stack) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
