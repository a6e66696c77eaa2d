/*
 * Traces a neurite as a chain of elliptical slices and then measures, trims, hit-tests and exports
 * that chain. A workspace is made first with the limits and the test callback, a fitted seed slice
 * starts the chain, and the shared slice tracer extends it through the traits below. The callback
 * judges a slice against the limits stored in the workspace and returns a status code when it
 * rejects one. The remaining functions walk the chain's linked list from head to tail, and of
 * these only the subchain cut alters it.
 */
#include "vq_locne_chain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_error.h"
#include "vq_geo3d_utils.h"
#include "vq_guarded.h"
#include "vq_swc_node.h"
#include "vq_vrml_io.h"
#include "vqp_locale.hpp"
#include "vqp_slice_tracer.hpp"

namespace {

// rx, ry, offset_x, offset_y and alpha over the variable order rx, ry, theta, psi, offset_x,
// offset_y, alpha.
constexpr Bitmask_t fit_mask = 0x73;

// Binds the generic slice tracer to this chain type: how to fit, advance, store and release a
// slice. nargs matches the five argv entries that Locne_Chain_Trace_Test reads, so the two must
// change together.
struct locne_traits {
  using slice = Local_Neuroseg_Ellipse;
  using chain = Locne_Chain;
  using node = Locne_Node;
  static constexpr int nargs = 5;
  // Fits the slice in place. theta and psi are bits 2 and 3, which are clear in the mask (0x73 is
  // binary 1110011), so the fit keeps the orientation the slice came with.
  static double fit(slice *s, const Stack *stack, double z_scale, Stack_Fit_Score *fs)
  {
    int index[LOCAL_NEUROSEG_ELLIPSE_NPARAM];
    const int nvar = Local_Neuroseg_Ellipse_Var_Mask_To_Index(fit_mask, 0, index);
    return Fit_Local_Neuroseg_Ellipse(s, stack, index, nvar, z_scale, fs);
  }
  static slice *next(const slice *s, double step)
  {
    return vq::slice_tracer::next_along_normal<slice>(s, step, Copy_Local_Neuroseg_Ellipse);
  }
  static node *head(chain *c) { return Locne_Chain_Head(c); }
  static node *tail(chain *c) { return Locne_Chain_Tail(c); }
  static void add(chain *c, node *p, Dlist_End_e end) { Locne_Chain_Add_Node(c, p, end); }
  static node *make_node(slice *s, Trace_Record *tr) { return Make_Locne_Node(s, tr); }
  static void delete_slice(slice *s) { Delete_Local_Neuroseg_Ellipse(s); }
};

// How far from a lone slice's plane a point still counts as lying in it.
constexpr double plane_tolerance = 1e-9;

// The arithmetic mean, used for both the size limit and the shift allowance. The SWC output uses
// the geometric mean instead, so radii 2 and 8 count as 5 here and as 4 there.
double mean_radius(const Local_Neuroseg_Ellipse *s) { return (s->np.rx + s->np.ry) / 2.0; }

// The unit normal the tracer steps along, Rotate_XZ(theta, psi) of (0, 0, 1).
void true_normal(const Local_Neuroseg_Ellipse *s, double *n)
{
  Geo3d_Orientation_Normal(s->np.theta, s->np.psi, n, n + 1, n + 2);
  // The z component changes sign when theta points the axis into the lower half space, so that the
  // normal keeps the tracer's direction. The hit test needs this to tell points ahead of the head
  // from points behind it.
  if (std::cos(s->np.theta) < 0.0) {
    n[2] = -n[2];
  }
}

double distance(const double *a, const double *b)
{
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// q is already in the slice's frame and its third component is ignored. Points on the outline
// count as inside: with radii 4 and 2 and no offset, (4, 0) gives exactly 1 and hits, while (3,
// 1.5) gives 1.125 and misses. Both radii must be non-zero.
bool inside_ellipse(const double *q, double rx, double ry, double ox, double oy)
{
  const double u = (q[0] - ox) / rx;
  const double v = (q[1] - oy) / ry;
  return u * u + v * v <= 1.0;
}

}  // namespace

extern "C" Trace_Workspace *Make_Locne_Trace_Workspace(Dlist_Direction_e trace_direction, int max_length,
                                                       double min_score, double max_r, double max_ecc) noexcept
{
  int status[2];
  // Read as the int a C caller passed: a value outside the enumeration is no valid enum load.
  int direction;
  memcpy(&direction, &trace_direction, sizeof direction);
  // A direction that is wanted gets status 0 and the other TRACE_NOT_ASSIGNED. The default branch
  // leaves status unset and so relies on vq_error not returning.
  switch (direction) {
    case DL_BOTHDIR:
      status[0] = 0;
      status[1] = 0;
      break;
    case DL_FORWARD:
      status[0] = 0;
      status[1] = TRACE_NOT_ASSIGNED;
      break;
    case DL_BACKWARD:
      status[0] = TRACE_NOT_ASSIGNED;
      status[1] = 0;
      break;
    default:
      vq_error(ERROR_DATA_VALUE);
  }
  Trace_Workspace *tw = New_Trace_Workspace();
  tw->trace_status[0] = status[0];
  tw->trace_status[1] = status[1];
  tw->length = max_length;
  tw->min_score = min_score;
  // These two slots are a private agreement with Locne_Chain_Trace_Test, which reads slot 0 as the
  // largest mean radius and slot 1 as the largest axis ratio.
  tw->dyvar[0] = max_r;
  tw->dyvar[1] = max_ecc;
  tw->test_func = Locne_Chain_Trace_Test;
  return tw;
}

extern "C" Locne_Chain *Locne_Chain_Trace_Init(const Stack *stack, double z_scale, Local_Neuroseg_Ellipse *locne,
                                               Stack_Fit_Score *ws) noexcept
{
  // The seed is fitted in place before the node is made from it, so the chain starts from the
  // fitted slice. The score returned by the fit is not used.
  locne_traits::fit(locne, stack, z_scale, ws);
  Trace_Record *tr = New_Trace_Record();
  tr->mask = 0;
  return Make_Locne_Chain(Make_Locne_Node(locne, tr));
}

extern "C" void Trace_Locne(const Stack *stack, double z_scale, Locne_Chain *chain, Trace_Workspace *tw) noexcept
{
  vq::slice_tracer::trace<locne_traits>(stack, z_scale, chain, tw);
}

extern "C" int Locne_Chain_Trace_Test(void **argv) noexcept
{
  const vq::C_Locale_Scope c_locale;
  const auto *s = static_cast<const Local_Neuroseg_Ellipse *>(argv[0]);
  const auto *chain = static_cast<const Locne_Chain *>(argv[1]);
  const auto *tw = static_cast<const Trace_Workspace *>(argv[2]);
  auto *tr = static_cast<Trace_Record *>(argv[3]);
  const double z_scale = *static_cast<const double *>(argv[4]);

  // Reads the second score of the record, so the caller's fit request must supply at least two
  // statistics.
  if (tw->min_score > tr->fs.scores[1]) {
    puts("low score");
    return TRACE_LOW_SCORE;
  }
  if (mean_radius(s) > tw->dyvar[0]) {
    puts("too large");
    return TRACE_TOO_LARGE;
  }
  const Local_Neuroseg_Ellipse *last = Locne_Chain_Tail_Seg(chain);
  if (last != nullptr) {
    const double r_last = mean_radius(last);
    const double r = mean_radius(s);
    // The allowed shift grows with the larger of the two mean radii: radii 3 and 4 allow 2 * 4 + 2
    // = 10. Squares are compared, which avoids a root. A chain without a tail slice skips this
    // test.
    const double npr = 2.0 * (r_last > r ? r_last : r) + 2.0;
    const double dx = s->np.offset_x - last->np.offset_x;
    const double dy = s->np.offset_y - last->np.offset_y;
    if (dx * dx + dy * dy > npr * npr) {
      puts("too much shift");
      return TRACE_INVALID_SHAPE;
    }
  }
  // The ratio is turned so that it is at least 1 whichever axis is longer: rx 4 and ry 2 give 0.5,
  // then 2. A limit below 1 would thus reject every ordinary ellipse.
  double e = s->np.ry / s->np.rx;
  if (e < 1.0) {
    e = 1.0 / e;
  }
  if (e > tw->dyvar[1]) {
    printf("invalid shape: %g\n", e);
    return TRACE_INVALID_SHAPE;
  }
  // The last checks use the ellipse's centre rather than the stored position, and their verdict is
  // returned unchanged.
  coordinate_3d_t c;
  Local_Neuroseg_Ellipse_Center(s, c);
  return vq::slice_tracer::bound_and_hit(tw, tr, c, z_scale);
}

extern "C" void Locne_Chain_Subchain(Locne_Chain *chain, int start, int end) noexcept
{
  {
    const vq::C_Locale_Scope c_locale;
    printf("%d, %d\n", start, end);
  }
  // The former index of the last node is the count of nodes left plus the heads removed, minus 1.
  int removed = 0;
  // start and end are indices in the chain as it was on entry, and both ends are kept. With five
  // nodes, start 1 and end 3, one head goes, then 4 - 1 + 1 = 4 exceeds 3 and one tail goes,
  // leaving nodes 1 to 3. An end before start, or a start past the last node, empties the chain.
  for (; removed < start && Locne_Chain_Length(chain) > 0; ++removed) {
    Locne_Chain_Remove_End(chain, DL_HEAD);
  }
  while (Locne_Chain_Length(chain) > 0 && Locne_Chain_Length(chain) - 1 + removed > end) {
    Locne_Chain_Remove_End(chain, DL_TAIL);
  }
}

extern "C" double *Locne_Chain_Area_Array(const Locne_Chain *chain, double *a, int *length) noexcept
{
  *length = Locne_Chain_Length(chain);
  if (a == nullptr) {
    // Room for at least one value is requested, so an empty chain still gives a valid array. An
    // array passed in must hold one double per node.
    a = static_cast<double *>(Guarded_Malloc(sizeof(double) * (*length > 0 ? *length : 1), "Locne_Chain_Area_Array"));
  }
  int i = 0;
  for (const Locne_Node_Dlist *c = chain != nullptr ? chain->list : nullptr; c != nullptr; c = c->next, ++i) {
    // The product of the radii, without the factor pi: radii 2 and 3 give 6.
    a[i] = c->data->locseg->np.rx * c->data->locseg->np.ry;
  }
  return a;
}

extern "C" double Locne_Chain_Span(const Locne_Chain *chain) noexcept
{
  const Local_Neuroseg_Ellipse *head = Locne_Chain_Head_Seg(chain);
  const Local_Neuroseg_Ellipse *tail = Locne_Chain_Tail_Seg(chain);
  if (head == nullptr || tail == nullptr) {
    return 0.0;
  }
  // The straight distance between the two end positions, not the length along the chain, so a
  // curved chain spans less than its path.
  return distance(head->pos, tail->pos);
}

extern "C" int Locne_Chain_Hittest(const Locne_Chain *chain, const double *point) noexcept
{
  const int n = Locne_Chain_Length(chain);
  if (n == 0) {
    return 0;
  }
  // The positions are copied into a flat array so that distances from the head can be taken by
  // index while the list is walked. Every path after this point reaches the single free at the
  // end.
  auto *pos = static_cast<double *>(Guarded_Malloc(sizeof(double) * 3 * n, "Locne_Chain_Hitpoint"));
  const Locne_Node_Dlist *cell = chain->list;
  for (int i = 0; i < n; ++i, cell = cell->next) {
    for (int k = 0; k < 3; ++k) {
      pos[3 * i + k] = cell->data->locseg->pos[k];
    }
  }
  const Local_Neuroseg_Ellipse *head = chain->list->data->locseg;
  double ort[3];
  true_normal(head, ort);
  const double rel[3] = {point[0] - pos[0], point[1] - pos[1], point[2] - pos[2]};
  // The signed distance of the point from the head along the head's normal. Negative values lie
  // behind the head, and values beyond the head-to-tail distance are rejected for chains of two or
  // more.
  const double s = ort[0] * rel[0] + ort[1] * rel[1] + ort[2] * rel[2];
  const double span = distance(pos + 3 * (n - 1), pos);
  int hit = 0;
  // One node has no neighbour to form an interval with, so the point must lie in the slice's
  // plane, within the tolerance, and inside its ellipse.
  if (n == 1) {
    if (std::fabs(s) <= plane_tolerance) {
      double q[3] = {rel[0], rel[1], rel[2]};
      Geo3d_Rotate_Coordinate(q, q + 1, q + 2, head->np.theta, head->np.psi, 1);
      hit = inside_ellipse(q, head->np.rx, head->np.ry, head->np.offset_x, head->np.offset_y);
    }
  } else if (s >= 0.0 && s <= span) {
    const Locne_Node_Dlist *a = chain->list;
    double d_prev = 0.0;
    for (int i = 1; i < n; ++i, a = a->next) {
      const double d = distance(pos + 3 * i, pos);
      // Picks the first pair of neighbours whose distances from the head enclose s. Both ends are
      // included, so a point level with a shared node goes to the earlier pair.
      if (d_prev <= s && s <= d) {
        const Local_Neuroseg_Ellipse *A = a->data->locseg;
        const Local_Neuroseg_Ellipse *B = a->next->data->locseg;
        const double t = s - d_prev;
        const double rx = A->np.rx * (1.0 - t) + B->np.rx * t;
        const double ry = A->np.ry * (1.0 - t) + B->np.ry * t;
        const double ox = A->np.offset_x * (1.0 - t) + B->np.offset_x * t;
        const double oy = A->np.offset_y * (1.0 - t) + B->np.offset_y * t;
        double q[3];
        for (int k = 0; k < 3; ++k) {
          q[k] = point[k] - (A->pos[k] * (1.0 - t) + B->pos[k] * t);
        }
        // The offset is turned back into the frame of the pair's first slice, whose orientation
        // serves for the whole interval.
        Geo3d_Rotate_Coordinate(q, q + 1, q + 2, A->np.theta, A->np.psi, 1);
        hit = inside_ellipse(q, rx, ry, ox, oy);
        break;
      }
      d_prev = d;
    }
  }
  free(pos);
  return hit;
}

extern "C" void Locne_Chain_Vrml_Fprint(FILE *fp, const Locne_Chain *chain, const Vrml_Material *material,
                                        int indent) noexcept
{
  (void)material;
  constexpr int npt = 36;
  if (Locne_Chain_Length(chain) == 0) {
    return;
  }
  // Two buffers suffice because each surface piece joins only neighbouring outlines. cur marks the
  // previous outline, the other buffer takes the new one, and the roles then swap. n nodes give n
  // - 1 pieces, so a single node writes nothing.
  coordinate_3d_t ring[2][npt];
  const Locne_Node_Dlist *cell = chain->list;
  Local_Neuroseg_Ellipse_Points(cell->data->locseg, npt, 0.0, ring[0]);
  int cur = 0;
  for (cell = cell->next; cell != nullptr; cell = cell->next) {
    Local_Neuroseg_Ellipse_Points(cell->data->locseg, npt, 0.0, ring[1 - cur]);
    Vrml_Platform_Fprint(fp, &ring[cur][0][0], &ring[1 - cur][0][0], npt, nullptr, indent);
    cur = 1 - cur;
  }
}

extern "C" int Locne_Chain_Swc_Fprint(FILE *fp, const Locne_Chain *chain, int type, int start_id, int parent_id,
                                      Dlist_Direction_e direction) noexcept
{
  const int n = Locne_Chain_Length(chain);
  const bool forward = direction == DL_FORWARD;
  const int start = forward ? 0 : n - 1;
  const int end = forward ? n : -1;
  const int step = forward ? 1 : -1;
  int i = start;
  // The list is walked from the head in either direction; only the numbering changes. With three
  // nodes and start_id 10, forward gives ids 10, 11, 12 and any other direction 12, 11, 10.
  for (const Locne_Node_Dlist *c = chain != nullptr ? chain->list : nullptr; c != nullptr; c = c->next, i += step) {
    const Local_Neuroseg_Ellipse *s = c->data->locseg;
    Swc_Node node;
    node.id = start_id + i;
    node.type = type;
    // The radius of the circle with the same area as the ellipse.
    node.d = std::sqrt(s->np.rx * s->np.ry);
    node.x = s->pos[0];
    node.y = s->pos[1];
    node.z = s->pos[2];
    // The first node written takes parent_id, and each later one names the node written just
    // before it, since ids differ by step. A parent thus precedes its child in the output.
    node.parent_id = i == start ? parent_id : node.id - step;
    node.label = 0;
    Swc_Node_Fprint(fp, &node);
  }
  return start_id + end;
}
