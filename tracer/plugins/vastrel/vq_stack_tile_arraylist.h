/* Stack_Tile_Arraylist: a growable array of Stack_Tile records held by value; the list owns the
   tiles' stacks.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with Stack_Tile
   elements passed and returned by value, the labels "Stack_Tile_Arraylist_New" and
   "stack_tile_arraylist_grow", and these differences: Set leaves the reserve as it is; Print
   shows each tile with Print_Stack_Tile; Kill first cleans tiles 0 .. length-1 with
   Clean_Stack_Tile (their stacks are killed), while Free touches no tile. */
#ifndef VQ_STACK_TILE_ARRAYLIST_H
#define VQ_STACK_TILE_ARRAYLIST_H

#include "vq_stack_tile.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Stack_Tile_Arraylist {
  int length;
  int capacity;
  Stack_Tile *array;
} Stack_Tile_Arraylist;

VQ_API Stack_Tile_Arraylist *New_Stack_Tile_Arraylist(void) VQ_NOEXCEPT;
VQ_API Stack_Tile_Arraylist *Stack_Tile_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Stack_Tile_Arraylist *Make_Stack_Tile_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Stack_Tile_Arraylist *Stack_Tile_Arraylist_Wrap(Stack_Tile *array, int n) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Free(Stack_Tile_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Tile_Arraylist(Stack_Tile_Arraylist *a) VQ_NOEXCEPT;
VQ_API Stack_Tile Stack_Tile_Arraylist_At(const Stack_Tile_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Stack_Tile Stack_Tile_Arraylist_Last(const Stack_Tile_Arraylist *a) VQ_NOEXCEPT;
VQ_API Stack_Tile *Stack_Tile_Arraylist_At_R(const Stack_Tile_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Add(Stack_Tile_Arraylist *a, Stack_Tile item) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Insert(Stack_Tile_Arraylist *a, int index, Stack_Tile item) VQ_NOEXCEPT;
VQ_API Stack_Tile Stack_Tile_Arraylist_Take(Stack_Tile_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Stack_Tile Stack_Tile_Arraylist_Take_Last(Stack_Tile_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Set_Length(Stack_Tile_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Set(Stack_Tile_Arraylist *a, int index, Stack_Tile item) VQ_NOEXCEPT;
VQ_API void Stack_Tile_Arraylist_Swap(Stack_Tile_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Stack_Tile_Arraylist(const Stack_Tile_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
