// Tests run each in a new process and a fresh working directory, and building the two topology
// tables takes long under the sanitizers. Tests that only read the tables share one copy of the
// cache files under the build tree, linked into the working directory. The library trusts a
// cache only when it is exactly the file it writes itself, so a shared copy cannot hand a test a
// table other than the one it would build.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "vq_stack_topology.h"

namespace vq_test {

inline const char *const kTopologyCacheFiles[2] = {"conn26_cut_id.bn", "conn26_dig_id.bn"};

inline std::filesystem::path shared_topology_dir() { return std::filesystem::path(VQ_TEST_BINARY_DIR) / "topology-cache"; }

// The full table, read through links to the shared cache when it is there. Files this process
// wrote (none shared yet, or the shared ones were not the library's own and were rebuilt) then
// replace the shared ones, by rename, so that readers never see a partial file.
inline const uint8_t *shared_topology_flags()
{
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = shared_topology_dir();
  for (const char *name : kTopologyCacheFiles) {
    if (fs::exists(dir / name, ec) && !fs::exists(name, ec)) {
      fs::create_symlink(dir / name, name, ec);
    }
  }
  const uint8_t *flags = Get_Conn26_Topology_Flag();
  fs::create_directories(dir, ec);
  for (const char *name : kTopologyCacheFiles) {
    if (!fs::is_symlink(name, ec) && fs::is_regular_file(name, ec)) {
      const fs::path tmp = dir / (std::string(name) + ".part" + std::to_string(getpid()));
      fs::copy_file(name, tmp, ec);
      if (!ec) {
        fs::rename(tmp, dir / name, ec);
      }
      fs::remove(tmp, ec);
    }
  }
  return flags;
}

}  // namespace vq_test
