/* The written tree of vastrel-trace over chains laid out by hand beside a neurite imaged with a
   blur 2.5 times longer along z than across, in a stack with planes 3 pixels apart: a stretch that
   hangs from the neurite down along its blur is not written, nor a stretch where the chain sags
   into the blur below it; a neurite that really turns down along z keeps its stretch. Exits 1 when
   a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"

#define W 80
#define H 48
#define D 40
#define PLANE 3.0      /* pixels of x between planes */
#define SIGMA_XY 1.0   /* the blur across, pixels */
#define SIGMA_Z 2.5    /* the blur along z, planes */
#define LEVEL 20.0
#define PEAK 150.0
#define MAX_POINTS 48

typedef struct {
  int n;
  double p[MAX_POINTS][3]; /* x, y in pixels, z a plane index */
} Layout;

/* The neurite across (x from 4 to 76 at y 24, plane 20) and, with `down`, a neurite turning down
   from it at x 40 to plane `down`; each voxel the brighter of the two, its blur Gaussian. */
static Stack *draw(int down)
{
  Stack *s = Make_Stack(GREY, W, H, D);
  for (int z = 0; z < D; ++z) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double dx = x < 4 ? 4 - x : (x > 76 ? x - 76 : 0), dy = y - 24.0, dz = z - 20.0;
        double v = exp(-0.5 * ((dx * dx + dy * dy) / (SIGMA_XY * SIGMA_XY) + dz * dz / (SIGMA_Z * SIGMA_Z)));
        if (down > 0) {
          const double ex = x - 40.0, ez = z < 20 ? 20.0 - z : (z > down ? z - down : 0.0);
          const double u = exp(-0.5 * ((ex * ex + dy * dy) / (SIGMA_XY * SIGMA_XY) + ez * ez / (SIGMA_Z * SIGMA_Z)));
          v = u > v ? u : v;
        }
        s->array[x + W * (y + H * z)] = (vq_uint8)lround(LEVEL + PEAK * v);
      }
    }
  }
  return s;
}

static Locseg_Chain *make_chain(const Layout *l)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int i = 0; i + 1 < l->n; ++i) {
    double a[3] = {l->p[i][0], l->p[i][1], l->p[i][2] * PLANE}, b[3] = {l->p[i + 1][0], l->p[i + 1][1],
                                                                       l->p[i + 1][2] * PLANE};
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, 1.5, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, a[0], a[1], a[2]);
    Local_Neuroseg_Set_Bottom_Top(seg, a, b);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

/* The neurite across, every 2 pixels; with `sag`, the chain dips `sag` planes below it between
   x 26 and 54. */
static Layout across(double sag)
{
  Layout l;
  memset(&l, 0, sizeof l);
  for (int x = 4; x <= 76; x += 2) {
    const double dip = x > 26 && x < 54 ? sag * sin(3.14159265358979323846 * (x - 26) / 28.0) : 0.0;
    l.p[l.n][0] = x;
    l.p[l.n][1] = 24.0;
    l.p[l.n][2] = 20.0 + dip;
    ++l.n;
  }
  return l;
}

/* A chain from (40, 24) straight down along z from plane `from` to plane `to`. */
static Layout hanging(int from, int to)
{
  Layout l;
  memset(&l, 0, sizeof l);
  for (int z = from; z <= to && l.n < MAX_POINTS; ++z) {
    l.p[l.n][0] = 40.0;
    l.p[l.n][1] = 24.0;
    l.p[l.n][2] = z;
    ++l.n;
  }
  return l;
}

/* Writes the chains' tree over the image and returns the deepest and the shallowest plane of a
   written node, and the farthest plane from 20 among the nodes with x in 26 .. 54 away from x 40. */
static int trace(const Layout *ls, int n, int down, double *deepest, double *off)
{
  Stack *signal = draw(down);
  Space space;
  memset(&space, 0, sizeof space);
  space.voxel[0] = space.voxel[1] = 1.0;
  space.voxel[2] = PLANE;
  space.z_scale = 1.0;
  space.scale[0] = space.scale[1] = 1.0;
  space.scale[2] = PLANE;
  space.size[0] = W;
  space.size[1] = H;
  space.size[2] = D;
  Options opt;
  memset(&opt, 0, sizeof opt);
  opt.z_scale = 1.0;
  Locseg_Chain **chains = malloc(sizeof(Locseg_Chain *) * (size_t)n);
  if (chains == NULL) {
    return 0;
  }
  for (int k = 0; k < n; ++k) {
    chains[k] = make_chain(&ls[k]);
  }
  char path[] = "/tmp/blur_check_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    return 0;
  }
  close(fd);
  const Connect_Image image = connect_image(signal, &space);
  Tree_Report rep;
  const int nodes = write_chains(chains, n, &image, &space, &opt, path, &rep);
  free(chains);
  Kill_Stack(signal);
  *deepest = 0.0;
  *off = 0.0;
  FILE *fp = fopen(path, "r");
  char line[256];
  int read = 0;
  while (fp != NULL && fgets(line, sizeof line, fp) != NULL) {
    int id, type, parent;
    double x, y, z, r;
    if (line[0] == '#' || sscanf(line, "%d %d %lf %lf %lf %lf %d", &id, &type, &x, &y, &z, &r, &parent) != 7) {
      continue;
    }
    ++read;
    const double plane = z / PLANE;
    *deepest = plane > *deepest ? plane : *deepest;
    if (x > 26 && x < 54 && fabs(x - 40.0) > 4.0) {
      *off = fabs(plane - 20.0) > *off ? fabs(plane - 20.0) : *off;
    }
  }
  if (fp != NULL) {
    fclose(fp);
  }
  remove(path);
  return nodes > 0 && read == nodes;
}

int main(void)
{
  int ok = 1;
  double deepest, off;
  /* A chain hanging 10 planes down from the neurite through its blur. */
  const Layout hang[2] = {across(0.0), hanging(21, 31)};
  int good = trace(hang, 2, 0, &deepest, &off) && deepest <= 22.5;
  printf("%-48s %s: deepest node at plane %.1f (wanted <= 22.5)\n", "a chain hanging down the blur",
         good ? "ok" : "FAILED", deepest);
  ok &= good;
  /* The same chains over a neurite that turns down there to plane 34. */
  good = trace(hang, 2, 34, &deepest, &off) && deepest >= 29.0;
  printf("%-48s %s: deepest node at plane %.1f (wanted >= 29)\n", "a neurite turning down along z",
         good ? "ok" : "FAILED", deepest);
  ok &= good;
  /* A chain sagging 5 planes into the blur under its neurite. */
  const Layout sag[1] = {across(5.0)};
  good = trace(sag, 1, 0, &deepest, &off) && off <= 1.0;
  printf("%-48s %s: nodes up to %.1f planes off the neurite (wanted <= 1)\n", "a chain sagging into the blur",
         good ? "ok" : "FAILED", off);
  ok &= good;
  return ok ? 0 : 1;
}
