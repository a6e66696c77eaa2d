/*
 * Records where a stack comes from and reads it on demand. The type field says what ci points to
 * and whether the document frees it: an owned path string, an owned bundle record, or a borrowed
 * file list. Setting a source builds the new one, cleans the old one, then stores type and source
 * together, since a mismatch would release ci the wrong way. Importing and path lookup just read
 * the record. A new type therefore has to be handled alike in cleaning, setting and copying.
 */
#include "vq_stack_document.h"

#include <cstdlib>
#include <cstring>

#include "vq_file_list.h"
#include "vq_guarded.h"
#include "vq_image_io.h"
#include "vq_stack_lsm.h"
#include "vq_stack_raw.h"
#include "vq_stack_series.h"

namespace {

char *copy_path(const char *s, const char *label) noexcept
{
  const size_t n = strlen(s);
  char *c = static_cast<char *>(Guarded_Malloc(n + 1, label));
  memcpy(c, s, n + 1);
  return c;
}

// Decides between free and leaving ci alone, so it has to match what Set_Stack_Document and
// Copy_Stack_Document allocate. SWC paths are owned too, although Import_Stack_Document reads
// nothing from them.
bool owns_path(int type)
{
  return type == STACK_DOC_TIF_FILE || type == STACK_DOC_LSM_FILE || type == STACK_DOC_RAW_FILE ||
         type == STACK_DOC_SWC_FILE;
}

}  // namespace

extern "C" Stack_Document *New_Stack_Document(void) noexcept
{
  auto *doc = static_cast<Stack_Document *>(Guarded_Malloc(sizeof(Stack_Document), "New_Stack_Document"));
  *doc = Stack_Document{STACK_DOC_UNDEFINED, {1.0, 1.0, 1.0}, 'p', {0.0, 0.0, 0.0}, -1, nullptr};
  return doc;
}

extern "C" void Clean_Stack_Document(Stack_Document *doc) noexcept
{
  if (doc == nullptr) {
    return;
  }
  if (doc->ci != nullptr) {
    if (owns_path(doc->type)) {
      free(doc->ci);
    } else if (doc->type == STACK_DOC_FILE_BUNDLE) {
      Clean_File_Bundle_S(static_cast<File_Bundle_S *>(doc->ci));
      free(doc->ci);
    }
  }
  // Reset after the type has chosen the release, so a second Clean finds null and frees nothing.
  doc->ci = nullptr;
  doc->type = STACK_DOC_UNDEFINED;
}

extern "C" void Delete_Stack_Document(Stack_Document *doc) noexcept { free(doc); }

extern "C" void Kill_Stack_Document(Stack_Document *doc) noexcept
{
  Clean_Stack_Document(doc);
  Delete_Stack_Document(doc);
}

extern "C" void Set_Stack_Document(Stack_Document *doc, int type, void *ci) noexcept
{
  // Without this return the new record would share its strings with the old one, and the Clean
  // below would release them under it.
  if (ci != nullptr && ci == doc->ci && type == doc->type && type == STACK_DOC_FILE_BUNDLE) {
    return;
  }
  // The new source is made before the old one goes, so that ci may be the document's own.
  void *source = nullptr;
  if (ci != nullptr) {
    if (owns_path(type)) {
      source = copy_path(static_cast<const char *>(ci), "Set_Stack_Document");
    } else if (type == STACK_DOC_FILE_BUNDLE) {
      // The record is copied but its strings are not: they change owner, so a caller that also
      // cleans its own record would free them twice.
      auto *fb = static_cast<File_Bundle_S *>(Guarded_Malloc(sizeof(File_Bundle_S), "Set_Stack_Document"));
      *fb = *static_cast<const File_Bundle_S *>(ci);
      source = fb;
    } else if (type == STACK_DOC_FILE_LIST) {
      source = ci;
    }
  }
  Clean_Stack_Document(doc);
  doc->type = type;
  doc->ci = source;
}

extern "C" Stack_Document *Copy_Stack_Document(const Stack_Document *doc) noexcept
{
  if (doc == nullptr) {
    return nullptr;
  }
  auto *copy = static_cast<Stack_Document *>(Guarded_Malloc(sizeof(Stack_Document), "Copy_Stack_Document"));
  *copy = *doc;
  // The assignment above copied the pointer as well; owned sources are replaced here, while a file
  // list stays shared.
  if (doc->ci != nullptr) {
    if (owns_path(doc->type)) {
      copy->ci = copy_path(static_cast<const char *>(doc->ci), "Copy_Stack_Document");
    } else if (doc->type == STACK_DOC_FILE_BUNDLE) {
      copy->ci = Copy_File_Bundle_S(static_cast<const File_Bundle_S *>(doc->ci));
    }
  }
  return copy;
}

extern "C" Stack *Import_Stack_Document(const Stack_Document *doc) noexcept
{
  if (doc == nullptr || doc->ci == nullptr) {
    return nullptr;
  }
  const char *path = static_cast<const char *>(doc->ci);
  const bool all = doc->channel == -1;
  switch (doc->type) {
    case STACK_DOC_TIF_FILE:
      return all ? Read_Stack(path) : Read_Sc_Stack(path, doc->channel);
    case STACK_DOC_LSM_FILE:
      // No separate call for all channels: -1 goes straight to the reader.
      return Read_Lsm_Stack(path, doc->channel);
    case STACK_DOC_FILE_BUNDLE: {
      const auto *fb = static_cast<const File_Bundle_S *>(doc->ci);
      return all ? Read_Stack_Planes_S(fb) : Read_Stack_Planes_Sc(fb, doc->channel);
    }
    case STACK_DOC_RAW_FILE:
      return all ? Read_Raw_Stack(path) : Read_Raw_Stack_C(path, doc->channel);
    case STACK_DOC_FILE_LIST:
      return Read_Image_List(static_cast<const File_List *>(doc->ci));
    default:
      return nullptr;
  }
}

extern "C" const char *Stack_Document_File_Path(const Stack_Document *doc) noexcept
{
  if (doc == nullptr || doc->ci == nullptr) {
    return nullptr;
  }
  switch (doc->type) {
    case STACK_DOC_TIF_FILE:
    case STACK_DOC_LSM_FILE:
    case STACK_DOC_RAW_FILE:
      return static_cast<const char *>(doc->ci);
    case STACK_DOC_FILE_BUNDLE:
      return static_cast<const File_Bundle_S *>(doc->ci)->prefix;
    case STACK_DOC_FILE_LIST: {
      const auto *list = static_cast<const File_List *>(doc->ci);
      return list->file_number > 0 ? list->file_path[0] : nullptr;
    }
    default:
      return nullptr;
  }
}
