/*
 * Reads stacks that are spread over many files, one plane per file, and reads and writes simple
 * raw planes. A file bundle describes a numbered series as prefix, number width, first number and
 * suffix; it is loaded from a descriptor or parsed from a file name, then turned back into names
 * one plane at a time. Most series and list readers share read_planes, which takes the naming,
 * reading and copying steps as callbacks and gives up with null as soon as one file does not fit.
 * The bounded list readers add a crop to a bounding box.
 */
#include "vq_stack_series.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_lib.h"
#include "vq_error.h"
#include "vq_guarded.h"
#include "vq_image_io.h"
#include "vq_stack_lib.h"
#include "vq_string.h"
#include "vq_utilities.h"
#include "vqp_checked.hpp"
#include "vqp_stack_document.hpp"
#include "vqp_tiff_planes.hpp"

namespace {

// The copied length includes the terminator.
char *copy_string(const char *s, const char *label) noexcept
{
  const size_t n = strlen(s);
  char *c = static_cast<char *>(Guarded_Malloc(n + 1, label));
  memcpy(c, s, n + 1);
  return c;
}

// Planes without voxels have no buffer to copy from or into.
void copy_bytes(void *dst, const void *src, size_t n) noexcept
{
  if (n != 0) {
    memcpy(dst, src, n);
  }
}

void kill_stack(Stack *s) noexcept
{
  if (s != nullptr) {
    Kill_Stack(s);
  }
}

// The kind serves as the number of bytes per voxel. The factors are widened first so that large
// planes do not overflow an int.
size_t plane_bytes(const Stack *s) noexcept
{
  return static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * static_cast<size_t>(s->kind);
}

// The first plane of a stack, as a view sharing its buffer.
Stack first_plane(const Stack *s) noexcept
{
  // The view does not own its voxels and must not be killed. Writing through it changes the
  // original stack, which Read_Image_List_Bounded_M relies on.
  Stack v = *s;
  v.depth = s->depth > 0 ? 1 : 0;
  v.text = nullptr;
  return v;
}

// Not symmetric: a is the reference plane and b the newcomer, which must also have at least one
// plane to copy.
bool same_plane(const Stack *a, const Stack *b) noexcept
{
  return a->kind == b->kind && a->width == b->width && a->height == b->height && b->depth >= 1;
}

// Reads the files of a list (or the planes of a series) one after another into one stack, the
// first fixing kind and size. `name(i)` gives a new path string; `read(path)` a new stack or
// null; `place(i, from, into)` copies what file i contributes.
template <typename Name, typename Read, typename Place>
Stack *read_planes(int count, Name &&name, Read &&read, Place &&place, bool keep_size) noexcept
{
  Stack *out = nullptr;
  // The first file's stack is kept until the end as the reference that later files are compared
  // with.
  Stack *first = nullptr;
  for (int i = 0; i < count; ++i) {
    char *path = name(i);
    Stack *s = read(path);
    // The null test comes first because the others read s. With keep_size false the sizes may
    // differ from file to file, but the kind must still match and there must be a plane.
    if (s == nullptr || (first != nullptr && keep_size && !same_plane(first, s)) ||
        (first != nullptr && s->kind != first->kind) || s->depth < 1) {
      // Only a stack that was read but does not fit is reported as a mismatch here. The report
      // uses the path, so the path is freed after it.
      if (s != nullptr) {
        vq::report_plane_mismatch(path);
        Kill_Stack(s);
      }
      free(path);
      kill_stack(out);
      kill_stack(first);
      Reset_Stack();
      return nullptr;
    }
    free(path);
    if (first == nullptr) {
      first = s;
      // For the first file, place gets null, allocates the result and returns it. On later calls
      // its return value is ignored, so it must write into the stack it was given.
      out = place(i, s, nullptr);
    } else {
      place(i, s, out);
      Free_Stack(s);
    }
  }
  // With a count of 0 or less the loop does not run, and both stacks are still null here.
  kill_stack(first);
  Reset_Stack();
  return out;
}

char *list_path(const File_List *list, int i) noexcept
{
  // The search for the terminator is bounded by the size of the path type, so an entry that fills
  // its array completely is copied without reading beyond it; the terminator is added below.
  const size_t n = strnlen(list->file_path[i], sizeof(File_Path_String_t));
  char *p = static_cast<char *>(Guarded_Malloc(n + 1, "Read_Image_List"));
  memcpy(p, list->file_path[i], n);
  p[n] = '\0';
  return p;
}

// Files first..first+depth-1 of the list, each read with `read` and its first plane cropped to the
// x and y range of the inclusive box.
template <typename Read>
Stack *read_cropped(const File_List *list, int first, int depth, const int *box, Read &&read) noexcept
{
  // Both ends of the box belong to it: from 3 to 7 makes 7 - 3 + 1 = 5 columns.
  const int w = box[3] - box[0] + 1;
  const int h = box[4] - box[1] + 1;
  // Holds the cropped plane between calls of place, so that each crop can be offered the previous
  // one as its output.
  Stack *plane = nullptr;
  auto place = [&](int i, const Stack *s, Stack *out) {
    const Stack view = first_plane(s);
    plane = Crop_Stack(&view, box[0], box[1], 0, w, h, 1, plane);
    if (out == nullptr) {
      out = Make_Stack(s->kind, w, h, depth);
    }
    // Here i counts from 0 within the result, while the name callback below adds first to it: with
    // first = 4, file 4 fills plane 0.
    copy_bytes(out->array + static_cast<size_t>(i) * plane_bytes(plane), plane->array, plane_bytes(plane));
    return out;
  };
  Stack *out = read_planes(depth, [&](int i) { return list_path(list, first + i); }, read, place, true);
  kill_stack(plane);
  return out;
}

// Sets `value` to a copy of the trimmed text.
void set_string(char **value, const char *text) noexcept
{
  // Frees the old string before copying, so *value must be null or heap memory, and text must not
  // point into it.
  free(*value);
  *value = copy_string(text, "Load_Fbdf");
}

}  // namespace

// Gives the bundle writable buffers for 199 and 9 characters plus terminators. Both come from the
// heap, so Load_Fbdf may free and replace them.
extern "C" void initfb(File_Bundle_S *fb) noexcept
{
  fb->prefix = static_cast<char *>(Guarded_Malloc(200, "initfb"));
  fb->suffix = static_cast<char *>(Guarded_Malloc(10, "initfb"));
  fb->prefix[0] = '\0';
  fb->suffix[0] = '\0';
  fb->num_width = 0;
  fb->first_num = 0;
  fb->last_num = -1;
}

// The pointers keep their old values, so the bundle has to be initialised again before further
// use; Clean_File_Bundle_S nulls them instead.
extern "C" void freefb(File_Bundle_S *fb) noexcept
{
  free(fb->prefix);
  free(fb->suffix);
}

extern "C" void Clean_File_Bundle_S(File_Bundle_S *fb) noexcept
{
  free(fb->prefix);
  free(fb->suffix);
  fb->prefix = nullptr;
  fb->suffix = nullptr;
}

extern "C" File_Bundle_S *Copy_File_Bundle_S(const File_Bundle_S *src) noexcept
{
  auto *fb = static_cast<File_Bundle_S *>(Guarded_Malloc(sizeof(File_Bundle_S), "Copy_File_Bundle_S"));
  *fb = *src;
  // The structure copy has duplicated the pointers; replacing them with fresh strings lets the two
  // bundles be freed independently. A null string stays null.
  fb->prefix = src->prefix != nullptr ? copy_string(src->prefix, "Copy_File_Bundle_S") : nullptr;
  fb->suffix = src->suffix != nullptr ? copy_string(src->suffix, "Copy_File_Bundle_S") : nullptr;
  return fb;
}

// Reads key=value lines into a bundle whose prefix and suffix are already null or heap strings.
// Fields are stored as their lines are met, so the bundle may be partly changed even when the
// result is 0. The last number is not touched.
extern "C" int Load_Fbdf(const char *filePath, File_Bundle_S *fb) noexcept
{
  FILE *fp = fopen(filePath, "r");
  if (fp == nullptr) {
    return 0;
  }
  char *line = nullptr;
  size_t cap = 0;
  ssize_t len;
  int recognised = 0;
  while ((len = getline(&line, &cap, fp)) > 0) {
    // Strips the newline and then a carriage return, so files with either line ending give the
    // same values.
    if (line[len - 1] == '\n') {
      line[--len] = '\0';
    }
    // The length is tested again because an empty line has just shrunk to 0.
    if (len > 0 && line[len - 1] == '\r') {
      line[--len] = '\0';
    }
    // Splits at the first equals sign, so "prefix=a=b" gives the value "a=b".
    char *eq = strchr(line, '=');
    if (eq == nullptr) {
      continue;
    }
    *eq = '\0';
    // Key and value point into the line buffer, which getline reuses; set_string therefore stores
    // copies.
    char *key = line;
    char *value = eq + 1;
    strtrim(key);
    strtrim(value);
    if (strcmp(key, "prefix") == 0) {
      set_string(&fb->prefix, value);
    } else if (strcmp(key, "suffix") == 0) {
      set_string(&fb->suffix, value);
    } else if (strcmp(key, "num_width") == 0) {
      fb->num_width = atoi(value);
    } else if (strcmp(key, "first_num") == 0) {
      fb->first_num = atoi(value);
    } else {
      // Unknown keys are skipped without counting towards the four.
      continue;
    }
    ++recognised;
  }
  // The buffer belongs to the caller of getline, even when the last read failed, and is freed once
  // after the loop.
  free(line);
  fclose(fp);
  return recognised >= 4 ? 1 : 0;
}

// Splits a name such as "img007.tif" into the prefix "img", a number width of 3 and a first number
// of 7. The result and its prefix live in static storage: the next call overwrites them, the
// caller must not free them, and calls must not overlap.
extern "C" File_Bundle_S *Parse_Stack_Name_S(const char *file_name) noexcept
{
  static File_Bundle_S bundle;
  static char *prefix = nullptr;
  static size_t prefix_size = 0;
  const size_t len = strlen(file_name);
  size_t end = len;
  if (len >= 4 && (strcmp(file_name + len - 4, ".tif") == 0 || strcmp(file_name + len - 4, ".TIF") == 0)) {
    end = len - 4;
  } else {
    fprintf(stderr, "%s: %s\n", "Invalid file", "1st file in stack does not have .tif extension");
  }
  size_t start = end;
  // Walks back over the digits right before the extension, so digits elsewhere stay in the prefix:
  // "a2_015.tif" has the prefix "a2_".
  while (start > 0 && file_name[start - 1] >= '0' && file_name[start - 1] <= '9') {
    --start;
  }
  if (start == end) {
    fprintf(stderr, "%s: %s\n", "Invalid file", "No number sequence in stack file names");
  }
  if (start + 1 > prefix_size) {
    // Leaves spare room so that slightly longer names need no new allocation: a prefix of 20
    // characters gives 1.2 * 20 + 20 + 1 = 45 bytes.
    prefix_size = static_cast<size_t>(1.2 * static_cast<double>(start) + 20) + 1;
    prefix = static_cast<char *>(Guarded_Realloc(prefix, prefix_size, "Parse_Stack_Name_S"));
  }
  memcpy(prefix, file_name, start);
  prefix[start] = '\0';
  // A digit run too long for an int saturates rather than wrapping.
  long long value = 0;
  for (size_t i = start; i < end; ++i) {
    // A value of 214748364 may still take one more digit, and a 9 makes it 2147483649; the clamp
    // below, or the next digit's turn here, brings that down to 2147483647.
    value = value > 214748364 ? 2147483647 : value * 10 + (file_name[i] - '0');
  }
  bundle.prefix = prefix;
  // A null suffix makes Sprint_File_Bundle_S use ".tif".
  bundle.suffix = nullptr;
  bundle.num_width = static_cast<int>(end - start);
  bundle.first_num = static_cast<int>(value > 2147483647 ? 2147483647 : value);
  bundle.last_num = -1;
  return &bundle;
}

// Builds the name of plane i: prefix "img", width 3, first number 7 and i = 5 give "img012.tif".
// Returns null when the name would be too long. A caller passing its own buffer must have room for
// the whole name and its terminator; with a null name the result is allocated and the caller frees
// it.
extern "C" char *Sprint_File_Bundle_S(const File_Bundle_S *bundle, int i, char *name) noexcept
{
  const char *suffix = bundle->suffix != nullptr ? bundle->suffix : ".tif";
  // Added as unsigned, because signed overflow would be undefined.
  const int number = static_cast<int>(static_cast<unsigned>(bundle->first_num) + static_cast<unsigned>(i));
  // No file has a name longer than a path: the width is bounded before the name is measured, so
  // that a width near INT_MAX is neither printed nor counted.
  if (bundle->num_width > PATH_MAX || bundle->num_width < -PATH_MAX) {
    return nullptr;
  }
  // Measures without writing; the result does not count the terminator, so the longest name
  // accepted has PATH_MAX - 1 characters.
  const int n = snprintf(nullptr, 0, "%s%0*d%s", bundle->prefix, bundle->num_width, number, suffix);
  if (n < 0 || n >= PATH_MAX) {
    return nullptr;
  }
  if (name == nullptr) {
    name = static_cast<char *>(Guarded_Malloc(static_cast<size_t>(n) + 1, "Sprint_File_Bundle_S"));
  }
  snprintf(name, static_cast<size_t>(n) + 1, "%s%0*d%s", bundle->prefix, bundle->num_width, number, suffix);
  return name;
}

extern "C" Stack *Read_Stack_Planes_S(const File_Bundle_S *bundle) noexcept
{
  const int count = vq::count_series_planes(bundle);
  if (count == 0) {
    return nullptr;
  }
  auto read = [](const char *path) -> Stack * {
    // A plane must be an image file itself, which keeps one series from being read through
    // another.
    if (Is_Fbdf(path)) {
      fprintf(stderr, "%s: %s\n", path, "nested plane-series descriptor");
      return nullptr;
    }
    return Read_Stack_U(path);
  };
  // Copies one plane from each file, the first, even if the file holds more; the result is as deep
  // as the series is long.
  auto place = [count](int i, const Stack *s, Stack *out) {
    if (out == nullptr) {
      out = Make_Stack(s->kind, s->width, s->height, count);
    }
    copy_bytes(out->array + static_cast<size_t>(i) * plane_bytes(s), s->array, plane_bytes(s));
    return out;
  };
  return read_planes(count, [&](int i) { return Sprint_File_Bundle_S(bundle, i, nullptr); }, read, place, true);
}

// The multi-channel counterpart of Read_Stack_Planes_S, with its own loop because the channels
// have to be interleaved with planes differently. A count of 0 gives null.
extern "C" Mc_Stack *Read_Stack_Planes_M(const File_Bundle_S *bundle) noexcept
{
  const int count = vq::count_series_planes(bundle);
  Mc_Stack *out = nullptr;
  for (int i = 0; i < count; ++i) {
    char *name = Sprint_File_Bundle_S(bundle, i, nullptr);
    Mc_Stack *plane = Read_Mc_Stack(name, -1);
    // The first file is accepted as it is and fixes the layout that the others must match, channel
    // count included.
    const bool same = plane != nullptr && (out == nullptr || (plane->kind == out->kind && plane->width == out->width &&
                                                              plane->height == out->height && plane->nchannel == out->nchannel));
    if (!same || plane->depth < 1) {
      if (plane != nullptr) {
        vq::report_plane_mismatch(name);
        Kill_Mc_Stack(plane);
      }
      free(name);
      if (out != nullptr) {
        Kill_Mc_Stack(out);
      }
      return nullptr;
    }
    free(name);
    if (out == nullptr) {
      out = Make_Mc_Stack(plane->kind, plane->width, plane->height, count, plane->nchannel);
    }
    const size_t bytes = static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * static_cast<size_t>(out->kind);
    for (int c = 0; c < out->nchannel; ++c) {
      // The result stores all planes of one channel before the next channel. With 5 files, file 3
      // of channel 2 goes to plane 2 * 5 + 3 = 13. The source steps by its own depth, so the first
      // plane of each channel is taken.
      copy_bytes(out->array + (static_cast<size_t>(c) * static_cast<size_t>(count) + static_cast<size_t>(i)) * bytes,
             plane->array + static_cast<size_t>(c) * bytes * static_cast<size_t>(plane->depth), bytes);
    }
    Kill_Mc_Stack(plane);
  }
  return out;
}

// Reads single images into a stack, reducing colour images to the chosen channel. For other kinds
// the channel is ignored.
extern "C" Stack *Read_Stack_Planes_Sc(const File_Bundle_S *bundle, int channel) noexcept
{
  const int count = vq::count_series_planes(bundle);
  if (count == 0) {
    return nullptr;
  }
  Stack *out = nullptr;
  int kind = 0, width = 0, height = 0;
  for (int i = 0; i < count; ++i) {
    char *name = Sprint_File_Bundle_S(bundle, i, nullptr);
    Image *image = Read_Image(name);
    if (i == 0) {
      kind = image->kind;
      width = image->width;
      height = image->height;
      // Checked before the stack is made, so there is only the image and its name to release.
      if (kind == COLOR && (channel < 0 || channel > 2)) {
        vq::report_wrong_channel();
        Kill_Image(image);
        free(name);
        Reset_Image();
        return nullptr;
      }
      // One byte per voxel is enough for a single colour channel.
      out = Make_Stack(kind == COLOR ? GREY : kind, width, height, count);
    } else if (image->kind != kind || image->width != width || image->height != height) {
      vq::report_plane_mismatch(name);
      Kill_Image(image);
      free(name);
      Kill_Stack(out);
      Reset_Image();
      return nullptr;
    }
    free(name);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t *dst = out->array + static_cast<size_t>(i) * n * static_cast<size_t>(out->kind);
    if (kind == COLOR) {
      for (size_t p = 0; p < n; ++p) {
        // The three channel bytes of a pixel lie together: pixel 4, channel 1 is byte 3 * 4 + 1 =
        // 13.
        dst[p] = image->array[3 * p + static_cast<size_t>(channel)];
      }
    } else {
      copy_bytes(dst, image->array, n * static_cast<size_t>(kind));
    }
    Free_Image(image);
  }
  Reset_Image();
  return out;
}

extern "C" Stack *Read_Image_List(const File_List *list) noexcept
{
  if (list == nullptr || list->file_number <= 0) {
    return nullptr;
  }
  const int count = list->file_number;
  auto place = [count](int i, const Stack *s, Stack *out) {
    if (out == nullptr) {
      out = Make_Stack(s->kind, s->width, s->height, count);
    }
    copy_bytes(out->array + static_cast<size_t>(i) * plane_bytes(s), s->array, plane_bytes(s));
    return out;
  };
  return read_planes(count, [&](int i) { return list_path(list, i); }, Read_Stack_U, place, true);
}

extern "C" Stack *Read_Image_List_Bounded(const File_List *list) noexcept
{
  if (list == nullptr || list->file_number <= 0) {
    return nullptr;
  }
  int box[6];
  Stack_Bound_Box_F_M(list, box);
  // A box whose upper x lies below its lower x marks an empty result: no voxels, so there is no
  // stack to return.
  if (box[3] < box[0]) {
    return nullptr;
  }
  // The z range of the box selects files: from 2 to 6 means the five files 2 to 6.
  return read_cropped(list, box[2], box[5] - box[2] + 1, box, Read_Stack_U);
}

// Works in two passes over the files. The first masks each plane to find the first and last file
// with anything left; the second reads that range again, masks it the same way and crops it to the
// mask's own x and y range.
extern "C" Stack *Read_Image_List_Bounded_M(const File_List *list, const Stack *mask) noexcept
{
  if (list == nullptr || list->file_number <= 0) {
    return nullptr;
  }
  int box[6];
  Stack_Bound_Box(mask, box);
  const Stack mask_plane = first_plane(mask);
  // Each file's first plane ANDed with the mask in place; null when the file does not read or its
  // plane is not the mask's size.
  auto read_masked = [&](const char *path) -> Stack * {
    Stack *s = Read_Stack_U(path);
    if (s == nullptr) {
      return nullptr;
    }
    // The sizes must agree before the planes are combined voxel by voxel.
    if (s->width != mask->width || s->height != mask->height) {
      vq::report_plane_mismatch(path);
      Kill_Stack(s);
      return nullptr;
    }
    Stack view = first_plane(s);
    // The view shares the buffer of s, so the masked voxels end up in the stack that is returned.
    Stack_And(&view, &mask_plane, &view);
    return s;
  };
  int front = -1, back = -1;
  for (int i = 0; i < list->file_number; ++i) {
    char *path = list_path(list, i);
    Stack *s = read_masked(path);
    free(path);
    if (s == nullptr) {
      Reset_Stack();
      return nullptr;
    }
    int b[6];
    Stack view = first_plane(s);
    Stack_Bound_Box(&view, b);
    if (b[3] >= b[0]) {
      // The front is set once and the back moves on each time. If files 2, 3 and 5 have voxels
      // left, files 2 to 5 are read, the empty file 4 among them.
      front = front < 0 ? i : front;
      back = i;
    }
    Free_Stack(s);
  }
  if (front < 0 || box[3] < box[0]) {
    Reset_Stack();
    return nullptr;
  }
  return read_cropped(list, front, back - front + 1, box, read_masked);
}

namespace {

// The plane raw format's sizes and voxels, or false (nothing allocated) when the file does not
// hold them.
bool read_plane_raw(FILE *fp, int32_t *width, int32_t *height, uint8_t **voxels, bool (*make)(int32_t, int32_t, uint8_t **, void *),
                    void *made) noexcept
{
  // Negative sizes are refused here, before the conversion to unsigned would turn them into huge
  // ones.
  if (fread(width, 4, 1, fp) != 1 || fread(height, 4, 1, fp) != 1 || *width < 0 || *height < 0) {
    return false;
  }
  const uint64_t n = static_cast<uint64_t>(*width) * static_cast<uint64_t>(*height);
  const long here = ftell(fp);
  if (fseek(fp, 0, SEEK_END) != 0) {
    return false;
  }
  const long end = ftell(fp);
  // Compares the bytes left in the file with the plane's size before anything is allocated, so a
  // wrong header cannot cause a large allocation. Extra bytes after the plane are accepted.
  if (here < 0 || end < here || static_cast<uint64_t>(end - here) < n || fseek(fp, here, SEEK_SET) != 0) {
    return false;
  }
  // The callback also stores the new object through made, so the caller can release it if the read
  // below falls short.
  if (!make(*width, *height, voxels, made)) {
    return false;
  }
  // A plane without voxels succeeds, as 0 bytes are read and 0 are expected.
  return fread(*voxels, 1, n, fp) == n;
}

}  // namespace

extern "C" Stack *Read_Dranok_Raw_Stack_Plane(const char *filepath) noexcept
{
  FILE *fp = Guarded_Fopen(filepath, "rb", "Read_Dranok_Raw_Stack_Plane");
  int32_t width = 0, height = 0;
  uint8_t *voxels = nullptr;
  Stack *stack = nullptr;
  // Captures nothing, so that it converts to a plain function pointer; the stack is handed back
  // through made instead.
  auto make = [](int32_t w, int32_t h, uint8_t **v, void *made) {
    Stack *s = Make_Stack(GREY, w, h, 1);
    *static_cast<Stack **>(made) = s;
    *v = s->array;
    return true;
  };
  if (!read_plane_raw(fp, &width, &height, &voxels, make, &stack)) {
    fprintf(stderr, "Failed to read %s", filepath);
    // The stack may exist already if only the final read failed, or still be null if the header
    // was refused.
    kill_stack(stack);
    stack = nullptr;
  }
  fclose(fp);
  return stack;
}

// Writes width and height as two 4-byte integers in the machine's byte order, then the voxels,
// which is the layout read_plane_raw expects. Stacks of another kind or with a depth other than 1
// are fatal, as the format records neither.
extern "C" void Write_Dranok_Raw_Stack_Plane(const char *filepath, const Stack *stack) noexcept
{
  if (stack->kind != GREY || stack->depth != 1) {
    vq_error(ERROR_DATA_TYPE);
  }
  FILE *fp = Guarded_Fopen(filepath, "wb", "Write_Dranok_Raw_Stack_Plane");
  const int32_t size[2] = {stack->width, stack->height};
  fwrite(size, 4, 2, fp);
  fwrite(stack->array, 1, static_cast<size_t>(stack->width) * static_cast<size_t>(stack->height), fp);
  fclose(fp);
}

// Reads the same plane format into an Image. The file is opened with plain fopen, so a file that
// does not open ends in the message and a null result.
extern "C" Image *Read_Em_Raw(const char *filename) noexcept
{
  FILE *fp = fopen(filename, "rb");
  Image *image = nullptr;
  if (fp != nullptr) {
    int32_t width = 0, height = 0;
    uint8_t *voxels = nullptr;
    auto make = [](int32_t w, int32_t h, uint8_t **v, void *made) {
      Image *im = Make_Image(GREY, w, h);
      *static_cast<Image **>(made) = im;
      *v = im->array;
      return true;
    };
    if (!read_plane_raw(fp, &width, &height, &voxels, make, &image)) {
      if (image != nullptr) {
        Kill_Image(image);
      }
      image = nullptr;
    }
    fclose(fp);
  }
  if (image == nullptr) {
    fprintf(stderr, "Failed to read %s", filename);
  }
  return image;
}

// Reads pixels from a file without interpreting a header: the caller states the sizes and how many
// leading bytes to skip. A negative offset counts as 0.
extern "C" Image *Read_Raw(const char *filename, int kind, int width, int height, int offset) noexcept
{
  FILE *fp = fopen(filename, "rb");
  Image *image = nullptr;
  uint64_t bytes = 0;
  if (fp != nullptr && vq::checked_product(&bytes, width, height, kind)) {
    const uint64_t skip = offset > 0 ? static_cast<uint64_t>(offset) : 0;
    // The subtraction comes after the comparison with skip, so the unsigned difference cannot
    // wrap. A 100 x 50 image of kind 2 at offset 16 needs 10000 bytes and so a file of at least
    // 10016.
    const bool fits = fseek(fp, 0, SEEK_END) == 0 && ftell(fp) >= 0 && static_cast<uint64_t>(ftell(fp)) >= skip &&
                      static_cast<uint64_t>(ftell(fp)) - skip >= bytes;
    if (fits && fseek(fp, static_cast<long>(skip), SEEK_SET) == 0) {
      image = Make_Image(kind, width, height);
      if (fread(image->array, 1, bytes, fp) != bytes) {
        Kill_Image(image);
        image = nullptr;
      }
    }
  }
  if (fp != nullptr) {
    fclose(fp);
  }
  // All failures meet here, whether in opening, size or reading, so the message is printed once.
  if (image == nullptr) {
    fprintf(stderr, "Failed to read %s", filename);
  }
  return image;
}
