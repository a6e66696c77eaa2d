/* Integer samples of 17 to 32 bits as vastrel-trace reads them, in TIFFs of either byte order made
   here byte by byte, against the values written: a sample of whole bytes (24 or 32 bits) is a number
   in the file's byte order; one of any other width is a bit field packed most significant bit first,
   each row starting on a byte, whatever the byte order (as libtiff reads them). Every width and
   order in one strip per plane and in strips of 2 rows, over three directories; random values and
   the extremes 0 and 2^bits - 1. Then what is refused in one line: 24-bit little-endian samples
   stored as differences along the row (the Predictor tag a SHORT or a LONG), or in two channels.
   And a file replaced by its copy in the other byte order while it is read. Exits 1 when a case differs. */
#define _GNU_SOURCE /* RTLD_NEXT */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

enum { W = 7, H = 5, D = 3, MAX_BYTES = 1 << 14 };

typedef struct {
  unsigned char b[MAX_BYTES];
  size_t n;
  int little;
} Buf;

static void put(Buf *f, uint32_t v, int size)
{
  for (int i = 0; i < size; ++i) {
    const int shift = f->little ? 8 * i : 8 * (size - 1 - i);
    f->b[f->n++] = (unsigned char)(v >> shift);
  }
}

static void put_at(Buf *f, size_t at, uint32_t v, int size)
{
  const size_t n = f->n;
  f->n = at;
  put(f, v, size);
  f->n = n;
}

/* One row of samples, each `spp` times: whole bytes in the file's order, other widths as a bit
   stream. */
static void put_row(Buf *f, const uint32_t *v, int bits, int spp)
{
  if (bits % 8 == 0) {
    for (int x = 0; x < W * spp; ++x) {
      put(f, v[x / spp], bits / 8);
    }
    return;
  }
  uint64_t acc = 0;
  int held = 0;
  for (int x = 0; x < W; ++x) {
    acc = (acc << bits) | v[x];
    held += bits;
    while (held >= 8) {
      held -= 8;
      f->b[f->n++] = (unsigned char)(acc >> held);
    }
  }
  if (held > 0) {
    f->b[f->n++] = (unsigned char)(acc << (8 - held));
  }
}

typedef struct {
  int tag, type, count;
  uint32_t v[8];
} Entry;

/* A TIFF of D planes of W x H pixels of `spp` samples, `rows` rows per strip; extra entries go in
   too. */
static size_t make_tiff(Buf *f, uint32_t values[D][H][W], int bits, int spp, int rows, const Entry *extra,
                        int nextra)
{
  f->n = 0;
  put(f, f->little ? 0x4949 : 0x4D4D, 2);
  put(f, 42, 2);
  put(f, 0, 4);
  size_t link = 4;
  const int strips = (H + rows - 1) / rows;
  for (int z = 0; z < D; ++z) {
    uint32_t offsets[H], counts[H];
    for (int s = 0; s < strips; ++s) {
      offsets[s] = (uint32_t)f->n;
      for (int y = s * rows; y < H && y < (s + 1) * rows; ++y) {
        put_row(f, values[z][y], bits, spp);
      }
      counts[s] = (uint32_t)f->n - offsets[s];
    }
    Entry e[16] = {
        {256, 3, 1, {W}}, {257, 3, 1, {H}}, {258, 3, spp, {(uint32_t)bits, (uint32_t)bits}}, {259, 3, 1, {1}},
        {262, 3, 1, {1}}, {273, 4, strips, {0}}, {277, 3, 1, {(uint32_t)spp}}, {278, 3, 1, {(uint32_t)rows}},
        {279, 4, strips, {0}},
    };
    int n = 9;
    memcpy(e[5].v, offsets, sizeof(uint32_t) * (size_t)strips);
    memcpy(e[8].v, counts, sizeof(uint32_t) * (size_t)strips);
    for (int i = 0; i < nextra; ++i) {
      int at = n++;
      while (at > 0 && e[at - 1].tag > extra[i].tag) {
        e[at] = e[at - 1];
        --at;
      }
      e[at] = extra[i];
    }
    f->n += f->n % 2;
    put_at(f, link, (uint32_t)f->n, 4);
    const size_t dir = f->n;
    f->n += 2 + 12 * (size_t)n + 4;
    put_at(f, dir, (uint32_t)n, 2);
    for (int i = 0; i < n; ++i) {
      const int size = e[i].type == 3 ? 2 : 4;
      const size_t at = dir + 2 + 12 * (size_t)i;
      put_at(f, at, (uint32_t)e[i].tag, 2);
      put_at(f, at + 2, (uint32_t)e[i].type, 2);
      put_at(f, at + 4, (uint32_t)e[i].count, 4);
      size_t place = at + 8;
      if (size * e[i].count > 4) {
        place = f->n;
        put_at(f, at + 8, (uint32_t)place, 4);
        f->n += (size_t)(size * e[i].count);
      }
      for (int k = 0; k < e[i].count; ++k) {
        put_at(f, place + (size_t)(size * k), e[i].v[k], size);
      }
    }
    link = dir + 2 + 12 * (size_t)n;
    put_at(f, link, 0, 4);
  }
  return f->n;
}

static int write_file(const char *path, const Buf *f)
{
  FILE *fp = fopen(path, "wb");
  if (fp == NULL) {
    return 0;
  }
  const int ok = fwrite(f->b, 1, f->n, fp) == f->n;
  return fclose(fp) == 0 && ok;
}

/* A file put in place of another at the next fclose (this program's definition over the C
   library's): the input replaced while it is read, between two opens of it. */
static char replacement[64], replaced[64];

int fclose(FILE *fp)
{
  static int (*next)(FILE *);
  if (next == NULL) {
    next = (int (*)(FILE *))dlsym(RTLD_NEXT, "fclose");
  }
  const int r = next(fp);
  if (replacement[0] != '\0') {
    rename(replacement, replaced);
    replacement[0] = '\0';
  }
  return r;
}

static uint64_t lcg = 88172645463325252u;

static uint32_t random_value(int bits)
{
  lcg = lcg * 6364136223846793005u + 1442695040888963407u;
  const uint32_t r = (uint32_t)(lcg >> 32);
  return bits == 32 ? r : r & ((1u << bits) - 1);
}

/* Runs read_input in a child whose standard error goes to `err`: its exit status, -1 when it
   returned a stack. */
static int refused_status(const char *path, char *err, size_t size)
{
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) {
    return -2;
  }
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    dup2(pipe_fd[1], STDERR_FILENO);
    start_messages();
    Stack *stack = read_input(path);
    if (stack != NULL) {
      Kill_Stack(stack);
    }
    _exit(255);
  }
  close(pipe_fd[1]);
  size_t n = 0;
  ssize_t r;
  while (n + 1 < size && (r = read(pipe_fd[0], err + n, size - 1 - n)) > 0) {
    n += (size_t)r;
  }
  err[n] = '\0';
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

int main(void)
{
  char dir[] = "/tmp/wide_check_XXXXXX";
  if (mkdtemp(dir) == NULL) {
    printf("cannot make a directory  <-- FAILED\n");
    return 1;
  }
  char path[64];
  snprintf(path, sizeof path, "%s/in.tif", dir);
  static Buf f;
  static uint32_t values[D][H][W];
  int ok = 1;
  static const int strip_rows[] = {H, 2};
  for (int bits = 17; bits <= 32; ++bits) {
    int bits_ok = 1;
    for (int little = 0; little <= 1; ++little) {
      for (size_t layout = 0; layout < sizeof strip_rows / sizeof strip_rows[0]; ++layout) {
        for (int z = 0; z < D; ++z) {
          for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
              values[z][y][x] = random_value(bits);
            }
          }
        }
        const uint32_t top = bits == 32 ? UINT32_MAX : (1u << bits) - 1;
        values[0][0][0] = 0;
        values[1][2][3] = top;
        values[2][4][6] = 1;
        values[2][0][1] = 1u << (bits - 1);
        f.little = little;
        make_tiff(&f, values, bits, 1, strip_rows[layout], NULL, 0);
        if (!write_file(path, &f)) {
          printf("cannot write %s  <-- FAILED\n", path);
          return 1;
        }
        Stack *s = read_input(path);
        int wrong = 0;
        double got = 0.0, want = 0.0;
        const int kind_right = s != NULL && s->kind == FLOAT64 && s->width == W && s->height == H && s->depth == D &&
                               wide_integer_bits == bits;
        for (int i = 0; kind_right && i < W * H * D; ++i) {
          const double v = ((const double *)s->array)[i];
          const double expected = values[i / (W * H)][i / W % H][i % W];
          if (v != expected && wrong++ == 0) {
            got = v;
            want = expected;
          }
        }
        const int good = kind_right && wrong == 0;
        if (!good) {
          printf("%2d bits, %s, %d rows per strip: %s, %d of %d values wrong (first %.0f for %.0f)  <-- FAILED\n",
                 bits, little ? "little-endian" : "big-endian", strip_rows[layout],
                 kind_right ? "the FLOAT64 stack" : "NOT the expected stack", wrong, W * H * D, got, want);
        }
        bits_ok &= good;
        if (s != NULL) {
          Kill_Stack(s);
        }
      }
    }
    printf("%2d bits, both byte orders, %zu strip layouts: %s\n", bits, sizeof strip_rows / sizeof strip_rows[0],
           bits_ok ? "every value as written" : "FAILED");
    ok &= bits_ok;
  }

  static const struct {
    const char *what;
    int spp;
    int nextra;
    Entry extra;
    const char *words;
  } refusals[] = {
      {"24 bits little-endian, differences along the row", 1, 1, {317, 3, 1, {2}},
       "stored as differences (Predictor 2)"},
      {"the same, the predictor a LONG (the library takes it)", 1, 1, {317, 4, 1, {2}},
       "stored as differences (Predictor 2)"},
      {"24 bits little-endian, two channels", 2, 0, {0, 0, 0, {0}}, "read only as one channel of unsigned integers"},
  };
  for (size_t c = 0; c < sizeof refusals / sizeof refusals[0]; ++c) {
    f.little = 1;
    make_tiff(&f, values, 24, refusals[c].spp, H, &refusals[c].extra, refusals[c].nextra);
    char err[1024];
    const int status = write_file(path, &f) ? refused_status(path, err, sizeof err) : -4;
    char line[1200];
    snprintf(line, sizeof line, "vastrel-trace: error: cannot read '%s': 24-bit samples of a little-endian TIFF ",
             path);
    const int good = status == 1 && strncmp(err, line, strlen(line)) == 0 && strstr(err, refusals[c].words) != NULL &&
                     strchr(err, '\n') == err + strlen(err) - 1;
    printf("%-52s %s: exit %d, said %s", refusals[c].what, good ? "refused" : "FAILED", status,
           err[0] ? err : "nothing\n");
    ok &= good;
  }
  /* A little-endian file of 24-bit samples replaced by its big-endian copy once the host has opened
     it: the values are those of whichever copy is read, never their bytes reversed. */
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        values[z][y][x] = random_value(24);
      }
    }
  }
  char copy[64];
  snprintf(copy, sizeof copy, "%s/copy.tif", dir);
  f.little = 0;
  make_tiff(&f, values, 24, 1, H, NULL, 0);
  int written = write_file(copy, &f);
  f.little = 1;
  make_tiff(&f, values, 24, 1, H, NULL, 0);
  written = written && write_file(path, &f);
  snprintf(replacement, sizeof replacement, "%s", copy);
  snprintf(replaced, sizeof replaced, "%s", path);
  Stack *s = written ? read_input(path) : NULL;
  replacement[0] = '\0';
  int wrong = s == NULL || s->kind != FLOAT64 || s->width != W || s->height != H || s->depth != D;
  for (int i = 0; !wrong && i < W * H * D; ++i) {
    wrong = ((const double *)s->array)[i] != values[i / (W * H)][i / W % H][i % W];
  }
  printf("%-52s %s\n", "24 bits, the file replaced by its big-endian copy", wrong ? "FAILED" : "every value as written");
  ok &= !wrong;
  if (s != NULL) {
    Kill_Stack(s);
  }
  remove(copy);
  remove(path);
  rmdir(dir);
  return ok ? 0 : 1;
}
