// The scratch fields that segment scores and searches build into: one per role and thread, made on
// first use with room for any segment field and kept until the thread ends, so that no score
// allocates.
#pragma once

#include "vq_geo3d_scalar_field.h"
#include "vq_neuroseg.h"

namespace vq::neuroseg {

class Scratch_Field {
 public:
  Scratch_Field() = default;
  Scratch_Field(const Scratch_Field &) = delete;
  Scratch_Field &operator=(const Scratch_Field &) = delete;
  ~Scratch_Field() { Kill_Geo3d_Scalar_Field(field_); }

  Geo3d_Scalar_Field *get()
  {
    if (field_ == nullptr) {
      field_ = Make_Geo3d_Scalar_Field(NEUROSEG_DEFAULT_H_SLICE * NEUROSEG_SLICE_FIELD_CAPACITY);
    }
    return field_;
  }

 private:
  Geo3d_Scalar_Field *field_ = nullptr;
};

// Scores take score_scratch and hold it only while they score; a search holds search_scratch
// across the scores it calls.
inline thread_local Scratch_Field score_scratch;
inline thread_local Scratch_Field search_scratch;

}  // namespace vq::neuroseg
