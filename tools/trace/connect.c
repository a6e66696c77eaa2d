/* vastrel-trace: connecting the chains into a spanning forest. */
#include <math.h>
#include <string.h>

#include "trace.h"
#include "vq_local_neuroseg_geometry.h"
#include "vq_neurocomp_conn.h"
#include "vq_neuron_component.h"

/* Each segment keeps its radii at both ends; only its ends move. */
void chains_to_model(Locseg_Chain **chains, int nchain, const Space *space)
{
  const double *f = space->scale;
  if (f[0] == 1.0 && f[1] == 1.0 && f[2] == 1.0) {
    return;
  }
  for (int c = 0; c < nchain; ++c) {
    Locseg_Chain_Iterator_Start(chains[c], DL_HEAD);
    for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(chains[c]); seg != NULL; seg = Locseg_Chain_Next_Seg(chains[c])) {
      double bottom[3], top[3];
      Local_Neuroseg_Bottom(seg, bottom);
      Local_Neuroseg_Top(seg, top);
      const double r_top = seg->seg.r1 + seg->seg.c * (seg->seg.h - 1.0);
      for (int k = 0; k < 3; ++k) {
        bottom[k] *= f[k];
        top[k] *= f[k];
      }
      Local_Neuroseg_Set_Bottom_Top(seg, bottom, top);
      seg->seg.c = seg->seg.h > 1.0 ? (r_top - seg->seg.r1) / (seg->seg.h - 1.0) : 0.0;
    }
  }
}

static void end_point(Locseg_Chain *chain, int end, double *pos)
{
  if (end == 0) {
    Local_Neuroseg_Bottom(Locseg_Chain_Head_Seg(chain), pos);
  } else {
    Local_Neuroseg_Top(Locseg_Chain_Tail_Seg(chain), pos);
  }
}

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
int connect_chains(Neuron_Structure *ns, Locseg_Chain **chains, int nchain, const Connect_Image *image)
{
  (void)image;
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
