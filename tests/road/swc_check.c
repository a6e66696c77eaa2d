/* The SWC that vastrel-trace writes over a chain laid out by hand, in voxel sizes up to the largest
   numbers: every number written is finite, and where the voxel size would make a position or
   radius infinite nothing is written and the writer says so. Exits 1 when a case differs. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"

/* A straight chain along x from 4 to 40 pixels, radius 1.5. */
static Locseg_Chain *straight_chain(void)
{
  Locseg_Chain *chain = New_Locseg_Chain();
  for (int x = 4; x < 40; x += 4) {
    double a[3] = {x, 10.0, 5.0}, b[3] = {x + 4, 10.0, 5.0};
    Local_Neuroseg *seg = New_Local_Neuroseg();
    Set_Local_Neuroseg(seg, 1.5, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, a[0], a[1], a[2]);
    Local_Neuroseg_Set_Bottom_Top(seg, a, b);
    Locseg_Chain_Add(chain, seg, NULL, DL_TAIL);
  }
  return chain;
}

/* Writes the chain with voxels of side `side`; returns write_chains's result, `*numbers` the
   numbers read back from the file, `*finite` whether each was finite. */
static int write_straight(double side, int *numbers, int *finite)
{
  Space space;
  memset(&space, 0, sizeof space);
  space.voxel[0] = space.voxel[1] = space.voxel[2] = side;
  space.z_scale = 1.0;
  space.scale[0] = space.scale[1] = space.scale[2] = 1.0;
  space.size[0] = 48;
  space.size[1] = 20;
  space.size[2] = 10;
  Options opt;
  memset(&opt, 0, sizeof opt);
  opt.z_scale = 1.0;
  Locseg_Chain **chains = malloc(sizeof(Locseg_Chain *));
  if (chains == NULL) {
    return -100;
  }
  chains[0] = straight_chain();
  char path[] = "/tmp/swc_check_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    free(chains);
    return -100;
  }
  close(fd);
  Tree_Report rep;
  const int nodes = write_chains(chains, 1, NULL, &space, &opt, path, &rep);
  free(chains);
  *numbers = 0;
  *finite = 1;
  FILE *fp = fopen(path, "r");
  char word[128];
  while (fp != NULL && fscanf(fp, "%127s", word) == 1) {
    if (word[0] == '#') {
      int c;
      while ((c = fgetc(fp)) != EOF && c != '\n') {
      }
      continue;
    }
    ++*numbers;
    *finite &= isfinite(strtod(word, NULL));
  }
  if (fp != NULL) {
    fclose(fp);
  }
  remove(path);
  return nodes;
}

int main(void)
{
  static const struct {
    double side;
    int writes; /* 1: the SWC is written, 0: refused as not finite */
  } cases[] = {
    {1.0, 1},
    {0.25, 1},
    {1e300, 1},    /* 40 pixels across: 4e301 */
    {3e306, 1},    /* 3e306 x 48 at most: 1.4e308, under the largest number */
    {1e307, 0},    /* 40 x 1e307 passes it */
    {1.7e308, 0},  /* a radius of 1.5 does too */
  };
  int ok = 1;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    int numbers = 0, finite = 0;
    const int nodes = write_straight(cases[i].side, &numbers, &finite);
    const int good = cases[i].writes ? nodes > 5 && numbers == 7 * nodes && finite
                                     : nodes == SWC_NOT_FINITE && numbers == 0;
    printf("voxel side %-8g %s: write_chains %d, %d numbers written, %s\n", cases[i].side, good ? "ok" : "FAILED",
           nodes, numbers, finite ? "all finite" : "some not finite");
    ok &= good;
  }
  return ok ? 0 : 1;
}
