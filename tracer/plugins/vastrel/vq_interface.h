/* A console prompt for one number. */
#ifndef VQ_INTERFACE_H
#define VQ_INTERFACE_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Prints message ("%s", no line end added), then reads standard input: blanks (space, tab and
   the other white space but the newline) are skipped, and a newline or the end of input before
   anything else ends the prompt with 0 and nothing stored. Otherwise one number is scanned with
   "%lf" into the double that data points to, whatever format says (format is not used). The
   rest of the input is then discarded up to and including the first newline or tab, or to the
   end of input. Returns 1 when a number was stored.
   Beyond the written rule, which returns 1 whenever the line held something: 0, with data
   untouched, when the input held no number, so that a caller never takes an unset double for the
   user's. */
VQ_API int Input_Dialog(const char *message, const char *format, void *data) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
