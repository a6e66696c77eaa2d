/* The '#' header of vastrel-trace's SWC: its lines for each source of the voxel size and each kind of
   threshold, a path or unit with control characters, backslashes or bytes outside ASCII kept on its
   line as printable ASCII; put before files of
   no, a few and many node lines (more than one block of the move), the nodes after it byte for
   byte; and the library's SWC readers count and read the same nodes with the header as without.
   Exits 1 when a case differs. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"
#include "vq_swc_node.h"

/* Reads in blocks until fread returns 0, which end of file and a read error both do. Returns a
   buffer the caller frees, or NULL when the file can't be opened or memory runs out. When the open
   fails, *n is left untouched, so callers set it to 0 first. */
static char *slurp(const char *path, size_t *n)
{
  FILE *fp = fopen(path, "rb");
  if (fp == NULL) {
    return NULL;
  }
  size_t cap = 1 << 16, len = 0;
  /* One byte beyond cap is kept for the terminator, here and at each growth. */
  char *b = malloc(cap + 1);
  size_t got;
  while (b != NULL && (got = fread(b + len, 1, cap - len, fp)) > 0) {
    len += got;
    /* A full buffer must grow before the next pass: with len equal to cap, fread would be asked
       for 0 bytes, return 0 and end the loop with the file cut short. */
    if (len == cap) {
      cap *= 2;
      char *grown = realloc(b, cap + 1);
      if (grown == NULL) {
        /* After a failed realloc the old block is still ours to free; b then becomes NULL, which
           ends the loop and is what the caller gets. */
        free(b);
      }
      b = grown;
    }
  }
  fclose(fp);
  if (b != NULL) {
    b[len] = '\0';
  }
  *n = len;
  return b;
}

/* Compares whole header texts for chosen inputs, then checks only the form of the header for every
   byte value, then that a short buffer is refused. A failure doesn't stop the later cases; returns
   1 only if all hold. */
static int header_cases(void)
{
  Space calibrated = {{0.25, 0.25, 1.5}, "micron", "ImageJ description", 1.0, {0}, {0}};
  Space given = {{0.3, 0.4, 2.0}, "", "--voxel-size", 1.0, {0}, {0}};
  Space pixels = {{1.0, 1.0, 1.0 / 3.0}, "", NULL, 3.0, {0}, {0}};
  Space latin1 = {{0.25, 0.25, 1.5}, "\xb5m\r", "ImageJ description", 1.0, {0}, {0}};
  static const char version_line[] = "# vastrel-trace " VASTREL_VERSION "\n";
  const struct {
    const char *what;
    const char *input;
    const Space *space;
    /* set_aside is the given threshold that was dropped, -1 when there was none. */
    int threshold, forced, set_aside;
    /* An escaped byte is a backslash and three octal digits, the backslash doubled in the C
       literal: a newline (10) is expected as \012, the byte 0xE9 as \351. */
    const char *expected; /* after the version line */
  } cases[] = {
      {"micrometres from an ImageJ description, automatic", "cells/a.tif", &calibrated, 11, 0, -1,
       "# source: cells/a.tif\n# unit: micron (ImageJ description)\n# voxel size: 0.25 x 0.25 x 1.5\n"
       "# threshold: 11 (automatic)\n"},
      {"a size given on the command line, forced", "b.tif", &given, 30, 1, -1,
       "# source: b.tif\n# unit: not named (--voxel-size)\n# voxel size: 0.3 x 0.4 x 2\n"
       "# threshold: 30 (--threshold)\n"},
      {"no calibration, planes 3 pixels apart", "c.lsm", &pixels, 0, 0, -1,
       "# source: c.lsm\n# unit: pixel (no calibration)\n# voxel size: 1 x 1 x 0.333333333333333\n"
       "# threshold: 0 (automatic)\n"},
      {"a path with a newline, a tab and a backslash", "x\ny\tz\\w.tif", &pixels, 5, 1, -1,
       "# source: x\\012y\\011z\\134w.tif\n# unit: pixel (no calibration)\n# voxel size: 1 x 1 x 0.333333333333333\n"
       "# threshold: 5 (--threshold)\n"},
      {"a path of Latin-1 and of UTF-8's line separator", "caf\xe9/\xe2\x80\xa8.tif", &pixels, 5, 1, -1,
       "# source: caf\\351/\\342\\200\\250.tif\n# unit: pixel (no calibration)\n"
       "# voxel size: 1 x 1 x 0.333333333333333\n# threshold: 5 (--threshold)\n"},
      {"a unit of a CRLF description with a Latin-1 micro sign", "d.tif", &latin1, 7, 0, -1,
       "# source: d.tif\n# unit: \\265m\\015 (ImageJ description)\n# voxel size: 0.25 x 0.25 x 1.5\n"
       "# threshold: 7 (automatic)\n"},
      {"a given threshold within the background, set aside", "e.tif", &pixels, 103, 0, 51,
       "# source: e.tif\n# unit: pixel (no calibration)\n# voxel size: 1 x 1 x 0.333333333333333\n"
       "# threshold: 103 (automatic; --threshold 51 lies within the background)\n"},
  };
  int ok = 1;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    char got[4096], expected[4096];
    const int lines = swc_header(got, sizeof got, cases[c].input, cases[c].space, cases[c].threshold,
                                 cases[c].forced, cases[c].set_aside);
    snprintf(expected, sizeof expected, "%s%s", version_line, cases[c].expected);
    const int good = lines == 5 && strcmp(got, expected) == 0;
    printf("%-56s %s\n", cases[c].what, good ? "ok" : "FAILED");
    if (!good) {
      printf("got %d lines:\n%sexpected:\n%s", lines, got, expected);
    }
    ok &= good;
  }
  /* Whatever bytes the path and the unit hold, the header is five lines of printable ASCII, each a
     comment: every byte from 1 to 255 alone, and all of them in one path and one unit. */
  int plain = 1;
  /* 1 to 255 put that single byte in the path and fill the unit with it; 0 and 256 put all 255
     nonzero bytes in the path, rising for 0 and falling for 256. */
  for (int b = 0; b <= 256; ++b) {
    char path[300], unit_text[sizeof calibrated.unit];
    Space odd = calibrated;
    if (b == 0 || b == 256) {
      for (int k = 1; k < 256; ++k) {
        path[k - 1] = (char)(b == 0 ? k : 256 - k);
      }
      path[255] = '\0';
    } else {
      snprintf(path, sizeof path, "a%cb.tif", b);
    }
    for (size_t k = 0; k + 1 < sizeof unit_text; ++k) {
      /* Steps of 11 through the 255 path bytes: 11 and 255 share no factor, so no byte comes twice
         within 255 places. For b = 0 the unit starts with bytes 1, 12, 23. */
      unit_text[k] = b == 0 || b == 256 ? path[(k * 11 + (size_t)b) % 255] : (char)b;
    }
    unit_text[sizeof unit_text - 1] = '\0';
    memcpy(odd.unit, unit_text, sizeof odd.unit);
    char got[8192];
    const int lines = swc_header(got, sizeof got, path, &odd, 3, 0, -1);
    int count = 0, good = lines == 5;
    for (const char *p = got; good && *p != '\0'; ++p) {
      const int start = p == got || p[-1] == '\n';
      /* Bytes over 127 fail whether char is signed (negative, under 0x20) or unsigned (over 0x7F). */
      good = (*p == '\n' || (*p >= 0x20 && *p < 0x7F)) && (!start || (p[0] == '#' && p[1] == ' '));
      count += *p == '\n';
    }
    /* The count of 5 is tested first, so the text is not empty when strlen(got) - 1 is taken. */
    good = good && count == 5 && got[strlen(got) - 1] == '\n';
    if (!good) {
      printf("byte %d: the header is not five comment lines of printable ASCII:\n%s  <-- FAILED\n", b, got);
    }
    plain &= good;
  }
  printf("%-56s %s\n", "paths and units of every byte", plain ? "ok" : "FAILED");
  ok &= plain;
  char small[64];
  /* The source, unit and voxel size lines alone take 16 + 36 + 32 = 84 characters, more than the
     64 there are. */
  const int refused = swc_header(small, sizeof small, "a.tif", &calibrated, 1, 0, -1) == -1;
  printf("%-56s %s\n", "a buffer too small for the header", refused ? "refused" : "FAILED");
  return ok && refused;
}

/* Writes a temporary SWC file for each node count, reads its bytes before and after prepend_text,
   and then reads the nodes back through the library. */
static int prepend_cases(void)
{
  char header[4096];
  Space pixels = {{1.0, 1.0, 1.0}, "", NULL, 1.0, {0}, {0}};
  if (swc_header(header, sizeof header, "in.tif", &pixels, 3, 0, -1) != 5) {
    printf("no header  <-- FAILED\n");
    return 0;
  }
  const size_t header_len = strlen(header);
  static const int node_counts[] = {0, 3, 5000};
  int ok = 1;
  for (size_t c = 0; c < sizeof node_counts / sizeof node_counts[0]; ++c) {
    const int count = node_counts[c];
    /* Set anew on each pass, because mkstemp overwrites the X's with the name it made. */
    char path[] = "/tmp/header_check_XXXXXX";
    const int fd = mkstemp(path);
    FILE *fp = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (fp == NULL) {
      printf("cannot make a file  <-- FAILED\n");
      return 0;
    }
    for (int i = 1; i <= count; ++i) {
      /* Node 3 is written as "3 3 3.5 6.25 3 1.5 2". The halves and quarters are exact in binary,
         so the values read back can be compared with ==. */
      fprintf(fp, "%d 3 %d.5 %d.25 %d 1.5 %d\n", i, i, 2 * i, i % 7, i - 1 > 0 ? i - 1 : -1);
    }
    if (count == 0) {
      /* Even without nodes the file has a line that must survive behind the header. */
      fputs("# no neurite found\n", fp);
    }
    /* Closing flushes the lines to disk before slurp and prepend_text open the file by its path. */
    fclose(fp);
    size_t before_len = 0, after_len = 0;
    char *before = slurp(path, &before_len);
    const int put = prepend_text(path, header) == 0;
    char *after = slurp(path, &after_len);
    /* The lengths are compared before the bytes, so neither memcmp runs past the end of after. */
    const int whole = put && before != NULL && after != NULL && after_len == header_len + before_len &&
                      memcmp(after, header, header_len) == 0 && memcmp(after + header_len, before, before_len) == 0;
    /* Starts at -1 so that a count never filled in can't pass for the case of 0 nodes. */
    int read_count = -1;
    Swc_Node *nodes = Read_Swc_File(path, &read_count);
    int same_nodes = nodes != NULL && read_count == count;
    for (int i = 0; same_nodes && i < count; ++i) {
      /* Index i holds node i + 1, whose parent is node i; the first has parent -1. */
      same_nodes = nodes[i].id == i + 1 && nodes[i].x == i + 1.5 && nodes[i].y == 2 * (i + 1) + 0.25 &&
                   nodes[i].parent_id == (i > 0 ? i : -1);
    }
    const int records = Swc_File_Record_Number(path);
    const int good = whole && same_nodes && records == count;
    printf("header before %5d node lines: %s (moved whole: %s, Read_Swc_File %d nodes, Swc_File_Record_Number %d)\n",
           count, good ? "ok" : "FAILED", whole ? "yes" : "NO", read_count, records);
    ok &= good;
    free(nodes);
    free(before);
    free(after);
    remove(path);
  }
  const int missing = prepend_text("/nonexistent-directory/x.swc", header) == -1;
  printf("%-56s %s\n", "a file that cannot be opened", missing ? "refused" : "FAILED");
  return ok && missing;
}

int main(void)
{
  /* Both are run before the results are joined, so a failure in the first doesn't hide the
     second's report. */
  const int a = header_cases();
  const int b = prepend_cases();
  return a && b ? 0 : 1;
}
