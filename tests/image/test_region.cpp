// Region records, prologs and neuron-mask files: files written from the layouts by
// tests/data/make_neuron_files.py (with numpy label volumes), examples, round trips and the
// malformed files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_lib.h"
#include "input_kinds.hpp"
#include "reference.hpp"
#include "stack_support.hpp"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_object_3d.h"
#include "vq_object_3d_list.h"
#include "vq_region.h"

namespace {

using vq_test::Stack_Ptr;

// Gives the path of a prepared input. Files that the tests write themselves use bare names and
// land in the working directory.
std::string data(const std::string &name) { return std::string(VQ_TEST_DATA_DIR) + "/" + name; }

// A region owning copies of the given arrays.
RasterCon *make_region(const std::vector<int64_t> &runs, const std::vector<int64_t> &surface, std::vector<int32_t> dims)
{
  // The record and its arrays are separate heap blocks, which the caller gives up through
  // Kill_Region. Clearing the record first leaves raster and ishole null for a region without runs
  // or surfaces.
  auto *r = static_cast<RasterCon *>(malloc(sizeof(RasterCon)));
  *r = RasterCon{};
  // The runs come first in the raster and the surface entries follow. The field rastlen counts the
  // run entries, two per run, and surflen counts the whole raster: runs {0, 4, 10, 10} with
  // surface {3} give 4 and 5.
  std::vector<int64_t> raster = runs;
  raster.insert(raster.end(), surface.begin(), surface.end());
  r->rastlen = static_cast<int64_t>(runs.size());
  r->surflen = static_cast<int64_t>(raster.size());
  if (!raster.empty()) {
    r->raster = static_cast<int64_t *>(malloc(raster.size() * 8));
    memcpy(r->raster, raster.data(), raster.size() * 8);
  }
  if (!runs.empty()) {
    // One flag per run, so half as many as run entries, all starting as "not a hole".
    r->ishole = static_cast<uint8_t *>(calloc(runs.size() / 2, 1));
  }
  r->ndims = static_cast<int32_t>(dims.size());
  r->dims = static_cast<int32_t *>(malloc(dims.size() * 4));
  memcpy(r->dims, dims.data(), dims.size() * 4);
  // Fixed marks that are not worked out from the runs. The round-trip test looks for the area of 9
  // again.
  r->iscon2n = 1;
  r->area = 9;
  return r;
}

// Writes and reads through one stream, and the rewind between the two is required when a stream
// changes from output to input. The caller owns the region returned, which is null if the record
// was refused.
RasterCon *round_trip(const RasterCon *r)
{
  FILE *f = fopen("region.bin", "wb+");
  Write_Region(r, f);
  rewind(f);
  RasterCon *back = Read_Region(f);
  fclose(f);
  return back;
}

// Copies runs and surfaces together, since surflen covers both.
std::vector<int64_t> raster_of(const RasterCon *r) { return std::vector<int64_t>(r->raster, r->raster + r->surflen); }

TEST(Region, RunsGiveSizeObjectAndStack)
{
  // Run ends are inclusive, so 0..4 and 10..10 make 5 + 1 = 6 voxels, and the surface entry 3 adds
  // none. With a width of 5, index 10 is the voxel (0, 2, 0).
  RasterCon *r = make_region({0, 4, 10, 10}, {3}, {5, 3, 1});
  EXPECT_EQ(6, Region_Size(r));
  Object_3d *obj = Region_To_Object_3d(r);
  ASSERT_EQ(6u, obj->size);
  const int expected[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {0, 2, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(expected[i][0], obj->voxels[i][0]);
    EXPECT_EQ(expected[i][1], obj->voxels[i][1]);
    EXPECT_EQ(expected[i][2], obj->voxels[i][2]);
  }
  Kill_Object_3d(obj);
  // With no target given, the stack takes the region's own dimensions, 5 * 3 * 1 = 15 voxels.
  Stack_Ptr s(Region_To_Stack(r, nullptr));
  ASSERT_EQ(GREY, s->kind);
  ASSERT_EQ(15u, vq_test::voxel_count(s.get()));
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ((i <= 4 || i == 10) ? 1 : 0, s->array[i]) << i;
  }
  Kill_Region(r);

  // A region with two dimensions must report a depth of 1.
  RasterCon *flat = make_region({1, 2}, {}, {7, 4});
  int w, h, d;
  Region_Stack_Size(flat, &w, &h, &d);
  EXPECT_EQ(7, w);
  EXPECT_EQ(4, h);
  EXPECT_EQ(1, d);
  Kill_Region(flat);
}

TEST(Region, RecordRoundTripsAndEmptySlaveMergesNothing)
{
  RasterCon *r = make_region({0, 4, 10, 10}, {3, 8}, {5, 3, 2});
  // The flags start at zero, so one is set to show that the record carries them through the file.
  r->ishole[1] = 1;
  RasterCon *back = round_trip(r);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(raster_of(r), raster_of(back));
  EXPECT_EQ(1, back->ishole[1]);
  EXPECT_EQ(1, Region_Same_Dimensions(r, back));
  EXPECT_EQ(9, back->area);
  Kill_Region(back);

  // A region without runs or surfaces has a null raster, and reading it back must give null again.
  // Merging it must then leave the master's raster and lengths untouched.
  RasterCon *empty = make_region({}, {}, {5, 3, 2});
  RasterCon *empty_back = round_trip(empty);
  ASSERT_NE(nullptr, empty_back);
  EXPECT_EQ(nullptr, empty_back->raster);
  EXPECT_EQ(0, empty_back->surflen);
  const std::vector<int64_t> before = raster_of(r);
  Region_Merge(r, empty_back);
  EXPECT_EQ(before, raster_of(r));
  EXPECT_EQ(4, r->rastlen);
  Kill_Region(empty_back);
  Kill_Region(empty);
  Kill_Region(r);
}

TEST(Region, MergeOrdersRunsThenSurfaces)
{
  // The master has four runs and one surface entry, the slave two runs and three. After the merge
  // all runs stand before all surfaces: 8 + 4 = 12 run entries and 12 + 1 + 3 = 16 in total. The
  // slave's flags follow the master's four, so its flag 1 becomes flag 5.
  RasterCon *master = make_region({0, 1, 2, 3, 4, 5, 6, 7}, {100}, {50});
  RasterCon *slave = make_region({10, 11, 12, 13}, {200, 201, 202}, {50});
  slave->ishole[1] = 1;
  Region_Merge(master, slave);
  EXPECT_EQ(12, master->rastlen);
  EXPECT_EQ(16, master->surflen);
  EXPECT_EQ((std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 100, 200, 201, 202}), raster_of(master));
  EXPECT_EQ(0, master->ishole[3]);
  EXPECT_EQ(1, master->ishole[5]);
  Kill_Region(slave);
  Kill_Region(master);
}

TEST(Region, LabellingSkipsRunVoxelsOutsideTheStack)
{
  // The stacks below have 9 voxels, so of the run 8..40 only voxel 8 can be labelled. A GREY stack
  // keeps the low byte of the label, 0x34 of 0x1234, while GREY16 keeps all of it.
  RasterCon *r = make_region({0, 1, 8, 40}, {}, {50});
  Stack_Ptr grey(Make_Stack(GREY, 3, 3, 1));
  memset(grey->array, 7, 9);
  Region_Label_Stack(r, 0x1234, grey.get());
  EXPECT_EQ((std::vector<uint8_t>{0x34, 0x34, 7, 7, 7, 7, 7, 7, 0x34}), std::vector<uint8_t>(grey->array, grey->array + 9));
  Stack_Ptr wide(Make_Stack(GREY16, 3, 3, 1));
  memset(wide->array, 0, 18);
  Region_Label_Stack(r, 0x1234, wide.get());
  EXPECT_EQ(0x1234, vq_test::voxels<uint16_t>(wide.get())[8]);
  EXPECT_EQ(0, vq_test::voxels<uint16_t>(wide.get())[7]);
  Stack_Ptr canvas(Make_Stack(COLOR, 3, 3, 1));
  memset(canvas->array, 0, 27);
  Region_Draw_Stack(r, canvas.get(), 1, 2, 3);
  // Voxel 8 starts at byte 24, and its third byte takes the third colour value. Voxel 2 belongs to
  // no run and stays black.
  EXPECT_EQ(3, canvas->array[8 * 3 + 2]);
  EXPECT_EQ(0, canvas->array[2 * 3]);
  // A given target keeps its own size of four voxels. The run 0..1 fits, voxel 8 does not, and the
  // voxels outside the runs are set to 0.
  Stack_Ptr small(Region_To_Stack(r, Make_Stack(GREY, 2, 2, 1)));
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 0, 0}), std::vector<uint8_t>(small->array, small->array + 4));
  Kill_Region(r);
}

constexpr size_t one_gib = size_t{1} << 30;
// Passed to run_isolated where the child sets its own bound with limit_address_space.
constexpr size_t unlimited = std::numeric_limits<size_t>::max();

// Writes numbers in decimal, each followed by a space. The cast to long long keeps 8-bit values
// from being treated as characters.
template <typename T>
std::string joined(const T *p, size_t n, size_t step = 1)
{
  std::string out;
  for (size_t i = 0; i < n; i += step) {
    out += std::to_string(static_cast<long long>(p[i])) + " ";
  }
  return out;
}

// Runs of 6 * 10^11 voxels in a region of 327680 x 196608 x 131072 over 9-voxel stacks: each run is
// cut at the stack's end before it is walked, one that begins beyond is skipped, and the voxels
// before a run keep their values.
TEST(Region, LongRunsAreCutAtTheStackBeforeTheyAreWalked)
{
  // The work is done in a child process with a time limit, so walking a whole run would show up as
  // a failed test and not as a hang. The child returns all its results in one string, which is
  // compared here.
  const vq_test::Isolated_Run run = vq_test::run_isolated(
      [] {
        vq_test::limit_address_space(one_gib);
        // In a stack of 9 voxels the first run shrinks to 4..8 and the second disappears.
        RasterCon *r = make_region({4, 618475290898, 700000000000, 800000000000}, {}, {327680, 196608, 131072});
        std::string out;
        Stack_Ptr grey(Make_Stack(GREY, 3, 3, 1));
        memset(grey->array, 7, 9);
        Region_Label_Stack(r, 0x1234, grey.get());
        out += joined(grey->array, 9) + "| ";
        Stack_Ptr wide(Make_Stack(GREY16, 3, 3, 1));
        memset(wide->array, 0, 18);
        Region_Label_Stack(r, 0x1234, wide.get());
        out += joined(vq_test::voxels<uint16_t>(wide.get()), 9) + "| ";
        Stack_Ptr canvas(Make_Stack(COLOR, 3, 3, 1));
        memset(canvas->array, 0, 27);
        Region_Draw_Stack(r, canvas.get(), 1, 2, 3);
        out += joined(canvas->array, 27) + "| ";
        Stack_Ptr ones(Region_To_Stack(r, Make_Stack(GREY, 3, 3, 1)));
        out += joined(ones->array, 9) + "| ";
        Mc_Stack *mc = Make_Mc_Stack(GREY, 3, 3, 1, 1);
        // Each voxel holds its own index, so the mean over 4..8 is 30 / 5 = 6. The single channel
        // goes to red, and green and blue stay 0.
        for (uint8_t i = 0; i < 9; ++i) {
          mc->array[i] = i;
        }
        const Rgb_Color c = Region_Average_Color(r, mc);
        out += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
        Kill_Mc_Stack(mc);
        Kill_Region(r);
        return out;
      },
      10, unlimited);
  ASSERT_TRUE(run.finished) << run.how;
  // The labels appear in decimal: 0x34 is 52 and 0x1234 is 4660.
  EXPECT_EQ("7 7 7 7 52 52 52 52 52 | 0 0 0 0 4660 4660 4660 4660 4660 | "
            "0 0 0 0 0 0 0 0 0 0 0 0 1 2 3 1 2 3 1 2 3 1 2 3 1 2 3 | 0 0 0 0 1 1 1 1 1 | 6 0 0",
            run.output);
}

TEST(Region, AverageColourAndProjectionAgainstNaiveLoops)
{
  // 4 x 3 x 2 voxels; runs cover indices 1..3, 9 and 13..14, and one run leaves a smaller stack.
  RasterCon *r = make_region({1, 3, 9, 9, 13, 14}, {}, {4, 3, 2});
  // The runs written out voxel by voxel, ends included. The loops below use this list, so the
  // expected values do not depend on the library's walk over runs.
  const std::vector<int64_t> members = {1, 2, 3, 9, 13, 14};
  Mc_Stack *grey = Make_Mc_Stack(GREY, 4, 3, 2, 1);
  for (int i = 0; i < 24; ++i) {
    grey->array[i] = static_cast<uint8_t>(10 * i % 97);
  }
  double sum = 0;
  for (int64_t i : members) {
    sum += grey->array[i];
  }
  Rgb_Color c = Region_Average_Color(r, grey);
  // The members hold 10, 20, 30, 90, 33 and 43, a sum of 226. Divided by 6 that is 37.67, and
  // adding 0.5 before the cut rounds it to 38.
  EXPECT_EQ(static_cast<int>(sum / 6 + 0.5), c.r);
  EXPECT_EQ(0, c.g + c.b);

  Mc_Stack *wide = Make_Mc_Stack(GREY16, 4, 3, 2, 3);
  // The channels lie one after another, 24 voxels each, so voxel i of channel ch is at 24 * ch +
  // i.
  auto *v = reinterpret_cast<uint16_t *>(wide->array);
  for (int i = 0; i < 72; ++i) {
    v[i] = static_cast<uint16_t>(i < 24 ? 1000 + i : i < 48 ? 3 * i : 7);
  }
  double means[3] = {0, 0, 0};
  for (int ch = 0; ch < 3; ++ch) {
    for (int64_t i : members) {
      means[ch] += v[24 * ch + i] / 6.0;
    }
  }
  // The 16-bit means are scaled so that the largest becomes 255. The member indices average 7, so
  // the means are 1007, 93 and 7, and the colour comes out as 255, 24 and 2.
  const double largest = std::max({means[0], means[1], means[2]});
  c = Region_Average_Color(r, wide);
  EXPECT_EQ(255, c.r);
  EXPECT_EQ(static_cast<int>(means[1] * 255 / largest + 0.5), c.g);
  EXPECT_EQ(static_cast<int>(means[2] * 255 / largest + 0.5), c.b);

  Mc_Stack *mip = Region_Mip(r, wide);
  ASSERT_EQ(1, mip->depth);
  ASSERT_EQ(3, mip->nchannel);
  std::vector<uint16_t> expected(36, 0);
  for (int ch = 0; ch < 3; ++ch) {
    for (int64_t i : members) {
      // A plane has 12 voxels, so members 1 and 13 fall on the same pixel and the larger value
      // wins: 1013 over 1001 in the first channel. Pixels that no member reaches stay 0.
      const int64_t xy = i % 12;
      expected[static_cast<size_t>(12 * ch + xy)] = std::max(expected[static_cast<size_t>(12 * ch + xy)], v[24 * ch + i]);
    }
  }
  EXPECT_EQ(expected, std::vector<uint16_t>(reinterpret_cast<uint16_t *>(mip->array), reinterpret_cast<uint16_t *>(mip->array) + 36));
  Kill_Mc_Stack(mip);
  Mc_Stack *flat = Make_Mc_Stack(GREY, 4, 3, 1, 1);
  memset(flat->array, 5, 12);
  mip = Region_Mip(r, flat);  // the voxels of plane 1 lie outside
  EXPECT_EQ(5, mip->array[1]);
  EXPECT_EQ(0, mip->array[0]);
  Kill_Mc_Stack(mip);
  Kill_Mc_Stack(flat);
  Kill_Mc_Stack(wide);
  Kill_Mc_Stack(grey);
  Kill_Region(r);
}

// A prepared mask file and its channel count, which has to be known because Read_Neurons takes it
// as an argument.
struct Neuron_File {
  const char *name;
  int channels;
};

TEST(NeuronFile, ReadsWhatTheLayoutScriptWrote)
{
  const std::string labels = vq_test::read_file(data("neurons-labels.u16"));
  // The labels are 30 voxels of 16 bits. Checking the length first also catches a missing file
  // before the comparisons below read 60 bytes.
  ASSERT_EQ(60u, labels.size());
  for (const Neuron_File f : {Neuron_File{"neurons-1ch.nsp", 1}, Neuron_File{"neurons-2ch.nsp", 2}}) {
    SCOPED_TRACE(f.name);
    const std::string path = data(f.name);
    EXPECT_EQ(f.channels, Infer_Neuron_File_Channel_Number(path.c_str()));
    Neurons *neu = Read_Neurons(path.c_str(), f.channels);
    ASSERT_NE(nullptr, neu);
    ASSERT_EQ(3, neu->numneu);
    // There is one colour entry for each neuron and channel, so 3 or 6 here, but one cluster and
    // one status per neuron whatever the channel count.
    for (int i = 0; i < 3 * f.channels; ++i) {
      EXPECT_EQ(100 + i, neu->color[i]);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(200 + i, neu->cluster[i]);
      EXPECT_EQ(300 + i, neu->status[i]);
    }
    EXPECT_EQ(6 + 3 + 7, Neuron_Size(neu));
    Stack_Ptr s(Neuron_To_Stack(neu, nullptr));
    ASSERT_EQ(GREY16, s->kind);
    EXPECT_EQ(0, memcmp(labels.data(), s->array, 60));
    Object_3d_List *objs = Neuron_To_Object_3d(neu);
    EXPECT_EQ(3, Object_3d_List_Length(objs));
    EXPECT_EQ(16u, Object_3d_List_Size(objs));
    Kill_Object_3d_List(objs);
    Kill_Neurons(neu);

    // Read_Stack_U is given no channel count and must still arrive at the same labels from the
    // path alone.
    Stack_Ptr dispatched(Read_Stack_U(path.c_str()));
    ASSERT_NE(nullptr, dispatched);
    EXPECT_EQ(0, memcmp(labels.data(), dispatched->array, 60));
  }
}

TEST(NeuronFile, ChannelCountComesFromAPackbitsSignalFileBesideTheMask)
{
  // The mask holds two channels; the signal file's header claims four, and is believed.
  EXPECT_EQ(4, Infer_Neuron_File_Channel_Number(data("neurons-pbd-signal.nsp").c_str()));
}

// A signal file that is a FIFO nobody writes to is not waited on: the mask is read as when the
// signal file is missing. The reads run in a child that a timeout ends.
TEST(NeuronFile, SignalFileThatIsAFifoCountsAsMissing)
{
  const std::string mask = vq_test::read_file(data("neurons-pbd-signal.nsp"));
  ASSERT_FALSE(mask.empty());
  ASSERT_TRUE(vq_test::write_file("fifo-signal.nsp", mask.data(), mask.size()));
  // The result starts with the channel count, followed by "null" or the raw label bytes at two per
  // voxel, so one string comparison covers both readers.
  auto read_all = [] {
    const int channels = Infer_Neuron_File_Channel_Number("fifo-signal.nsp");
    std::string out = std::to_string(channels);
    Stack *s = Read_Stack_U("fifo-signal.nsp");
    out += s == nullptr ? " null" : " " + std::string(reinterpret_cast<const char *>(s->array), vq_test::voxel_count(s) * 2);
    if (s != nullptr) {
      Kill_Stack(s);
    }
    return out;
  };
  // This run has to come before mkfifo, while there is no signal file yet. It supplies the result
  // that the FIFO run must match.
  const vq_test::Isolated_Run missing = vq_test::run_isolated(read_all, 30, size_t{1} << 30);
  ASSERT_TRUE(missing.finished) << missing.how;
  ASSERT_EQ(0, mkfifo("neurons-signal.pbd", 0600));
  const vq_test::Isolated_Run fifo = vq_test::run_isolated(read_all, 30, size_t{1} << 30);
  ASSERT_TRUE(fifo.finished) << fifo.how << "\n" << fifo.diagnostics;
  EXPECT_EQ(missing.output, fifo.output);
  // The mask itself holds two channels, so the count must come from the mask and not from a signal
  // file.
  EXPECT_EQ('2', fifo.output[0]);
}

TEST(NeuronFile, ChannelCountIsFoundPastBytesThatBeginTheMagic)
{
  // Statistics whose bytes start "Region" without finishing it, "RRegion" overlapping.
  const char *pieces[] = {"RRegioRe", "RegRRReg", "RReRRegi", "RRRRRRRR", "RegionRR"};
  for (int channels : {1, 2, 3, 5}) {
    SCOPED_TRACE(channels);
    corvex_Prolog *prolog = Make_Prolog(1, channels);
    // The stack's file name contains the whole magic word, so a search that does not step over the
    // names would stop here.
    strcpy(prolog->ifiles[0], "Region.tif");
    prolog->echans[0] = 0;
    strcpy(prolog->vfile, "RRegio.tif");
    for (int c = 0; c < channels; ++c) {
      // Each piece is exactly the 8 bytes of a double, so its text lands unchanged in the
      // statistics. The remainder by 4 keeps out the last piece, which holds the complete word and
      // is used only further down.
      memcpy(&prolog->means[c], pieces[c % 4], 8);
      memcpy(&prolog->sdevs[c], pieces[(c + 1) % 4], 8);
    }
    Neurons *neu = Make_Neurons(1, channels);
    neu->neuron[0] = make_region({2, 5}, {}, {4, 2});
    Write_Neurons("scan.nsp", neu, prolog, channels);
    // The header's last pointer field, ignored by readers, ending in "Reg" right before the magic.
    std::string bytes = vq_test::read_file("scan.nsp");
    // The search starts at byte 40 and not at 0, because the name "Region.tif" holds the same
    // word.
    const size_t magic = bytes.find("Region", 40);
    ASSERT_NE(std::string::npos, magic);
    // The bytes now read "RegRegion". After "Reg" the second "R" breaks the match but also begins
    // the real one, so a scanner that throws away the mismatching byte would miss the magic.
    bytes.replace(magic - 3, 3, "Reg");
    ASSERT_TRUE(vq_test::write_file("scan.nsp", bytes.data(), bytes.size()));
    EXPECT_EQ(channels, Infer_Neuron_File_Channel_Number("scan.nsp"));
    Neurons *back = Read_Neurons("scan.nsp", channels);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(4, Neuron_Size(back));
    Kill_Neurons(back);
    Kill_Neurons(neu);
    Kill_Prolog(prolog);
  }
  // A full magic inside the statistics is taken as the first record, as the format has it.
  corvex_Prolog *prolog = Make_Prolog(0, 2);
  memcpy(&prolog->means[0], pieces[4], 8);
  // The other statistics are zero, so the word in the first mean is the only early match. It
  // stands where the statistics begin, which makes the channel count 0.
  prolog->sdevs[0] = prolog->means[1] = prolog->sdevs[1] = 0.0;
  Neurons *neu = Make_Neurons(1, 2);
  neu->neuron[0] = make_region({2, 5}, {}, {4, 2});
  Write_Neurons("early.nsp", neu, prolog, 2);
  EXPECT_EQ(0, Infer_Neuron_File_Channel_Number("early.nsp"));
  Kill_Neurons(neu);
  Kill_Prolog(prolog);
}

TEST(NeuronFile, WrittenSetReadsBackTheSame)
{
  const std::string path = data("neurons-2ch.nsp");
  Neurons *neu = Read_Neurons(path.c_str(), 2);
  FILE *f = fopen(path.c_str(), "rb");
  corvex_Prolog *prolog = Read_Prolog(f, 2, 1, nullptr);
  fclose(f);
  ASSERT_NE(nullptr, prolog);
  EXPECT_STREQ("stack-a.tif", prolog->ifiles[0]);
  EXPECT_STREQ("absent-signal.tif", prolog->vfile);
  EXPECT_EQ(11.0, prolog->means[1]);
  // The copy is written before statistics are appended below, while the prolog still describes two
  // channels.
  Write_Neurons("copy.nsp", neu, prolog, 2);
  EXPECT_EQ(2, Infer_Neuron_File_Channel_Number("copy.nsp"));
  Neurons *back = Read_Neurons("copy.nsp", 2);
  ASSERT_NE(nullptr, back);
  ASSERT_EQ(neu->numneu, back->numneu);
  for (int i = 0; i < neu->numneu; ++i) {
    EXPECT_EQ(raster_of(neu->neuron[i]), raster_of(back->neuron[i]));
  }
  // Three neurons with two channels each have 6 colour entries.
  EXPECT_EQ(0, memcmp(neu->color, back->color, 6 * sizeof(int)));

  // Appending a file's statistics grows the channel list.
  f = fopen("copy.nsp", "rb");
  // Given a prolog, the reader returns the same pointer and puts the new statistics behind the old
  // ones, so there is still one record to kill. The two channels become four, and entry 2 repeats
  // the first mean, 10.
  ASSERT_EQ(prolog, Read_Prolog(f, 2, 0, prolog));
  fclose(f);
  EXPECT_EQ(4, prolog->numchans);
  EXPECT_EQ(10.0, prolog->means[2]);
  EXPECT_EQ(3.0, prolog->sdevs[3]);

  testing::internal::CaptureStdout();
  Print_Prolog(prolog);
  Print_Neurons(back);
  Print_Region(back->neuron[1]);
  EXPECT_EQ("\nParameters: c=0.5 e=1.25 s=7\nNumber of stacks: 1\n  stack-a.tif: eliminated channel 1\n"
            "8-bit scaled image: absent-signal.tif\nNumber of channels: 4\n  mean: 10; sdev: 2\n  mean: 11; sdev: 3\n"
            "  mean: 10; sdev: 2\n  mean: 11; sdev: 3\n"
            "3 neurons:\n  neuron 1: 6 pixels\n  neuron 2: 3 pixels\n  neuron 3: 7 pixels\n"
            "\nRegion [0..2..4] is2n = 1 ndims = 3 area = 42\n  r 16 18 (0)\n  s 1\n  s 1\n",
            testing::internal::GetCapturedStdout());
  Kill_Prolog(prolog);
  Kill_Neurons(back);
  Kill_Neurons(neu);
}

TEST(NeuronFile, MalformedFilesAreRefused)
{
  for (const char *name : {"region-rastlen-odd.bin", "region-surflen-past-eof.bin", "region-run-beyond-dims.bin"}) {
    FILE *f = fopen(data(name).c_str(), "rb");
    // A data file that cannot be opened must stop the test here, as Read_Region needs an open
    // stream.
    ASSERT_NE(nullptr, f) << name;
    EXPECT_EQ(nullptr, Read_Region(f)) << name;
    fclose(f);
  }
  for (const char *name : {"prolog-name-length-500.nsp", "neurons-count-negative.nsp"}) {
    EXPECT_EQ(nullptr, Read_Neurons(data(name).c_str(), 1)) << name;
  }
  const std::string missing = data("neurons-region-missing.nsp");
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, Read_Neurons(missing.c_str(), 1));
  EXPECT_EQ("Cannot read region 2 of " + missing + "\n", testing::internal::GetCapturedStderr());
  // Zero is the answer both for a file that cannot be opened and for one without any region
  // record.
  EXPECT_EQ(0, Infer_Neuron_File_Channel_Number("no-such-file.nsp"));
  // Keeps only the first 120 bytes of a good file, which ends it before its first region. The
  // temporary string lives until the whole call is done, so the pointer into it stays valid.
  vq_test::write_file("no-region.nsp", vq_test::read_file(data("neurons-1ch.nsp")).data(), 120);
  EXPECT_EQ(0, Infer_Neuron_File_Channel_Number("no-region.nsp"));
}

// The reproducers of a reader that walked a run of 6 * 10^11 voxels and of one that allocated what
// the file declared: null at once, in little memory, with the reader's message; a run partly past
// the stack is cut at its end.
TEST(NeuronFile, HostileDeclarationsAreRefusedQuicklyInLittleMemory)
{
  // A file, the text the child should return for it, and the message that each of the two readers
  // should print.
  struct Case {
    const char *name;
    std::string result;
    std::string message;
  };
  const Case cases[] = {
      {"nsp-run-beyond-stack.nsp", "null", "Neuron 2 of " + data("nsp-run-beyond-stack.nsp") + " has a run beyond the label stack\n"},
      {"nsp-huge-declared-size.nsp", "null",
       "Neuron_To_Stack: a label stack of 8000 x 8000 x 30 voxels is out of range (at most 268435456)\n"},
      {"nsp-declared-size-past-64-bits.nsp", "null",
       "Neuron_To_Stack: a label stack of 2147483647 x 2147483647 x 2147483647 voxels is out of range (at most "
       "268435456)\n"},
      {"nsp-run-partly-beyond-stack.nsp", "4 x 2 x 2: 1 1 1 1 0 2 2 2 2 2 2 2 2 2 2 2 ", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = data(c.name);
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          vq_test::limit_address_space(one_gib);
          Stack *s = Read_Stack_U(path.c_str());
          Mc_Stack *mc = Read_Mc_Stack(path.c_str(), -1);
          std::string out = "null";
          if (s != nullptr) {
            out = std::to_string(s->width) + " x " + std::to_string(s->height) + " x " + std::to_string(s->depth) + ": " +
                  joined(vq_test::voxels<uint16_t>(s), static_cast<size_t>(s->width) * s->height * s->depth);
            Kill_Stack(s);
          }
          // Both readers must agree on whether the file is acceptable. A disagreement adds text to
          // the result, so the comparison in the parent fails.
          if ((mc == nullptr) != (out == "null")) {
            out += " (Read_Mc_Stack differs)";
          }
          if (mc != nullptr) {
            Kill_Mc_Stack(mc);
          }
          return out;
        },
        10, unlimited);
    ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics;
    EXPECT_EQ(c.result, run.output);
    // The message is expected twice, once from Read_Stack_U and once from Read_Mc_Stack.
    EXPECT_EQ(c.message + c.message, run.diagnostics);
    // A stack of 8000 x 8000 x 30 labels at two bytes each would take 3.84 * 10^9 bytes. Staying
    // under 64 MiB shows that the refusal comes before such an allocation.
    EXPECT_LT(run.peak_heap, size_t{64} << 20);
  }
}

// The label stack's size from a header, at the stated limit and one voxel beyond; and a stack
// within the limit that the memory left cannot hold.
TEST(NeuronFile, LabelStackIsRefusedBeyondTheLimitOrTheMemoryLeft)
{
  struct Case {
    int32_t width;
    // How much address space the child may still use. At the limit, 268435456 labels need 512 MiB
    // and fit into 1 GiB, so one voxel more is refused for its count. The 100000000 voxels are
    // within the limit, but their 200 MB exceed 64 MiB, so there the allocation fails.
    size_t headroom;
    std::string result;
    std::string message;
  };
  const Case cases[] = {
      {VQ_NSP_MAX_VOXELS, one_gib, "268435456 voxels, labels 1 0", ""},
      {VQ_NSP_MAX_VOXELS + 1, one_gib, "null",
       "Neuron_To_Stack: a label stack of 268435457 x 1 x 1 voxels is out of range (at most 268435456)\n"},
      {100000000, size_t{64} << 20, "null", "Neuron_To_Stack: no memory for a label stack of 100000000 x 1 x 1 voxels\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    const vq_test::Isolated_Run run = vq_test::run_isolated(
        [&] {
          vq_test::limit_address_space(c.headroom);
          Neurons *neu = Make_Neurons(1, 1);
          // One dimension makes the label stack c.width x 1 x 1. The single run covers voxel 0
          // only, so the first label is 1 and the last stays 0.
          neu->neuron[0] = make_region({0, 0}, {}, {c.width});
          Stack *s = Neuron_To_Stack(neu, nullptr);
          // The neurons are killed before the stack is looked at, so the labels must not depend on
          // them.
          Kill_Neurons(neu);
          if (s == nullptr) {
            return std::string("null");
          }
          const uint16_t *v = vq_test::voxels<uint16_t>(s);
          const std::string out = std::to_string(static_cast<size_t>(s->width) * s->height * s->depth) +
                                  " voxels, labels " + std::to_string(v[0]) + " " + std::to_string(v[s->width - 1]);
          Kill_Stack(s);
          return out;
        },
        30, unlimited);
    ASSERT_TRUE(run.finished) << run.how << "\n" << run.diagnostics;
    EXPECT_EQ(c.result, run.output);
    EXPECT_NE(std::string::npos, run.diagnostics.find(c.message)) << run.diagnostics;
  }
}

// Objects of (size, first voxel) made of voxels (x0 + i, 2i, 3) for i < size.
Object_3d *line_object(int size, int x0)
{
  // For size 4 and x0 = 10 the voxels run from (10, 0, 3) to (13, 6, 3).
  Object_3d *o = Make_Object_3d(static_cast<size_t>(size), 26);
  for (int i = 0; i < size; ++i) {
    o->voxels[i][0] = x0 + i;
    o->voxels[i][1] = 2 * i;
    o->voxels[i][2] = 3;
  }
  return o;
}

TEST(ObjectList, TotalsCentroidsAndJoining)
{
  Object_3d_List *objs = Object_3d_List_New();
  // The new list already has one node, whose data is filled directly. Adding at the end from the
  // start would leave that first node without an object.
  objs->data = line_object(2, 0);
  Object_3d_List_Add_Last(objs, line_object(4, 10));
  Object_3d_List_Add_Last(objs, line_object(4, 20));
  EXPECT_EQ(10u, Object_3d_List_Size(objs));
  Object_3d_List_Translate(objs, 1, -1, 2);

  // The naive centroid over all voxels of the list.
  double sum[3] = {0, 0, 0};
  for (Object_3d_List *p = objs; p != nullptr; p = p->next) {
    for (size_t i = 0; i < p->data->size; ++i) {
      for (int k = 0; k < 3; ++k) {
        sum[k] += p->data->voxels[i][k];
      }
    }
  }
  double pos[3];
  // The centroid counts every voxel equally. After the shift the x values add up to 3 + 50 + 90 =
  // 143, so the result is 14.3, whereas the mean of the three object centroids would be about
  // 12.17.
  Object_3d_List_Centroid(objs, pos);
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(sum[k] / 10.0, pos[k]);
  }
  Object_3d_List_Centroid_Max(objs, pos);
  // The two objects of size 4 tie, and the earlier one is used: its x values are 11 to 14, with
  // the mean 12.5.
  EXPECT_DOUBLE_EQ(12.5, pos[0]);  // the first of the two largest
  EXPECT_DOUBLE_EQ(2.0, pos[1]);
  EXPECT_DOUBLE_EQ(5.0, pos[2]);

  // The target has room for one voxel and must grow to ten while staying the same object. Hence
  // joined and small are one pointer, which is killed once.
  Object_3d *small = Make_Object_3d(1, 6);
  Object_3d *joined = Object_3d_List_To_Object(objs, small);
  ASSERT_EQ(small, joined);
  ASSERT_EQ(10u, joined->size);
  // Objects are joined in list order. Entry 2 is the first voxel of the second object, 10 + 1, and
  // entry 9 is the last of the third, 23 + 1.
  EXPECT_EQ(11, joined->voxels[2][0]);
  EXPECT_EQ(24, joined->voxels[9][0]);
  EXPECT_EQ(5, joined->voxels[9][1]);
  Kill_Object_3d(joined);
  Object_3d *fresh = Object_3d_List_To_Object(objs, nullptr);
  EXPECT_EQ(10u, fresh->size);
  EXPECT_EQ(0, fresh->conn);
  Kill_Object_3d(fresh);
  EXPECT_EQ(nullptr, Object_3d_List_To_Object(nullptr, nullptr));
  Kill_Object_3d_List(objs);

  // The array still holds 12.5, 2 and 5 from above, so a null list has to write zeros and not just
  // return.
  Object_3d_List_Centroid_Max(nullptr, pos);
  EXPECT_EQ(0.0, pos[0] + pos[1] + pos[2]);
  // An empty object at the head adds neither voxels nor weight, so the centroid is that of the
  // other object: x is (4 + 5) / 2 and y is (0 + 2) / 2.
  Object_3d_List *with_empty = Object_3d_List_New();
  with_empty->data = New_Object_3d();
  Object_3d_List_Add_Last(with_empty, line_object(2, 4));
  Object_3d_List_Centroid(with_empty, pos);
  EXPECT_DOUBLE_EQ(4.5, pos[0]);
  EXPECT_DOUBLE_EQ(1.0, pos[1]);
  Kill_Object_3d_List(with_empty);
}

}  // namespace
