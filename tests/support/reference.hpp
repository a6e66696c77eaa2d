// Running independent reference implementations (numpy, scipy, ...) under /usr/bin/python3.
#pragma once

#include <string>
#include <vector>

namespace vq_test {

// Runs `VQ_PYTHON <tests-dir>/<script> args...` in the current directory and returns its exit
// status (-1 when it could not run). Scripts read and write their data as files.
int run_python(const std::string &script, const std::vector<std::string> &args);

// The whole content of a file (empty when it cannot be read).
std::string read_file(const std::string &path);

// Writes bytes to a file; false on failure.
bool write_file(const std::string &path, const void *data, size_t size);

}  // namespace vq_test
