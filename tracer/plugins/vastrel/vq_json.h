/* The facade of a JSON library that this build does not include. */
#ifndef VQ_JSON_H
#define VQ_JSON_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

/* A JSON value of the absent library. */
typedef void json_t;

/* Each returns null: no JSON value can be made in this build. */
VQ_API json_t *json_object(void) VQ_NOEXCEPT;
VQ_API json_t *json_true(void) VQ_NOEXCEPT;
VQ_API json_t *json_false(void) VQ_NOEXCEPT;
VQ_API json_t *json_array(void) VQ_NOEXCEPT;

/* Prints "No json function is available." and a newline to standard output. */
VQ_API void json_info(void) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
