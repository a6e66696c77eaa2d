/*
 * Wraps differently typed neuron parts in one record, a type tag beside an untyped data pointer,
 * and sends each operation to the function for the tagged type. The tag must match what data
 * really points to, because the casts rely on it alone. A component starts out reset, receives its
 * data through Set_Neuron_Component, and gives it up through Clean_Neuron_Component, which keeps
 * the record for reuse, or Kill_Neuron_Component, which frees the record too.
 */
#include "vq_neuron_component.h"

#include <cstdio>
#include <cstdlib>

#include "vq_error.h"
#include "vq_geo3d_ball.h"
#include "vq_geo3d_circle.h"
#include "vq_guarded.h"
#include "vq_local_neuroseg.h"
#include "vq_local_neuroseg_label.h"
#include "vq_segment_chain.h"

extern "C" Neuron_Component *New_Neuron_Component(void) noexcept
{
  auto *nc = static_cast<Neuron_Component *>(Guarded_Malloc(sizeof(Neuron_Component), "New_Neuron_Component"));
  Reset_Neuron_Component(nc);
  return nc;
}

// Frees the record alone. The data it points to stays allocated, so another owner must release it.
extern "C" void Delete_Neuron_Component(Neuron_Component *nc) noexcept { free(nc); }

extern "C" void Reset_Neuron_Component(Neuron_Component *nc) noexcept
{
  nc->type = NEUROCOMP_TYPE_UNIDENTIFIED;
  nc->data = nullptr;
}

// Stores the pointer without copying the data or releasing what was there before. Data that Clean
// or Kill will later release must be on the heap and belong to one component only.
extern "C" void Set_Neuron_Component(Neuron_Component *nc, int type, void *data) noexcept
{
  nc->type = type;
  nc->data = data;
}

extern "C" void Clean_Neuron_Component(Neuron_Component *nc) noexcept
{
  switch (nc->type) {
    case NEUROCOMP_TYPE_LOCSEG_CHAIN:
      Kill_Locseg_Chain(static_cast<Locseg_Chain *>(nc->data));
      break;
    case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
    case NEUROCOMP_TYPE_GEO3D_BALL:
    case NEUROCOMP_TYPE_GEO3D_CIRCLE:
      // One plain free releases just the block itself, not anything a record might point to.
      free(nc->data);
      break;
    default:
      // A reset component has null data and passes through here, so cleaning twice is harmless.
      if (nc->data != nullptr) {
        vq_error(ERROR_DATA_TYPE);
      }
  }
  // Clears the pointer just released, so that a later Clean or Kill does not free it again.
  Reset_Neuron_Component(nc);
}

extern "C" void Kill_Neuron_Component(Neuron_Component *nc) noexcept
{
  if (nc == nullptr) {
    return;
  }
  switch (nc->type) {
    case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
      Delete_Local_Neuroseg(static_cast<Local_Neuroseg *>(nc->data));
      break;
    case NEUROCOMP_TYPE_LOCSEG_CHAIN:
      Kill_Locseg_Chain(static_cast<Locseg_Chain *>(nc->data));
      break;
    case NEUROCOMP_TYPE_GEO3D_BALL:
      Kill_Geo3d_Ball(static_cast<Geo3d_Ball *>(nc->data));
      break;
    case NEUROCOMP_TYPE_GEO3D_CIRCLE:
      Kill_Geo3d_Circle(static_cast<Geo3d_Circle *>(nc->data));
      break;
    default:
      if (nc->data != nullptr) {
        vq_error(ERROR_DATA_TYPE);
      }
  }
  // Frees the record itself, so an element inside an array must go through Clean_Neuron_Component
  // instead.
  free(nc);
}

extern "C" void Print_Neuron_Component(const Neuron_Component *nc) noexcept
{
  switch (nc->type) {
    case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
      puts("Local neuroseg:");
      Print_Local_Neuroseg(static_cast<const Local_Neuroseg *>(nc->data));
      break;
    case NEUROCOMP_TYPE_GEO3D_CIRCLE:
      puts("3D circle:");
      Print_Geo3d_Circle(static_cast<const Geo3d_Circle *>(nc->data));
      break;
    case NEUROCOMP_TYPE_LOCSEG_CHAIN:
      puts("Locseg chain:");
      Print_Locseg_Chain(static_cast<const Locseg_Chain *>(nc->data));
      break;
    case NEUROCOMP_TYPE_GEO3D_BALL:
      puts("3D ball:");
      Print_Geo3d_Ball(static_cast<const Geo3d_Ball *>(nc->data));
      break;
    default:
      // Unlike Clean and Kill, printing raises the error even when data is null, so a reset
      // component cannot be printed.
      vq_error(ERROR_DATA_TYPE);
  }
}

extern "C" void Neuron_Component_Draw_Stack(const Neuron_Component *nc, Stack *stack,
                                            const Stack_Draw_Workspace *ws) noexcept
{
  switch (nc->type) {
    case NEUROCOMP_TYPE_LOCAL_NEUROSEG:
      Local_Neuroseg_Draw_Stack(static_cast<const Local_Neuroseg *>(nc->data), stack, ws);
      break;
    case NEUROCOMP_TYPE_GEO3D_BALL:
      Geo3d_Ball_Draw_Stack(static_cast<const Geo3d_Ball *>(nc->data), stack, ws);
      break;
    case NEUROCOMP_TYPE_LOCSEG_CHAIN:
      Locseg_Chain_Draw_Stack(static_cast<const Locseg_Chain *>(nc->data), stack, ws);
      break;
    default:
      // Circles end up here as well, since only segments, balls and chains have a drawing case.
      vq_error(ERROR_DATA_TYPE);
  }
}

extern "C" Neuron_Component *Make_Neuron_Component_Array(int n) noexcept
{
  // A negative n counts as 0; cast directly, it would become a huge size.
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  auto *nc = static_cast<Neuron_Component *>(Guarded_Malloc(sizeof(Neuron_Component) * count, "New_Neuron_Component"));
  for (size_t i = 0; i < count; ++i) {
    // Gives every element null data, so Clean_Neuron_Component_Array can run over elements that
    // were never set.
    Reset_Neuron_Component(nc + i);
  }
  return nc;
}

// Releases the data of the n elements and leaves them reset; the array block itself stays
// allocated.
extern "C" void Clean_Neuron_Component_Array(Neuron_Component *nc, int n) noexcept
{
  for (int i = 0; i < n; ++i) {
    Clean_Neuron_Component(nc + i);
  }
}
