/*
 * Builds, copies, prints and sorts lists of paths held in one block of fixed-size slots. Loading
 * goes over the directory twice, once to count matches and size the block, once to fill it, and
 * then sets the count to what was really stored. Sorting relies on that count, since it reads
 * every slot below it as a finished string.
 */
#include "vq_file_list.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vq_guarded.h"
#include "vq_iarray.h"
#include "vq_string.h"
#include "vq_utilities.h"

namespace {

// Callers check n > 0 first, since a negative n would turn into a huge size_t; the cast before the
// multiplication keeps the byte count out of int arithmetic.
File_Path_String_t *new_slots(int n, const char *routine) noexcept
{
  return static_cast<File_Path_String_t *>(
      Guarded_Malloc(static_cast<size_t>(n) * sizeof(File_Path_String_t), routine));
}

}  // namespace

extern "C" void Default_File_List(File_List *list) noexcept
{
  list->file_number = 0;
  list->file_path = nullptr;
}

extern "C" File_List *New_File_List(void) noexcept
{
  File_List *list = static_cast<File_List *>(Guarded_Malloc(sizeof(File_List), "New_File_List"));
  Default_File_List(list);
  return list;
}

extern "C" File_List *Make_File_List(int n) noexcept
{
  File_List *list = New_File_List();
  list->file_number = n;
  if (n > 0) {
    list->file_path = new_slots(n, "Make_File_List");
  }
  return list;
}

extern "C" File_List *Copy_File_List(const File_List *list) noexcept
{
  if (list == nullptr) {
    return nullptr;
  }
  File_List *copy = Make_File_List(list->file_number);
  for (int i = 0; i < list->file_number; ++i) {
    strcpy(copy->file_path[i], list->file_path[i]);
  }
  return copy;
}

extern "C" void Clean_File_List(File_List *list) noexcept
{
  // The block goes first, because the reset that follows overwrites the only pointer to it.
  free(list->file_path);
  Default_File_List(list);
}

extern "C" void Delete_File_List(File_List *list) noexcept { free(list); }

extern "C" void Kill_File_List(File_List *list) noexcept
{
  if (list != nullptr) {
    Clean_File_List(list);
    Delete_File_List(list);
  }
}

extern "C" void Print_File_List(const File_List *list) noexcept
{
  if (list == nullptr) {
    return;
  }
  printf("%d files\n", list->file_number);
  for (int i = 0; i < list->file_number; ++i) {
    printf("%s\n", list->file_path[i]);
  }
}

extern "C" File_List *File_List_Load_Dir(const char *dir_path, const char *ext, File_List *list) noexcept
{
  const int n = dir_fnum(dir_path, ext);
  if (list == nullptr) {
    list = Make_File_List(n);
  } else {
    // A list passed in must already be initialised, because its current block pointer is freed
    // here.
    Clean_File_List(list);
    list->file_number = n;
    if (n > 0) {
      list->file_path = new_slots(n, "File_List_Load_Dir");
    }
  }
  if (n <= 0) {
    return list;
  }

  int filled = 0;
  DIR *dir = opendir(dir_path);
  if (dir != nullptr) {
    // The filled < n test protects the block when matching files appear after the count was taken.
    for (struct dirent *entry = readdir(dir); entry != nullptr && filled < n; entry = readdir(dir)) {
      const char *e = fextn(entry->d_name);
      if (e == nullptr || strcmp(e, ext) != 0) {
        continue;
      }
      const int length = snprintf(list->file_path[filled], sizeof(File_Path_String_t), "%s/%s", dir_path,
                                  entry->d_name);
      // snprintf returns the full length it needed, without the NUL: 499 fits and 500 is refused.
      // The slot index has not moved, so the next match overwrites the truncated text.
      if (length < 0 || static_cast<size_t>(length) >= sizeof(File_Path_String_t)) {
        fprintf(stderr, "File_List_Load_Dir: %s/%s skipped: longer than 499 characters\n", dir_path,
                entry->d_name);
        continue;
      }
      ++filled;
    }
    closedir(dir);
  }
  // Slots past filled hold no valid path, so the count must drop before anything prints, copies or
  // sorts the list.
  list->file_number = filled;
  return list;
}

extern "C" void File_List_Sort_By_Number(File_List *list) noexcept
{
  if (list == nullptr || list->file_number < 2) {
    return;
  }
  const int n = list->file_number;
  std::vector<int> key(static_cast<size_t>(n));
  std::vector<int> idx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    key[static_cast<size_t>(i)] = String_Last_Integer(list->file_path[i]);
  }
  // Sorts the keys and leaves in idx the old position of each: numbers 10, 2, 7 give idx 1, 2, 0.
  iarray_qsort(key.data(), idx.data(), n);
  // The paths are read from a copy, since writing slot 0 in place would destroy a path that a
  // later slot may still need.
  File_List *copy = Copy_File_List(list);
  for (int i = 0; i < n; ++i) {
    strcpy(list->file_path[i], copy->file_path[idx[static_cast<size_t>(i)]]);
  }
  Kill_File_List(copy);
}
