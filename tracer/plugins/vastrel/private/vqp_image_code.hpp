// The image-code module's labelling for callers that fill one chord once for a series of objects.
#pragma once

#include <cstdint>

#include "image_lib.h"

namespace vq {

// Stack_Label_Object on a GREY stack whose chord entries of the voxels holding `flag` are already
// -1: relabels the object at seed in the module setting and returns its size. The seed must hold
// the flag and the label must differ from it as a byte.
int64_t label_module_object(Stack *stack, int *chord, int64_t seed, int flag, int label);

}  // namespace vq
