// Dispatch on a stack's voxel kind, once per call: the element type of each kind and the helper
// that calls a generic lambda with it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "vq_error.h"

namespace vq {

// One COLOR voxel: red, green, blue bytes.
struct Color_Voxel {
  uint8_t c[3];
};
static_assert(sizeof(Color_Voxel) == 3);

// The voxel kinds as the image library numbers them (a kind equals its voxel's byte size).
inline constexpr int kind_grey = 1;
inline constexpr int kind_grey16 = 2;
inline constexpr int kind_color = 3;
inline constexpr int kind_float32 = 4;
inline constexpr int kind_float64 = 8;

template <int Kind>
struct voxel_kind_type;
template <>
struct voxel_kind_type<kind_grey> {
  using type = uint8_t;
};
template <>
struct voxel_kind_type<kind_grey16> {
  using type = uint16_t;
};
template <>
struct voxel_kind_type<kind_color> {
  using type = Color_Voxel;
};
template <>
struct voxel_kind_type<kind_float32> {
  using type = float;
};
template <>
struct voxel_kind_type<kind_float64> {
  using type = double;
};

template <int Kind>
using voxel_t = typename voxel_kind_type<Kind>::type;

template <typename T>
inline constexpr bool is_color_voxel = std::is_same_v<T, Color_Voxel>;

namespace detail {

template <int First, int...>
inline constexpr int first_kind = First;

template <int First, int... Rest, typename F, typename Other>
decltype(auto) dispatch_kind(int kind, F &&f, Other &&other)
{
  if (kind == First) {
    return std::forward<F>(f).template operator()<voxel_t<First>>();
  }
  if constexpr (sizeof...(Rest) > 0) {
    return dispatch_kind<Rest...>(kind, std::forward<F>(f), std::forward<Other>(other));
  } else {
    return std::forward<Other>(other)();
  }
}

}  // namespace detail

// Calls f.template operator()<T>() with the element type of `kind` when the kind is one of
// Kinds, else other(). Every branch must return the same type.
template <int... Kinds, typename F, typename Other>
decltype(auto) with_voxel_kind(int kind, F &&f, Other &&other)
{
  static_assert(sizeof...(Kinds) > 0);
  return detail::dispatch_kind<Kinds...>(kind, std::forward<F>(f), std::forward<Other>(other));
}

// The same with the library's data-type failure for any other kind: vq_error(ERROR_DATA_TYPE).
template <int... Kinds, typename F>
decltype(auto) with_voxel_kind(int kind, F &&f)
{
  using R = decltype(std::forward<F>(f).template operator()<voxel_t<detail::first_kind<Kinds...>>>());
  return with_voxel_kind<Kinds...>(kind, std::forward<F>(f), []() -> R { vq_error(ERROR_DATA_TYPE); });
}

}  // namespace vq
