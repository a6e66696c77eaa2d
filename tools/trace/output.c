/* vastrel-trace: checking the input, the output file and its commit. */
#define _XOPEN_SOURCE 700 /* realpath */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "trace.h"
#include "vq_image_io.h"

/* The file must exist, be a readable regular file of a format the library reads, and begin as that
   format begins: the library's readers end the process on what they cannot take. */
void check_input(const char *path)
{
  struct stat st;
  if (stat(path, &st) != 0) {
    fail("cannot open '%s': %s", path, strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    fail("'%s' is not a regular file", path);
  }
  FILE *fp = fopen(path, "rb");
  if (fp == NULL) {
    fail("cannot open '%s': %s", path, strerror(errno));
  }
  unsigned char head[24];
  const size_t n = fread(head, 1, sizeof head, fp);
  fclose(fp);
  if (st.st_size == 0) {
    fail("'%s' is empty", path);
  }
  if (Is_Lsm(path) || (!Is_Fbdf(path) && !Is_Raw(path) && !Is_Kzmpbd(path) && !Is_Nsp(path))) {
    const char *dot = strrchr(path, '.');
    const int tiff_name = Is_Tiff(path) || Is_Lsm(path);
    if (!tiff_name) {
      fail("'%s': unknown format '%s' (TIFF, LSM, .fbd, .raw, .kzmraw, .pbd, .kzmpbd or .nsp)", path,
           dot != NULL ? dot : "(no extension)");
    }
    const int le = n >= 4 && head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const int be = n >= 4 && head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    if (!le && !be) {
      fail("'%s' is not a TIFF file", path);
    }
    if (n < 8) {
      fail("'%s' is cut short", path);
    }
  } else if (Is_Raw(path)) {
    if (n < 24 || memcmp(head, "raw_image_stack_by_kwarm", 24) != 0) {
      fail("'%s' is not a raw stack", path);
    }
  }
}

/* The file the temporary one is renamed over: the output path, or the file its symbolic links lead
   to. */
static char target_path[4096];

/* The temporary file, open from its making to its rename: its mode is set through it, on the file
   made, whatever its name leads to by then. It stays 0600 while it is written (a mode without the
   owner's write or read bits would stop the writer and the read-back), and takes its final mode
   just before the rename: that of the file it replaces, as it is then, or for a new file 0666 less
   the umask, as open(2) gives. */
static int tmp_fd = -1;
static mode_t new_mode;

/* The SWC goes first to a temporary file beside the target, which must be a regular file (or not
   exist yet) other than the input. A symbolic link is followed: its target is replaced and the
   link kept. */
void open_output(const char *out, const char *input)
{
  struct stat st, in_st;
  if (out[0] == '\0') {
    fail("cannot write '': the output file name is empty");
  }
  if (stat(out, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      fail("cannot write '%s': it is a directory", out);
    }
    if (!S_ISREG(st.st_mode)) {
      fail("cannot write '%s': it is not a regular file", out);
    }
    if (stat(input, &in_st) == 0 && st.st_dev == in_st.st_dev && st.st_ino == in_st.st_ino) {
      fail("cannot write '%s': it is the input file", out);
    }
  } else {
    const int e = errno;
    if (lstat(out, &st) == 0) {
      if (e == ENOENT) {
        fail("cannot write '%s': it is a symbolic link to nothing", out);
      }
      fail("cannot write '%s': %s", out, strerror(e));
    }
  }
  const mode_t mask = umask(0);
  umask(mask);
  new_mode = 0666 & ~mask;
  const char *target = out;
  char *resolved = NULL;
  if (lstat(out, &st) == 0 && S_ISLNK(st.st_mode)) {
    resolved = realpath(out, NULL);
    if (resolved == NULL) {
      fail("cannot write '%s': %s", out, strerror(errno));
    }
    target = resolved;
  }
  const size_t n = strlen(target);
  if (n + 8 > sizeof tmp_path) {
    free(resolved);
    fail("output path too long: '%s'", out);
  }
  memcpy(target_path, target, n + 1);
  char name[sizeof tmp_path];
  memcpy(name, target, n);
  memcpy(name + n, ".XXXXXX", 8);
  free(resolved);
  /* tmp_path names the file from the moment it exists, and nothing before. */
  hold_ending_signals(1);
  const int fd = mkstemp(name);
  const int e = errno;
  if (fd >= 0) {
    memcpy(tmp_path, name, n + 8);
  }
  hold_ending_signals(0);
  if (fd < 0) {
    fail("cannot write '%s': %s", out, strerror(e));
  }
  /* mkstemp's 0600 is cut by the umask (0277 leaves 0400). */
  if (fchmod(fd, 0600) != 0) {
    fail("cannot write '%s': %s", out, strerror(errno));
  }
  tmp_fd = fd;
}

/* The written file is read back as well: it must hold exactly `lines` complete lines. */
int written_whole(const char *path, int lines)
{
  FILE *fp = fopen(path, "rb");
  if (fp == NULL) {
    return 0;
  }
  long count = 0;
  int c, last = '\n';
  while ((c = getc(fp)) != EOF) {
    count += c == '\n';
    last = c;
  }
  const int ok = !ferror(fp) && last == '\n' && count == lines;
  fclose(fp);
  return ok;
}

char *default_output(const char *input)
{
  const size_t n = strlen(input);
  char *out = malloc(n + 5);
  if (out == NULL) {
    fail("out of memory");
  }
  memcpy(out, input, n + 1);
  char *dot = strrchr(out, '.');
  char *slash = strrchr(out, '/');
  if (dot != NULL && (slash == NULL || dot > slash)) {
    *dot = '\0';
  }
  strcat(out, ".swc");
  return out;
}

void commit_output(const char *out)
{
  struct stat st;
  const mode_t mode = stat(target_path, &st) == 0 ? st.st_mode & 07777 : new_mode;
  if (fchmod(tmp_fd, mode) != 0) {
    fail("cannot write '%s': %s", out, strerror(errno));
  }
  close(tmp_fd);
  tmp_fd = -1;
  /* Once renamed, the temporary's name is free for another run's file: it is forgotten at once. */
  hold_ending_signals(1);
  const int r = rename(tmp_path, target_path);
  const int e = errno;
  if (r == 0) {
    tmp_path[0] = '\0';
  }
  hold_ending_signals(0);
  if (r != 0) {
    fail("cannot write '%s': %s", out, strerror(e));
  }
}

/* Bytes outside ASCII are escaped too: a Latin-1 byte makes the file no UTF-8 (readers that decode
   it stop), and UTF-8's line separators (U+0085, U+2028, U+2029) end a line where readers split
   on them. */
void escape_text(char *out, size_t size, const char *text)
{
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0' && n + 5 < size; ++p) {
    if (*p < 0x20 || *p >= 0x7F || *p == '\\') {
      n += (size_t)snprintf(out + n, size - n, "\\%03o", *p);
    } else {
      out[n++] = (char)*p;
    }
  }
  out[n] = '\0';
}

int swc_header(char *out, size_t size, const char *input, const Space *space, int threshold, int forced, int set_aside)
{
  char source[4 * sizeof tmp_path + 1];
  escape_text(source, sizeof source, input);
  /* The unit is the file's text up to its line's end: a carriage return or any byte may be in it. */
  char unit_text[4 * sizeof space->unit + 1];
  escape_text(unit_text, sizeof unit_text, space->unit);
  char unit[sizeof unit_text + 64];
  if (space->origin == NULL) {
    snprintf(unit, sizeof unit, "pixel (no calibration)");
  } else if (space->unit[0] != '\0') {
    snprintf(unit, sizeof unit, "%s (%s)", unit_text, space->origin);
  } else {
    snprintf(unit, sizeof unit, "not named (%s)", space->origin);
  }
  char how[64];
  if (forced) {
    snprintf(how, sizeof how, "--threshold");
  } else if (set_aside >= 0) {
    snprintf(how, sizeof how, "automatic; --threshold %d lies within the background", set_aside);
  } else {
    snprintf(how, sizeof how, "automatic");
  }
  /* Numbers with a decimal point whatever the process's locale. */
  const locale_t c_locale = c_numeric();
  const locale_t previous = c_locale != (locale_t)0 ? uselocale(c_locale) : (locale_t)0;
  const int n = snprintf(out, size,
                         "# %s %s\n"
                         "# source: %s\n"
                         "# unit: %s\n"
                         "# voxel size: %.15g x %.15g x %.15g\n"
                         "# threshold: %d (%s)\n",
                         PROGRAM, VASTREL_VERSION, source, unit, space->voxel[0], space->voxel[1], space->voxel[2],
                         threshold, how);
  if (previous != (locale_t)0) {
    uselocale(previous);
  }
  return n >= 0 && (size_t)n < size ? 5 : -1;
}

int prepend_text(const char *path, const char *text)
{
  const int fd = open(path, O_RDWR);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) {
      close(fd);
    }
    return -1;
  }
  /* Moved back to front in blocks by the text's length, then the text written at the start. */
  const size_t shift = strlen(text);
  char block[1 << 16];
  int ok = 1;
  for (off_t end = st.st_size; ok && end > 0;) {
    const size_t k = (size_t)end < sizeof block ? (size_t)end : sizeof block;
    const off_t from = end - (off_t)k;
    ok = pread(fd, block, k, from) == (ssize_t)k && pwrite(fd, block, k, from + (off_t)shift) == (ssize_t)k;
    end = from;
  }
  ok = ok && pwrite(fd, text, shift, 0) == (ssize_t)shift;
  return close(fd) == 0 && ok ? 0 : -1;
}
