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

/* A new connection at the defaults (Guarded_Malloc, label "New_Neurocomp_Conn"), released with
   Delete_Neurocomp_Conn. */
VQ_API Neurocomp_Conn *New_Neurocomp_Conn(void) VQ_NOEXCEPT;

/* Mode 0, info {0, 0}, pos and ort 0, cost 0, pdist and sdist -1. */
VQ_API void Default_Neurocomp_Conn(Neurocomp_Conn *conn) VQ_NOEXCEPT;

/* Frees the record; null is ignored. */
VQ_API void Delete_Neurocomp_Conn(Neurocomp_Conn *conn) VQ_NOEXCEPT;

/* Copies the whole record src into des. */
VQ_API void Neurocomp_Conn_Copy(Neurocomp_Conn *des, const Neurocomp_Conn *src) VQ_NOEXCEPT;

/* Standard output, C locale: mode 0 prints the line "Not connected" and nothing more. Otherwise
   "Hook-loop mode: " (mode 1), "Link mode: " (mode 2) or "Unknown connection mode: " (any other),
   then "%d %d %g\n" with info[0], info[1] and cost. */
VQ_API void Print_Neurocomp_Conn(const Neurocomp_Conn *conn) VQ_NOEXCEPT;

/* Turns a hook-loop onto an end segment of the second component (len2 segments) into a link to
   that end: nothing unless the mode is hook-loop; with 0 < info[1] < len2 - 1 it stays a
   hook-loop; otherwise the mode becomes link and info[1] becomes 1 (tail) when info[1] > 0, 0
   (head) when info[1] <= 0. The other fields are kept. */
VQ_API void Neurocomp_Conn_Translate_Mode(int len2, Neurocomp_Conn *conn) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
