// What the size query of stack files and the plane-series readers share about documents. Inline
// over the exported operations, so that tests reach the document cases that only an XML document
// would lead to.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vq_image_io.h"
#include "vq_stack_document.h"
#include "vq_stack_lsm.h"
#include "vq_stack_series.h"
#include "vq_utilities.h"
#include "vqp_checked.hpp"

namespace vq {

// The planes of the series that exist, counted from plane 0 and stopping at the first missing
// file, after the plane numbered last_num, or at the largest number an int holds. The names come
// from a descriptor: a plane that is no readable regular file (a FIFO, a device) counts as missing.
inline int count_series_planes(const File_Bundle_S *bundle) noexcept
{
  int n = 0;
  for (;;) {
    char *name = Sprint_File_Bundle_S(bundle, n, nullptr);
    const bool exists = readable_regular_file(name);
    free(name);
    if (!exists) {
      return n;
    }
    const int64_t number = int64_t{bundle->first_num} + n;
    ++n;
    if (number == bundle->last_num || number == INT32_MAX || n == INT32_MAX) {
      return n;
    }
  }
}

// size = width, height, depth of the stack a document names, without reading its voxels: type 0
// by Tiff_Size of its path, type 1 by Lsm_Size; type 2 the size of the series' first plane
// (Stack_Size_F of its name) with depth the number of planes, or 0, 0, 0 when the series has no
// plane. Any other type, a null document or a null source leaves size untouched. A TIFF in
// Orientation 5 to 8 answers width and height as Import_Stack_Document returns them (Tiff_Size);
// an LSM file answers its information block, which its import need not return.
inline void stack_document_size(const Stack_Document *doc, int *size) noexcept
{
  if (doc == nullptr || doc->ci == nullptr) {
    return;
  }
  if (doc->type == STACK_DOC_TIF_FILE) {
    Tiff_Size(static_cast<const char *>(doc->ci), size);
  } else if (doc->type == STACK_DOC_LSM_FILE) {
    Lsm_Size(static_cast<const char *>(doc->ci), size);
  } else if (doc->type == STACK_DOC_FILE_BUNDLE) {
    const auto *bundle = static_cast<const File_Bundle_S *>(doc->ci);
    const int count = count_series_planes(bundle);
    if (count == 0) {
      size[0] = size[1] = size[2] = 0;
      return;
    }
    char *first = Sprint_File_Bundle_S(bundle, 0, nullptr);
    Stack_Size_F(first, size);
    free(first);
    size[2] = count;
  }
}

}  // namespace vq
