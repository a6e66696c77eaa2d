// The 26-neighbourhood topology tables against naive searches of the 3 x 3 x 3 cube, their cache
// files (layout, and what happens to missing, damaged and stale ones), and shrinking, whose result
// must keep the objects, background components and Euler characteristic of its input while no kept
// voxel is simple any more.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image_lib.h"
#include "naive_topology.hpp"
#include "stack_support.hpp"
#include "topology_cache.hpp"
#include "vq_stack_bwthin.h"
#include "vq_stack_lib.h"
#include "vq_stack_topology.h"
#include "vqp_topology_cache.hpp"

namespace {

using vq_test::Stack_Ptr;

std::vector<int32_t> read_records(const char *path)
{
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  std::vector<int32_t> r(ec ? 0 : size / 4);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char *>(r.data()), static_cast<std::streamsize>(r.size() * 4));
  r.resize(static_cast<size_t>(in.gcount()) / 4);
  return r;
}

void write_records(const char *path, const std::vector<int32_t> &r)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(r.data()), static_cast<std::streamsize>(r.size() * 4));
}

Stack_Ptr config_stack(uint32_t code)
{
  Stack_Ptr s(Make_Stack(GREY, 3, 3, 3));
  const vq_test::Cube27 c = vq_test::cube_from_code(code);
  for (int q = 0; q < 27; ++q) {
    s->array[q] = c.v[q] ? 1 : 0;
  }
  return s;
}

// Codes drawn with a density that itself varies, so that sparse and dense neighbourhoods are as
// well covered as half-full ones, plus every code with at most two or at least 24 neighbours.
std::vector<uint32_t> sample_codes(size_t n, uint32_t seed)
{
  std::vector<uint32_t> codes;
  for (int a = -1; a < 26; ++a) {
    for (int b = a; b < 26; ++b) {
      const uint32_t c = (a >= 0 ? 1u << a : 0u) | (b >= 0 ? 1u << b : 0u);
      codes.push_back(c);
      codes.push_back(static_cast<uint32_t>(Max_Z3_Code) & ~c);
    }
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  while (codes.size() < n) {
    const double p = u(rng);
    uint32_t c = 0;
    for (int k = 0; k < 26; ++k) {
      c |= (u(rng) < p ? 1u : 0u) << k;
    }
    codes.push_back(c);
  }
  return codes;
}

TEST(StackTopology, TablesFlagWhatNaiveSearchesOfTheCubeFind)
{
  const uint8_t *full = vq_test::shared_topology_flags();
  const uint8_t *cut = Get_Conn26_Topology_Cut_Flag();
  ASSERT_EQ(Get_Conn26_Topology_Flag(), full);
  size_t checked = 0;
  for (uint32_t code : sample_codes(250000, 11)) {
    const vq_test::Cube27 c = vq_test::cube_from_code(code);
    const int objects = vq_test::naive_fg26_objects(c);
    ASSERT_EQ(cut[code], objects != 1 ? 1 : 0) << "code " << code << ": " << objects << " objects";
    ASSERT_EQ(full[code], vq_test::naive_is_simple(c) ? 0 : 1)
        << "code " << code << ": " << objects << " objects, " << vq_test::naive_bg6_components(c)
        << " background components";
    ++checked;
  }
  EXPECT_GE(checked, 250000u);
}

struct Edge_Code {
  const char *what;
  uint32_t code;
  int cut, full;
};

TEST(StackTopology, EdgeCodes)
{
  const uint8_t *full = vq_test::shared_topology_flags();
  const uint8_t *cut = Get_Conn26_Topology_Cut_Flag();
  const Edge_Code cases[] = {
      {"no neighbour", 0, 1, 1},
      {"all neighbours", Max_Z3_Code, 0, 1},
      {"opposite corners", (1u << 0) | (1u << 25), 1, 1},
      {"one face neighbour", 1u << 4, 0, 0},
      {"two opposite faces", (1u << 4) | (1u << 21), 1, 1},
      {"four face centres around z, touching diagonally", (1u << 10) | (1u << 12) | (1u << 13) | (1u << 15), 0, 1},
      {"the centre's plane full", 0xFFu << 9, 0, 1},
      {"the centre's plane and the face below", (0xFFu << 9) | (1u << 4), 0, 0},
  };
  for (const Edge_Code &e : cases) {
    EXPECT_EQ(cut[e.code], e.cut) << e.what;
    EXPECT_EQ(full[e.code], e.full) << e.what;
  }
  // The table ends one past Max_Z3_Code, unflagged.
  EXPECT_EQ(full[static_cast<size_t>(Max_Z3_Code) + 1], 0);
}

// The full table and the thinning's Euler-and-connectivity test were reached by different roads;
// over all 2^26 codes they must agree on how many configurations are removable.
TEST(StackTopology, FullTableCountsAsManyRemovableCodesAsThinning)
{
  const uint8_t *full = vq_test::shared_topology_flags();
  size_t removable = 0;
  for (size_t c = 0; c <= static_cast<size_t>(Max_Z3_Code); ++c) {
    removable += full[c] == 0 ? 1 : 0;
  }
  EXPECT_EQ(removable, static_cast<size_t>(Stack_Bwthin_Count_Simple_Point()));
}

// The tables live for the process, so what a working directory's cache files do to them is seen in
// a new process: this test binary again, running only the disabled child test below in the
// directory given, with the case named in the environment. Returns the child's exit status and
// its output.
int run_child(const std::string &dir, const std::string &which, std::string *log)
{
  const std::string cmd = "cd '" + dir + "' && VQ_TOPOLOGY_DIR='" + dir + "' VQ_TOPOLOGY_CHILD='" + which +
                          "' '/proc/" + std::to_string(getpid()) +
                          "/exe' --gtest_also_run_disabled_tests --gtest_filter=StackTopologyChild.DISABLED_Tables "
                          "> child.log 2>&1";
  const int status = system(cmd.c_str());
  std::ifstream in(dir + "/child.log");
  log->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Cache_Defect {
  const char *name;
  int file;  // 0 cut, 1 dig
  void (*damage)(const char *path);
  bool replaced;  // the damaged file is replaced by a good one (else left as it is)
};

void truncate_record(const char *p)
{
  std::vector<int32_t> r = read_records(p);
  r.pop_back();
  write_records(p, r);
}

void drop_one_code(const char *p)
{
  std::vector<int32_t> r = read_records(p);
  r.erase(r.begin() + static_cast<ptrdiff_t>(r.size() / 2));
  write_records(p, r);
}

void shift_one_code(const char *p)
{
  std::vector<int32_t> r = read_records(p);
  r[r.size() / 3] += 1;
  write_records(p, r);
}

void make_directory(const char *p)
{
  std::filesystem::remove(p);
  std::filesystem::create_directory(p);
}

void missing_file(const char *p) { std::filesystem::remove(p); }

void make_fifo(const char *p)
{
  std::filesystem::remove(p);
  mkfifo(p, 0644);
}

const Cache_Defect kDefects[] = {
    {"cut missing", 0, missing_file, true},
    {"cut truncated by one record", 0, truncate_record, true},
    {"cut stale, one code missing", 0, drop_one_code, true},
    {"cut path is a directory", 0, make_directory, false},
    {"cut path is a FIFO without writer", 0, make_fifo, true},
    {"dig stale, one code moved", 1, shift_one_code, true},
};

// The child: builds or reads the tables in its directory, checks codes of every kind against the
// naive searches, and that the cache files list exactly the flagged codes (or, for a path that
// cannot be replaced, that it was left alone).
TEST(StackTopologyChild, DISABLED_Tables)
{
  const char *which = getenv("VQ_TOPOLOGY_CHILD");
  ASSERT_NE(which, nullptr);
  const char *dir = getenv("VQ_TOPOLOGY_DIR");
  ASSERT_NE(dir, nullptr);
  std::filesystem::current_path(dir);
  const uint8_t *full = Get_Conn26_Topology_Flag();
  const uint8_t *cut = Get_Conn26_Topology_Cut_Flag();
  for (uint32_t code : sample_codes(3000, 5)) {
    const vq_test::Cube27 c = vq_test::cube_from_code(code);
    ASSERT_EQ(cut[code], vq_test::naive_fg26_objects(c) != 1 ? 1 : 0) << "code " << code;
    ASSERT_EQ(full[code], vq_test::naive_is_simple(c) ? 0 : 1) << "code " << code;
  }
  if (std::filesystem::is_directory("conn26_cut_id.bn")) {
    SUCCEED() << "the directory in the cut file's place is left alone";
    return;
  }
  const std::vector<int32_t> cr = read_records("conn26_cut_id.bn");
  const std::vector<int32_t> dr = read_records("conn26_dig_id.bn");
  ASSERT_GE(cr.size(), 2u);
  ASSERT_GE(dr.size(), 2u);
  EXPECT_EQ(cr.front(), 0);
  EXPECT_EQ(cr.back(), -1);
  EXPECT_EQ(dr.back(), -1);
  EXPECT_EQ(dr[dr.size() - 2], Max_Z3_Code);
  // Plain comparisons over the 2^26 codes, the first disagreement reported (an assertion per code
  // costs seconds under the sanitizers).
  size_t i = 0;
  size_t j = 0;
  int64_t bad = -1;
  for (int64_t c = 0; c <= Max_Z3_Code && bad < 0; ++c) {
    const bool in_cut = i + 1 < cr.size() && cr[i] == c;
    const bool in_dig = j + 1 < dr.size() && dr[j] == c;
    if (cut[c] != (in_cut ? 1 : 0) || full[c] != (in_cut || in_dig ? 1 : 0) || (in_cut && in_dig)) {
      bad = c;
    }
    i += in_cut ? 1 : 0;
    j += in_dig ? 1 : 0;
  }
  ASSERT_EQ(bad, -1) << "cut flag " << int(cut[bad < 0 ? 0 : bad]) << ", full flag " << int(full[bad < 0 ? 0 : bad])
                     << ": the files do not list exactly the flagged codes";
  EXPECT_EQ(i + 1, cr.size());
  EXPECT_EQ(j + 1, dr.size());
  struct stat st;
  ASSERT_EQ(stat("conn26_cut_id.bn", &st), 0);
  EXPECT_NE(st.st_mode & S_IRGRP, 0u) << "a cache is readable like any file the process creates";
  for (const auto &e : std::filesystem::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    EXPECT_TRUE(f == "conn26_cut_id.bn" || f == "conn26_dig_id.bn" || f == "child.log") << "left behind: " << f;
  }
}

TEST(StackTopologyCache, FreshDirectoryGetsBothFiles)
{
  std::filesystem::create_directory("fresh");
  std::string log;
  EXPECT_EQ(run_child((std::filesystem::current_path() / "fresh").string(), "fresh", &log), 0) << log;
}

// Damaged or stale caches are never read into a table: the table is built and the file replaced.
TEST(StackTopologyCache, DamagedOrStaleFilesAreRebuiltNotTrusted)
{
  namespace fs = std::filesystem;
  const fs::path shared = vq_test::shared_topology_dir();
  if (!fs::exists(shared / "conn26_dig_id.bn")) {
    std::string log;
    fs::create_directory("seed");
    ASSERT_EQ(run_child((fs::current_path() / "seed").string(), "seed", &log), 0) << log;
    fs::create_directories(shared);
    for (const char *name : vq_test::kTopologyCacheFiles) {
      std::error_code ec;
      fs::copy_file(fs::path("seed") / name, shared / (std::string(name) + ".part"), ec);
      fs::rename(shared / (std::string(name) + ".part"), shared / name, ec);
    }
  }
  int k = 0;
  for (const Cache_Defect &d : kDefects) {
    const fs::path dir = fs::current_path() / ("case" + std::to_string(k++));
    fs::create_directory(dir);
    for (const char *name : vq_test::kTopologyCacheFiles) {
      fs::copy_file(shared / name, dir / name);
    }
    d.damage((dir / vq_test::kTopologyCacheFiles[d.file]).c_str());
    std::string log;
    EXPECT_EQ(run_child(dir.string(), d.name, &log), 0) << d.name << "\n" << log;
    if (d.replaced) {
      EXPECT_EQ(read_records((dir / vq_test::kTopologyCacheFiles[d.file]).c_str()),
                read_records((shared / vq_test::kTopologyCacheFiles[d.file]).c_str()))
          << d.name;
    } else {
      EXPECT_TRUE(fs::is_directory(dir / vq_test::kTopologyCacheFiles[d.file])) << d.name;
    }
    fs::remove_all(dir);
  }
}

// ---- shrinking

std::vector<bool> kept_voxels(const Stack *marks)
{
  const size_t n = vq_test::voxel_count(marks);
  std::vector<bool> on(n);
  for (size_t i = 0; i < n; ++i) {
    on[i] = marks->array[i] == 255;
  }
  return on;
}

Stack_Ptr stack_of(const std::vector<bool> &on, int w, int h, int d)
{
  Stack_Ptr s(Make_Stack(GREY, w, h, d));
  for (size_t i = 0; i < on.size(); ++i) {
    s->array[i] = on[i] ? 1 : 0;
  }
  return s;
}

// Whether voxel i of the set is simple in it (outside background), by the naive cube searches.
bool simple_in(const std::vector<bool> &on, int w, int h, int d, long i)
{
  const long x = i % w, y = i / w % h, z = i / (static_cast<long>(w) * h);
  vq_test::Cube27 c{};
  for (int q = 0; q < 27; ++q) {
    const long nx = x + q % 3 - 1, ny = y + q / 3 % 3 - 1, nz = z + q / 9 - 1;
    c.v[q] = q != 13 && nx >= 0 && ny >= 0 && nz >= 0 && nx < w && ny < h && nz < d &&
             on[nx + w * (ny + static_cast<long>(h) * nz)];
  }
  return vq_test::naive_is_simple(c);
}

struct Shrink_Case {
  int w, h, d, shapes, rmax;
  uint32_t seed;
};

TEST(StackBwshrink, KeepsTopologyAndLeavesNoSimpleVoxel)
{
  vq_test::shared_topology_flags();
  const Shrink_Case cases[] = {{20, 18, 14, 12, 4, 1}, {24, 24, 10, 20, 3, 2}, {16, 16, 16, 6, 6, 3},
                               {30, 12, 8, 25, 2, 4},  {12, 12, 12, 40, 3, 5}, {9, 9, 9, 3, 4, 6}};
  int not_plain = 0;
  for (const Shrink_Case &c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<bool> in = vq_test::random_shapes(c.w, c.h, c.d, c.shapes, c.rmax, c.seed);
    const vq_test::Volume_Topology t = vq_test::naive_volume_topology(in, c.w, c.h, c.d);
    not_plain += t.objects > 1 || t.backgrounds > 1 || t.euler != t.objects ? 1 : 0;
    Stack_Ptr s = stack_of(in, c.w, c.h, c.d);
    testing::internal::CaptureStdout();
    Stack_Ptr r(Stack_Bwshrink(s.get(), nullptr));
    Stack_Bwshrink(s.get(), s.get());
    testing::internal::GetCapturedStdout();
    const std::vector<bool> out = kept_voxels(r.get());
    const size_t n = in.size();
    ASSERT_EQ(memcmp(s->array, r->array, n), 0) << "in place as into a new stack";
    for (size_t i = 0; i < n; ++i) {
      const int expect_one_of = in[i] ? (r->array[i] == 255 || r->array[i] == 3) : r->array[i] == 0;
      ASSERT_TRUE(expect_one_of) << "voxel " << i << " mark " << int(r->array[i]);
    }
    EXPECT_EQ(vq_test::naive_volume_topology(out, c.w, c.h, c.d), vq_test::naive_volume_topology(in, c.w, c.h, c.d));
    for (size_t i = 0; i < n; ++i) {
      if (out[i]) {
        ASSERT_FALSE(simple_in(out, c.w, c.h, c.d, static_cast<long>(i))) << "kept voxel " << i << " is simple";
      }
    }
  }
  EXPECT_GE(not_plain, 4) << "the random shapes must have several objects, tunnels or cavities";
}

struct Shape_Case {
  const char *what;
  int w, h, d;
  std::vector<bool> (*make)(int w, int h, int d);
  long kept;  // voxels left, or -1: all the input's
};

std::vector<bool> ball(int w, int h, int d)
{
  std::vector<bool> on(static_cast<size_t>(w) * h * d);
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        on[x + w * (y + h * z)] = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) + (z - d / 2) * (z - d / 2) <= 9;
  return on;
}

// The border of the rectangle [1, w-2] x [1, h-2] in the plane z = d/2 without its four corners:
// every voxel has two neighbours that do not touch each other.
std::vector<bool> ring(int w, int h, int d)
{
  std::vector<bool> on(static_cast<size_t>(w) * h * d);
  for (int x = 2; x < w - 2; ++x) {
    on[x + w * (1 + h * (d / 2))] = true;
    on[x + w * ((h - 2) + h * (d / 2))] = true;
  }
  for (int y = 2; y < h - 2; ++y) {
    on[1 + w * (y + h * (d / 2))] = true;
    on[(w - 2) + w * (y + h * (d / 2))] = true;
  }
  return on;
}

std::vector<bool> shell(int w, int h, int d)
{
  std::vector<bool> on(static_cast<size_t>(w) * h * d);
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        on[x + w * (y + h * z)] = x == 0 || y == 0 || z == 0 || x == w - 1 || y == h - 1 || z == d - 1;
  return on;
}

std::vector<bool> edge_bar(int w, int h, int d)
{
  std::vector<bool> on(static_cast<size_t>(w) * h * d);
  for (int x = 0; x < w; ++x) {
    on[x] = true;
  }
  return on;
}

TEST(StackBwshrink, Shapes)
{
  vq_test::shared_topology_flags();
  const Shape_Case cases[] = {
      {"solid ball to one voxel", 9, 9, 9, ball, 1},
      {"thin closed ring kept whole", 7, 6, 3, ring, -1},
      {"hollow box keeps a closed surface", 6, 6, 6, shell, -2},
      {"bar on the stack's edge to one voxel", 8, 3, 3, edge_bar, 1},
  };
  for (const Shape_Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<bool> in = c.make(c.w, c.h, c.d);
    Stack_Ptr s = stack_of(in, c.w, c.h, c.d);
    testing::internal::CaptureStdout();
    Stack_Ptr r(Stack_Bwshrink(s.get(), nullptr));
    testing::internal::GetCapturedStdout();
    const std::vector<bool> out = kept_voxels(r.get());
    long kept = 0;
    for (bool b : out) {
      kept += b ? 1 : 0;
    }
    if (c.kept == -1) {
      EXPECT_EQ(out, in);
    } else if (c.kept > 0) {
      EXPECT_EQ(kept, c.kept);
    }
    const vq_test::Volume_Topology t = vq_test::naive_volume_topology(out, c.w, c.h, c.d);
    EXPECT_EQ(t, vq_test::naive_volume_topology(in, c.w, c.h, c.d));
  }
}

TEST(StackBwshrink, PrintsRoundsAndFillsTheGivenOut)
{
  vq_test::shared_topology_flags();
  Stack_Ptr empty(Make_Stack(GREY, 4, 3, 2));
  memset(empty->array, 0, 24);
  testing::internal::CaptureStdout();
  Stack_Ptr r(Stack_Bwshrink(empty.get(), nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0: 0 voxels removed\n");
  EXPECT_EQ(memcmp(r->array, empty->array, 24), 0);

  // A bar of three along x at y = 1, z = 0 of a 5 x 3 x 1 stack; a voxel of value 7 stays as it is.
  Stack_Ptr bar(Make_Stack(GREY, 5, 3, 1));
  memset(bar->array, 0, 15);
  bar->array[6] = bar->array[7] = bar->array[8] = 1;
  bar->array[14] = 7;
  Stack_Ptr out(Make_Stack(GREY, 5, 3, 1));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Stack_Bwshrink(bar.get(), out.get()), out.get());
  // Round 0 starts at voxel 6 (its only neighbour leaves one object) and sweeps 6, 7; 8 stays.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "6 removed.\n0: 2 voxels removed\n1: 0 voxels removed\n");
  const uint8_t expect[15] = {0, 0, 0, 0, 0, 0, 3, 3, 255, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(memcmp(out->array, expect, 15), 0);
}

TEST(StackBwshrinkDeath, RefusedInputs)
{
  Stack_Ptr s(Make_Stack(GREY16, 3, 3, 3));
  Stack_Ptr g(Make_Stack(GREY, 3, 3, 3));
  Stack_Ptr small(Make_Stack(GREY, 2, 3, 3));
  memset(g->array, 0, 27);
  memset(small->array, 0, 18);
  EXPECT_DEATH(Stack_Bwshrink(s.get(), nullptr), "Program aborted because of an error");
  EXPECT_DEATH(Stack_Bwshrink(g.get(), small.get()), "Program aborted because of an error");
  EXPECT_DEATH(Stack_Bwshrink_Z3(small.get(), nullptr), "Program aborted because of an error");
  EXPECT_DEATH(Stack_Has_Hole_Z3(nullptr, nullptr), "Program aborted because of an error");
}

// ---- one configuration

// For configurations whose neighbours form one object, a hole is exactly a second background
// component around the centre.
TEST(StackHasHoleZ3, MatchesBackgroundComponentsOfConnectedConfigurations)
{
  vq_test::shared_topology_flags();
  const int before = Stack_Usage();
  size_t tried = 0;
  for (uint32_t code : sample_codes(20000, 23)) {
    const vq_test::Cube27 c = vq_test::cube_from_code(code);
    if (vq_test::naive_fg26_objects(c) != 1 || code == static_cast<uint32_t>(Max_Z3_Code)) {
      continue;
    }
    Stack_Ptr s = config_stack(code);
    ASSERT_EQ(Stack_Has_Hole_Z3(s.get(), nullptr), vq_test::naive_bg6_components(c) != 1 ? 1 : 0) << "code " << code;
    ++tried;
  }
  EXPECT_GT(tried, 10000u);
  EXPECT_EQ(Stack_Usage(), before) << "work stacks are released";
}

TEST(StackHasHoleZ3, CoreGoesToTheGivenOut)
{
  vq_test::shared_topology_flags();
  // A ring of the eight voxels around the centre in the plane z = 1: two background components.
  Stack_Ptr s(Make_Stack(GREY, 3, 3, 3));
  memset(s->array, 0, 27);
  for (int q : {9, 10, 11, 12, 14, 15, 16, 17}) {
    s->array[q] = 1;
  }
  Stack_Ptr out(Make_Stack(GREY, 3, 3, 3));
  EXPECT_EQ(Stack_Has_Hole_Z3(s.get(), out.get()), 1);
  int kept = 0;
  for (int q = 0; q < 27; ++q) {
    ASSERT_TRUE(out->array[q] == 0 || (out->array[q] == 1 && s->array[q] == 1)) << q;
    kept += out->array[q];
  }
  EXPECT_EQ(kept, 4) << "the corners go, the four edge midpoints of the ring hold each other";
  // Plugging the ring's axis on one side opens the hole.
  s->array[4] = 1;
  EXPECT_EQ(Stack_Has_Hole_Z3(s.get(), nullptr), 0);
}

TEST(StackForegroundSize, CountsVoxelsWithANonZeroByte)
{
  struct Case {
    int kind;
    std::vector<uint8_t> bytes;
    size_t expect;
  };
  const Case cases[] = {
      {GREY, {0, 1, 0, 255, 2, 0}, 3},
      {GREY16, {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, 2},
      {FLOAT32, {0, 0, 0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
  };
  for (const Case &c : cases) {
    Stack_Ptr s(Make_Stack(c.kind, 6, 1, 1));
    memcpy(s->array, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Stack_Foreground_Size(s.get()), c.expect) << "kind " << c.kind;
  }
  EXPECT_EQ(Stack_Foreground_Size(nullptr), 0u);
}

}  // namespace

namespace {

// The malformed cache files of the fuzz corpus, each refused for its defect; the small files of a
// good layout are well formed yet not trusted, as they are not the library's tables.
TEST(StackTopologyCache, MalformedFilesAreRefused)
{
  const std::filesystem::path dir = std::filesystem::path(VQ_TEST_SOURCE_DIR) / "fuzz/corpus/topology_cache";
  size_t seen = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A dig file that lists code 0 is a good cut layout.
    const bool cut_layout = name == "cut-layout-small.bn" || name == "dig-with-code-zero.bn";
    const bool dig_layout = name == "dig-layout-small.bn";
    const vq::Topo_Cache_Scan cut = vq::topo_cache_scan(b.data(), b.size(), vq::Topo_Cache_Kind::cut, nullptr);
    std::vector<uint8_t> cut_flags(static_cast<size_t>(Max_Z3_Code) + 2, 0);
    cut_flags[14] = 1;
    const vq::Topo_Cache_Scan dig =
        vq::topo_cache_scan(b.data(), b.size(), vq::Topo_Cache_Kind::dig, cut_flags.data());
    EXPECT_EQ(cut.well_formed, cut_layout) << name;
    EXPECT_EQ(dig.well_formed, dig_layout) << name;
    EXPECT_FALSE(vq::topo_cache_trusted(cut, vq::Topo_Cache_Kind::cut)) << name;
    EXPECT_FALSE(vq::topo_cache_trusted(dig, vq::Topo_Cache_Kind::dig)) << name;
    ++seen;
  }
  EXPECT_GE(seen, 16u);
}

}  // namespace

namespace {

// Shrinking written step by step with the naive simple-point test in place of the tables: a voxel
// is critical when it is not simple among the foreground voxels not yet removed (outside off).
// Neighbours are visited, and so queued, in the library's 26-neighbour order.
std::vector<uint8_t> naive_shrink(const std::vector<uint8_t> &s, int w, int h, int d, std::string *log)
{
  const int *ox = Stack_Neighbor_X_Offset(26), *oy = Stack_Neighbor_Y_Offset(26), *oz = Stack_Neighbor_Z_Offset(26);
  std::vector<uint8_t> label = s;
  const long n = static_cast<long>(s.size());
  std::deque<long> queue;
  auto critical = [&](long i, bool enqueue) {
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w % h), z = static_cast<int>(i / (long(w) * h));
    vq_test::Cube27 c{};
    for (int j = 0; j < 26; ++j) {
      const int nx = x + ox[j], ny = y + oy[j], nz = z + oz[j];
      if (nx < 0 || ny < 0 || nz < 0 || nx >= w || ny >= h || nz >= d) {
        continue;
      }
      const long k = nx + long(w) * (ny + long(h) * nz);
      if (s[k] == 1) {
        if (enqueue && label[k] == 1) {
          label[k] = 128;
          queue.push_back(k);
        }
        c.v[(ox[j] + 1) + 3 * (oy[j] + 1) + 9 * (oz[j] + 1)] = label[k] != 3;
      }
    }
    return !vq_test::naive_is_simple(c);
  };
  for (int round = 0; round < 10000; ++round) {
    for (long i = 0; i < n; ++i) {
      if (s[i] == 1 && label[i] != 3) {
        label[i] = 1;
      }
    }
    for (long i = 0; i < n; ++i) {
      if (label[i] == 1 && !critical(i, false)) {
        label[i] = 128;
        queue.push_back(i);
        break;
      }
    }
    int count = 0;
    while (!queue.empty()) {
      const long v = queue.front();
      queue.pop_front();
      if (critical(v, true)) {
        label[v] = 255;
      } else {
        label[v] = 3;
        if (count++ == 0) {
          *log += std::to_string(v) + " removed.\n";
        }
      }
    }
    *log += std::to_string(round) + ": " + std::to_string(count) + " voxels removed\n";
    if (count == 0) {
      for (uint8_t &m : label) {
        m = m == 1 ? 255 : m;
      }
      break;
    }
  }
  return label;
}

TEST(StackBwshrink, EqualsStepByStepShrinkingMarkForMark)
{
  vq_test::shared_topology_flags();
  const Shrink_Case cases[] = {{10, 9, 8, 6, 3, 41}, {12, 8, 6, 12, 2, 42}, {8, 8, 8, 4, 4, 43},
                               {14, 6, 5, 15, 2, 44}, {9, 10, 7, 9, 3, 45}};
  for (const Shrink_Case &c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const std::vector<bool> on = vq_test::random_shapes(c.w, c.h, c.d, c.shapes, c.rmax, c.seed, 0.3);
    Stack_Ptr s(Make_Stack(GREY, c.w, c.h, c.d));
    std::vector<uint8_t> in(on.size());
    for (size_t i = 0; i < on.size(); ++i) {
      in[i] = on[i] ? 1 : (i % 37 == 0 ? 5 : 0);
      s->array[i] = in[i];
    }
    std::string expect_log;
    const std::vector<uint8_t> expect = naive_shrink(in, c.w, c.h, c.d, &expect_log);
    testing::internal::CaptureStdout();
    Stack_Ptr r(Stack_Bwshrink(s.get(), nullptr));
    const std::string log = testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(int(r->array[i]), int(expect[i])) << "voxel " << i;
    }
    EXPECT_EQ(log, expect_log);
  }
}

// The 3 x 3 x 3 shrinking in its visiting order with the naive object count in place of the cut
// table, mark for mark, over configurations with and without the centre.
TEST(StackBwshrinkZ3, EqualsStepByStepPassesMarkForMark)
{
  vq_test::shared_topology_flags();
  const int order[27] = {0, 2, 6, 8, 18, 20, 24, 26, 1, 5, 7, 3, 19, 23, 25, 21, 9, 11, 15, 17, 4, 22, 10, 16, 14, 12, 13};
  const int *ox = Stack_Neighbor_X_Offset(26), *oy = Stack_Neighbor_Y_Offset(26), *oz = Stack_Neighbor_Z_Offset(26);
  size_t differs_from_input = 0;
  for (uint32_t code : sample_codes(6000, 47)) {
    for (int centre = 0; centre < 2; ++centre) {
      Stack_Ptr s = config_stack(code);
      s->array[13] = static_cast<uint8_t>(centre);
      uint8_t label[27];
      memcpy(label, s->array, 27);
      auto critical = [&](int q) {
        vq_test::Cube27 c{};
        for (int j = 0; j < 26; ++j) {
          const int x = q % 3 + ox[j], y = q / 3 % 3 + oy[j], z = q / 9 + oz[j];
          if (x >= 0 && y >= 0 && z >= 0 && x < 3 && y < 3 && z < 3) {
            const int k = x + 3 * y + 9 * z;
            c.v[(ox[j] + 1) + 3 * (oy[j] + 1) + 9 * (oz[j] + 1)] = s->array[k] == 1 && label[k] != 3;
          }
        }
        return vq_test::naive_fg26_objects(c) != 1;
      };
      std::vector<int> queue;
      for (int q : order) {
        if (s->array[q] == 1) {
          queue.push_back(q);
        }
      }
      for (;;) {
        int count = 0;
        for (int q : queue) {
          if (critical(q)) {
            label[q] = 255;
          } else {
            label[q] = 3;
            ++count;
          }
        }
        if (count == 0) {
          break;
        }
        queue.clear();
        for (int q : order) {
          if (s->array[q] == 1 && label[q] != 3) {
            queue.push_back(q);
          }
        }
        if (queue.size() < 2) {
          break;
        }
      }
      Stack_Ptr r(Stack_Bwshrink_Z3(s.get(), nullptr));
      for (int q = 0; q < 27; ++q) {
        ASSERT_EQ(int(r->array[q]), int(label[q])) << "code " << code << " centre " << centre << " position " << q;
      }
      differs_from_input += memcmp(r->array, s->array, 27) != 0 ? 1 : 0;
    }
  }
  EXPECT_GT(differs_from_input, 6000u);
}

}  // namespace
