/*
 * Allocates single list cells, which callers link themselves.
 */
#include "vq_unipointer_list.h"

#include "vq_guarded.h"

extern "C" Unipointer_List *Unipointer_List_New(void) noexcept
{
  auto *cell = static_cast<Unipointer_List *>(Guarded_Malloc(sizeof(Unipointer_List), "Unipointer_List_New"));
  cell->data = nullptr;
  // A lone cell is thus already a terminated list.
  cell->next = nullptr;
  return cell;
}
