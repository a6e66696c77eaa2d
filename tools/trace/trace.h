/* vastrel-trace: the stages of the road from an image file to an SWC file, and the host services
   they share (messages, cleanup, options). main.c runs the stages in order. */
#ifndef VASTREL_TRACE_H
#define VASTREL_TRACE_H

#include <locale.h>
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
  double voxel[3]; /* --voxel-size: x, y, z in the SWC's unit */
  int voxel_given;
  double root[3]; /* --root: x, y in pixels, a plane index */
  int root_given;
  double min_branch; /* --min-branch, in units of x */
} Options;

/* Fills `o` from the command line; prints the help and exits 0 on -h/--help, fails on bad use. */
void parse_options(int argc, char **argv, Options *o);
/* Whether a voxel's sides differ 1000-fold at most: y and the plane spacing against x, and the
   plane spacing times `z_scale` (the scale from the chains' z to the model's). parse_options
   refuses a --z-scale or --voxel-size beyond it. */
int voxel_in_proportion(const double *voxel, double z_scale);
/* Whether a stack of `size` voxels has a finite extent in the voxel size's unit along each axis.
   A voxel size is finite and positive (parse_options refuses any other), but one near the largest
   number overflows over a stack's width: main refuses it once the stack's size is known. */
int extent_finite(const double *voxel, const int *size);
/* The C locale's numbers (cached; (locale_t)0 when it cannot be made), for uselocale. */
locale_t c_numeric(void);
/* strtod in the C locale, whatever the process's locale: a number on the command line or in a
   file is written with a decimal point. */
double c_strtod(const char *s, char **end);

/* The geometry of the road. The fit and the trace run on the stack's own grid (a chain's x and y
   are pixels, its z a plane index divided by the z scale); every later stage works in model
   units: isotropic, in units of the voxel's x size. The SWC is written in the voxel size's unit.
   The fit is not made in isotropic units although the voxel size is known: in a confocal stack
   the blur is about as much longer along z as the planes are further apart, so a thin neurite is
   round in cross-section on the grid and an ellipse 2 to 5 times taller than wide in isotropic
   units, where circular slices drift along z (tools/trace/README.md gives the figures). */
typedef struct {
  double voxel[3];    /* x, y, z size of a voxel in the SWC's unit */
  char unit[24];      /* the unit's name; empty when unknown */
  const char *origin; /* where the voxel size comes from; NULL for the default */
  double z_scale;     /* the fit's z scale: chain z = plane / z_scale */
  double scale[3];    /* model units per chain unit along x, y, z */
  int size[3];        /* width, height, depth of the stack */
} Space;

/* ---- report.c: messages, the temporary output and the signal paths ---- */

extern FILE *msg;                         /* host messages: the caller's standard error */
extern int quiet;                         /* --quiet: errors only */
extern char tmp_path[4096];               /* the temporary SWC, removed unless renamed */
extern volatile sig_atomic_t stage_reading; /* the library is reading the input */
extern const char *input_path;
extern int host_exiting; /* set when the host ends the process: any other exit is the library's */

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
/* Removes the temporary file on exit and on the signals that end a process (each said as
   "interrupted by SIG...", exit status 128 + the signal; a SIGABRT that another process sends
   too), and says why the library stopped (its own abort()).
   SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or past the file size limit fails
   instead of ending the run. */
void install_cleanup(void);
/* Holds (1) or lets through (0) the signals that install_cleanup handles (SIGABRT too, which abort()
   lets through itself): while the temporary file and tmp_path change together, the handler, which
   removes the file tmp_path names, could otherwise remove a name that is not the host's file (a
   template, or a name the rename has freed). */
void hold_ending_signals(int hold);
/* Sends the library's standard output to /dev/null and the host's messages to a copy of standard
   error. The library's messages on stderr pass on line by line, but a message that it ends the
   process after (its exit path's "Error in ROUTINE: DETAIL", its fatal path, an uncaught
   exception) becomes the host's one error line: "out of memory (in ROUTINE)" when the library ran
   out of memory, "the library stopped in ROUTINE: DETAIL" otherwise. */
void take_over_streams(void);
/* Runs `read` with the reader's own complaints on the stream stderr silenced (what is written
   straight to the descriptor, a sanitizer's report, passes on); an abort or an exit meanwhile
   becomes the host's "cannot read" line, which says "out of memory" when the reader ran out of it (also when
   the reader gave NULL after saying so). */
Stack *read_quietly(Stack *(*read)(const char *), const char *path);

/* ---- output.c: checking the input, the output file and its commit ---- */

/* The input must be a readable regular file of a format the library reads, beginning as that
   format begins: the library's readers end the process on what they cannot take. */
void check_input(const char *path);
/* INPUT with its extension replaced by .swc (malloc'd). */
char *default_output(const char *input);
/* Makes the temporary file beside `out` that the SWC is written to (beside the file a symbolic link
   leads to, which commit_output then replaces); fails when `out` is empty, exists and is not a
   regular file, or is `input` itself. tmp_path names the file from the moment it exists (the
   ending signals held meanwhile), so that an interrupt never removes a file of the template's name. */
void open_output(const char *out, const char *input);
/* True when `path` holds exactly `lines` complete lines. */
int written_whole(const char *path, int lines);
/* `text` as one line of printable ASCII in out[size] (cut to fit): every other byte and the
   backslash as a three-digit octal escape, \ooo. */
void escape_text(char *out, size_t size, const char *text);
/* The '#' lines that head the SWC (which SWC readers skip) into `out`: the program and its
   version, the input path, the unit and where it comes from ("pixel" without calibration), path
   and unit by escape_text, the voxel size, the threshold used and whether it was given (`forced`);
   `set_aside`, when not -1, is a given threshold that was not taken, lying within the background
   (foreground_share). Returns their number, -1 when `size` is too small. */
int swc_header(char *out, size_t size, const char *input, const Space *space, int threshold, int forced, int set_aside);
/* Puts `text` before the contents of the file at `path`, in place; 0 on success, -1 on failure. */
int prepend_text(const char *path, const char *text);
/* Renames the temporary file over `out` and forgets its name at once (the ending signals held
   meanwhile): an interrupt then removes neither the output nor a later file of that name. Just
   before, the file gets the mode of the one it replaces, as it is then, or 0666 less the umask. */
void commit_output(const char *out);

/* ---- stack.c: reading and thresholding ---- */

/* The input as GREY or GREY16 (COLOR made grey; floats and integers wider than 16 bits scaled to
   GREY by scale_to_grey, which the stack-read line says); fails on what it cannot read.
   Fills `space`: the voxel size is --voxel-size when given, else what a TIFF records (an ImageJ
   description with a unit or a plane spacing, or resolution tags in inches or centimetres), else
   1, 1, 1 / z_scale. Resolution tags of 72 pixels per inch, without a ResolutionUnit tag or in unit
   "none" record no calibration (writers put them in when they know no size), and the stack-read
   line says that the SWC is in pixels; beside an ImageJ description, 72 pixels per inch leave its
   pixels one unit wide. A voxel whose sides (the plane spacing, and that times
   z_scale) differ more than 1000-fold is ignored, with a message, when recorded (parse_options
   refuses a given one and a z_scale beyond 1000-fold of 1): the model's grids index its distances
   with integers. Prints the stack-read line. */
Stack *read_signal(const char *path, const Options *opt, Space *space, double *seconds);
/* The foreground of the twice 3 x 3 x 3 box-smoothed signal at `threshold` (-1: automatic), as a
   GREY 0/1 stack; `*used` gets the threshold taken. The automatic threshold is measured from the
   background outside the regions of one constant value: 3 of its spreads over its level, or on a
   black stack (mostly one constant fill, the rest neurites and their blur) the first grey level
   over the fill; the bright tail (saturated voxels) does not enter it. With the automatic threshold
   the signal is levelled in place: the rise of its slowly varying background (a glow wider than any
   neurite) is taken out where the rise passes half the threshold's height over the field's unlit
   level, so that every later stage compares the neurites with the background beside them; the
   threshold is found over that rise. A stack with no such rise keeps its signal and the plain
   threshold. In a lit field the automatic threshold then rises over speckle, until at most one
   compact piece of foreground (a speck after the smoothing) in a million voxels peaks above it.
   Whatever the threshold, the mask of a lit field then loses its specks: pieces no more than 7
   voxels across. */
Stack *foreground_mask_levelled(Stack *signal, int threshold, int *used);
/* The twice 3 x 3 x 3 box-smoothed copy of a GREY or GREY16 stack, each mean rounded half up, in
   the stack's kind: the copy the foreground is taken from. */
Stack *smoothed_copy(const Stack *s);
/* foreground_mask_levelled over `smooth`, the signal's smoothed copy, which becomes the mask. With
   `share` not NULL, it gets a given threshold's share of the field (foreground_share; 0 with the
   automatic threshold), and over FIELD_SHARE the automatic threshold is taken instead of the given
   one; with `share` NULL a given threshold is always taken. */
Stack *foreground_mask_of(Stack *signal, Stack *smooth, int threshold, int *used, double *share);
/* The share of the field over which a given threshold lies under most of it. */
#define FIELD_SHARE 0.5
/* The share of the field that `threshold` puts in the foreground, outside the blocks of one constant
   value (as the automatic threshold reads it): the larger of the shares of the smoothed copy
   `smooth` (which the mask is taken from) and of the signal's own voxels above it. Over a half, the
   threshold lies under most of the field: within its background (or, on an uneven field, under its
   brighter part), and the foreground would be the field itself, one piece whose distance maxima
   lie anywhere but on a neurite, and a trace from its seeds finds nothing. The smoothed copy's
   share is the mask's own; the signal's is read beside it because the smoothing draws the blur of a
   bright glow out over the field around it, where the signal's own voxels stay at their level (a
   threshold under a blob's background level of 10 leaves 0.9 of the signal's voxels but less of
   the smoothed copy's above it), while over a haze whose voxels are mostly dark with a bright tail,
   the smoothed copy stands at the haze's mean, over most of its single voxels. 0 on a field the
   automatic threshold finds black, whose voxels outside the fill are neurites and their blur. */
double foreground_share(const Stack *signal, const Stack *smooth, int threshold);
/* Lowers every voxel of a GREY or GREY16 `signal` whose field is not black alike, until its
   background's most common level is 20, no further than 1 in 1000 of the voxels outside the blocks
   of one constant value falling under 0 (they are cut to it); returns the drop (0: the signal is
   left as it is, as it is at a level of 20 or less). The fits' scores grow with the level, and one
   near the neurites' height over it or more draws the fits off their neurites. */
int lower_level(Stack *signal);
/* The histogram of the voxels of a GREY or GREY16 stack `s` outside the blocks flagged (not 0) in
   `flat`, or of all of them when every block is flagged. `flat` holds a byte for each block of
   4 x 4 pixels of each plane (cut short at the stack's right and bottom sides), plane after plane,
   row of blocks after row. Returns 2 x `*levels` counts (calloc'd): the voxels of each grey level
   outside the flagged blocks, then those of the whole stack; `*levels` gets 256 (GREY) or 65536
   (GREY16). `*fill` gets the most common grey level of the whole stack (the least of equals), and
   `*lit` whether at least half of the blocks are not flagged. */
long *histogram_outside(const Stack *s, const unsigned char *flat, long *levels, long *fill, int *lit);

/* ---- range.c: floats and wide integers brought into the working range ---- */

/* The input as the library's Read_Stack_U reads it, except a TIFF of one channel of unsigned
   integers of more than 16 bits (the library keeps their high 16 bits), which is read whole as a
   FLOAT64 stack (24-bit samples in the file's byte order, which the library takes as big-endian);
   NULL on failure. Fails, with a line of its own, on 24-bit samples of a little-endian TIFF that it
   cannot put in that order. Sets wide_integer_bits: the TIFF's bits per sample then, else 0. */
Stack *read_input(const char *path);
extern int wide_integer_bits;
/* A FLOAT32 or FLOAT64 stack (taken over) as GREY, its finite values scaled from the least (0) to
   the greatest (255) and rounded; NaN is background (0), -inf 0 and +inf 255. The library's own
   conversion (to GREY16) would truncate values in [0, 1] to zeros and wrap negative ones. GREY
   because the road was built on 8-bit stacks (and its GREY16 road loses the connections between
   chains where values reach some 30000): the stack traces as the same data in 8 bits. `said` gets a description for the stack-read line: `what` (the kind read), the range
   and the NaN and infinite voxels. */
Stack *scale_to_grey(Stack *s, const char *what, char *said, size_t size);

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
  const Stack *mask;         /* the foreground the seeds came from, or NULL; not owned */
} Seed_Fits;

/* The seeds of a foreground mask (the distance maxima). */
Geo3d_Scalar_Field *find_seeds(const Stack *mask);
/* The same seeds, in the same order, sought only in the box of the mask's foreground grown by a
   voxel: every distance to the background and every plateau of the map lies within it. For masks
   whose foreground covers a part of the stack. The box is gathered in the mask's own voxels, which
   are left undefined when it is smaller than the stack. */
Geo3d_Scalar_Field *find_seeds_boxed(Stack *mask);
/* The spread of the single voxels' noise around voxel (x, y, z) in its plane, as a standard
   deviation: the median of the absolute differences of neighbours along x and along y within 3
   voxels, scaled to a normal spread. */
double noise_spread(const Stack *s, long x, long y, long z);
/* 1 when, in the column of the signal at (x, y), the plane `plane` lies on a hill of its own apart
   from plane z's: beyond a valley between them that the 3 x 3 means of the planes from 3 under the
   lower of the two to 3 over the higher show as two neurites stacked along z (as the output
   stage's centring reads a node's column); 0 when the plane lies further than 3 planes from z. */
int hill_apart(const Stack *st, int x, int y, int z, double plane);
/* The half width of the neurite at seed p (a voxel) as the signal shows it: the nearest distance
   in the seed's plane, along 8 directions each read out to `reach` rounded up in steps (at most
   24; a diagonal step is sqrt 2 long), at which the 3 x 3 x 3 mean falls to half its height over
   the least mean along that direction, where the profile has come to rest at that least mean
   before its last step, the least mean lies in the foreground `mask` (when not NULL) and the
   height stands clear of the noise; `reach` when it falls nowhere so. */
double seed_half_width(const Stack *signal, const Stack *mask, const double *p, double reach);
/* Whether the signal on the axis of `seg` (z times z_scale) stays up along it, read over the
   background's level `background`: 1 unless a sample lies below half the brightest sample on each
   side of it, as where the axis crosses the dim gap from one neurite to another (0); samples
   outside the stack are left out. */
int segment_along_ridge(const Local_Neuroseg *seg, const Stack *signal, double z_scale, double background);
/* Fits and scores a segment at every seed; keeps those that pass `min_score`, best first. A seed
   whose fit fails, in the foreground `mask` (NULL: none known) wider than the neurite the signal
   shows there, is fitted again at the neurite's width, and that fit kept where it passes and its
   segment lies along the neurite (seeds.c). `traced` (NULL: none) marks the neurites traced
   already, in a round of seeds sought again beside them: a fit that slid off its seed onto such a
   neurite gives no chain, and the seed's refit from a narrower start is taken where it passes,
   holds its seed and lies off the traced neurites, however it scores. Takes over `seeds`.
   Every call labels its fits in one stack kept for the run (free_fit_labels frees it): calls must
   not be nested, nor made from two threads at once. */
Seed_Fits evaluate_seeds(Geo3d_Scalar_Field *seeds, const Stack *signal, const Stack *mask, double z_scale,
                         double min_score, const Stack *traced);
void free_seed_fits(Seed_Fits *fits);
/* Frees the stack in which every evaluate_seeds of the run labels its fits (kept between them). */
void free_fit_labels(void);
/* The voxel of a GREY mask `s` nearest (x, y, z) (z in planes); 0 outside the stack (chains.c). */
int voxel_at(const Stack *s, double x, double y, double z);

/* ---- chains.c: tracing ---- */

/* Traces a chain of circular slices from every kept seed not yet covered, best first; chains of
   fewer than 4 slices are dropped. Returns the chains (malloc'd), `*nchain` their number. With
   `fits->mask`, seeds are then found again in the foreground that the chains leave uncovered (the
   branches whose distance maxima lay in the thicker neurite they leave), fitted and traced alike.
   Then the runs of a chain that show no neurite over the background beside them (haze), and its
   lit stretches no longer than they are wide (a glow out of focus) unless the field's faces or
   another chain end them, are cut out, measured in the signal whatever the mask: a chain that
   leaves the foreground is not cut there, so that a threshold set too high costs seeds, not the neurites that chains reach. */
Locseg_Chain **trace_chains(const Stack *signal, const Seed_Fits *fits, const Options *opt, int *nchain);
/* The last step of trace_chains on chains given (a malloc'd array, taken over with its chains):
   the pieces of them that show a neurite, `*nkept` their number. */
Locseg_Chain **judge_chains(Locseg_Chain **chains, int nchain, const Stack *signal, double z_scale, int *nkept);
/* 1 when a seed found again at voxel p (x, y, plane) is fitted: its 3 x 3 x 3 mean rises a quarter
   of the way from the local background to the brightest within 6 voxels across (below that it may
   lie in a brighter neurite's blur), or it lies on a crest of its own, such as a dim stretch of a
   beaded axon beside a bright bead along it. */
int reseed_accepted(const Stack *signal, const double *p);

/* ---- connect.c: connecting the chains ---- */

/* Within this surface distance (model units) a chain end hooks onto another chain. */
#define HOOK_REACH 3.0
/* Within this distance (model units) a chain end links to another chain's end that continues it. */
#define LINK_REACH 10.0
/* The most a link may turn: a quarter of a half turn, as the crossover test's angle. */
#define LINK_TURN 0.7853981633974483
/* With the image to check a gap against: how far an end may bridge a gap to another chain (model
   units), or that many of its radii when that is farther. */
#define BRIDGE_REACH 20.0
#define BRIDGE_RADII 5.0
/* The most a hook from beyond HOOK_REACH may turn from the end's direction: a right angle. */
#define HOOK_TURN 1.5707963267948966

/* What the connection step may look at in the image: the signal on the stack's grid, the
   geometry between the grid and model units, and the signal's background. */
typedef struct {
  const Stack *signal;
  const Space *space;
  double background; /* the median of every 7th voxel of the signal */
} Connect_Image;

/* The image of `signal` (GREY or GREY16, or NULL for none) in `space`, its background measured
   once. */
Connect_Image connect_image(const Stack *signal, const Space *space);

/* Rebuilds the chains' segments in model units (no change when the scales are all 1). */
void chains_to_model(Locseg_Chain **chains, int nchain, const Space *space);
/* Cuts the chains (in model units) where the tracer stepped across a dark valley to a neurite
   passing close by, cuts back their ends where the signal faded (a tip's blur, a step towards a
   neighbour), and drops pieces of fewer than 4 slices. Takes over `chains` and returns the new
   array (malloc'd), `*nchain` its length. No change without an image. The chain's bright part
   that an end's signal is measured against leaves out slices 2.5 times its median width (a cell
   body's): a dim neurite traced from a saturated body was cut back to the body. A chain is also
   cut where it turns from one neurite onto another that crosses it (both go on straight past the
   turn in the image), so that a chain no longer holds pieces of two neurons. */
Locseg_Chain **tidy_chains(Locseg_Chain **chains, int *nchain, const Connect_Image *image);
/* Every candidate connection of every chain end of `ns` (whose components are `chains`, in model
   units), checked against the image, then the crossing hooks dropped, one hook per end and the
   cheapest spanning forest; returns the number of candidates. With an image, chain ends lying
   inside other chains are trimmed first. `image` may be NULL: then only hooks within HOOK_REACH
   and links within LINK_REACH are candidates, every one added. Every candidate costs its gap over
   the end's reach (LINK_REACH without an image): a hook too, which used to cost its gap over
   HOOK_REACH, so that hooks and links compare on one scale in the spanning forest. An end's
   direction is taken over the last 8 units of its chain, no longer its end segment alone, whose
   one slice may wobble or have no length. With an image, the pieces still apart after that are
   joined, cheapest first, by a hook from any end onto the nearest segment of another piece's
   chain within the end's reach, in any direction, where the image shows a neurite across (an end
   may then hold two hooks); the joins count among the candidates. Cell bodies (bright blobs much
   thicker than the neurites around them) are found among the chains: gaps near a body are measured
   over the body's blur, and a neurite is joined to a body only where it leaves it (radially, or
   pointing straight on into it). No hook, join or link is made from an end whose neurite the image
   shows going on past the chain it would join (a neighbour crossing it, not a branch of it), an
   end that links on is hooked (unless a varicosity traced alone) or joined to another piece only
   near its link's gap, whatever the threshold made touch, and an end that links across a chain is not joined to the chain it
   crosses. With
   `root` (a model point) and `root_in_body`, the latter gets 1
   when the root lies within two radii of a body, else 0 (always 0 without an image). */
int connect_chains(Neuron_Structure *ns, Locseg_Chain **chains, int nchain, const Connect_Image *image,
                   const double *root, int *root_in_body);

/* ---- tree.c: the SWC ---- */

typedef struct {
  int candidates; /* connections considered */
  int kept;       /* connections kept */
  int pruned;     /* terminal branches removed */
  int trees;      /* trees written */
  int largest;    /* nodes of the largest tree */
  int nodes;      /* nodes written */
} Tree_Report;

/* Connects the chains (in model units), reduces them to trees, removes the terminal branches
   shorter than --min-branch, keeps only the tree of --root when given (rooted at its node nearest
   the root), and writes the trees in the voxel size's unit to `path`; frees the chains. Returns
   the number of nodes written (0 with only a comment line when there are no chains), -1 when the
   write failed, SWC_NOT_FINITE (nothing written) when a position or radius in the voxel size's
   unit is not a finite number. A root whose node lies inside an unbranched stretch keeps only the side of it with
   more nodes: the neurite that runs on past a reconstruction's start is not written. With an
   image, each written node is first moved across (by 2 pixels at most) to the intensity-weighted
   centre of its plane's pixels within one node radius of it, then along z (by 2 planes at most) to
   the intensity-weighted mean plane of the voxels within 3 planes of it in its x, y column: the
   fit's slices slide along a neurite's blur in z and cut the corners of its bends. Before the
   pruning, with an image, a node on the flank of its column's peak along z (below 0.6 of the
   peak's height over the column's background, within 4 axial half widths measured in the image,
   no dip between) sits in a neurite's axial blur: such runs at free ends that run steeply along z
   under a traced peak are removed, and the other such nodes move to the peak's plane. */
#define SWC_NOT_FINITE (-2)
int write_chains(Locseg_Chain **chains, int nchain, const Connect_Image *image, const Space *space,
                 const Options *opt, const char *path, Tree_Report *rep);

#endif
