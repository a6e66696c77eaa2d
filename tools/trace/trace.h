/* vastrel-trace: the stages of the road from an image file to an SWC file, and the host services
   they share (messages, cleanup, options). main.c runs the stages in order. */
#ifndef VASTREL_TRACE_H
#define VASTREL_TRACE_H

#include <signal.h>
#include <stdio.h>

#include "image_lib.h"
#include "vq_geo3d_scalar_field.h"
#include "vq_local_neuroseg.h"
#include "vq_neuron_structure.h"
#include "vq_segment_chain.h"

#define PROGRAM "vastrel-trace"

/* ---- options.c: the command line ---- */

typedef struct {
  const char *input;
  const char *output;
  double z_scale;
  int threshold; /* -1: automatic */
  double min_score;
} Options;

/* Fills `o` from the command line; prints the help and exits 0 on -h/--help, fails on bad use. */
void parse_options(int argc, char **argv, Options *o);

/* ---- report.c: messages, the temporary output and the signal paths ---- */

extern FILE *msg;                         /* host messages: the caller's standard error */
extern int quiet;                         /* --quiet: errors only */
extern char tmp_path[4096];               /* the temporary SWC, removed unless renamed */
extern volatile sig_atomic_t stage_reading; /* the library is reading the input */
extern const char *input_path;

/* Prints "vastrel-trace: error: ..." and exits 1 (the exit path removes the temporary file). */
void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2), noreturn));
/* A stage line, unless --quiet. */
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A progress line that rewrites itself on a terminal and stays silent elsewhere. */
void progress(const char *what, int done, int total);
/* Seconds of wall time. */
double now(void);
/* Messages go to standard error (a progress line only when it is a terminal). */
void start_messages(void);
/* Removes the temporary file on exit and on fatal signals, and says why the library stopped. */
void install_cleanup(void);
/* Sends the library's standard output to /dev/null and the host's messages to a copy of standard
   error. */
void take_over_streams(void);
/* Runs `read` with the reader's own complaints silenced; an abort meanwhile becomes the host's
   "cannot read" line. */
Stack *read_quietly(Stack *(*read)(const char *), const char *path);

/* ---- output.c: checking the input, the output file and its commit ---- */

/* The input must be a readable regular file of a format the library reads, beginning as that
   format begins: the library's readers end the process on what they cannot take. */
void check_input(const char *path);
/* INPUT with its extension replaced by .swc (malloc'd). */
char *default_output(const char *input);
/* Makes the temporary file beside `out` that the SWC is written to (beside the file a symbolic link
   leads to, which commit_output then replaces); fails when `out` exists and is not a regular file,
   or is `input` itself. */
void open_output(const char *out, const char *input);
/* True when `path` holds exactly `lines` complete lines. */
int written_whole(const char *path, int lines);
/* Renames the temporary file over `out`. */
void commit_output(const char *out);

/* ---- stack.c: reading and thresholding ---- */

/* The input as GREY or GREY16 (COLOR made grey, floats made GREY16); fails on what it cannot read. */
Stack *read_signal(const char *path, double *seconds);
/* The foreground of the twice 3 x 3 x 3 box-smoothed signal at `threshold` (-1: automatic), as a
   GREY 0/1 stack; `*used` gets the threshold taken. */
Stack *foreground_mask(const Stack *signal, int threshold, int *used);

/* ---- seeds.c: seeds and their fits ---- */

typedef struct {
  int index;
  double score;
} Ranked;

typedef struct {
  Geo3d_Scalar_Field *seeds; /* every seed found */
  Local_Neuroseg *segs;      /* the segment fitted at each seed */
  Ranked *ranked;            /* the kept seeds, best score first (ties by seed order) */
  int kept;
} Seed_Fits;

/* The seeds of a foreground mask (the distance maxima). */
Geo3d_Scalar_Field *find_seeds(const Stack *mask);
/* Fits and scores a segment at every seed; keeps those that pass `min_score`, best first. Takes
   over `seeds`. */
Seed_Fits evaluate_seeds(Geo3d_Scalar_Field *seeds, const Stack *signal, double z_scale, double min_score);
void free_seed_fits(Seed_Fits *fits);

/* ---- chains.c: tracing ---- */

/* Traces a chain of circular slices from every kept seed not yet covered, best first; chains of
   fewer than 4 slices are dropped. Returns the chains (malloc'd), `*nchain` their number. */
Locseg_Chain **trace_chains(const Stack *signal, const Seed_Fits *fits, const Options *opt, int *nchain);

/* ---- connect.c: connecting the chains ---- */

/* Within this surface distance (voxels) a chain end hooks onto another chain. */
#define HOOK_REACH 3.0
/* Within this distance (voxels) a chain end links to another chain's end that continues it. */
#define LINK_REACH 10.0
/* The most a link may turn: a quarter of a half turn, as the crossover test's angle. */
#define LINK_TURN 0.7853981633974483

/* Every candidate connection of every chain end of `ns` (whose components are `chains`), then the
   crossover test, the pruning of hooks and the cheapest spanning forest; returns the number of
   candidates. */
int connect_chains(Neuron_Structure *ns, Locseg_Chain **chains, int nchain);

/* ---- tree.c: the SWC ---- */

/* Connects the chains, writes them as an SWC tree to `path` and frees them; returns the number of
   nodes written (0 with only a comment line when there are no chains), -1 when the write failed.
   `*kept` and `*candidates` get the connections kept and considered. */
int write_chains(Locseg_Chain **chains, int nchain, const char *path, int *kept, int *candidates);

#endif
