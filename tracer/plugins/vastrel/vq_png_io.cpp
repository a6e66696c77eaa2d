/*
 * Gives the PNG entry points fixed outcomes that do not depend on the path or open a file.
 */
#include "vq_png_io.h"

#include "vq_error.h"

extern "C" void Png_Attribute(const char *, int *, int *, int *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" Stack *Read_Png(const char *) noexcept { return nullptr; }

extern "C" struct Mc_Stack *Read_Png_M(const char *) noexcept { return nullptr; }

extern "C" int Is_Png(const char *) noexcept { return 0; }
