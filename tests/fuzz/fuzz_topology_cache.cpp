// Fuzz target over the check of the topology cache files: the scan must accept exactly the images
// of the layout (recounted here from the records), apply must set exactly the listed codes, and
// nothing short of the full-size file of this library may be trusted.
#include "fuzz_targets.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vqp_topology_cache.hpp"

namespace {

constexpr size_t kFlags = static_cast<size_t>(vq::kMaxZ3Code) + 2;

// A stand-in cut table flagging the codes divisible by 7, and a table to apply into.
struct Tables {
  std::vector<uint8_t> cut = std::vector<uint8_t>(kFlags, 0);
  std::vector<uint8_t> flags = std::vector<uint8_t>(kFlags, 0);
  Tables()
  {
    for (size_t c = 0; c < kFlags; c += 7) {
      cut[c] = 1;
    }
  }
};

Tables &tables()
{
  static Tables t;
  return t;
}

bool layout_holds(const std::vector<int32_t> &r, vq::Topo_Cache_Kind kind, const uint8_t *cut)
{
  if (r.size() < 2 || r.back() != -1) {
    return false;
  }
  const std::vector<int32_t> codes(r.begin(), r.end() - 1);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] < 0 || codes[i] > vq::kMaxZ3Code || (i > 0 && codes[i] <= codes[i - 1])) {
      return false;
    }
  }
  if (kind == vq::Topo_Cache_Kind::cut) {
    return codes.front() == 0;
  }
  return codes.back() == vq::kMaxZ3Code && std::find(codes.begin(), codes.end(), 0) == codes.end() &&
         std::none_of(codes.begin(), codes.end() - 1, [&](int32_t c) { return cut != nullptr && cut[c] != 0; });
}

VQ_FUZZ_TARGET(topology_cache)
{
  Tables &t = tables();
  std::vector<int32_t> r(size / 4);
  if (!r.empty()) {
    memcpy(r.data(), data, r.size() * 4);
  }
  const bool whole = size % 4 == 0;
  for (int k = 0; k < 3; ++k) {
    const vq::Topo_Cache_Kind kind = k == 0 ? vq::Topo_Cache_Kind::cut : vq::Topo_Cache_Kind::dig;
    const uint8_t *cut = k == 2 ? t.cut.data() : nullptr;
    const vq::Topo_Cache_Scan s = vq::topo_cache_scan(data, size, kind, cut);
    if (s.well_formed != (whole && layout_holds(r, kind, cut))) {
      return -1;
    }
    const uint64_t expected = kind == vq::Topo_Cache_Kind::cut ? vq::kCutRecords : vq::kDigRecords;
    if (vq::topo_cache_trusted(s, kind) && size != expected * 4) {
      return -1;
    }
    if (!s.well_formed) {
      continue;
    }
    if (s.records != r.size()) {
      return -1;
    }
    vq::topo_cache_apply(data, size, t.flags.data());
    size_t set = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i) {
      set += t.flags[r[i]];
      t.flags[r[i]] = 0;
    }
    if (set != r.size() - 1) {
      return -1;
    }
  }
  return 0;
}

}  // namespace
