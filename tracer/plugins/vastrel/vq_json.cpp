/*
 * Lets code that calls these JSON constructors link without the library; each caller must cope
 * with a null result.
 */
#include "vq_json.h"

#include <cstdio>

extern "C" json_t *json_object(void) noexcept { return nullptr; }
extern "C" json_t *json_true(void) noexcept { return nullptr; }
extern "C" json_t *json_false(void) noexcept { return nullptr; }
extern "C" json_t *json_array(void) noexcept { return nullptr; }

extern "C" void json_info(void) noexcept { puts("No json function is available."); }
