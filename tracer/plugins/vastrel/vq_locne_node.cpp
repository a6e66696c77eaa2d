/*
 * Gives elliptic slices their C node functions by plugging a small traits struct into the shared
 * template vq::chain_node. The template holds the node logic, and the traits supply what depends
 * on the slice type: destroying, copying, printing, reading, writing and comparing it. The extern
 * "C" functions are thin forwards, so a change in node behaviour belongs in the template, where it
 * reaches the other node types built on it too.
 */
#include "vq_locne_node.h"

#include <cstddef>

#include "vqp_chain_node.hpp"

namespace {

// Static hooks that vq::chain_node calls at compile time, so no virtual dispatch is involved. The
// names and signatures must stay as the template expects them.
struct locne_node_traits {
  using node = Locne_Node;
  using shape = Local_Neuroseg_Ellipse;
  static constexpr const char *new_label = "New_Locne_Node";
  static void destroy(shape *s) { Delete_Local_Neuroseg_Ellipse(s); }
  static shape *copy(const shape *s) { return Copy_Local_Neuroseg_Ellipse(s); }
  static void print(const shape *s)
  {
    // A node may hold no slice, so a null one prints nothing here.
    if (s != nullptr) {
      Print_Local_Neuroseg_Ellipse(s);
    }
  }
  static void write(const shape *s, FILE *fp) { Local_Neuroseg_Ellipse_Fwrite(s, fp); }
  static shape *read(shape *s, FILE *fp) { return Local_Neuroseg_Ellipse_Fread(s, fp); }
  // Guards the comparison below: pos must start right where np ends and the whole slice must be
  // exactly ten doubles, without padding. The scan can then start at np.rx and run on through pos.
  // A new field stops the build here until the count 10 is changed too.
  static_assert(offsetof(shape, pos) == sizeof(Neuroseg_Ellipse) && sizeof(shape) == 10 * sizeof(double));
  static bool same(const shape *a, const shape *b) { return vq::same_doubles(&a->np.rx, &b->np.rx, 10); }
  static int fix_pos(const shape *, double, double *) { return 0; }
};

using node = vq::chain_node<locne_node_traits>;

}  // namespace

extern "C" Locne_Node *New_Locne_Node(void) noexcept { return node::make(nullptr, nullptr); }
extern "C" Locne_Node *Make_Locne_Node(Local_Neuroseg_Ellipse *locseg, Trace_Record *tr) noexcept { return node::make(locseg, tr); }
// Frees the node struct alone. The slice and record it points to are left as they are, so they
// need another owner or an earlier Clean; Kill is the call for a node that still owns them.
extern "C" void Delete_Locne_Node(Locne_Node *p) noexcept { free(p); }
extern "C" void Clean_Locne_Node(Locne_Node *p) noexcept { node::clean(p); }
extern "C" void Kill_Locne_Node(Locne_Node *p) noexcept { node::kill(p); }
extern "C" Locne_Node *Copy_Locne_Node(const Locne_Node *p) noexcept { return node::copy(p); }
extern "C" int Locne_Node_Is_Identical(const Locne_Node *p1, const Locne_Node *p2) noexcept { return node::is_identical(p1, p2); }
extern "C" void Print_Locne_Node(const Locne_Node *p) noexcept { node::print(p); }
extern "C" void Print_Locne_Node_Info(const Locne_Node *p) noexcept { node::print_info(p); }
// Fixes the format version at 1.0, the same value Locne_Node_Fread passes, so these two pair up.
// Data written by the _V form with another version needs the _V reader with that version.
extern "C" void Locne_Node_Fwrite(const Locne_Node *p, FILE *fp) noexcept { node::write(p, fp, 1.0); }
extern "C" void Locne_Node_Fwrite_V(const Locne_Node *p, FILE *fp, double version) noexcept { node::write(p, fp, version); }
extern "C" Locne_Node *Locne_Node_Fread(Locne_Node *p, FILE *fp) noexcept { return node::read(p, fp, 1.0); }
extern "C" Locne_Node *Locne_Node_Fread_V(Locne_Node *p, FILE *fp, double version) noexcept { return node::read(p, fp, version); }
extern "C" void Locne_Node_Copy_Trace_Record(Locne_Node *p, const Trace_Record *tr) noexcept { node::copy_trace_record(p, tr); }
// This setter and those below obtain the record through node::record(p) rather than p->tr, since
// the tr field of a node may be null.
extern "C" void Locne_Node_Set_Score(Locne_Node *p, const Stack_Fit_Score *fs) noexcept { Trace_Record_Set_Score(node::record(p), fs); }
extern "C" void Locne_Node_Set_Hit_Region(Locne_Node *p, int hit_region) noexcept { Trace_Record_Set_Hit_Region(node::record(p), hit_region); }
extern "C" void Locne_Node_Set_Index(Locne_Node *p, int index) noexcept { Trace_Record_Set_Index(node::record(p), index); }
extern "C" void Locne_Node_Set_Refit(Locne_Node *p, int is_refit) noexcept { Trace_Record_Set_Refit(node::record(p), is_refit); }
extern "C" void Locne_Node_Set_Direction(Locne_Node *p, Dlist_Direction_e direction) noexcept { Trace_Record_Set_Direction(node::record(p), direction); }
extern "C" void Locne_Node_Set_Fit_Height(Locne_Node *p, int index, int value) noexcept { Trace_Record_Set_Fit_Height(node::record(p), index, value); }
extern "C" void Locne_Node_Set_Fix_Point(Locne_Node *p, double value) noexcept { Trace_Record_Set_Fix_Point(node::record(p), value); }
extern "C" double Locne_Node_Fix_Point(const Locne_Node *p) noexcept { return node::fix_point(p); }
extern "C" int Locne_Node_Fix_Pos(const Locne_Node *p, double *pos) noexcept { return node::fix_pos(p, pos); }
