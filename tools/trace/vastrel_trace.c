/* vastrel-trace: traces the neurites of one image stack and writes them as an SWC file. */
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "image_lib.h"
#include "vq_fimage_lib.h"
#include "vq_fmatrix.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_image_io.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_local_neuroseg_label.h"
#include "vq_local_neuroseg_plane.h"
#include "vq_local_neuroseg_search.h"
#include "vq_locnp_chain.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"
#include "vq_neuron_structure.h"
#include "vq_segment_chain.h"
#include "vq_stack_seed.h"
#include "vq_stack_threshold.h"
#include "vq_swc_tree.h"
#include "vq_trace_utils.h"

#define PROGRAM "vastrel-trace"

static const char usage_text[] =
    "usage: " PROGRAM " INPUT [-o OUT.swc] [--z-scale Z] [--threshold auto|N] [--min-score S] [--quiet]\n";

static const char help_text[] =
    "Traces the neurites of one image stack and writes them as an SWC file.\n"
    "\n"
    "  INPUT            a stack the library reads: TIFF, LSM, .fbd plane series, .raw/.kzmraw,\n"
    "                   .pbd/.kzmpbd, .nsp. COLOR becomes grey (0.3 r + 0.59 g + 0.11 b),\n"
    "                   FLOAT32 and FLOAT64 become GREY16.\n"
    "  -o OUT.swc       where the SWC goes (default: INPUT with its extension replaced by .swc).\n"
    "  --z-scale Z      planes per unit of x (default 1): plane z lies at z / Z in the SWC.\n"
    "  --threshold T    'auto' (default): the triangle threshold of the histogram of the local\n"
    "                   maxima of the smoothed stack; or a grey value N. Voxels whose smoothed\n"
    "                   value (the mean of the 3 x 3 x 3 box, taken twice) is above it are\n"
    "                   foreground.\n"
    "  --min-score S    least fit score of a seed and of a traced slice (default 0.3).\n"
    "  --quiet          print errors only.\n"
    "\n"
    "The road: read the stack; threshold it; seeds at the maxima of the distance to the background\n"
    "(one per maximum region, faces excluded); fit and score a segment at each seed; trace a chain of\n"
    "circular slices from every seed that scores at least S, best score first, skipping seeds that\n"
    "earlier chains already cover; drop chains shorter than 4 slices; connect each chain end to\n"
    "every other chain whose surface lies within 3 voxels (a hook onto its nearest segment) and to\n"
    "every other chain end within 10 voxels that goes on in its direction (a link); drop the hooks\n"
    "at an end that has a link turning less than 45 degrees (a crossing: the chain goes on across\n"
    "the other, not into it), keep one hook per end, the nearest, and then the cheapest spanning\n"
    "forest of the connections; write the chains' circles as SWC, ids renumbered so that every\n"
    "parent comes before its children. Coordinates are in voxels of x; radii likewise.\n"
    "Not done: no pruning of short spurs, no merging of overlapping chains, no soma model. With no\n"
    "neurite found the SWC holds a comment line only and the exit status is 0.\n";

/* Host state that the cleanup paths need. */
static FILE *msg;                 /* messages: the standard error of the caller */
static int msg_tty;
static int quiet;
static char tmp_path[4096];       /* the temporary SWC, removed unless renamed */
static int msg_fd = STDERR_FILENO; /* msg's descriptor, for the signal handler */
static volatile sig_atomic_t stage_reading;
static const char *input_path;

static void remove_tmp(void)
{
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
    tmp_path[0] = '\0';
  }
}

static void write_str(int fd, const char *s)
{
  ssize_t r = write(fd, s, strlen(s));
  (void)r;
}

/* The library ends the process on input it cannot take: say so in the host's words. */
static void on_fatal_signal(int sig)
{
  if (tmp_path[0] != '\0') {
    unlink(tmp_path);
  }
  const int fd = msg_fd;
  if (sig == SIGABRT && stage_reading) {
    write_str(fd, PROGRAM ": error: cannot read '");
    write_str(fd, input_path);
    write_str(fd, "': corrupt or unsupported file\n");
  } else if (sig == SIGABRT) {
    write_str(fd, PROGRAM ": error: the library stopped on an internal error\n");
  } else {
    write_str(fd, PROGRAM ": interrupted\n");
  }
  _exit(sig == SIGABRT ? 1 : 128 + sig);
}

static void on_exit_cleanup(void)
{
  if (stage_reading && msg != NULL) {
    fprintf(msg, "%s: error: cannot read '%s': corrupt or unsupported file\n", PROGRAM, input_path);
    fflush(msg);
  }
  remove_tmp();
}

static void fail(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fprintf(msg, "%s: error: ", PROGRAM);
  vfprintf(msg, fmt, ap);
  fputc('\n', msg);
  va_end(ap);
  stage_reading = 0;
  exit(1);
}

static void note(const char *fmt, ...)
{
  if (quiet) {
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  vfprintf(msg, fmt, ap);
  va_end(ap);
  fflush(msg);
}

static double now(void)
{
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

/* A progress line that rewrites itself on a terminal and stays silent elsewhere. */
static void progress(const char *what, int done, int total)
{
  if (quiet || !msg_tty || total <= 0) {
    return;
  }
  fprintf(msg, "\r%s %d / %d", what, done, total);
  if (done == total) {
    fputs("\r\033[K", msg);
  }
  fflush(msg);
}

typedef struct {
  const char *input;
  const char *output;
  double z_scale;
  int threshold;  /* -1: automatic */
  double min_score;
} Options;

static int parse_double(const char *s, double *v)
{
  char *end = NULL;
  errno = 0;
  *v = strtod(s, &end);
  return errno == 0 && end != s && *end == '\0' && isfinite(*v);
}

static void parse_options(int argc, char **argv, Options *o)
{
  o->input = NULL;
  o->output = NULL;
  o->z_scale = 1.0;
  o->threshold = -1;
  o->min_score = 0.3;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const int has_value = i + 1 < argc;
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      fputs(usage_text, stdout);
      fputs(help_text, stdout);
      exit(0);
    } else if (strcmp(a, "--quiet") == 0) {
      quiet = 1;
    } else if (strcmp(a, "-o") == 0 && has_value) {
      o->output = argv[++i];
    } else if (strcmp(a, "--z-scale") == 0 && has_value) {
      if (!parse_double(argv[++i], &o->z_scale) || o->z_scale <= 0.0) {
        fail("--z-scale needs a positive number, not '%s'", argv[i]);
      }
    } else if (strcmp(a, "--threshold") == 0 && has_value) {
      const char *t = argv[++i];
      double v = 0.0;
      if (strcmp(t, "auto") == 0) {
        o->threshold = -1;
      } else if (parse_double(t, &v) && v >= 0.0 && v <= 65535.0 && v == floor(v)) {
        o->threshold = (int)v;
      } else {
        fail("--threshold needs 'auto' or a whole number from 0 to 65535, not '%s'", t);
      }
    } else if (strcmp(a, "--min-score") == 0 && has_value) {
      if (!parse_double(argv[++i], &o->min_score)) {
        fail("--min-score needs a number, not '%s'", argv[i]);
      }
    } else if (a[0] == '-' && a[1] != '\0') {
      fputs(usage_text, msg);
      fail("unknown option or missing value: '%s'", a);
    } else if (o->input == NULL) {
      o->input = a;
    } else {
      fputs(usage_text, msg);
      fail("more than one input: '%s'", a);
    }
  }
  if (o->input == NULL) {
    fputs(usage_text, msg);
    fail("no input stack given");
  }
}

/* The file must exist, be a readable regular file of a format the library reads, and begin as that
   format begins: the library's readers end the process on what they cannot take. */
static void check_input(const char *path)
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

/* The SWC goes first to a temporary file beside the target. */
static void open_output(const char *out)
{
  struct stat st;
  if (stat(out, &st) == 0 && S_ISDIR(st.st_mode)) {
    fail("cannot write '%s': it is a directory", out);
  }
  if (strlen(out) + 8 >= sizeof tmp_path) {
    fail("output path too long: '%s'", out);
  }
  snprintf(tmp_path, sizeof tmp_path, "%s.XXXXXX", out);
  const int fd = mkstemp(tmp_path);
  if (fd < 0) {
    const int e = errno;
    tmp_path[0] = '\0';
    fail("cannot write '%s': %s", out, strerror(e));
  }
  fchmod(fd, 0644);
  close(fd);
}

/* The written file is read back as well: it must hold exactly `lines` complete lines. */
static int written_whole(const char *path, int lines)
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

static char *default_output(const char *input)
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

static int voxel_at(const Stack *s, double x, double y, double z)
{
  const long ix = lround(x), iy = lround(y), iz = lround(z);
  if (ix < 0 || iy < 0 || iz < 0 || ix >= s->width || iy >= s->height || iz >= s->depth) {
    return 0;
  }
  return s->array[ix + (long)s->width * (iy + (long)s->height * iz)];
}

static Stack *smoothed(const Stack *s)
{
  FMatrix *f = Smooth_Stack_Fast_F(s, 3, 3, 3, NULL);
  Stack *out = Make_Stack(s->kind, s->width, s->height, s->depth);
  const long fw = f->dim[0], fh = f->dim[1];
  const double top = s->kind == GREY ? 255.0 : 65535.0;
  /* Each mean rounded half up and cut to the kind's range. Clamping before truncating gives
     floor(mean + 0.5) clamped: both are 0 below 0 and top from top on. */
  for (long z = 0; z < s->depth; ++z) {
    for (long y = 0; y < s->height; ++y) {
      const float *row = f->array + 2 + fw * (y + 2 + fh * (z + 2));
      const long first = (long)s->width * (y + (long)s->height * z);
      if (s->kind == GREY) {
        vq_uint8 *o = out->array + first;
        for (long x = 0; x < s->width; ++x) {
          double v = (double)row[x] + 0.5;
          v = v < 0.0 ? 0.0 : (v > top ? top : v);
          o[x] = (vq_uint8)(int)v;
        }
      } else {
        vq_uint16 *o = (vq_uint16 *)out->array + first;
        for (long x = 0; x < s->width; ++x) {
          double v = (double)row[x] + 0.5;
          v = v < 0.0 ? 0.0 : (v > top ? top : v);
          o[x] = (vq_uint16)(int)v;
        }
      }
    }
  }
  Kill_FMatrix(f);
  return out;
}

typedef struct {
  int index;
  double score;
} Ranked;

static int by_score(const void *a, const void *b)
{
  const Ranked *p = a, *q = b;
  if (p->score != q->score) {
    return p->score < q->score ? 1 : -1;
  }
  return p->index - q->index;
}

static void end_point(Locseg_Chain *chain, int end, double *pos)
{
  if (end == 0) {
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chain), pos);
  } else {
    Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chain), pos);
  }
}

/* Within this surface distance (voxels) a chain end hooks onto another chain. */
#define HOOK_REACH 3.0
/* Within this distance (voxels) a chain end links to another chain's end that continues it. */
#define LINK_REACH 10.0
/* The most a link may turn: a quarter of a half turn, as the crossover test's angle. */
#define LINK_TURN 0.7853981633974483

/* The unit direction of a chain's end segment, pointing out of the chain at that end. */
static void end_direction(Locseg_Chain *chain, int end, double *dir)
{
  Local_Neuroseg *seg = end == 0 ? Locseg_Chain_Head_Seg(chain) : Locseg_Chain_Tail_Seg(chain);
  double bottom[3], top[3];
  Local_Neuroseg_Bottom(seg, bottom);
  Local_Neuroseg_Top(seg, top);
  double n = 0.0;
  for (int k = 0; k < 3; ++k) {
    dir[k] = end == 0 ? bottom[k] - top[k] : top[k] - bottom[k];
    n += dir[k] * dir[k];
  }
  n = sqrt(n);
  for (int k = 0; k < 3; ++k) {
    dir[k] = n > 0.0 ? dir[k] / n : 0.0;
  }
}

static double distance(const double *a, const double *b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return sqrt(dx * dx + dy * dy + dz * dz);
}

static void add_conn(Neuron_Structure *ns, int from, int to, int mode, int end, int info, const double *pos,
                     double cost, double sdist)
{
  Neurocomp_Conn conn;
  Default_Neurocomp_Conn(&conn);
  conn.mode = mode;
  conn.info[0] = end;
  conn.info[1] = info;
  memcpy(conn.pos, pos, sizeof conn.pos);
  conn.cost = cost;
  conn.sdist = sdist;
  Neuron_Structure_Add_Conn(ns, from, to, &conn);
}

/* The candidate connections of one chain end, each of cost below 1:
   - a hook onto the nearest segment of every other chain whose surface lies within HOOK_REACH,
     cost the surface distance / HOOK_REACH;
   - a link to every other chain's end within LINK_REACH that goes on in the end's direction (both
     end segments within LINK_TURN of the line between the ends), cost the distance / LINK_REACH.
   A hook onto a chain's own end segment whose end point is within HOOK_REACH becomes a link too.
   The crossover test later marks the hooks of an end that has a link turning less than LINK_TURN,
   and they are dropped, so that a chain broken where another crosses it is joined across the
   crossing, not onto the other. */
static void connect_end(Neuron_Structure *ns, Locseg_Chain **chains, int nchain, int c, int end)
{
  double pos[3], dir[3];
  end_point(chains[c], end, pos);
  end_direction(chains[c], end, dir);
  for (int o = 0; o < nchain; ++o) {
    if (o == c) {
      continue;
    }
    int seg = -1;
    double nearest[3];
    const double dist = Locseg_Chain_Point_Dist(chains[o], pos, &seg, nearest);
    const int last = Locseg_Chain_Length(chains[o]) - 1;
    int linked = 0;
    for (int other = 0; other < 2; ++other) {
      double tip[3], tip_dir[3];
      end_point(chains[o], other, tip);
      end_direction(chains[o], other, tip_dir);
      const double gap = distance(pos, tip);
      if (!(gap < LINK_REACH)) {
        continue;
      }
      const int touching = gap < HOOK_REACH && seg == (other == 0 ? 0 : last);
      double cos_out = -(dir[0] * tip_dir[0] + dir[1] * tip_dir[1] + dir[2] * tip_dir[2]);
      if (gap > 0.0) {
        double along_a = 0.0, along_b = 0.0;
        for (int k = 0; k < 3; ++k) {
          along_a += dir[k] * (tip[k] - pos[k]) / gap;
          along_b -= tip_dir[k] * (tip[k] - pos[k]) / gap;
        }
        cos_out = along_a < along_b ? along_a : along_b;
      }
      if (!touching && !(cos_out > cos(LINK_TURN))) {
        continue;
      }
      add_conn(ns, c, o, NEUROCOMP_CONN_LINK, end, other, tip, gap / LINK_REACH, gap);
      linked = 1;
    }
    if (linked || !(dist < HOOK_REACH) || seg < 0) {
      continue;
    }
    const double sdist = dist > 0.0 ? dist : 0.0;
    add_conn(ns, c, o, NEUROCOMP_CONN_HL, end, seg, nearest, sdist / HOOK_REACH, sdist);
  }
}

/* Every candidate connection of every chain end, then the crossover test, the pruning of hooks
   and the cheapest spanning forest; returns the number of candidates. A hook that the crossover
   test raised (cost 1 or more: every candidate costs less) is dropped, not only made dearer: the
   spanning forest would otherwise keep it wherever it is the only connection of the crossing
   chain and join two neurites that merely cross. The chains are in model units, so the crossover
   test measures angles with z scale 1. */
static int connect_chains(Neuron_Structure *ns, Locseg_Chain **chains, int nchain)
{
  for (int c = 0; c < nchain; ++c) {
    for (int end = 0; end < 2; ++end) {
      connect_end(ns, chains, nchain, c, end);
    }
  }
  const int links = Neuron_Structure_Link_Number(ns);
  if (links > 0) {
    Neuron_Structure_Crossover_Test(ns, 1.0);
    for (int i = 0; i < links; ++i) {
      Neurocomp_Conn *conn = Neuron_Structure_Get_Conn(ns, i);
      if (conn->mode == NEUROCOMP_CONN_HL && conn->cost >= 1.0) {
        conn->cost = -1.0;
      }
    }
    Neuron_Structure_Remove_Negative_Conn(ns);
    Process_Neuron_Structure(ns);
    Neuron_Structure_To_Tree(ns);
  }
  return links;
}

int main(int argc, char **argv)
{
  /* The library talks on standard output; the host's messages go to standard error. */
  setlocale(LC_ALL, "");
  msg = stderr;
  msg_tty = isatty(STDERR_FILENO);
  Options opt;
  parse_options(argc, argv, &opt);
  input_path = opt.input;
  char *out_path = opt.output != NULL ? NULL : default_output(opt.input);
  const char *out = opt.output != NULL ? opt.output : out_path;
  check_input(opt.input);

  atexit(on_exit_cleanup);
  signal(SIGABRT, on_fatal_signal);
  signal(SIGINT, on_fatal_signal);
  signal(SIGTERM, on_fatal_signal);
  signal(SIGHUP, on_fatal_signal);
  signal(SIGXFSZ, SIG_IGN); /* a write past the file size limit fails instead of ending the run */
  open_output(out);

  const int null_fd = open("/dev/null", O_WRONLY);
  const int err_fd = dup(STDERR_FILENO);
  if (null_fd < 0 || err_fd < 0) {
    fail("cannot open /dev/null");
  }
  fflush(stdout);
  dup2(null_fd, STDOUT_FILENO);
  msg = fdopen(err_fd, "w");
  msg_fd = err_fd;
  const double t_start = now();

  /* Read; the reader's own complaints are replaced by one line of the host's. */
  double t = now();
  stage_reading = 1;
  dup2(null_fd, STDERR_FILENO);
  Stack *signal_stack = Read_Stack_U(opt.input);
  dup2(err_fd, STDERR_FILENO);
  stage_reading = 0;
  if (signal_stack == NULL) {
    fail("cannot read '%s': corrupt or unsupported file", opt.input);
  }
  if (signal_stack->width < 1 || signal_stack->height < 1 || signal_stack->depth < 1) {
    fail("'%s' holds an empty stack", opt.input);
  }
  static const char *kind_names[] = {"", "GREY", "GREY16", "COLOR", "FLOAT32", "", "", "", "FLOAT64"};
  const int kind = signal_stack->kind;
  if (kind == COLOR) {
    signal_stack = Translate_Stack(signal_stack, GREY, 1);
  } else if (kind == FLOAT32 || kind == FLOAT64) {
    Stack *converted = Translate_Stack(signal_stack, GREY16, 0);
    Kill_Stack(signal_stack);
    signal_stack = converted;
  }
  const int w = signal_stack->width, h = signal_stack->height, d = signal_stack->depth;
  note("stack read: %d x %d x %d, %s (%.2f s)\n", w, h, d, kind >= 1 && kind <= 8 ? kind_names[kind] : "?",
       now() - t);

  /* Threshold and binarise a smoothed copy: twice the mean of the 3 x 3 x 3 box, so that noise
     does not break the foreground into specks. */
  t = now();
  Stack *mask = smoothed(signal_stack);
  int threshold = opt.threshold;
  if (threshold < 0) {
    threshold = Stack_Find_Threshold_A(mask, THRESHOLD_DEFAULT);
  }
  Stack_Threshold_Binarize(mask, threshold);
  if (mask->kind != GREY) {
    mask = Translate_Stack(mask, GREY, 1);
  }
  note("threshold: %d%s (%.2f s)\n", threshold, opt.threshold < 0 ? " (auto)" : "", now() - t);

  /* Seeds at the distance maxima. */
  t = now();
  Stack_Seed_Workspace *sws = New_Stack_Seed_Workspace();
  Geo3d_Scalar_Field *seeds = Stack_Seed(mask, sws);
  Kill_Stack_Seed_Workspace(sws);
  Kill_Stack(mask);
  note("seeds found: %d (%.2f s)\n", seeds->size, now() - t);

  /* Fit and score a segment at every seed, in batches so that progress can be shown. */
  t = now();
  const int nseed = seeds->size;
  Local_Neuroseg *segs = malloc(sizeof(Local_Neuroseg) * (size_t)(nseed > 0 ? nseed : 1));
  Ranked *ranked = malloc(sizeof(Ranked) * (size_t)(nseed > 0 ? nseed : 1));
  if (segs == NULL || ranked == NULL) {
    fail("out of memory");
  }
  Trace_Evaluate_Seed_Workspace *ews = New_Trace_Evaluate_Seed_Workspace();
  ews->min_score = opt.min_score;
  const int batch = 64;
  for (int start = 0; start < nseed; start += batch) {
    Geo3d_Scalar_Field part;
    part.size = nseed - start < batch ? nseed - start : batch;
    part.points = seeds->points + start;
    part.values = seeds->values + start;
    progress("evaluating seeds", start, nseed);
    Trace_Evaluate_Seed(&part, signal_stack, opt.z_scale, ews);
    for (int i = 0; i < part.size; ++i) {
      segs[start + i] = ews->locseg[i];
      ranked[start + i].index = start + i;
      ranked[start + i].score = ews->score[i];
    }
  }
  progress("evaluating seeds", nseed, nseed);
  int kept = 0;
  for (int i = 0; i < nseed; ++i) {
    if (Local_Neuroseg_Good_Score(&segs[i], ranked[i].score, opt.min_score)) {
      ranked[kept++] = ranked[i];
    }
  }
  qsort(ranked, (size_t)kept, sizeof(Ranked), by_score);
  Kill_Trace_Evaluate_Seed_Workspace(ews);
  note("seeds kept: %d of %d (score >= %g) (%.2f s)\n", kept, nseed, opt.min_score, now() - t);

  /* Trace from the best seeds first; a seed inside an earlier chain is skipped. */
  t = now();
  Trace_Workspace *tw = New_Trace_Workspace();
  tw->test_func = Locnp_Chain_Trace_Test;
  tw->min_score = opt.min_score;
  tw->dyvar[0] = 0.25 * (w < h ? w : h);
  tw->trace_range[0] = 0.0;
  tw->trace_range[1] = 0.0;
  tw->trace_range[2] = 0.0;
  tw->trace_range[3] = w - 1;
  tw->trace_range[4] = h - 1;
  tw->trace_range[5] = (d - 1) / opt.z_scale;
  tw->trace_mask = Make_Stack(GREY, w, h, d);
  memset(tw->trace_mask->array, 0, (size_t)w * (size_t)h * (size_t)d);
  Locseg_Chain **chains = malloc(sizeof(Locseg_Chain *) * (size_t)(kept > 0 ? kept : 1));
  if (chains == NULL) {
    fail("out of memory");
  }
  int nchain = 0;
  for (int k = 0; k < kept; ++k) {
    progress("tracing", k, kept);
    const int i = ranked[k].index;
    const double *p = seeds->points[i];
    if (voxel_at(tw->trace_mask, p[0], p[1], p[2]) > 0) {
      continue;
    }
    Local_Neuroseg_Plane *plane = Local_Neuroseg_To_Plane(&segs[i], (segs[i].seg.h - 1.0) / 2.0, NULL);
    if (plane == NULL) {
      continue;
    }
    Locnp_Chain *slices = Locnp_Chain_Trace_Init(signal_stack, opt.z_scale, plane, NULL);
    Trace_Workspace_Set_Trace_Status(tw, TRACE_NORMAL, TRACE_NORMAL);
    Trace_Locnp(signal_stack, opt.z_scale, slices, tw);
    const int length = Locnp_Chain_Length(slices);
    Locseg_Chain *chain = Locnp_Chain_To_Locseg_Chain(slices);
    Kill_Locnp_Chain(slices);
    Locseg_Chain_Iterator_Start(chain, DL_HEAD);
    for (Local_Neuroseg *s = Locseg_Chain_Next_Seg(chain); s != NULL; s = Locseg_Chain_Next_Seg(chain)) {
      Local_Neuroseg_Label_G(s, tw->trace_mask, -1, 1, opt.z_scale);
    }
    /* The seed's own segment covers the seed even where the chain is short. */
    Local_Neuroseg_Label_G(&segs[i], tw->trace_mask, -1, 1, opt.z_scale);
    if (length < 4) {
      Kill_Locseg_Chain(chain);
      continue;
    }
    chains[nchain++] = chain;
  }
  progress("tracing", kept, kept);
  Kill_Trace_Workspace(tw);
  free(segs);
  free(ranked);
  Kill_Geo3d_Scalar_Field(seeds);
  Kill_Stack(signal_stack);
  note("chains traced: %d (%.2f s)\n", nchain, now() - t);

  /* A structure of the chains, connected at their ends and reduced to a spanning forest. */
  t = now();
  int nodes = 0;
  int written = 1;
  if (nchain > 0) {
    Neuron_Structure *ns = New_Neuron_Structure();
    for (int c = 0; c < nchain; ++c) {
      Neuron_Component comp;
      Set_Neuron_Component(&comp, NEUROCOMP_TYPE_LOCSEG_CHAIN, chains[c]);
      Neuron_Structure_Set_Component(ns, c, &comp);
    }
    const int links = connect_chains(ns, chains, nchain);
    Neuron_Structure *circles = Neuron_Structure_Locseg_Chain_To_Circle(ns);
    Swc_Tree *tree = Neuron_Structure_To_Swc_Tree_Circle_Z(circles, 1.0, NULL);
    nodes = Swc_Tree_Resort_Id(tree);
    written = Write_Swc_Tree(tmp_path, tree) == 0;
    Kill_Swc_Tree(tree);
    Kill_Neuron_Structure(circles);
    note("connections kept: %d of %d (%.2f s)\n", Neuron_Structure_Link_Number(ns), links, now() - t);
    Kill_Neuron_Structure(ns);
  } else {
    FILE *fp = fopen(tmp_path, "w");
    if (fp == NULL || fputs("# no neurite found\n", fp) < 0 || fclose(fp) != 0) {
      fail("cannot write '%s'", out);
    }
  }
  free(chains);
  if (!written || (nodes > 0 && !written_whole(tmp_path, nodes))) {
    fail("cannot write '%s': the SWC was cut short", out);
  }

  if (rename(tmp_path, out) != 0) {
    fail("cannot write '%s': %s", out, strerror(errno));
  }
  tmp_path[0] = '\0';
  if (nodes == 0) {
    note("no neurite found: '%s' holds a comment line only\n", out);
  }
  note("nodes written: %d to %s (%.2f s in all)\n", nodes, out, now() - t_start);
  free(out_path);
  return 0;
}
