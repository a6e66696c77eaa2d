/* Writes a neuron-mask file of one neuron, a run of 10 voxels, whose label stack is W x H x D:
   nsp_writer OUT W H D. The file is a few hundred bytes whatever the label stack's size. */
#include <stdlib.h>
#include <string.h>

#include "vq_region.h"

int main(int argc, char **argv)
{
  if (argc < 5) {
    return 2;
  }
  Neurons *neu = Make_Neurons(1, 1);
  RasterCon *r = calloc(1, sizeof *r);
  corvex_Indx_Type *raster = malloc(2 * sizeof(corvex_Indx_Type));
  corvex_Dimn_Type *dims = malloc(3 * sizeof(corvex_Dimn_Type));
  vq_uint8 *ishole = calloc(1, 1);
  if (r == NULL || raster == NULL || dims == NULL || ishole == NULL) {
    return 1;
  }
  raster[0] = 100;
  raster[1] = 109;
  dims[0] = atoi(argv[2]);
  dims[1] = atoi(argv[3]);
  dims[2] = atoi(argv[4]);
  r->rastlen = 2;
  r->surflen = 2;
  r->raster = raster;
  r->ishole = ishole;
  r->ndims = 3;
  r->dims = dims;
  r->area = 10;
  neu->neuron[0] = r;
  corvex_Prolog *p = Make_Prolog(1, 1);
  p->cthresh = p->ethresh = 1.0;
  p->sthresh = 1;
  strcpy(p->ifiles[0], "signal.tif");
  p->echans[0] = 0;
  strcpy(p->vfile, "signal.raw");
  p->means[0] = p->sdevs[0] = 1.0;
  Write_Neurons(argv[1], neu, p, 1);
  Kill_Prolog(p);
  Kill_Neurons(neu);
  return 0;
}
