/* Stack_Tile_I_Arraylist: a growable array of Stack_Tile_I records held by value; the list owns
   the tiles' stacks.

   Every operation behaves as its Int_Arraylist twin (vq_int_arraylist.h), with Stack_Tile_I
   elements passed and returned by value, the labels "Stack_Tile_I_Arraylist_New" and
   "stack_tile_i_arraylist_grow", and these differences: Set leaves the reserve as it is; Print
   shows each tile with Print_Stack_Tile_I; Kill first cleans tiles 0 .. length-1 with
   Clean_Stack_Tile_I (their stacks are killed), while Free touches no tile. */
#ifndef VQ_STACK_TILE_I_ARRAYLIST_H
#define VQ_STACK_TILE_I_ARRAYLIST_H

#include "vq_stack_tile.h"
#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct Stack_Tile_I_Arraylist {
  int length;
  int capacity;
  Stack_Tile_I *array;
} Stack_Tile_I_Arraylist;

VQ_API Stack_Tile_I_Arraylist *New_Stack_Tile_I_Arraylist(void) VQ_NOEXCEPT;
VQ_API Stack_Tile_I_Arraylist *Stack_Tile_I_Arraylist_New(int length, int margin) VQ_NOEXCEPT;
VQ_API Stack_Tile_I_Arraylist *Make_Stack_Tile_I_Arraylist(int length, int margin) VQ_NOEXCEPT;
VQ_API Stack_Tile_I_Arraylist *Stack_Tile_I_Arraylist_Wrap(Stack_Tile_I *array, int n) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Free(Stack_Tile_I_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Kill_Stack_Tile_I_Arraylist(Stack_Tile_I_Arraylist *a) VQ_NOEXCEPT;
VQ_API Stack_Tile_I Stack_Tile_I_Arraylist_At(const Stack_Tile_I_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Stack_Tile_I Stack_Tile_I_Arraylist_Last(const Stack_Tile_I_Arraylist *a) VQ_NOEXCEPT;
VQ_API Stack_Tile_I *Stack_Tile_I_Arraylist_At_R(const Stack_Tile_I_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Add(Stack_Tile_I_Arraylist *a, Stack_Tile_I item) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Insert(Stack_Tile_I_Arraylist *a, int index, Stack_Tile_I item) VQ_NOEXCEPT;
VQ_API Stack_Tile_I Stack_Tile_I_Arraylist_Take(Stack_Tile_I_Arraylist *a, int index) VQ_NOEXCEPT;
VQ_API Stack_Tile_I Stack_Tile_I_Arraylist_Take_Last(Stack_Tile_I_Arraylist *a) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Set_Length(Stack_Tile_I_Arraylist *a, int length) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Set(Stack_Tile_I_Arraylist *a, int index, Stack_Tile_I item) VQ_NOEXCEPT;
VQ_API void Stack_Tile_I_Arraylist_Swap(Stack_Tile_I_Arraylist *a, int idx1, int idx2) VQ_NOEXCEPT;
VQ_API void Print_Stack_Tile_I_Arraylist(const Stack_Tile_I_Arraylist *a) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
