// Stack documents: defaults, ownership of each kind of source, copies, file paths, imports of
// small files of each type, and the size of the stack a document names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_lib.h"
#include "stack_support.hpp"
#include "vq_file_list.h"
#include "vq_image_io.h"
#include "vq_mc_stack.h"
#include "vq_stack_document.h"
#include "vq_stack_lsm.h"
#include "vq_stack_raw.h"
#include "vq_stack_series.h"
#include "vqp_stack_document.hpp"

namespace {

using vq_test::Stack_Ptr;

// Lets a unique_ptr release a document through Kill_Stack_Document, so a test that stops at a
// failed ASSERT still frees the document and the source it owns.
struct Document_Killer {
  void operator()(Stack_Document *d) const { Kill_Stack_Document(d); }
};
using Document_Ptr = std::unique_ptr<Stack_Document, Document_Killer>;

char *malloc_copy(const char *s)
{
  // One extra byte holds the terminating zero. The memory comes from malloc because a document may
  // take the string over and release it later.
  char *c = static_cast<char *>(malloc(strlen(s) + 1));
  strcpy(c, s);
  return c;
}

// A bundle whose strings the caller hands over: prefix and suffix from malloc.
File_Bundle_S bundle_of(const char *prefix, const char *suffix, int width, int first, int last)
{
  // A null suffix stays null instead of becoming an empty string; the import and size tests rely
  // on passing it that way.
  return File_Bundle_S{malloc_copy(prefix), suffix != nullptr ? malloc_copy(suffix) : nullptr, width, first, last};
}

// Voxel i (byte) is (seed + 11 i) mod 253.
Stack_Ptr pattern_stack(int kind, int w, int h, int d, int seed)
{
  Stack_Ptr s(Make_Stack(kind, w, h, d));
  // The kind number serves here as the bytes per voxel, which fits the GREY, GREY16 and COLOR
  // stacks these tests build.
  const size_t n = vq_test::voxel_count(s.get()) * static_cast<size_t>(kind);
  for (size_t i = 0; i < n; ++i) {
    // As 11 * 23 = 253, the bytes repeat every 23 places: seed 1 gives 1, 12, 23 and so on, and
    // byte 23 is (1 + 253) mod 253 = 1 again. Different small seeds give planes that differ in
    // every byte, so swapped planes show up.
    s->array[i] = static_cast<uint8_t>((static_cast<size_t>(seed) + 11 * i) % 253);
  }
  return s;
}

// A failed ASSERT returns from this helper, so memcmp never runs on a null stack or on buffers of
// different shape. It does not stop the calling test, which goes on to its next check.
void expect_same(const Stack *want, const Stack *got)
{
  ASSERT_NE(nullptr, got);
  ASSERT_EQ(want->kind, got->kind);
  ASSERT_EQ(want->width, got->width);
  ASSERT_EQ(want->height, got->height);
  ASSERT_EQ(want->depth, got->depth);
  EXPECT_EQ(0, memcmp(want->array, got->array, vq_test::voxel_count(want) * static_cast<size_t>(want->kind)));
}

// Writes planes prefix<first + i, three digits>.tif, plane i being pattern_stack(GREY, 5, 3, 1, i).
void write_planes(const std::string &prefix, int first, int count)
{
  for (int i = 0; i < count; ++i) {
    char number[16];
    // Three digits match the num_width of 3 that the bundles pass for these planes: number 4
    // becomes "004".
    snprintf(number, sizeof number, "%03d", first + i);
    // The seed is the position i, not the file number: with first = 4, the file numbered 004 holds
    // seed 0.
    Stack_Ptr s = pattern_stack(GREY, 5, 3, 1, i);
    Write_Stack((prefix + number + ".tif").c_str(), s.get());
  }
}

class StackDocument : public vq_test::Pool_Balanced_Test {};

TEST_F(StackDocument, NewDocumentHasTheDefaultsImportsNothingAndHasNoPath)
{
  // The document is used just as created, so these values are what a caller gets before setting a
  // source or any field.
  Document_Ptr doc(New_Stack_Document());
  EXPECT_EQ(STACK_DOC_UNDEFINED, doc->type);
  EXPECT_EQ((std::vector<double>{1, 1, 1}), std::vector<double>(doc->resolution, doc->resolution + 3));
  EXPECT_EQ('p', doc->unit);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), std::vector<double>(doc->offset, doc->offset + 3));
  EXPECT_EQ(-1, doc->channel);
  EXPECT_EQ(nullptr, doc->ci);
  EXPECT_EQ(nullptr, Import_Stack_Document(doc.get()));
  EXPECT_EQ(nullptr, Stack_Document_File_Path(doc.get()));
  EXPECT_EQ(nullptr, Import_Stack_Document(nullptr));
  EXPECT_EQ(nullptr, Stack_Document_File_Path(nullptr));
  EXPECT_EQ(nullptr, Copy_Stack_Document(nullptr));
  // These three return nothing to compare; the test passes if they come back from a null pointer.
  Clean_Stack_Document(nullptr);
  Delete_Stack_Document(nullptr);
  Kill_Stack_Document(nullptr);
}

// Under the leak checker, every owned source must be released by Kill and nothing else.
TEST_F(StackDocument, EachTypeOwnsOrSharesItsSourceAsDocumented)
{
  // Type 2 takes over the bundle's strings; the caller's record itself stays the caller's.
  File_Bundle_S fb = bundle_of("series/plane", ".tif", 3, 1, 9);
  // Raw pointers are used here so that the test decides when each document is killed and can look
  // at what remains afterwards.
  Stack_Document *bundle_doc = New_Stack_Document();
  Set_Stack_Document(bundle_doc, STACK_DOC_FILE_BUNDLE, &fb);
  auto *held = static_cast<File_Bundle_S *>(bundle_doc->ci);
  ASSERT_NE(&fb, held);
  // The string pointers themselves are equal, so they were handed over, not duplicated. From here
  // on the document releases them, and the test must not clean fb as well.
  EXPECT_EQ(fb.prefix, held->prefix);
  EXPECT_EQ(fb.suffix, held->suffix);
  EXPECT_EQ((std::vector<int>{3, 1, 9}), (std::vector<int>{held->num_width, held->first_num, held->last_num}));
  // The path of a bundle is its bare prefix, without number or suffix.
  EXPECT_STREQ("series/plane", Stack_Document_File_Path(bundle_doc));
  Stack_Document *bundle_copy = Copy_Stack_Document(bundle_doc);
  auto *copied = static_cast<File_Bundle_S *>(bundle_copy->ci);
  EXPECT_NE(held, copied);
  // A copied bundle has strings of its own; sharing them would make the two kills below free the
  // same memory twice.
  EXPECT_NE(held->prefix, copied->prefix);
  EXPECT_STREQ(".tif", copied->suffix);
  Kill_Stack_Document(bundle_doc);
  Kill_Stack_Document(bundle_copy);

  // Types 0, 1, 3, 4 keep a copy of the path: the caller's string may go at once.
  for (int type : {STACK_DOC_TIF_FILE, STACK_DOC_LSM_FILE, STACK_DOC_RAW_FILE, STACK_DOC_SWC_FILE}) {
    SCOPED_TRACE(type);
    char *path = malloc_copy("some/file.any");
    Stack_Document *doc = New_Stack_Document();
    Set_Stack_Document(doc, type, path);
    EXPECT_NE(static_cast<void *>(path), doc->ci);
    // Freed before the next read, so the check below can succeed only if the document holds its
    // own copy.
    free(path);
    EXPECT_STREQ("some/file.any", static_cast<const char *>(doc->ci));
    // An SWC document stores the string in ci but reports no file path. EXPECT_STREQ accepts two
    // null pointers as equal.
    EXPECT_STREQ(type == STACK_DOC_SWC_FILE ? nullptr : "some/file.any", Stack_Document_File_Path(doc));
    Stack_Document *copy = Copy_Stack_Document(doc);
    EXPECT_NE(doc->ci, copy->ci);
    EXPECT_STREQ("some/file.any", static_cast<const char *>(copy->ci));
    Kill_Stack_Document(doc);
    Kill_Stack_Document(copy);
  }

  // Type 5 shares the list: copies point at it and killing them leaves it whole.
  File_List *list = Make_File_List(2);
  strcpy(list->file_path[0], "first.tif");
  strcpy(list->file_path[1], "second.tif");
  Stack_Document *list_doc = New_Stack_Document();
  Set_Stack_Document(list_doc, STACK_DOC_FILE_LIST, list);
  EXPECT_EQ(static_cast<void *>(list), list_doc->ci);
  Stack_Document *list_copy = Copy_Stack_Document(list_doc);
  EXPECT_EQ(static_cast<void *>(list), list_copy->ci);
  // A list document names the first entry of its list as its path.
  EXPECT_STREQ("first.tif", Stack_Document_File_Path(list_copy));
  Kill_Stack_Document(list_doc);
  Kill_Stack_Document(list_copy);
  // The list is read after both documents are gone, which would fail if either kill had released
  // it.
  EXPECT_EQ(2, list->file_number);
  EXPECT_STREQ("second.tif", list->file_path[1]);
  File_List *empty = New_File_List();
  Stack_Document *empty_doc = New_Stack_Document();
  Set_Stack_Document(empty_doc, STACK_DOC_FILE_LIST, empty);
  // An empty list has no first entry, so there is no path to give.
  EXPECT_EQ(nullptr, Stack_Document_File_Path(empty_doc));
  Kill_Stack_Document(empty_doc);
  Kill_File_List(empty);
  // The lists belong to the test, which releases them after the documents that pointed at them.
  Kill_File_List(list);
}

TEST_F(StackDocument, SettingCleansTheOldSourceAndUndefinedTypesKeepNone)
{
  Document_Ptr doc(New_Stack_Document());
  // Values other than the defaults, so that the later checks can tell a kept setting from a reset
  // one.
  doc->resolution[2] = 2.5;
  doc->unit = 'u';
  doc->channel = 1;
  char path[] = "a.tif";
  Set_Stack_Document(doc.get(), STACK_DOC_TIF_FILE, path);
  // The path copy is released by the next Set (the leak checker sees it otherwise).
  Set_Stack_Document(doc.get(), STACK_DOC_UNDEFINED, path);
  EXPECT_EQ(STACK_DOC_UNDEFINED, doc->type);
  EXPECT_EQ(nullptr, doc->ci);
  // Type 7 is not a known one: the number is recorded but the source is dropped, as for the
  // undefined type.
  Set_Stack_Document(doc.get(), 7, path);
  EXPECT_EQ(7, doc->type);
  EXPECT_EQ(nullptr, doc->ci);
  // A null source is accepted: the type is set, ci stays null, and an import then gives null.
  Set_Stack_Document(doc.get(), STACK_DOC_RAW_FILE, nullptr);
  EXPECT_EQ(STACK_DOC_RAW_FILE, doc->type);
  EXPECT_EQ(nullptr, doc->ci);
  EXPECT_EQ(nullptr, Import_Stack_Document(doc.get()));
  // Copying works without a source and still carries the resolution, unit and channel across.
  Document_Ptr copy(Copy_Stack_Document(doc.get()));
  EXPECT_EQ(nullptr, copy->ci);
  EXPECT_EQ(2.5, copy->resolution[2]);
  EXPECT_EQ('u', copy->unit);
  EXPECT_EQ(1, copy->channel);
  Set_Stack_Document(doc.get(), STACK_DOC_LSM_FILE, path);
  // Clean drops the source and resets the type, but leaves the resolution and unit as they were.
  Clean_Stack_Document(doc.get());
  EXPECT_EQ(STACK_DOC_UNDEFINED, doc->type);
  EXPECT_EQ(nullptr, doc->ci);
  EXPECT_EQ(2.5, doc->resolution[2]);
  EXPECT_EQ('u', doc->unit);
}

// Re-setting a document from its own source must not read what the clean has just freed.
TEST_F(StackDocument, SettingFromItsOwnSourceKeepsTheSource)
{
  Document_Ptr doc(New_Stack_Document());
  char path[] = "own/source.tif";
  Set_Stack_Document(doc.get(), STACK_DOC_TIF_FILE, path);
  // Each round passes the document's own ci back in under another path type. The new copy must
  // therefore be made before the old string is freed. The last round returns to the TIFF type.
  for (int type : {STACK_DOC_LSM_FILE, STACK_DOC_RAW_FILE, STACK_DOC_SWC_FILE, STACK_DOC_TIF_FILE}) {
    SCOPED_TRACE(type);
    Set_Stack_Document(doc.get(), type, doc->ci);
    EXPECT_EQ(type, doc->type);
    ASSERT_NE(nullptr, doc->ci);
    EXPECT_STREQ("own/source.tif", static_cast<const char *>(doc->ci));
  }
  File_Bundle_S fb = bundle_of("own/plane", ".tif", 4, 2, 6);
  Set_Stack_Document(doc.get(), STACK_DOC_FILE_BUNDLE, &fb);
  // Now ci is the document's own record, with strings it already owns. They must survive the
  // exchange and still be released just once when the document goes.
  Set_Stack_Document(doc.get(), STACK_DOC_FILE_BUNDLE, doc->ci);
  EXPECT_EQ(STACK_DOC_FILE_BUNDLE, doc->type);
  ASSERT_NE(nullptr, doc->ci);
  const auto *held = static_cast<const File_Bundle_S *>(doc->ci);
  EXPECT_STREQ("own/plane", held->prefix);
  EXPECT_STREQ(".tif", held->suffix);
  EXPECT_EQ((std::vector<int>{4, 2, 6}), (std::vector<int>{held->num_width, held->first_num, held->last_num}));
}

// A document over the source, with a channel.
Document_Ptr document(int type, void *ci, int channel)
{
  Document_Ptr doc(New_Stack_Document());
  Set_Stack_Document(doc.get(), type, ci);
  // Channel -1 imports the file as it is; a number from 0 selects one component of a colour file.
  doc->channel = channel;
  return doc;
}

TEST_F(StackDocument, ImportsSmallFilesOfEachType)
{
  Stack_Ptr grey = pattern_stack(GREY16, 6, 4, 3, 1);
  Write_Stack("doc.tif", grey.get());
  Stack_Ptr colour = pattern_stack(COLOR, 5, 4, 2, 2);
  Write_Stack("doc-rgb.tif", colour.get());
  Write_Lsm_Stack("doc.lsm", colour.get(), nullptr);
  Write_Raw_Stack("doc.raw", grey.get());
  // Writes files 004, 005 and 006 with seeds 0, 1 and 2.
  write_planes("docplane", 4, 3);

  // Channel c of the colour stack as a GREY stack: byte c of each voxel.
  auto channel_of = [&](int c) {
    Stack_Ptr s(Make_Stack(GREY, 5, 4, 2));
    for (size_t i = 0; i < 40; ++i) {
      // Components are interleaved, so component c of voxel i sits at byte 3 * i + c: voxel 4,
      // channel 2 is byte 14.
      s->array[i] = colour->array[3 * i + static_cast<size_t>(c)];
    }
    return s;
  };
  Stack_Ptr series(Make_Stack(GREY, 5, 3, 3));
  for (int i = 0; i < 3; ++i) {
    Stack_Ptr plane = pattern_stack(GREY, 5, 3, 1, i);
    // A 5 x 3 GREY plane is 15 bytes, so plane i starts at byte 15 * i.
    memcpy(series->array + 15 * i, plane->array, 15);
  }

  // Writable arrays, because the source parameter is a non-const void pointer and a string literal
  // would not convert to it.
  char tif[] = "doc.tif", rgb[] = "doc-rgb.tif", lsm[] = "doc.lsm", raw[] = "doc.raw";
  // The temporary document and the imported stack both live until the end of the full expression,
  // so the raw pointers stay valid during the comparison and are released right after it.
  expect_same(grey.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_TIF_FILE, tif, -1).get())).get());
  expect_same(grey.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_TIF_FILE, tif, 0).get())).get());
  expect_same(colour.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_TIF_FILE, rgb, -1).get())).get());
  expect_same(channel_of(2).get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_TIF_FILE, rgb, 2).get())).get());
  expect_same(colour.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_LSM_FILE, lsm, -1).get())).get());
  expect_same(channel_of(1).get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_LSM_FILE, lsm, 1).get())).get());
  expect_same(grey.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_RAW_FILE, raw, -1).get())).get());
  expect_same(grey.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_RAW_FILE, raw, 0).get())).get());
  // The path leads to a readable TIFF, so the null result comes from the SWC type and not from a
  // missing file.
  EXPECT_EQ(nullptr, Import_Stack_Document(document(STACK_DOC_SWC_FILE, tif, -1).get()));

  // A null suffix still finds the .tif planes, and last_num -1 sets no upper end: starting at 4,
  // the series takes 004 to 006.
  File_Bundle_S fb = bundle_of("docplane", nullptr, 3, 4, -1);
  Document_Ptr bundle_doc = document(STACK_DOC_FILE_BUNDLE, &fb, -1);
  expect_same(series.get(), Stack_Ptr(Import_Stack_Document(bundle_doc.get())).get());
  // The same document is imported twice, so an import must leave its source in place.
  bundle_doc->channel = 0;
  expect_same(series.get(), Stack_Ptr(Import_Stack_Document(bundle_doc.get())).get());

  File_List *list = Make_File_List(2);
  // The files are listed out of numeric order. The result has to follow the list, so the bytes
  // from 30 on (file 006) come first and those from 0 (file 004) second.
  strcpy(list->file_path[0], "docplane006.tif");
  strcpy(list->file_path[1], "docplane004.tif");
  Stack_Ptr listed(Make_Stack(GREY, 5, 3, 2));
  memcpy(listed->array, series->array + 30, 15);
  memcpy(listed->array + 15, series->array, 15);
  // The planes have no channel 2, yet the list still imports whole, so the channel has no effect
  // here.
  for (int channel : {-1, 2}) {
    expect_same(listed.get(), Stack_Ptr(Import_Stack_Document(document(STACK_DOC_FILE_LIST, list, channel).get())).get());
  }
  Kill_File_List(list);
}

// A plane without voxels has no buffer: the series copies nothing from it.
TEST_F(StackDocument, SeriesOfAPlaneWithoutVoxelsImportsAnEmptyStack)
{
  // Width 0 gives a stack with a kind and dimensions but no voxels.
  Stack_Ptr empty(Make_Stack(GREY, 0, 2, 1));
  Write_Stack("emptyplane000.tif", empty.get());
  Write_Stack("emptyplane001.tif", empty.get());
  File_Bundle_S fb = bundle_of("emptyplane", ".tif", 3, 0, -1);
  Stack_Ptr got(Import_Stack_Document(document(STACK_DOC_FILE_BUNDLE, &fb, -1).get()));
  ASSERT_NE(nullptr, got);
  // The depth still counts the files: two empty planes make a 0 x 2 x 2 stack.
  EXPECT_EQ((std::vector<int>{GREY, 0, 2, 2}), (std::vector<int>{got->kind, got->width, got->height, got->depth}));
}

TEST_F(StackDocument, SizeOfTheStackADocumentNames)
{
  Stack_Ptr grey = pattern_stack(GREY, 7, 5, 4, 3);
  Write_Stack("size.tif", grey.get());
  Write_Lsm_Stack("size.lsm", grey.get(), nullptr);
  Write_Raw_Stack("size.raw", grey.get());
  write_planes("sizeplane", 0, 4);

  // The field last_num matters for the bundle rows alone; the other rows pass 0 as a filler.
  struct Case {
    const char *name;
    int type;
    const char *path;
    int last_num;
    std::vector<int> size;  // {-1, -1, -1}: untouched
  };
  const Case cases[] = {
      {"tiff", STACK_DOC_TIF_FILE, "size.tif", 0, {7, 5, 4}},
      {"lsm", STACK_DOC_LSM_FILE, "size.lsm", 0, {7, 5, 4}},
      {"whole series", STACK_DOC_FILE_BUNDLE, "sizeplane", -1, {5, 3, 4}},
      {"series to last_num", STACK_DOC_FILE_BUNDLE, "sizeplane", 1, {5, 3, 2}},
      {"series without planes", STACK_DOC_FILE_BUNDLE, "noplane", -1, {0, 0, 0}},
      {"raw is not asked", STACK_DOC_RAW_FILE, "size.raw", 0, {-1, -1, -1}},
      {"swc", STACK_DOC_SWC_FILE, "size.tif", 0, {-1, -1, -1}},
      {"undefined", STACK_DOC_UNDEFINED, "size.tif", 0, {-1, -1, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Document_Ptr doc(New_Stack_Document());
    // Built on every round, so its strings must find an owner on both branches: the document takes
    // them in the first, and the test frees them in the second.
    File_Bundle_S fb = bundle_of(c.path, nullptr, 3, 0, c.last_num);
    if (c.type == STACK_DOC_FILE_BUNDLE) {
      Set_Stack_Document(doc.get(), c.type, &fb);
    } else {
      Clean_File_Bundle_S(&fb);
      // The cast is harmless, as the path types copy the string and the undefined type keeps
      // nothing.
      Set_Stack_Document(doc.get(), c.type, const_cast<char *>(c.path));
    }
    // No real size is -1, so a value left at -1 shows that the call did not write it. A series
    // without planes does write, and gives zeros.
    int size[3] = {-1, -1, -1};
    vq::stack_document_size(doc.get(), size);
    EXPECT_EQ(c.size, std::vector<int>(size, size + 3));
  }
  // A null document leaves the size untouched too.
  int size[3] = {-1, -1, -1};
  vq::stack_document_size(nullptr, size);
  EXPECT_EQ((std::vector<int>{-1, -1, -1}), std::vector<int>(size, size + 3));
}

TEST(StackDocumentDeath, SizeOfAnXmlDocumentNeedsTheXmlReader)
{
  int size[3] = {1, 2, 3};
  // The call aborts, so it runs in a child process. The ^ requires the message to be the first
  // thing on stderr.
  EXPECT_DEATH(Stack_Size_F("stack.xml", size), "^Program aborted because of an error: unavaible function\n");
}

}  // namespace
