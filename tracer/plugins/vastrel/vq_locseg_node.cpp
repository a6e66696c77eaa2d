/*
 * Gives the nodes of truncated-cone segments their C interface by forwarding to the vq::chain_node
 * template. The traits struct supplies the operations that depend on the shape (delete, copy,
 * print, read, write, compare, axis point), and the template combines them with the handling of
 * the trace record. The setters first obtain the record through node::record, which makes it when
 * the node has none, and pass it on to the matching Trace_Record setter.
 */
#include "vq_locseg_node.h"

#include <cstddef>

#include "vqp_chain_node.hpp"

namespace {

// Has static members alone, so the template binds to them at compile time and no traits object is
// needed.
struct locseg_node_traits {
  using node = Locseg_Node;
  using shape = Local_Neuroseg;
  static constexpr const char *new_label = "New_Locseg_Node";
  static void destroy(shape *s) { Delete_Local_Neuroseg(s); }
  static shape *copy(const shape *s) { return Copy_Local_Neuroseg(s); }
  static void print(const shape *s) { Print_Local_Neuroseg(s); }
  static void write(const shape *s, FILE *fp) { Local_Neuroseg_Fwrite(s, fp); }
  static shape *read(shape *s, FILE *fp) { return Local_Neuroseg_Fread(s, fp); }
  // The eight shape doubles and the three of the position lie first, without padding.
  static_assert(offsetof(Local_Neuroseg, pos) == sizeof(Neuroseg) && sizeof(Neuroseg) == 8 * sizeof(double));
  // Compares one run of 11 doubles starting at seg.r1: 8 of the shape and 3 of the position. The
  // assertion above keeps this valid; a field added to Neuroseg must change both the assertion and
  // the count.
  static bool same(const shape *a, const shape *b) { return vq::same_doubles(&a->seg.r1, &b->seg.r1, 11); }
  static int fix_pos(const shape *s, double t, double *pos)
  {
    // Without a shape there is no axis to evaluate; returning before the call leaves pos as it
    // was.
    if (s == nullptr) {
      return 0;
    }
    Local_Neuroseg_Axis_Coord_N(s, t, pos);
    return 1;
  }
};

using node = vq::chain_node<locseg_node_traits>;

}  // namespace

extern "C" Locseg_Node *New_Locseg_Node(void) noexcept { return node::make(nullptr, nullptr); }
extern "C" Locseg_Node *Make_Locseg_Node(Local_Neuroseg *locseg, Trace_Record *tr) noexcept { return node::make(locseg, tr); }
// Releases the node record alone. The shape and the trace record must have been cleaned or handed
// over before, or their memory is lost.
extern "C" void Delete_Locseg_Node(Locseg_Node *p) noexcept { free(p); }
extern "C" void Clean_Locseg_Node(Locseg_Node *p) noexcept { node::clean(p); }
extern "C" void Kill_Locseg_Node(Locseg_Node *p) noexcept { node::kill(p); }
extern "C" Locseg_Node *Copy_Locseg_Node(const Locseg_Node *p) noexcept { return node::copy(p); }
extern "C" int Locseg_Node_Is_Identical(const Locseg_Node *p1, const Locseg_Node *p2) noexcept { return node::is_identical(p1, p2); }
extern "C" void Print_Locseg_Node(const Locseg_Node *p) noexcept { node::print(p); }
extern "C" void Print_Locseg_Node_Info(const Locseg_Node *p) noexcept { node::print_info(p); }
// The unversioned writer and reader both fix version 1.0; a node written by the _V form in another
// version must be read back with that same version.
extern "C" void Locseg_Node_Fwrite(const Locseg_Node *p, FILE *fp) noexcept { node::write(p, fp, 1.0); }
extern "C" void Locseg_Node_Fwrite_V(const Locseg_Node *p, FILE *fp, double version) noexcept { node::write(p, fp, version); }
extern "C" Locseg_Node *Locseg_Node_Fread(Locseg_Node *p, FILE *fp) noexcept { return node::read(p, fp, 1.0); }
extern "C" Locseg_Node *Locseg_Node_Fread_V(Locseg_Node *p, FILE *fp, double version) noexcept { return node::read(p, fp, version); }
extern "C" void Locseg_Node_Copy_Trace_Record(Locseg_Node *p, const Trace_Record *tr) noexcept { node::copy_trace_record(p, tr); }
extern "C" void Locseg_Node_Set_Score(Locseg_Node *p, const Stack_Fit_Score *fs) noexcept { Trace_Record_Set_Score(node::record(p), fs); }
extern "C" void Locseg_Node_Set_Hit_Region(Locseg_Node *p, int hit_region) noexcept { Trace_Record_Set_Hit_Region(node::record(p), hit_region); }
extern "C" void Locseg_Node_Set_Index(Locseg_Node *p, int index) noexcept { Trace_Record_Set_Index(node::record(p), index); }
extern "C" void Locseg_Node_Set_Refit(Locseg_Node *p, int is_refit) noexcept { Trace_Record_Set_Refit(node::record(p), is_refit); }
extern "C" void Locseg_Node_Set_Direction(Locseg_Node *p, Dlist_Direction_e direction) noexcept { Trace_Record_Set_Direction(node::record(p), direction); }
extern "C" void Locseg_Node_Set_Fit_Height(Locseg_Node *p, int index, int value) noexcept { Trace_Record_Set_Fit_Height(node::record(p), index, value); }
extern "C" void Locseg_Node_Set_Fix_Point(Locseg_Node *p, double value) noexcept { Trace_Record_Set_Fix_Point(node::record(p), value); }
extern "C" double Locseg_Node_Fix_Point(const Locseg_Node *p) noexcept { return node::fix_point(p); }
extern "C" int Locseg_Node_Fix_Pos(const Locseg_Node *p, double *pos) noexcept { return node::fix_pos(p, pos); }
