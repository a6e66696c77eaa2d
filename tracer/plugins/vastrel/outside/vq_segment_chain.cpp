#include "vq_segment_chain.h"

#include "vq_error.h"
#include "vqp_chain.hpp"

namespace {

struct locseg_chain_traits {
  using chain = Locseg_Chain;
  using cell = Locseg_Node_Dlist;
  using node = Locseg_Node;
  using shape = Local_Neuroseg;
  static constexpr const char *new_label = "New_Locseg_Chain";
  static constexpr const char *cell_label = "Locseg_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locseg_Node(p); }
};

struct locne_chain_traits {
  using chain = Locne_Chain;
  using cell = Locne_Node_Dlist;
  using node = Locne_Node;
  using shape = Local_Neuroseg_Ellipse;
  static constexpr const char *new_label = "New_Locne_Chain";
  static constexpr const char *cell_label = "Locne_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locne_Node(p); }
};

struct locnp_chain_traits {
  using chain = Locnp_Chain;
  using cell = Locnp_Node_Dlist;
  using node = Locnp_Node;
  using shape = Local_Neuroseg_Plane;
  static constexpr const char *new_label = "New_Locnp_Chain";
  static constexpr const char *cell_label = "Locnp_Node_Dlist_New";
  static void kill_node(node *p) { Kill_Locnp_Node(p); }
};

using locseg_chain = vq::chain<locseg_chain_traits>;
using locne_chain = vq::chain<locne_chain_traits>;
using locnp_chain = vq::chain<locnp_chain_traits>;

// Calls f(index, segment) head to tail until f returns true; returns that index or -1.
template <typename F>
int find_segment(const Locseg_Chain *chain, F f)
{
  if (chain == nullptr) {
    return -1;
  }
  int k = 0;
  for (const Locseg_Node_Dlist *p = chain->list; p != nullptr; p = p->next, ++k) {
    if (f(k, p->data->locseg)) {
      return k;
    }
  }
  return -1;
}

}  // namespace

extern "C" Locseg_Chain *New_Locseg_Chain(void) noexcept { return locseg_chain::make_empty(); }
extern "C" Locne_Chain *New_Locne_Chain(void) noexcept { return locne_chain::make_empty(); }
extern "C" Locnp_Chain *New_Locnp_Chain(void) noexcept { return locnp_chain::make_empty(); }
extern "C" Locseg_Chain *Make_Locseg_Chain(Locseg_Node *p) noexcept { return locseg_chain::make(p); }
extern "C" Locne_Chain *Make_Locne_Chain(Locne_Node *p) noexcept { return locne_chain::make(p); }
extern "C" Locnp_Chain *Make_Locnp_Chain(Locnp_Node *p) noexcept { return locnp_chain::make(p); }
extern "C" void Clean_Locseg_Chain(Locseg_Chain *chain) noexcept { locseg_chain::clean(chain); }
extern "C" void Clean_Locne_Chain(Locne_Chain *chain) noexcept { locne_chain::clean(chain); }
extern "C" void Clean_Locnp_Chain(Locnp_Chain *chain) noexcept { locnp_chain::clean(chain); }
extern "C" void Kill_Locseg_Chain(Locseg_Chain *chain) noexcept { locseg_chain::kill(chain); }
extern "C" void Kill_Locne_Chain(Locne_Chain *chain) noexcept { locne_chain::kill(chain); }
extern "C" void Kill_Locnp_Chain(Locnp_Chain *chain) noexcept { locnp_chain::kill(chain); }
extern "C" int Locseg_Chain_Length(const Locseg_Chain *chain) noexcept { return locseg_chain::length(chain); }
extern "C" int Locne_Chain_Length(const Locne_Chain *chain) noexcept { return locne_chain::length(chain); }
extern "C" int Locnp_Chain_Length(const Locnp_Chain *chain) noexcept { return locnp_chain::length(chain); }
extern "C" int Locseg_Chain_Is_Empty(const Locseg_Chain *chain) noexcept { return locseg_chain::is_empty(chain); }

extern "C" void Locne_Chain_Add_Node(Locne_Chain *chain, Locne_Node *p, Dlist_End_e end) noexcept { locne_chain::add_node(chain, p, end); }
extern "C" void Locnp_Chain_Add_Node(Locnp_Chain *chain, Locnp_Node *p, Dlist_End_e end) noexcept { locnp_chain::add_node(chain, p, end); }

extern "C" void Locseg_Chain_Add(Locseg_Chain *chain, Local_Neuroseg *seg, Trace_Record *tr, Dlist_End_e end) noexcept
{
  locseg_chain::check_end(end);
  if (seg == nullptr) {
    Delete_Trace_Record(tr);
    return;
  }
  locseg_chain::add_node(chain, Make_Locseg_Node(seg, tr), end);
}

extern "C" void Locne_Chain_Remove_End(Locne_Chain *chain, Dlist_End_e end) noexcept { locne_chain::remove_end(chain, end); }

extern "C" Locne_Node *Locne_Chain_Head(const Locne_Chain *chain) noexcept { return locne_chain::head(chain); }
extern "C" Locne_Node *Locne_Chain_Tail(const Locne_Chain *chain) noexcept { return locne_chain::tail(chain); }
extern "C" Locnp_Node *Locnp_Chain_Head(const Locnp_Chain *chain) noexcept { return locnp_chain::head(chain); }
extern "C" Locnp_Node *Locnp_Chain_Tail(const Locnp_Chain *chain) noexcept { return locnp_chain::tail(chain); }
extern "C" Local_Neuroseg *Locseg_Chain_Head_Seg(const Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::head(chain)); }
extern "C" Local_Neuroseg *Locseg_Chain_Tail_Seg(const Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::tail(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Head_Seg(const Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::head(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Tail_Seg(const Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::tail(chain)); }
extern "C" Local_Neuroseg_Plane *Locnp_Chain_Tail_Seg(const Locnp_Chain *chain) noexcept { return locnp_chain::seg(locnp_chain::tail(chain)); }

extern "C" void Locseg_Chain_Iterator_Start(Locseg_Chain *chain, Dlist_End_e end) noexcept { locseg_chain::iterator_start(chain, end); }
extern "C" void Locne_Chain_Iterator_Start(Locne_Chain *chain, Dlist_End_e end) noexcept { locne_chain::iterator_start(chain, end); }
extern "C" Local_Neuroseg *Locseg_Chain_Next_Seg(Locseg_Chain *chain) noexcept { return locseg_chain::seg(locseg_chain::next_node(chain)); }
extern "C" Local_Neuroseg_Ellipse *Locne_Chain_Next_Seg(Locne_Chain *chain) noexcept { return locne_chain::seg(locne_chain::next_node(chain)); }

extern "C" Local_Neuroseg *Locseg_Chain_Peek_Seg_At(const Locseg_Chain *chain, int index) noexcept
{
  const Locseg_Node_Dlist *p = locseg_chain::cell_at(chain, index);
  return p == nullptr ? nullptr : p->data->locseg;
}

extern "C" void Print_Locseg_Chain(const Locseg_Chain *chain) noexcept
{
  find_segment(chain, [](int, const Local_Neuroseg *seg) {
    Print_Local_Neuroseg(seg);
    return false;
  });
}

extern "C" int Locseg_Chain_Hit_Test(const Locseg_Chain *chain, int skip, double x, double y, double z) noexcept
{
  return 1 + find_segment(chain, [&](int k, const Local_Neuroseg *seg) {
           return k != skip && Local_Neuroseg_Hit_Test(seg, x, y, z) != 0;
         });
}

extern "C" int Locseg_Chain_Form_Loop(const Locseg_Chain *chain, const Local_Neuroseg *seg, Dlist_Direction_e direction) noexcept
{
  if (direction != DL_FORWARD && direction != DL_BACKWARD) {
    return 0;
  }
  const int n = locseg_chain::length(chain);
  // The growing end and its neighbour may touch the new segment without closing a loop.
  const int first = direction == DL_BACKWARD ? 2 : 0;
  const int last = direction == DL_FORWARD ? n - 3 : n - 1;
  return find_segment(chain, [&](int k, const Local_Neuroseg *target) {
           return k >= first && k <= last && Local_Neuroseg_Hit_Test2(target, seg) != 0;
         }) >= 0;
}

extern "C" Locseg_Chain *Locseg_Chain_Break_Between(Locseg_Chain *chain, int i, int j) noexcept
{
  const int n = locseg_chain::length(chain);
  if (n == 0) {
    return locseg_chain::make_empty();
  }
  const auto clamp = [n](int k) { return k < 0 ? 0 : (k >= n ? n - 1 : k); };
  const int m = (clamp(i) + clamp(j)) / 2;
  return locseg_chain::split_off(chain, m + 1);
}

extern "C" void Locseg_Chain_Merge(Locseg_Chain *master, Locseg_Chain *chain, int master_end, int chain_end) noexcept
{
  if ((master_end != 0 && master_end != 1) || (chain_end != 0 && chain_end != 1)) {
    vq_error(ERROR_DATA_VALUE);
  }
  if (master == chain || locseg_chain::is_empty(chain)) {
    return;
  }
  master->iterator = nullptr;
  chain->iterator = nullptr;
  if (!locseg_chain::is_empty(master)) {
    // At the tail the chain must start with its head, at the head end with its tail.
    if (master_end == chain_end) {
      locseg_chain::reverse(chain);
      for (Locseg_Node_Dlist *p = chain->list; p != nullptr; p = p->next) {
        Flip_Local_Neuroseg(p->data->locseg);
      }
    }
    master->list = master_end == 1 ? locseg_chain::list::append(master->list, chain->list)
                                   : locseg_chain::list::append(chain->list, master->list);
  } else {
    master->list = chain->list;
  }
  chain->list = nullptr;
}
