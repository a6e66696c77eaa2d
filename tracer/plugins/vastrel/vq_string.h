/* Reading and dissecting text: trimming and splitting in place, prefix and suffix tests,
   character classes used as delimiters, words and lines from a stream, counting and recognising
   numbers, text to number arrays, line counts and parameter files of name = value lines.

   Character classes take a char, which is signed: a null byte and every byte of value 128 or
   above count as blank. Lines end at a carriage return or a line feed alike, so a file with CR LF
   line ends yields an empty line after every line. Nothing here keeps state between calls. */
#ifndef VQ_STRING_H
#define VQ_STRING_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_string_workspace.h"

VQ_EXTERN_C_BEGIN

/* Non-zero for a null byte, for every byte of value 128 or above, and for space, tab, newline,
   vertical tab, form feed and carriage return. */
VQ_API int vq_isspace(char c) VQ_NOEXCEPT;
/* ';' */
VQ_API int vq_issemicolon(char c) VQ_NOEXCEPT;
/* ',' */
VQ_API int vq_iscoma(char c) VQ_NOEXCEPT;
/* '\r' or '\n' */
VQ_API int vq_islinebreak(char c) VQ_NOEXCEPT;
/* 'A' to 'Z' and 'a' to 'z' */
VQ_API int vq_isletter(char c) VQ_NOEXCEPT;
/* vq_isspace, ',', ';' or a line break: the delimiter of the text matrix and CSV loaders. */
VQ_API int vq_isdlm(char c) VQ_NOEXCEPT;

/* Removes leading and trailing space characters (space, \t, \n, \v, \f, \r) in place; nothing
   for null. */
VQ_API void strtrim(char *str) VQ_NOEXCEPT;

/* Removes every space character in place; nothing for null. */
VQ_API void strrmspc(char *str) VQ_NOEXCEPT;

/* Finds the pos-th occurrence of delim from the left (pos > 0) or the -pos-th from the right
   (pos < 0), replaces it by a null and returns the text behind it (inside str). Null, with str
   unchanged, when pos is 0 or there are fewer occurrences. */
VQ_API char *strsplit(char *str, char delim, int pos) VQ_NOEXCEPT;

/* 1 when str begins (ends) with the second string, always for an empty second string; 0 when it
   is longer than str or either is null. */
VQ_API int String_Starts_With(const char *str, const char *start) VQ_NOEXCEPT;
VQ_API int String_Ends_With(const char *str, const char *end) VQ_NOEXCEPT;

/* Writes n spaces to fp (none for n <= 0). */
VQ_API void fprint_space(FILE *fp, int n) VQ_NOEXCEPT;

/* The value of the first (last) run of decimal digits; a sign in front is not part of it. -1 for
   null, or when str holds no digit. frame_0012.tif gives 12 and a1b22c gives 22 as last. */
VQ_API int String_First_Integer(const char *str) VQ_NOEXCEPT;
VQ_API int String_Last_Integer(const char *str) VQ_NOEXCEPT;

/* 1 for an optional '+' or '-' followed by one or more digits and nothing else; 0 otherwise. */
VQ_API int Is_Integer(const char *str) VQ_NOEXCEPT;

/* 1 when str starts with a digit, a '.', or a sign followed by a digit or a '.', and then holds
   only digits with at most one '.' in all: no exponent, no blanks. A lone point passes. */
VQ_API int Is_Float(const char *str) VQ_NOEXCEPT;

/* 1 when every character is blank by vq_isspace (also for the empty string). */
VQ_API int Is_Space(const char *str) VQ_NOEXCEPT;

/* The longest line Read_Line accepts, in bytes without its line break: 16 MiB. The library is
   built with this value (define VQ_LINE_LIMIT when building it to change it). */
#ifndef VQ_LINE_LIMIT
#define VQ_LINE_LIMIT (16 * 1024 * 1024)
#endif

/* The next line of fp in sw's buffer, without its line break; a '\r' or '\n' ends the line and is
   consumed. Other bytes, a null byte included, are stored as they are (one byte each; a null
   then ends the line for whoever reads it as a string). The buffer, all 4 x (size + 1) bytes of
   it, grows by doubling; the result is valid until the next call with sw. Null when fp is null
   or the input ends before any byte of the line.
   Also null, after a warning on standard error that names the file and the line ("Read_Line:
   ..." and vq_warn), when the line is longer than VQ_LINE_LIMIT bytes (the stream then stands
   inside that line, behind its first VQ_LINE_LIMIT bytes), when reading fails (a directory, a
   device error) or when memory for the line runs out: input never ends the process. */
VQ_API char *Read_Line(FILE *fp, String_Workspace *sw) VQ_NOEXCEPT;

/* Read_Word_D with vq_isspace. */
VQ_API int Read_Word(FILE *fp, char *str, int n) VQ_NOEXCEPT;

/* Skips delimiters, then stores the next word in str and returns its length (0 when there is
   none, or n < 0). The word stops before its (n + 1)-th byte when n > 0, at the end of input, at
   a delimiter (left in the stream for the next call), or after its 99th byte; the rest of a cut
   word stays in the stream. str must hold the word and a null: 100 bytes when n is 0 or above 99.
   A null delimiter test means vq_isspace. The delimiter is pushed back with ungetc, so pipes work
   as files do; a read error ends the word as the end of input does. */
VQ_API int Read_Word_D(FILE *fp, char *str, int n, int (*delimiter)(char)) VQ_NOEXCEPT;

/* Number of lines of the file; lines blank by Is_Space count only when count_empty is non-zero.
   A file that cannot be opened ends the process (label "File_Line_Number"). -1, after Read_Line's
   warning, when a line is longer than VQ_LINE_LIMIT or the file cannot be read to its end (a
   directory), rather than the count of the lines before it. */
VQ_API int File_Line_Number(const char *path, int count_empty) VQ_NOEXCEPT;

/* Looks up the parameter var in name = value lines, reading from fp's current position into sw.
   ';', '#' and '!' start a comment; lines without '=' before any comment are skipped. A value in
   double quotes is the text between the first and the last quote; otherwise leading blanks and
   tabs are dropped and trailing ones kept. Returns a pointer into sw's buffer, valid until sw is
   read again, or null at the end of input. A malformed line writes
   "\nError reading parameter line <k> - Missing end quote." (or "Missing variable name.",
   "Missing value.") to standard error and returns null; the stream stays behind that line. A line
   that Read_Line refuses (too long, unreadable) ends the lookup with null after its warning. */
VQ_API char *Read_Param(FILE *fp, const char *var, String_Workspace *sw) VQ_NOEXCEPT;

/* Number of maximal runs of characters that are not delimiters (a null test means vq_isspace). */
VQ_API int Count_Word_D(char *str, int (*delimiter)(char)) VQ_NOEXCEPT;

/* Number of such runs that pattern accepts (returns non-zero for), each run trimmed by strtrim
   first. str is not changed; runs of any length are handled. */
VQ_API int Count_Word_P(char *str, int (*delimiter)(char), int (*pattern)(const char *)) VQ_NOEXCEPT;

/* Count_Word_P with Is_Float (Is_Integer). */
VQ_API int Count_Number_D(char *str, int (*delimiter)(char)) VQ_NOEXCEPT;
VQ_API int Count_Integer_D(char *str, int (*delimiter)(char)) VQ_NOEXCEPT;

/* The numbers of the text, as atof reads them in the C locale: a number starts at a digit, or at
   a sign or a point directly followed by one; 1e5 is one number, 1-2 gives 1 and 2, 1.2.3 gives
   1.2 and 3. *n receives their count. With no number the array argument is returned as it is;
   otherwise a null array is replaced by a new one from darray_malloc (released with free). str is
   not changed. */
VQ_API double *String_To_Double_Array(const char *str, double *array, int *n) VQ_NOEXCEPT;

/* The integers of the text: each run of digits, negative when a '-' stands directly before it
   (the character that ends a number is not looked at again, so 3-4 gives 3 and 4). *n receives
   the number of digit runs; a null array is replaced by a new one from iarray_malloc (null for a
   count of 0, else released with free). Values wrap at 32 bits. */
VQ_API int *String_To_Integer_Array(const char *str, int *array, int *n) VQ_NOEXCEPT;

/* The digit runs as unsigned 64-bit values (wrapping); *n receives their count. A count of 0
   returns null whatever array was given; a null array is replaced by a malloc block of count
   values, released with free (null when that allocation fails). */
VQ_API vq_uint64 *String_To_Uint64_Array(const char *str, vq_uint64 *array, int *n) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
