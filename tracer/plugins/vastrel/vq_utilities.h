/* The library's toolbox: a wall-clock stopwatch, file and directory tests, path pieces,
   directory scans by extension or regular expression, element-type codes of type-generic
   arrays, byte-order flips, hexadecimal and bit-string conversion and a few numeric helpers.
   Only the stopwatch and the fgetln buffer keep state (process-global, not re-entrant). The
   inline helpers dsqr, dmax2, dmin2, dmax3, imax2, imin2 and imax3 come from vq_common.h. */
#ifndef VQ_UTILITIES_H
#define VQ_UTILITIES_H

#include <stddef.h>
#include <stdio.h>

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* Element-type codes of type-generic arrays; gDataSize gives each code's size in bytes.
   LONG_TD and ULONG_TD are 4-byte codes. */
typedef enum {
  FLOAT64_TD = 0,
  DOUBLE_TD = 0,
  FLOAT32_TD = 1,
  FLOAT_TD = 1,
  INT64_TD = 2,
  LLONG_TD = 2,
  UINT64_TD = 3,
  ULLONG_TD = 3,
  INT32_TD = 4,
  LONG_TD = 4,
  UINT32_TD = 5,
  ULONG_TD = 5,
  INT16_TD = 6,
  SHORT_TD = 6,
  UINT16_TD = 7,
  USHORT_TD = 7,
  INT8_TD = 8,
  CHAR_TD = 8,
  UINT8_TD = 9,
  UCHAR_TD = 9,
  INT_TD = 10,
  UINT_TD = 11
} Data_Type_t;

static const size_t gDataSize[] __attribute__((unused)) = {8, 4, 8, 8, 4, 4, 2, 2, 1, 1, 4, 4};

/* The invalid-index marker of 64-bit indices (the largest signed 64-bit value). */
#define INVALID_ARRAY_INDEX ((size_t)0x7FFFFFFFFFFFFFFFULL)

/* Stores the current time of day as the stopwatch's start. */
VQ_API void tic(void) VQ_NOEXCEPT;
/* Milliseconds since the last tic (whole seconds x 1000 plus the microsecond difference divided
   by 1000, truncated); the start is kept, so repeated calls measure from the same tic. */
VQ_API vq_int64 toc(void) VQ_NOEXCEPT;
/* Prints "Time elapsed: <toc> ms\n" to standard output. */
VQ_API void ptoc(void) VQ_NOEXCEPT;
/* Prints "<toc> : <msg>\n"; ptoc for a null msg. */
VQ_API void pmtoc(const char *msg) VQ_NOEXCEPT;

/* 1 when the file opens for reading, 0 otherwise and for a null name.
   Beyond the plain rule: only a regular file is opened to find out; a FIFO, directory or device
   gives 1 when it exists and grants read permission, without being opened (so a FIFO without a
   writer is not waited on). */
VQ_API int fexist(const char *filename) VQ_NOEXCEPT;
/* Not provided in this build: reports ERROR_NA_FUNC through vq_error, which aborts. */
VQ_API int dexist(const char *path) VQ_NOEXCEPT;
/* Byte-for-byte copy. 0 on success (also when target is source itself, which is left alone), -2
   when either name is null, -1 when a file cannot be opened or the copy cannot be read, written or
   closed in full. */
VQ_API int fcopy(const char *source, const char *target) VQ_NOEXCEPT;
/* Size of the file in bytes; (size_t)-1 when it cannot be opened. Only a regular file has a
   size: a directory, pipe, FIFO or device gives (size_t)-1 too (a directory would give 2^63 - 1
   by seeking to its end), and such a path is not opened, so a FIFO is neither waited on nor
   disturbed (a writer blocked in its open stays blocked). */
VQ_API size_t fsize(const char *filename) VQ_NOEXCEPT;
/* 0 when the two files are equal (or the paths are the same string), 1 when a byte differs, 2
   when one ends before the other. A file that cannot be opened ends the process (label "fcmp"). */
VQ_API int fcmp(const char *filepath1, const char *filepath2) VQ_NOEXCEPT;
/* Prints up to n bytes of fp to out as two upper-case hex digits and a space each, "##" when fp
   ends first, then a newline. Nothing for a null fp. */
VQ_API void Fprint_File_Binary(FILE *fp, size_t n, FILE *out) VQ_NOEXCEPT;
/* The next line of stream (at most 999 characters, the newline kept) in a process-global buffer
   that the next call overwrites; its length goes to *len. Null at the end of file. */
VQ_API char *fgetln(FILE *stream, size_t *len) VQ_NOEXCEPT;

/* Paths; the separators are '/' and '\'. */

/* Pointer (into filename) behind the last '.' of the whole string; null when there is none or
   for a null name. The search does not stop at separators: dir.d/file gives "d/file". */
VQ_API const char *fextn(const char *filename) VQ_NOEXCEPT;
/* 0 for a null filename; 1 when filename has no extension and ext is null, or when both exist
   and are equal (case-sensitive); 0 otherwise. */
VQ_API int fhasext(const char *filename, const char *ext) VQ_NOEXCEPT;
/* The file name without directory and extension (a/b/c.tar.gz gives c.tar, dir/.profile gives
   .profile, .profile gives an empty name), written to name, or to a new block (released with
   free) when name is null. Null for a null or empty path, ".", or a path that ends in a
   separator or in a separator and a single '.'. */
VQ_API char *fname(const char *path, char *name) VQ_NOEXCEPT;
/* The directory part including its final separator (a/b/ for a/b/c.txt; empty when there is no
   separator); written and failing as fname. */
VQ_API char *dname(const char *path, char *name) VQ_NOEXCEPT;
/* fullpath_e without extension. */
VQ_API char *fullpath(const char *path1, const char *path2, char *path) VQ_NOEXCEPT;
/* path1, a '/' unless path1 is empty or ends in '/', path2, then '.' and ext when ext is not
   null (a leading '.' of ext is not doubled). Written to path, or to a new block (released with
   free) when path is null. Null paths count as empty. */
VQ_API char *fullpath_e(const char *path1, const char *path2, const char *ext, char *path) VQ_NOEXCEPT;
/* Removes the file or directory tree at path as it is written (no shell, no pattern expansion,
   symbolic links removed, not followed). Nothing for null, a path that does not exist, the root,
   or a path whose last component is "." or ".." (trailing slashes aside, so "./" too). */
VQ_API void rmpath(const char *path) VQ_NOEXCEPT;

/* Directory scans over the entries readdir lists ("." and ".." included). Patterns are POSIX
   basic regular expressions matched anywhere in the name, case-sensitive; a pattern that does not
   compile matches nothing. A directory that cannot be opened is reported by perror and gives 0;
   a null dir_name gives 0. */

/* Number of entries whose fextn equals ext ("." and ".." have the empty extension); 0 for a
   null ext. */
VQ_API int dir_fnum(const char *dir_name, const char *ext) VQ_NOEXCEPT;
/* Number of entries matching pattern. */
VQ_API int dir_fnum_p(const char *dir_name, const char *pattern) VQ_NOEXCEPT;
/* The largest String_Last_Integer over matching entries; 0 when there is none or all are smaller. */
VQ_API int dir_fnum_s(const char *dir_name, const char *pattern) VQ_NOEXCEPT;
/* Smallest and largest String_Last_Integer over matching entries into *start and *end (both -1
   first; a match taken while *start is negative sets both). 1 when *start >= 0, else 0. */
VQ_API int dir_fnum_pair(const char *dir_name, const char *pattern, int *start, int *end) VQ_NOEXCEPT;

/* 1 when x differs from itself. */
VQ_API int vq_isnan(double x) VQ_NOEXCEPT;
/* 1 for plus or minus infinity. */
VQ_API int vq_isinf(double x) VQ_NOEXCEPT;
/* 1 when x converted to int and back gives x (0 for values outside the int range and NaN). */
VQ_API int Is_Integer_Value(double x) VQ_NOEXCEPT;
/* 0 for INVALID_ARRAY_INDEX, 1 otherwise. */
VQ_API int Is_Valid_Array_Index(size_t index) VQ_NOEXCEPT;
/* The 64 bits of x as '0'/'1', sign bit first, and a null into str (65 bytes); returns str. */
VQ_API char *double_binstr(double x, char *str) VQ_NOEXCEPT;
/* Pairs of hex digits fill the value's bytes in memory order (first pair lowest on this
   little-endian target), at most four pairs; a character that is no hex digit counts 255 and
   each byte is (16 x first + second) mod 256. Missing bytes are 0; an odd last digit is
   ignored. "0A0B" gives 0x0B0A. */
VQ_API vq_uint32 Hexstr_To_Uint(char *str) VQ_NOEXCEPT;
/* The four bytes of num in memory order as upper-case hex pairs separated by blanks ("0B 0A 00
   00" for 0x0A0B) into str (12 bytes); returns str. */
VQ_API char *Uint_To_Hexstr(vq_uint32 num, char *str) VQ_NOEXCEPT;
/* The value with its byte order reversed. */
VQ_API vq_uint16 Flip_Endian_U16(vq_uint16 value) VQ_NOEXCEPT;
VQ_API vq_uint32 Flip_Endian_U32(vq_uint32 value) VQ_NOEXCEPT;
/* Fills len bytes of b with the 4-byte pattern repeated; the last len mod 4 bytes take the
   pattern's first bytes. */
VQ_API void Memset_Pattern4(void *b, const void *pattern4, size_t len) VQ_NOEXCEPT;
/* k and m with n + 1 = 2^k + m and 0 <= m < 2^k (k 0 and m n for n < 0). */
VQ_API void pow2decomp(int n, int *k, int *m) VQ_NOEXCEPT;
/* 2^k - 1 + m, the inverse of pow2decomp (k from 0 to 30). */
VQ_API int pow2sum(int k, int m) VQ_NOEXCEPT;
/* Pearson's correlation of scores[0..n-1] with their positions 0..n-1. */
VQ_API double Value_Trend(double *scores, int n) VQ_NOEXCEPT;
/* Frees *ptr with free_fn (free when null), then sets *ptr to null. */
VQ_API void safe_free(void **ptr, void (*free_fn)(void *)) VQ_NOEXCEPT;
/* 1 when both are null or both are equal strings; 0 otherwise. */
VQ_API int eqstr(const char *str1, const char *str2) VQ_NOEXCEPT;

/* When the only argument is "-ver": prints "<argv[0]> Version <ver>", "64 bit" and two lines
   naming the library and the platform, and returns 1; otherwise prints nothing and returns 0. */
VQ_API int Show_Version(int argc, char **argv, const char *ver) VQ_NOEXCEPT;
/* Each argument followed by a space, then a newline, to standard output. */
VQ_API void Print_Arguments(int argc, char **argv) VQ_NOEXCEPT;
/* Each string of the null-terminated array on a line of its own, to standard output. */
VQ_API void Print_Argument_Spec(const char **spec) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
