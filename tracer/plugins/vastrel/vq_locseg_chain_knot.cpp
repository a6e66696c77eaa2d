/*
 * Stores knots, which are positions on the segments of a chain, and converts them into circles or
 * ellipses. Knots are gathered by the append functions and must be in ascending segment order,
 * because the conversion walks the chain and the knot list side by side in a single pass. The
 * three converters share that walk and differ in how they scale a segment copy and which
 * cross-section they write. The array owns its knots but borrows the chain, which must outlive any
 * position lookup or conversion.
 */
#include "vq_locseg_chain_knot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_geometry.h"

namespace {

// No range check: the list must exist and k must lie below its length. Outside callers go through
// Locseg_Chain_Knot_Array_At instead.
Locseg_Chain_Knot *knot_at(const Locseg_Chain_Knot_Array *ka, int k)
{
  return static_cast<Locseg_Chain_Knot *>(ka->knot->array[k]);
}

// Walks the chain from its head and hands each knot with its (scaled) segment copy to emit, in
// knot order, as long as the knots follow the segments.
template <typename Scale, typename Emit>
void convert_knots(const Locseg_Chain_Knot_Array *ka, Scale scale, Emit emit)
{
  const int n = Locseg_Chain_Knot_Array_Length(ka);
  // Also covers a null array, before ka->chain is read.
  if (n == 0) {
    return;
  }
  int k = 0;
  int i = 0;
  // This moves the chain's own iterator, so a conversion must not run inside another walk of the
  // same chain, and the callbacks must not iterate it.
  Locseg_Chain_Iterator_Start(ka->chain, DL_HEAD);
  for (Local_Neuroseg *seg = Locseg_Chain_Next_Seg(ka->chain); seg != nullptr && k < n;
       seg = Locseg_Chain_Next_Seg(ka->chain)) {
    // Scaling works on a copy, so the chain keeps its geometry; one scaled copy serves all
    // consecutive knots of the segment.
    Local_Neuroseg copy = *seg;
    scale(&copy);
    // With ids 0, 2, 2, 1 on three segments, knots 0, 1 and 2 are emitted, but knot 3 waits for
    // segment 1, which has passed. k is also the output slot, so results line up with the knot
    // list.
    while (k < n && knot_at(ka, k)->id == i) {
      emit(&copy, knot_at(ka, k)->offset, k);
      ++k;
    }
    ++i;
  }
}

}  // namespace

extern "C" Locseg_Chain_Knot *New_Locseg_Chain_Knot(void) noexcept
{
  Locseg_Chain_Knot *knot =
      static_cast<Locseg_Chain_Knot *>(Guarded_Malloc(sizeof(Locseg_Chain_Knot), "New_Locseg_Chain_Knot"));
  knot->id = -1;
  knot->offset = 0.0;
  return knot;
}

extern "C" Locseg_Chain_Knot *Make_Locseg_Chain_Knot(int id, double offset) noexcept
{
  Locseg_Chain_Knot *knot = New_Locseg_Chain_Knot();
  knot->id = id;
  knot->offset = offset;
  return knot;
}

extern "C" void Print_Locseg_Chain_Knot(const Locseg_Chain_Knot *knot) noexcept
{
  printf("%d, %g\n", knot->id, knot->offset);
}

extern "C" int Locseg_Chain_Knot_Is_Equal(const Locseg_Chain_Knot *knot1, const Locseg_Chain_Knot *knot2) noexcept
{
  // The ids must match even where two knots meet in space: offset 1 on one segment and offset 0 on
  // the next are different knots.
  return knot1->id == knot2->id && fabs(knot1->offset - knot2->offset) < 1e-5 ? 1 : 0;
}

extern "C" Locseg_Chain_Knot_Array *New_Locseg_Chain_Knot_Array(void) noexcept
{
  Locseg_Chain_Knot_Array *ka = static_cast<Locseg_Chain_Knot_Array *>(
      Guarded_Malloc(sizeof(Locseg_Chain_Knot_Array), "New_Locseg_Chain_Knot_Array"));
  ka->chain = nullptr;
  ka->knot = nullptr;
  return ka;
}

extern "C" void Delete_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) noexcept { free(ka); }

extern "C" void Clean_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) noexcept
{
  // Knot pointers obtained earlier from At or Last become invalid here. The chain pointer is
  // merely dropped.
  if (ka->knot != nullptr) {
    Kill_Unipointer_Arraylist(ka->knot);
  }
  ka->chain = nullptr;
  ka->knot = nullptr;
}

extern "C" void Kill_Locseg_Chain_Knot_Array(Locseg_Chain_Knot_Array *ka) noexcept
{
  if (ka != nullptr) {
    Clean_Locseg_Chain_Knot_Array(ka);
    Delete_Locseg_Chain_Knot_Array(ka);
  }
}

extern "C" int Locseg_Chain_Knot_Array_Length(const Locseg_Chain_Knot_Array *ka) noexcept
{
  return ka == nullptr || ka->knot == nullptr ? 0 : ka->knot->length;
}

extern "C" void Locseg_Chain_Knot_Array_Append(Locseg_Chain_Knot_Array *ka, Locseg_Chain_Knot *knot) noexcept
{
  if (ka == nullptr) {
    return;
  }
  if (ka->knot == nullptr) {
    ka->knot = Make_Unipointer_Arraylist(0, 1);
  }
  Unipointer_Arraylist_Add(ka->knot, knot);
}

extern "C" void Locseg_Chain_Knot_Array_Append_U(Locseg_Chain_Knot_Array *ka, Locseg_Chain_Knot *knot) noexcept
{
  // Looks at the last knot alone, so an equal knot further back does not prevent the append. On an
  // empty list there is nothing to compare and the knot goes in.
  const Locseg_Chain_Knot *last = Locseg_Chain_Knot_Array_Last(ka);
  if (last == nullptr || !Locseg_Chain_Knot_Is_Equal(last, knot)) {
    Locseg_Chain_Knot_Array_Append(ka, knot);
  }
}

extern "C" Locseg_Chain_Knot *Locseg_Chain_Knot_Array_At(const Locseg_Chain_Knot_Array *ka, int index) noexcept
{
  if (index < 0 || index >= Locseg_Chain_Knot_Array_Length(ka)) {
    return nullptr;
  }
  return knot_at(ka, index);
}

extern "C" Locseg_Chain_Knot *Locseg_Chain_Knot_Array_Last(const Locseg_Chain_Knot_Array *ka) noexcept
{
  // An empty array asks for index -1, which At answers with null.
  return Locseg_Chain_Knot_Array_At(ka, Locseg_Chain_Knot_Array_Length(ka) - 1);
}

extern "C" void Print_Locseg_Chain_Knot_Array(const Locseg_Chain_Knot_Array *ka) noexcept
{
  for (int k = 0; k < Locseg_Chain_Knot_Array_Length(ka); ++k) {
    Print_Locseg_Chain_Knot(knot_at(ka, k));
  }
}

extern "C" void Locseg_Chain_Knot_Pos(const Locseg_Chain_Knot_Array *ka, int index, double *pos) noexcept
{
  const Locseg_Chain_Knot *knot = Locseg_Chain_Knot_Array_At(ka, index);
  const Local_Neuroseg *seg = knot == nullptr ? nullptr : Locseg_Chain_Peek_Seg_At(ka->chain, knot->id);
  if (seg == nullptr) {
    // NaN marks failure because any finite triple, zeros included, could be a real position.
    pos[0] = pos[1] = pos[2] = NAN;
    return;
  }
  Local_Neuroseg_Axis_Coord_N(seg, knot->offset, pos);
}

extern "C" Geo3d_Circle *Locseg_Chain_Knot_Array_To_Circle_Z(const Locseg_Chain_Knot_Array *ka, Geo3d_Circle *circle,
                                                             double z_scale) noexcept
{
  // An array supplied by the caller needs room for Length circles, since slot k is written for
  // knot k.
  if (circle == nullptr) {
    circle = Make_Geo3d_Circle_Array(Locseg_Chain_Knot_Array_Length(ka));
  }
  convert_knots(
      ka,
      [z_scale](Local_Neuroseg *s) {
        if (z_scale != 1.0) {
          Local_Neuroseg_Scale_Z(s, z_scale);
        }
      },
      [circle](const Local_Neuroseg *s, double t, int k) {
        Local_Neuroseg_To_Circle_T(s, t, NEUROSEG_CIRCLE_RX, circle + k);
      });
  return circle;
}

extern "C" Geo3d_Circle *Locseg_Chain_Knot_Array_To_Circle_S(const Locseg_Chain_Knot_Array *ka, Geo3d_Circle *circle,
                                                             double xy_scale, double z_scale) noexcept
{
  if (circle == nullptr) {
    circle = Make_Geo3d_Circle_Array(Locseg_Chain_Knot_Array_Length(ka));
  }
  // Unlike the _Z variant, there is no shortcut for a scale of 1.
  convert_knots(
      ka, [xy_scale, z_scale](Local_Neuroseg *s) { Local_Neuroseg_Scale(s, xy_scale, z_scale); },
      [circle](const Local_Neuroseg *s, double t, int k) {
        Local_Neuroseg_To_Circle_T(s, t, NEUROSEG_CIRCLE_RX, circle + k);
      });
  return circle;
}

extern "C" Geo3d_Ellipse *Locseg_Chain_Knot_Array_To_Ellipse_Z(const Locseg_Chain_Knot_Array *ka,
                                                               Geo3d_Ellipse *ellipse, double z_scale) noexcept
{
  if (ellipse == nullptr) {
    const int n = Locseg_Chain_Knot_Array_Length(ka);
    // An empty knot array still allocates one record, which avoids a request for zero bytes.
    ellipse = static_cast<Geo3d_Ellipse *>(Guarded_Malloc(sizeof(Geo3d_Ellipse) * static_cast<size_t>(n > 0 ? n : 1),
                                                          "Locseg_Chain_Knot_Array_To_Ellipse_Z"));
  }
  convert_knots(
      ka,
      [z_scale](Local_Neuroseg *s) {
        if (z_scale != 1.0) {
          Local_Neuroseg_Scale_Z(s, z_scale);
        }
      },
      [ellipse](const Local_Neuroseg *s, double t, int k) {
        // The ellipse call takes a distance along the axis, so the fraction is multiplied by h -
        // 1: h = 11 and t = 0.3 give 3. h is read after scaling, so the distance fits the scaled
        // copy.
        Local_Neuroseg_To_Geo3d_Ellipse_Z(s, ellipse + k, (s->seg.h - 1.0) * t);
      });
  return ellipse;
}
