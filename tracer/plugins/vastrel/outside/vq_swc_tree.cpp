/*
 * Keeps a neuron tree as nodes linked to parent, children and siblings, with virtual nodes that
 * hold a place but carry no data. Nearly every whole-tree operation is a pre-order walk with a
 * callback, and edits to the shape mostly go through one pair of unlink and link steps, which
 * keeps both ends of each child list right. Iteration is separate: a start call threads the nodes
 * through their next fields, and later calls follow that thread. Moving nodes leaves the stored
 * ids alone until they are renumbered, while writing takes parent ids from the links.
 */
#include "vq_swc_tree.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vq_error.h"
#include "vq_guarded.h"
#include "vqp_locale.hpp"

namespace {

// The node after tn in the pre-order of the subtree of top, null after the last. Iterative, so
// that the long unbranched runs of traced neurites cannot exhaust the stack.
Swc_Tree_Node *preorder_next(Swc_Tree_Node *tn, const Swc_Tree_Node *top)
{
  if (tn->first_child != nullptr) {
    return tn->first_child;
  }
  // The climb ends at top before its siblings are looked at, so walking a subtree never leaks into
  // the branch beside it.
  for (Swc_Tree_Node *p = tn; p != nullptr && p != top; p = p->parent) {
    if (p->next_sibling != nullptr) {
      return p->next_sibling;
    }
  }
  return nullptr;
}

// The successor is computed after f returns, from tn's own links, so f must neither free tn nor
// relink it. A null top visits nothing.
template <typename F>
void for_each_preorder(Swc_Tree_Node *top, F f)
{
  for (Swc_Tree_Node *tn = top; tn != nullptr; tn = preorder_next(tn, top)) {
    f(tn);
  }
}

// Removes tn from its parent's child list; its subtree stays with it.
void unlink(Swc_Tree_Node *tn)
{
  Swc_Tree_Node *parent = tn->parent;
  if (parent == nullptr) {
    return;
  }
  Swc_Tree_Node *prev = tn->prev_sibling;
  Swc_Tree_Node *next = tn->next_sibling;
  (prev != nullptr ? prev->next_sibling : parent->first_child) = next;
  (next != nullptr ? next->prev_sibling : parent->last_child) = prev;
  tn->parent = nullptr;
  tn->prev_sibling = nullptr;
  tn->next_sibling = nullptr;
}

// Links a detached tn into parent's child list between prev and next (either may be null: the
// ends of the list).
void link_between(Swc_Tree_Node *tn, Swc_Tree_Node *parent, Swc_Tree_Node *prev, Swc_Tree_Node *next)
{
  tn->parent = parent;
  tn->prev_sibling = prev;
  tn->next_sibling = next;
  (prev != nullptr ? prev->next_sibling : parent->first_child) = tn;
  (next != nullptr ? next->prev_sibling : parent->last_child) = tn;
}

// The child must already be detached, because its old links are overwritten without repairing the
// list it was in.
void append(Swc_Tree_Node *parent, Swc_Tree_Node *child) { link_between(child, parent, parent->last_child, nullptr); }

bool is_ancestor_or_self(const Swc_Tree_Node *a, const Swc_Tree_Node *tn)
{
  if (a->first_child == nullptr) {
    return a == tn;  // a leaf is nobody's ancestor: growing a run node by node stays linear
  }
  for (; tn != nullptr; tn = tn->parent) {
    if (tn == a) {
      return true;
    }
  }
  return false;
}

Swc_Tree_Node *new_node(int is_virtual)
{
  auto *tn = static_cast<Swc_Tree_Node *>(Guarded_Malloc(sizeof(Swc_Tree_Node), "New_Swc_Tree_Node"));
  Default_Swc_Node(&tn->node);
  tn->weight = 0.0;
  tn->is_virtual = is_virtual;
  tn->parent = nullptr;
  tn->first_child = nullptr;
  tn->next_sibling = nullptr;
  tn->next = nullptr;
  tn->prev_sibling = nullptr;
  tn->last_child = nullptr;
  return tn;
}

// Null counts as not regular, so a missing parent and a virtual parent are handled alike wherever
// roots are decided.
bool regular(const Swc_Tree_Node *tn) { return tn != nullptr && tn->is_virtual == 0; }

}  // namespace

extern "C" Swc_Tree *New_Swc_Tree(void) noexcept
{
  auto *tree = static_cast<Swc_Tree *>(Guarded_Malloc(sizeof(Swc_Tree), "New_Swc_Tree"));
  tree->root = nullptr;
  tree->begin = nullptr;
  tree->iterator = nullptr;
  return tree;
}

extern "C" void Kill_Swc_Tree(Swc_Tree *tree) noexcept
{
  if (tree == nullptr) {
    return;
  }
  // Nodes are gathered first because the walk still reads a node's links after the callback;
  // freeing inside it would read released memory.
  std::vector<Swc_Tree_Node *> nodes;
  for_each_preorder(tree->root, [&](Swc_Tree_Node *tn) { nodes.push_back(tn); });
  for (Swc_Tree_Node *tn : nodes) {
    free(tn);
  }
  free(tree);
}

extern "C" Swc_Tree_Node *New_Swc_Tree_Node(void) noexcept { return new_node(0); }

extern "C" Swc_Tree_Node *Make_Virtual_Swc_Tree_Node(void) noexcept
{
  Swc_Tree_Node *tn = new_node(1);
  tn->node.id = -1;
  return tn;
}

// Frees this node alone: it is not unlinked and its subtree is not freed, so detach it and rehome
// its children beforehand.
extern "C" void Kill_Swc_Tree_Node(Swc_Tree_Node *tn) noexcept { free(tn); }

extern "C" Swc_Node *Swc_Tree_Node_Data(Swc_Tree_Node *tn) noexcept { return &tn->node; }

extern "C" void Swc_Tree_Node_Pos(const Swc_Tree_Node *tn, double *pos) noexcept
{
  pos[0] = tn->node.x;
  pos[1] = tn->node.y;
  pos[2] = tn->node.z;
}

extern "C" int Swc_Tree_Node_Is_Virtual(const Swc_Tree_Node *tn) noexcept { return tn->is_virtual != 0; }

extern "C" int Swc_Tree_Node_Is_Root(const Swc_Tree_Node *tn) noexcept
{
  return regular(tn) && !regular(tn->parent);
}

extern "C" int Swc_Tree_Node_Child_Number(const Swc_Tree_Node *tn) noexcept
{
  int n = 0;
  for (const Swc_Tree_Node *c = tn->first_child; c != nullptr; c = c->next_sibling) {
    ++n;
  }
  return n;
}

extern "C" void Swc_Tree_Node_Detach_Parent(Swc_Tree_Node *tn) noexcept { unlink(tn); }

// Returns 0 and changes nothing when parent lies in tn's own subtree, which would close a cycle. A
// null parent only detaches; naming the current parent again moves tn to the end of its list.
extern "C" int Swc_Tree_Node_Set_Parent(Swc_Tree_Node *tn, Swc_Tree_Node *parent) noexcept
{
  if (parent != nullptr && is_ancestor_or_self(tn, parent)) {
    return 0;
  }
  unlink(tn);
  if (parent != nullptr) {
    append(parent, tn);
  }
  return 1;
}

extern "C" int Swc_Tree_Node_Add_Child(Swc_Tree_Node *tn, Swc_Tree_Node *child) noexcept
{
  return Swc_Tree_Node_Set_Parent(child, tn);
}

extern "C" int Swc_Tree_Node_Insert_Before(Swc_Tree_Node *tn, Swc_Tree_Node *sibling) noexcept
{
  Swc_Tree_Node *parent = sibling->parent;
  if (parent == nullptr || is_ancestor_or_self(tn, sibling)) {
    return 0;
  }
  unlink(tn);
  // prev_sibling is read after the unlink on purpose: with children A, tn, sibling, it has by then
  // become A rather than tn itself.
  link_between(tn, parent, sibling->prev_sibling, sibling);
  return 1;
}

extern "C" void Swc_Tree_Node_Set_Root(Swc_Tree_Node *tn) noexcept
{
  if (!regular(tn) || Swc_Tree_Node_Is_Root(tn)) {
    return;
  }
  // Reverses the parent links on the way up; side branches stay with their nodes. With A above B
  // above tn, the path is tn, B, A, and afterwards tn is the parent of B and B of A. No Swc_Tree
  // is passed, so if A had no parent, a tree whose root is A still points to A.
  std::vector<Swc_Tree_Node *> path;  // tn, its parent, ..., top
  for (Swc_Tree_Node *p = tn; regular(p); p = p->parent) {
    path.push_back(p);
  }
  Swc_Tree_Node *top = path.back();
  Swc_Tree_Node *above = top->parent;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    unlink(path[i]);
  }
  // tn takes top's slot among the children of the virtual root.
  if (above != nullptr) {
    Swc_Tree_Node *prev = top->prev_sibling;
    Swc_Tree_Node *next = top->next_sibling;
    unlink(top);
    link_between(tn, above, prev, next);
  }
  for (size_t i = 1; i < path.size(); ++i) {
    append(path[i - 1], path[i]);
  }
}

// Fixes the order at the time of the call and counts virtual nodes too. The thread lives in the
// nodes, so a tree supports one iteration at a time, and relinking nodes later does not change the
// order.
extern "C" int Swc_Tree_Iterator_Start(Swc_Tree *tree, int option, int indexing) noexcept
{
  if (option != 1 || indexing != 0) {
    vq_error(ERROR_DATA_VALUE);
  }
  int n = 0;
  Swc_Tree_Node *last = nullptr;
  tree->begin = nullptr;
  for_each_preorder(tree->root, [&](Swc_Tree_Node *tn) {
    if (last == nullptr) {
      tree->begin = tn;
    } else {
      last->next = tn;
    }
    tn->next = nullptr;
    last = tn;
    ++n;
  });
  tree->iterator = tree->begin;
  return n;
}

extern "C" Swc_Tree_Node *Swc_Tree_Next(Swc_Tree *tree) noexcept
{
  Swc_Tree_Node *tn = tree->iterator;
  if (tn != nullptr) {
    tree->iterator = tn->next;
  }
  return tn;
}

extern "C" void Swc_Tree_Regularize(Swc_Tree *tree) noexcept
{
  // Gives a root that is about to be spliced out a virtual parent, so every node in the loop below
  // has a parent to hand its children to.
  if (regular(tree->root) && tree->root->node.id == -1) {
    Swc_Tree_Node *top = Make_Virtual_Swc_Tree_Node();
    append(top, tree->root);
    tree->root = top;
  }
  std::vector<Swc_Tree_Node *> spliced;
  for_each_preorder(tree->root, [&](Swc_Tree_Node *tn) {
    if (regular(tn) && tn->node.id == -1) {
      spliced.push_back(tn);
    }
  });
  // Parents come before their children here, so chains resolve: for V, X, Y, C with X and Y both
  // -1, removing X puts Y under V, and removing Y then puts C under V.
  for (Swc_Tree_Node *tn : spliced) {
    Swc_Tree_Node *parent = tn->parent;
    Swc_Tree_Node *prev = tn->prev_sibling;
    Swc_Tree_Node *next = tn->next_sibling;
    Swc_Tree_Node *first = tn->first_child;
    Swc_Tree_Node *last = tn->last_child;
    for (Swc_Tree_Node *c = first; c != nullptr; c = c->next_sibling) {
      c->parent = parent;
    }
    // Without children, the neighbours stand in for the ends of the child run, and the two
    // assignments below become a plain removal.
    if (first == nullptr) {
      first = next;
      last = prev;
    } else {
      first->prev_sibling = prev;
      last->next_sibling = next;
    }
    (prev != nullptr ? prev->next_sibling : parent->first_child) = first;
    (next != nullptr ? next->prev_sibling : parent->last_child) = last;
    free(tn);
  }
  // The iteration thread may run through nodes just freed, so iteration has to be started again.
  tree->begin = nullptr;
  tree->iterator = nullptr;
}

extern "C" int Swc_Tree_Resort_Id(Swc_Tree *tree) noexcept
{
  int n = 0;
  for_each_preorder(tree->root, [&](Swc_Tree_Node *tn) {
    if (regular(tn)) {
      // Pre-order numbers a parent before its children, so the parent id read next is already the
      // new one.
      tn->node.id = ++n;
      tn->node.parent_id = regular(tn->parent) ? tn->parent->node.id : -1;
    }
  });
  return n;
}

extern "C" int Write_Swc_Tree(const char *file_path, const Swc_Tree *tree) noexcept
{
  FILE *fp = fopen(file_path, "w");
  if (fp == nullptr) {
    vq_error(ERROR_IO_OPEN);
  }
  {
    vq::C_Locale_Scope c_locale;
    for_each_preorder(tree->root, [&](Swc_Tree_Node *tn) {
      if (regular(tn)) {
        // The parent id is set on a copy, leaving the tree unchanged; the node's own id is written
        // as stored.
        Swc_Node line = tn->node;
        line.parent_id = regular(tn->parent) ? tn->parent->node.id : -1;
        Swc_Node_Fprint(fp, &line);
      }
    });
  }
  const bool written = fflush(fp) == 0 && ferror(fp) == 0;
  // fclose comes first in the condition so that the file is closed even when writing failed.
  return fclose(fp) == 0 && written ? 0 : -1;
}
