/* Connections between the components of a neuron: how an end of one component (the hooking one)
   touches another component. */
#ifndef VQ_NEUROCOMP_CONN_H
#define VQ_NEUROCOMP_CONN_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

enum {
  NEUROCOMP_CONN_NONE = 0, /* not connected */
  NEUROCOMP_CONN_HL,       /* hook-loop: an end of the first component hooks onto an interior
                              segment of the second */
  NEUROCOMP_CONN_LINK      /* link: an end of the first component meets an end of the second */
};

typedef struct {
  int mode;
  int info[2];   /* [0] the hooking component's end (0 head, 1 tail); [1] the hooked segment's
                    0-based index (hook-loop) or the second component's end (link) */
  double pos[3]; /* the connection point */
  double ort[3]; /* the connection direction */
  double cost;   /* lower is better; the graph weight */
  double pdist;  /* planar distance */
  double sdist;  /* surface distance */
} Neurocomp_Conn;

VQ_EXTERN_C_END

#endif
