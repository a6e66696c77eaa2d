#include "vq_voxel.h"

#include <cstdio>
#include <cstdlib>

#include "vq_guarded.h"

extern "C" Voxel *New_Voxel(void) noexcept { return static_cast<Voxel *>(Guarded_Malloc(sizeof(Voxel), "New_Voxel")); }

extern "C" Voxel *Make_Voxel(int x, int y, int z) noexcept
{
  Voxel *v = New_Voxel();
  Set_Voxel(v, x, y, z);
  return v;
}

extern "C" void Set_Voxel(Voxel *v, int x, int y, int z) noexcept
{
  v->x = x;
  v->y = y;
  v->z = z;
}

extern "C" void Delete_Voxel(Voxel *v) noexcept { free(v); }
extern "C" void Kill_Voxel(Voxel *v) noexcept { free(v); }

extern "C" void Print_Voxel(const Voxel *v) noexcept { printf("Voxel: (%d, %d, %d)\n", v->x, v->y, v->z); }
