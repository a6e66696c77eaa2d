/* vastrel-trace: the command line. */
#include <errno.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "trace.h"

static const char usage_text[] =
    "usage: " PROGRAM " INPUT [-o OUT.swc] [--voxel-size X,Y,Z] [--z-scale Z] [--threshold auto|N]\n"
    "                     [--min-score S] [--root X,Y,Z] [--min-branch L] [--quiet]\n";

/* The numbers quoted here are typed by hand: the defaults must follow parse_options, and the range
   from 0.001 to 1000 must follow VOXEL_PROPORTION. */
static const char help_text[] =
    "Traces the neurites of one image stack and writes them as an SWC file.\n"
    "\n"
    "  INPUT            a stack the library reads: TIFF, LSM, .fbd plane series, .raw/.kzmraw,\n"
    "                   .pbd/.kzmpbd, .nsp. COLOR becomes grey (0.3 r + 0.59 g + 0.11 b).\n"
    "                   FLOAT32, FLOAT64 and integers of more than 16 bits (TIFF) are scaled\n"
    "                   into 0 to 255 from their least to their greatest finite value, NaN as\n"
    "                   background; --threshold N is then on that scale.\n"
    "  -o OUT.swc       where the SWC goes (default: INPUT with its extension replaced by .swc).\n"
    "  --voxel-size X,Y,Z  the size of a voxel along x, y and between planes, in any unit (default:\n"
    "                   what the TIFF records as ImageJ spacing and unit or as resolution tags,\n"
    "                   else 1,1,1; tags of 72 pixels per inch, or with no unit, are none).\n"
    "                   Connection, pruning and the root work in these proportions;\n"
    "                   the SWC is written in the unit (x * X, y * Y, plane * Z, radii likewise).\n"
    "                   A voxel's sides (Z, and Z times --z-scale) may differ 1000-fold at most;\n"
    "                   a recorded size beyond that is ignored. A size whose extent over the\n"
    "                   stack is not a finite number is refused.\n"
    "  --z-scale Z      planes per unit of x (default 1): the fit samples plane z at z / Z, and\n"
    "                   without a voxel size plane z lies at z / Z in the SWC. Z lies from\n"
    "                   0.001 to 1000.\n"
    "  --threshold T    'auto' (default): measured from the smoothed stack's background outside\n"
    "                   regions of one constant value, 3 of its spreads over its level (on a\n"
    "                   black stack, one grey level over the fill); or a grey value N. Voxels\n"
    "                   whose smoothed value (the mean of the 3 x 3 x 3 box, taken twice) is\n"
    "                   above it are foreground.\n"
    "  --min-score S    least fit score of a seed and of a traced slice (default 0.3).\n"
    "  --root X,Y,Z     keep only the tree nearest this point (x, y in pixels, a plane index),\n"
    "                   rooted at its node nearest the point: the SWC's first line.\n"
    "                   A root inside an unbranched neurite keeps the side with more nodes.\n"
    "  --min-branch L   remove terminal branches shorter than L units of x (default 6).\n"
    "  --quiet          print errors only.\n"
    "\n"
    "The road: read the stack; threshold it; seeds at the maxima of the distance to the background\n"
    "(one per maximum region, faces excluded); fit and score a segment at each seed; trace a chain of\n"
    "circular slices from every seed that scores at least S, best score first, skipping seeds that\n"
    "earlier chains already cover, on past one or two weak slices where the chain goes on beyond\n"
    "them at its brightness; drop end slices beyond the stack's faces and chains shorter than 4\n"
    "slices. The fit runs on the stack's grid; from here on the road works in units of x. Cut a\n"
    "chain where it stepped across a dark gap onto another neurite, cut back ends whose signal\n"
    "faded below half of the chain's nearby median, remove end segments lying inside another\n"
    "chain. Connect each chain end, within 20 units or 5 of its radii, to every chain end that goes\n"
    "on in its direction (a link) and to the nearest segment of a chain within 3 units or that it\n"
    "points at (a hook), each only where the brightest route across the gap keeps above the\n"
    "background by 0.35 of the dimmer neurite, or stays the crest of a dim neurite that the end runs\n"
    "straight on into; drop hooks onto a chain that a link crosses, keep one hook per end, then the\n"
    "cheapest spanning forest. Remove terminal branches shorter than L; with --root keep the one\n"
    "tree. Write the chains' circles as SWC in the voxel size's unit, ids renumbered so that every\n"
    "parent comes before its children, under '#' lines that name the program, the input, the unit,\n"
    "the voxel size and the threshold used.\n"
    "Not done: no soma model; a crossing may be traced as a turn. With no neurite found the SWC\n"
    "holds comment lines only and the exit status is 0.\n"
    "Errors are one line 'vastrel-trace: error: ...', exit status 1; running out of memory says\n"
    "'out of memory'. A signal that ends the process (SIGINT, SIGTERM, SIGHUP, SIGXCPU, ...) says\n"
    "'interrupted by SIG...', exit status 128 + the signal; the temporary OUT.swc.XXXXXX is removed\n"
    "on every way out but SIGKILL and a crash. SIGPIPE is ignored: with no one reading the\n"
    "messages the trace goes on.\n";

/* Made on the first call and kept for the life of the process, so callers must not free it. It is
   0 when newlocale fails, and the next call then tries again. */
locale_t c_numeric(void)
{
  static locale_t c_locale;
  if (c_locale == (locale_t)0) {
    c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  }
  return c_locale;
}

/* main takes over the user's locale, where the decimal mark may be a comma; strtod would then read
   "1.5" as 1 and stop at the point. The calling thread is switched to the C number format for this
   one call and then put back. */
double c_strtod(const char *s, char **end)
{
  const locale_t c_locale = c_numeric();
  /* uselocale returns the locale it replaces, so old is the one to restore; 0 means that nothing
     was switched, and strtod then runs under the locale in force. */
  locale_t old = c_locale != (locale_t)0 ? uselocale(c_locale) : (locale_t)0;
  const double v = strtod(s, end);
  if (old != (locale_t)0) {
    uselocale(old);
  }
  return v;
}

/* Accepts only a string that is a number right up to its end: "" fails as end stays at s, "5x" as
   end points at the x, "1e999" by errno, and "inf" or "nan" by isfinite. *v is overwritten even on
   failure, so callers must not count on its old value. */
static int parse_double(const char *s, double *v)
{
  char *end = NULL;
  /* strtod sets errno on a range error but does not clear it on success, so a leftover value would
     make a good number fail. */
  errno = 0;
  *v = c_strtod(s, &end);
  return errno == 0 && end != s && *end == '\0' && isfinite(*v);
}

/* Three numbers separated by commas, each finite. */
static int parse_triple(const char *s, double *v)
{
  /* A copy is cut up because the commas are overwritten with terminators and s belongs to the
     caller; 255 characters is the longest text that fits with its own terminator. */
  char buf[256];
  if (strlen(s) >= sizeof buf) {
    return 0;
  }
  strcpy(buf, s);
  char *part = buf;
  for (int k = 0; k < 3; ++k) {
    char *comma = strchr(part, ',');
    /* A comma must follow the first and the second part and none the third: "1,2" fails at k = 1,
       "1,2,3,4" at k = 2. */
    if ((k < 2) != (comma != NULL)) {
      return 0;
    }
    if (comma != NULL) {
      *comma = '\0';
    }
    if (!parse_double(part, &v[k])) {
      return 0;
    }
    part = comma != NULL ? comma + 1 : part;
  }
  return 1;
}

/* How far a voxel's sides may differ: 1000-fold, both in the model (whose z per plane is the plane
   spacing over the pixel's width) and in the scale from the chains' z (1 / --z-scale per plane) to
   the model's. No microscope makes voxels further from a cube, and beyond it the model's distances
   along one axis outgrow the integers of the grids that index it. */
#define VOXEL_PROPORTION 1000.0

/* Both ends count as inside. A NaN ratio compares false and is refused, as are zero, negative and
   infinite ones. */
static int within(double ratio)
{
  return ratio >= 1.0 / VOXEL_PROPORTION && ratio <= VOXEL_PROPORTION;
}

/* Takes each ratio against the x side, which must not be 0. A voxel of 0.1,0.1,0.5 with z_scale 2
   gives 1, 5 and 10 and passes; with z_scale 300 the last becomes 1500 and it is refused. */
int voxel_in_proportion(const double *voxel, double z_scale)
{
  return within(voxel[1] / voxel[0]) && within(voxel[2] / voxel[0]) && within(z_scale * voxel[2] / voxel[0]);
}

/* Each factor can be finite and the product not: 1e306 over 1000 voxels is past the largest double
   and becomes infinite. The test needs the stack's dimensions, so main makes it after reading the
   stack. */
int extent_finite(const double *voxel, const int *size)
{
  for (int k = 0; k < 3; ++k) {
    if (!isfinite(voxel[k] * size[k])) {
      return 0;
    }
  }
  return 1;
}

/* Sets the defaults, then reads the words left to right, so the last value of a repeated option
   wins. input and output point into argv and are not copies. The proportion checks wait until the
   loop is done. */
void parse_options(int argc, char **argv, Options *o)
{
  o->input = NULL;
  o->output = NULL;
  o->z_scale = 1.0;
  o->threshold = -1;
  o->min_score = 0.3;
  o->voxel[0] = o->voxel[1] = o->voxel[2] = 1.0;
  o->voxel_given = 0;
  o->root[0] = o->root[1] = o->root[2] = 0.0;
  o->root_given = 0;
  o->min_branch = 6.0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    /* An option in last place has no value, so its own branch is passed over and it ends at the
       unknown-option message. A value is taken whatever it looks like, which lets --root accept
       -5,0,0. */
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
    } else if (strcmp(a, "--voxel-size") == 0 && has_value) {
      if (!parse_triple(argv[++i], o->voxel) || !(o->voxel[0] > 0.0 && o->voxel[1] > 0.0 && o->voxel[2] > 0.0)) {
        fail("--voxel-size needs three positive numbers X,Y,Z, not '%s'", argv[i]);
      }
      o->voxel_given = 1;
    } else if (strcmp(a, "--root") == 0 && has_value) {
      if (!parse_triple(argv[++i], o->root)) {
        fail("--root needs three numbers X,Y,Z (pixels and a plane index), not '%s'", argv[i]);
      }
      o->root_given = 1;
    } else if (strcmp(a, "--min-branch") == 0 && has_value) {
      if (!parse_double(argv[++i], &o->min_branch) || o->min_branch < 0.0) {
        fail("--min-branch needs a number of 0 or more, not '%s'", argv[i]);
      }
    } else if (strcmp(a, "--threshold") == 0 && has_value) {
      const char *t = argv[++i];
      double v = 0.0;
      if (strcmp(t, "auto") == 0) {
        /* Set again although it is the default, so that auto undoes a number given earlier on the
           command line. */
        o->threshold = -1;
      } else if (parse_double(t, &v) && v >= 0.0 && v <= 65535.0 && v == floor(v)) {
        /* The cast is exact, since v is whole and at most 65535: "1e3" gives 1000, while "12.5" is
           refused by the floor test. */
        o->threshold = (int)v;
      } else {
        fail("--threshold needs 'auto' or a whole number from 0 to 65535, not '%s'", t);
      }
    } else if (strcmp(a, "--min-score") == 0 && has_value) {
      /* Any finite score is taken, negative ones too. */
      if (!parse_double(argv[++i], &o->min_score)) {
        fail("--min-score needs a number, not '%s'", argv[i]);
      }
    } else if (a[0] == '-' && a[1] != '\0') {
      /* A lone "-" does not get here: it passes on to be taken as a file name. */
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
  /* Without a voxel size the model's plane spacing is 1 / --z-scale. */
  if (!within(o->z_scale)) {
    fail("--z-scale %g is out of proportion: planes may lie %g-fold closer or further than pixels at most",
         o->z_scale, VOXEL_PROPORTION);
  }
  /* Judged after the loop because --z-scale may come before or after --voxel-size. The 1,1,1
     default needs no test beyond the one above, as its only ratio that can differ from 1 is
     z_scale itself. */
  if (o->voxel_given && !voxel_in_proportion(o->voxel, o->z_scale)) {
    fail("--voxel-size %g,%g,%g%s is out of proportion: a voxel's sides may differ %g-fold at most", o->voxel[0],
         o->voxel[1], o->voxel[2], o->z_scale != 1.0 ? " with --z-scale" : "", VOXEL_PROPORTION);
  }
}
