/*
 * Checks the life cycle of a File_List, filling it from a directory and sorting it by number. A
 * list holds file_number paths in fixed-size slots, and an empty list has a null file_path.
 * File_List_Load_Dir makes a new list when given null and otherwise empties and refills the given
 * one, returning the same pointer. Lists are released with Kill_File_List. The tests create their
 * directories and files under the current directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "reference.hpp"
#include "vq_file_list.h"

namespace fs = std::filesystem;

namespace {

// ASSERT_TRUE returns only from this helper, so after a failure the calling test still goes on.
void touch(const std::string &path) { ASSERT_TRUE(vq_test::write_file(path, "", 0)) << path; }

std::vector<std::string> paths_of(const File_List *list)
{
  std::vector<std::string> v;
  // An empty list has a null file_path, but the loop then never runs.
  for (int i = 0; i < list->file_number; ++i) {
    v.emplace_back(list->file_path[i]);
  }
  return v;
}

TEST(FileList, LifecycleCopyAndPrint)
{
  File_List *empty = New_File_List();
  EXPECT_EQ(0, empty->file_number);
  EXPECT_EQ(nullptr, empty->file_path);
  Kill_File_List(empty);
  Kill_File_List(nullptr);
  Delete_File_List(nullptr);
  EXPECT_EQ(nullptr, Copy_File_List(nullptr));

  File_List *list = Make_File_List(3);
  ASSERT_NE(nullptr, list->file_path);
  strcpy(list->file_path[0], "a/1.tif");
  strcpy(list->file_path[1], "");
  // 499 characters and the terminating zero make 500 bytes, the longest path the tests put in a
  // slot.
  std::string longest(499, 'x');
  strcpy(list->file_path[2], longest.c_str());
  File_List *copy = Copy_File_List(list);
  // The copy has its own path array, so it stays usable after the original is cleaned and both can
  // be killed.
  ASSERT_NE(list->file_path, copy->file_path);
  EXPECT_EQ(paths_of(list), paths_of(copy));

  testing::internal::CaptureStdout();
  Print_File_List(copy);
  EXPECT_EQ("3 files\na/1.tif\n\n" + longest + "\n", testing::internal::GetCapturedStdout());

  Clean_File_List(list);
  EXPECT_EQ(0, list->file_number);
  EXPECT_EQ(nullptr, list->file_path);
  Kill_File_List(list);
  Kill_File_List(copy);
  File_List *none = Make_File_List(0);
  EXPECT_EQ(nullptr, none->file_path);
  Kill_File_List(none);
}

TEST(FileList, LoadDirTakesOnlyTheExtensionAndRefillsAGivenList)
{
  fs::create_directory("d");
  // Only names ending in ".tif" count: case matters, a longer extension does not match, and the
  // bare name "tif" has no dot.
  for (const char *name : {"f10.tif", "f2.tif", "f1.tif", "g.tiff", "h.TIF", "notes.txt", "tif"}) {
    touch(std::string("d/") + name);
  }
  fs::create_directory("d/sub.tif");
  File_List *list = File_List_Load_Dir("d", "tif", nullptr);
  std::vector<std::string> got = paths_of(list);
  // The order in which a directory is read is not defined, so the result is sorted before it is
  // compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::string>{"d/f1.tif", "d/f10.tif", "d/f2.tif", "d/sub.tif"}), got);

  // A given list is emptied first; a trailing slash of the directory is kept and another added.
  EXPECT_EQ(list, File_List_Load_Dir("d/", "txt", list));
  EXPECT_EQ((std::vector<std::string>{"d//notes.txt"}), paths_of(list));

  EXPECT_EQ(list, File_List_Load_Dir("d", "png", list));
  // A search without matches must also drop the path left from the previous load.
  EXPECT_EQ(0, list->file_number);
  EXPECT_EQ(nullptr, list->file_path);

  testing::internal::CaptureStderr();
  EXPECT_EQ(list, File_List_Load_Dir("no-such-directory", "tif", list));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, list->file_number);
  Kill_File_List(list);
}

TEST(FileList, SortByLastNumberOfTheWholePath)
{
  fs::create_directory("series");
  for (const char *name : {"f10.tif", "f2.tif", "f1.tif", "plain.tif"}) {
    touch(std::string("series/") + name);
  }
  File_List *list = File_List_Load_Dir("series", "tif", nullptr);
  File_List_Sort_By_Number(list);
  // A path without any number comes first, and 10 follows 2 because the keys are compared as
  // numbers, not as text.
  EXPECT_EQ((std::vector<std::string>{"series/plain.tif", "series/f1.tif", "series/f2.tif", "series/f10.tif"}),
            paths_of(list));
  Kill_File_List(list);

  // The key is the last number anywhere in the path, directories included.
  File_List *given = Make_File_List(5);
  // The keys are 3, 2, 5, 4 and 0: "run7/a3.tif" gives 3, not 7, "c05" gives 5, and "4/d.tif"
  // takes its number from the directory.
  const char *names[] = {"run7/a3.tif", "run2/b.tif", "x12y/c05.tif", "4/d.tif", "e0.tif"};
  for (int i = 0; i < 5; ++i) {
    strcpy(given->file_path[i], names[i]);
  }
  File_List_Sort_By_Number(given);
  EXPECT_EQ((std::vector<std::string>{"e0.tif", "run2/b.tif", "run7/a3.tif", "4/d.tif", "x12y/c05.tif"}),
            paths_of(given));
  Kill_File_List(given);
  File_List_Sort_By_Number(nullptr);
}

TEST(FileList, SortAgreesWithStdSortOnDistinctNumbers)
{
  File_List *list = Make_File_List(200);
  std::vector<int> keys(200);
  unsigned state = 12345u;
  std::set<int> used;
  for (int i = 0; i < 200; ++i) {
    int k;
    do {
      // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on each
      // run. The shift below drops the low bits, which vary least in such a generator.
      state = state * 1103515245u + 12345u;
      k = static_cast<int>((state >> 8) % 100000u);
    } while (!used.insert(k).second);
    keys[static_cast<size_t>(i)] = k;
    snprintf(list->file_path[i], 500, "dir/img_%d.tif", k);
  }
  File_List_Sort_By_Number(list);
  std::sort(keys.begin(), keys.end());
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ("dir/img_" + std::to_string(keys[static_cast<size_t>(i)]) + ".tif", list->file_path[i]);
  }
  Kill_File_List(list);
}

TEST(FileList, OverlongPathsAreSkippedWithALine)
{
  // The directory name alone takes 490 characters: "<dir>/short.tif" fits in 499, a name of 9
  // characters or more does not.
  std::string dir;
  // Five rounds of 97 characters and a slash give 5 * 98 = 490. The path is split into parts
  // because file systems limit the length of a single name.
  while (dir.size() < 490) {
    dir += std::string(std::min<size_t>(97, 490 - dir.size()), 'd');
    if (dir.size() < 490) {
      dir += '/';
    }
  }
  ASSERT_EQ(490u, dir.size());
  fs::create_directories(dir);
  touch(dir + "/s.tif");           // 490 + 1 + 5 = 496 characters
  touch(dir + "/longer-name.tif");  // 506 characters
  testing::internal::CaptureStderr();
  File_List *list = File_List_Load_Dir(dir.c_str(), "tif", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<std::string>{dir + "/s.tif"}), paths_of(list));
  EXPECT_NE(std::string::npos, err.find("longer-name.tif"));
  Kill_File_List(list);
}

}  // namespace
