/*
 * Compares two stacks by size, kind or content, building the wider tests on the narrower ones so
 * that voxel bytes are read last.
 */
#include "vq_stack_relation.h"

#include <cstring>

#include "vq_stack_attribute.h"

extern "C" int Stack_Same_Size(const Stack *s1, const Stack *s2) noexcept
{
  return Stack_Width(s1) == Stack_Width(s2) && Stack_Height(s1) == Stack_Height(s2) &&
         Stack_Depth(s1) == Stack_Depth(s2);
}

extern "C" int Stack_Same_Kind(const Stack *s1, const Stack *s2) noexcept { return Stack_Kind(s1) == Stack_Kind(s2); }

extern "C" int Stack_Same_Attribute(const Stack *s1, const Stack *s2) noexcept
{
  if (s1 == nullptr && s2 == nullptr) {
    return 1;
  }
  return Stack_Same_Kind(s1, s2) && Stack_Same_Size(s1, s2);
}

extern "C" int Stack_Identical(const Stack *s1, const Stack *s2) noexcept
{
  if (!Stack_Same_Size(s1, s2) || !Stack_Same_Kind(s1, s2)) {
    return 0;
  }
  const size_t n = Stack_Array_Bsize(s1);
  // Testing n first matters: a null stack, whose size is 0, has no array to dereference.
  return n == 0 || memcmp(s1->array, s2->array, n) == 0;
}
