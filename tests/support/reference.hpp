// Running independent reference implementations (numpy, scipy, ...) under /usr/bin/python3.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace vq_test {

// Runs `VQ_PYTHON <tests-dir>/<script> args...` in the current directory and returns its exit
// status (-1 when it could not run). Scripts read and write their data as files.
int run_python(const std::string &script, const std::vector<std::string> &args);

// The whole content of a file (empty when it cannot be read).
std::string read_file(const std::string &path);

// Writes bytes to a file; false on failure.
bool write_file(const std::string &path, const void *data, size_t size);

// The numpy dtype name of a voxel element type.
template <typename T>
const char *numpy_name()
{
  if constexpr (std::is_same_v<T, uint8_t>) {
    return "uint8";
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return "uint16";
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else {
    static_assert(std::is_same_v<T, double>);
    return "float64";
  }
}

}  // namespace vq_test
