// The pipe file, the console prompt, file lists and the JSON facade, each call run in a child
// process whose standard input, output, error and exit status are those of a program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "image_lib.h"
#include "reference.hpp"
#include "vq_file_list.h"
#include "vq_interface.h"
#include "vq_json.h"
#include "vq_pipe.h"

namespace fs = std::filesystem;

namespace {

// The streams come back as whole file contents, so a test can compare exact bytes. A child ended
// by a signal leaves status at -1, which no real exit status can equal, since those lie between 0
// and 255.
struct Child_Run {
  std::string out, err;
  int status = -1;  // exit status; -1 when the child did not exit normally
};

// Runs body in a child process with `input` on standard input and VQ_PIPE set to pipe (unset for
// null); a body that returns exits with status 0.
Child_Run run_child(const std::function<void()> &body, const std::string &input = "", const char *pipe = "pipe.txt")
{
  // The three stream files have fixed names in the working directory and are rewritten by each
  // run. A test must therefore finish with one child before starting the next.
  EXPECT_TRUE(vq_test::write_file("stdin.txt", input.data(), input.size()));
  // Text still buffered here would be copied into the child by fork and then written a second
  // time, into the child's output file.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("stdin.txt", O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The C and C++ streams write to descriptors 0, 1 and 2, so replacing the descriptors
    // redirects whatever the called code prints without touching stdin, stdout or stderr
    // themselves.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (pipe != nullptr) {
      setenv("VQ_PIPE", pipe, 1);
    } else {
      unsetenv("VQ_PIPE");
    }
    body();
    // _exit does not flush stdio, so output left in the buffers would be lost without this call.
    // _exit is used so that the child neither runs the exit handlers it inherited nor returns into
    // the test runner and goes on with the remaining tests.
    fflush(nullptr);
    _exit(0);
  }
  int wstatus = 0;
  // The output files are complete only once the child has ended, so the wait must come before they
  // are read.
  waitpid(pid, &wstatus, 0);
  Child_Run run;
  run.out = vq_test::read_file("stdout.txt");
  run.err = vq_test::read_file("stderr.txt");
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

// A failed ASSERT leaves only this function, not the test that called it. The caller goes on, with
// the failure recorded.
void write_text(const std::string &path, const std::string &text)
{
  ASSERT_TRUE(vq_test::write_file(path, text.data(), text.size())) << path;
}

// "kind width height depth" and the voxel bytes in hexadecimal, or "null".
void print_stack(const Stack *s)
{
  if (s == nullptr) {
    printf("null\n");
    return;
  }
  printf("%d %d %d %d", s->kind, s->width, s->height, s->depth);
  // The kind is multiplied in as the number of bytes per voxel. The cast comes first so that the
  // whole product is computed as size_t and not as int.
  const size_t n = static_cast<size_t>(s->kind) * s->width * s->height * s->depth;
  for (size_t i = 0; i < n; ++i) {
    printf(" %02x", s->array[i]);
  }
  printf("\n");
}

// Byte i is i * 7 + seed modulo 256, so neighbouring bytes differ and a shifted or swapped read
// shows. With seed 3, byte 37 is 259 + 3 = 262, stored as 6. The caller releases the stack with
// Kill_Stack.
Stack *gradient_stack(int kind, int width, int height, int depth, int seed)
{
  Stack *s = Make_Stack(kind, width, height, depth);
  const size_t n = static_cast<size_t>(kind) * width * height * depth;
  for (size_t i = 0; i < n; ++i) {
    s->array[i] = static_cast<vq_uint8>(i * 7 + static_cast<size_t>(seed));
  }
  return s;
}

// The parent prints the expected stack with the same print_stack the child uses, so both sides of
// a comparison have the same format.
std::string stack_text(const Stack *s)
{
  testing::internal::CaptureStdout();
  print_stack(s);
  return testing::internal::GetCapturedStdout();
}

// Reads the pipe file, shows the record by writing it to echo.txt, then performs the call.
void read_echo_and_call()
{
  initpipein();
  // The variable is changed only after initpipein has read the input file and before pipeout
  // writes. The echo then goes to its own file and the input stays as it was. The change is
  // confined to the child.
  setenv("VQ_PIPE", "echo.txt", 1);
  pipeout();
  print_stack(static_cast<Stack *>(pipein()));
}

TEST(Pipe, ReadingThePipeFileAndEveryEnd)
{
  // "interface=" takes 10 characters, so with 88 more and the line end the line has 99, the
  // longest accepted. The last line without a line end has room for one more letter, the 'y'. With
  // "yy" it reaches 100 before its line end and is refused.
  const std::string x88(88, 'x');
  // A record takes exactly two accepted lines, whichever they are: two language lines pass and
  // leave the interface empty, while one or three lines are invalid. Lines with an unknown
  // variable are reported and not counted. The refused cases end with status 1 before any echo is
  // written.
  struct Case {
    const char *what;
    const char *file;  // null: no pipe file
    const char *pipe;
    std::string out, echo;
    int status;
  } const cases[] = {
    {"blanks around '='", "language = c\ninterface = Foo;a;b\n", "pipe.txt", "null\n",
     "language=c\ninterface=Foo;a;b\n", 0},
    {"only a language line", "language=c\n", "pipe.txt", "Invalid pipe file\n", "", 1},
    {"no pipe file", nullptr, "pipe.txt", "Piping error\n", "", 1},
    {"VQ_PIPE not set", "language=c\ninterface=Foo\n", nullptr, "No pipe defined\n", "", 1},
    {"another language", "language=python\ninterface=Foo\n", "pipe.txt", "Invalid pipe: language=python\n", "", 1},
    {"unknown variable", "language=c\nfoo = bar\ninterface=Foo\n", "pipe.txt", "Invalid variable: foo\nnull\n",
     "language=c\ninterface=Foo\n", 0},
    {"a line without '='", "language\nlanguage=c\ninterface=Foo\n", "pipe.txt",
     "Invalid variable: language\nnull\n", "language=c\ninterface=Foo\n", 0},
    {"two language lines", "language=c\nlanguage=c\n", "pipe.txt", "null\n", "language=c\ninterface=\n", 0},
    {"three accepted lines", "language=c\ninterface=Foo\ninterface=Bar\n", "pipe.txt", "Invalid pipe file\n", "", 1},
    {"a line of 100 characters", nullptr, "long.txt", "Invalid pipe file\n", "", 1},
    {"a line of 99 characters", nullptr, "longest.txt", "null\n", "language=c\ninterface=" + x88 + "\n", 0},
    {"a last line of 99 characters without line end", nullptr, "last.txt", "null\n",
     "language=c\ninterface=" + x88 + "y\n", 0},
  };
  write_text("long.txt", "language=c\ninterface=" + x88 + "yy\n");
  write_text("longest.txt", "language=c\ninterface=" + x88 + "\n");
  write_text("last.txt", "language=c\ninterface=" + x88 + "y");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are removed first, so an echo left by the previous case cannot pass for this
    // one's, and the case without a pipe file really finds none.
    fs::remove("pipe.txt");
    fs::remove("echo.txt");
    if (c.file != nullptr) {
      write_text("pipe.txt", c.file);
    }
    const Child_Run run = run_child(read_echo_and_call, "", c.pipe);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(c.echo, vq_test::read_file("echo.txt"));
  }
}

TEST(Pipe, WritingThePipeFile)
{
  // The limits are 9 characters for the language and 99 for the interface. One character more in
  // either gives "Piping error" and no file.
  const std::string x99(99, 'x');
  struct Case {
    const char *what;
    std::string language, interface;
    const char *pipe;
    std::string out, file;
    int status;
  } const cases[] = {
    {"a call", "c", "Read_Stack;/tmp/a.tif", "pipe.txt", "", "language=c\ninterface=Read_Stack;/tmp/a.tif\n", 0},
    {"the longest strings", "123456789", x99, "pipe.txt", "", "language=123456789\ninterface=" + x99 + "\n", 0},
    {"a language of 10 characters", "1234567890", "Foo", "pipe.txt", "Piping error\n", "", 1},
    {"an interface of 100 characters", "c", x99 + "x", "pipe.txt", "Piping error\n", "", 1},
    {"VQ_PIPE not set", "c", "Foo", nullptr, "No pipe defined\n", "", 1},
    {"a pipe file that cannot be written", "c", "Foo", "no-such-dir/pipe.txt", "Piping error\n", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("pipe.txt");
    const Child_Run run = run_child([&] {
      // initpipeout takes pointers to writable characters while the cases are const, so it gets
      // copies. They stay alive until pipeout has run.
      std::string language = c.language, interface = c.interface;
      initpipeout(language.data(), interface.data());
      pipeout();
    }, "", c.pipe);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.out, run.out);
    // The failing cases expect empty text here, which also shows that they left no partly written
    // record in pipe.txt.
    EXPECT_EQ(c.file, vq_test::read_file("pipe.txt"));
  }
}

TEST(Pipe, CallsWithTooFewArgumentsOrUnknownNamesGiveNull)
{
  const Child_Run run = run_child([] {
    // The six strings cover an unknown name, one with blanks and an argument, a known name without
    // its argument, one with three arguments where four are needed, the wrong letter case and an
    // empty call. With the direct funcall below they make the seven nulls expected.
    for (const char *call : {"Foo", " Foo ;x", "Read_Stack", "Read_Stack_Planes;a;b;3", "read_stack;a.tif", ""}) {
      Pipe p;
      strcpy(p.language, "c");
      strcpy(p.interface, call);
      print_stack(static_cast<Stack *>(loadpipe(&p)));
    }
    char fun[] = "Read_Stack";
    // The argument list ends with a null pointer, so this one is empty.
    char *none[] = {nullptr};
    print_stack(static_cast<Stack *>(funcall(fun, none)));
  });
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("null\nnull\nnull\nnull\nnull\nnull\nnull\n", run.out);
  EXPECT_EQ("", run.err);
}

TEST(Pipe, WrongLanguageIsSaidAndTheCallPerformed)
{
  Stack *s = gradient_stack(GREY, 3, 2, 2, 1);
  Write_Stack("a.tif", s);
  const Child_Run run = run_child([] {
    Pipe p;
    strcpy(p.language, "python");
    strcpy(p.interface, "Read_Stack;a.tif");
    print_stack(static_cast<Stack *>(loadpipe(&p)));
  });
  EXPECT_EQ(0, run.status);
  // The message has no line end, so the stack's text follows it directly on the same line.
  EXPECT_EQ("Wrong pipe language." + stack_text(s), run.out);
  Kill_Stack(s);
}

TEST(Pipe, PipeoutThenPipeinReadsAStackAndAPlaneSeries)
{
  Stack *s = gradient_stack(GREY16, 5, 4, 3, 3);
  Write_Stack("whole stack.tif", s);
  fs::create_directory("planes");
  Stack *series = gradient_stack(GREY, 4, 3, 3, 11);
  for (int z = 0; z < 3; ++z) {
    // The plane borrows its pixels from the series: 4 * 3 bytes of one grey plane make the step of
    // 12. Only the series is released at the end.
    Image plane{GREY, 4, 3, nullptr, series->array + 12 * z};
    // The number is padded with zeros to three digits, so the files are img007.tif to img009.tif,
    // matching the 3 and the 7 in the call below.
    Write_Image(("planes/img" + std::to_string(7 + z).insert(0, 3 - std::to_string(7 + z).size(), '0') + ".tif").c_str(),
                &plane);
  }
  const Child_Run run = run_child([] {
    char c[] = "c";
    char read_stack[] = "Read_Stack;whole stack.tif";
    initpipeout(c, read_stack);
    pipeout();
    // This overwrites the record in memory after the file was written. The stack can then come
    // back only if initpipein really reads the call from the file.
    initpipeout(c, c);
    initpipein();
    print_stack(static_cast<Stack *>(pipein()));
    char read_planes[] = " Read_Stack_Planes ;planes/img;unused;3;7";
    initpipeout(c, read_planes);
    pipeout();
    initpipein();
    print_stack(static_cast<Stack *>(pipein()));
  });
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(stack_text(s) + stack_text(series), run.out);
  // The blanks around the function name are kept in the file, yet the call above succeeded, so
  // they are dropped only when the name is looked up.
  EXPECT_EQ("language=c\ninterface= Read_Stack_Planes ;planes/img;unused;3;7\n", vq_test::read_file("pipe.txt"));
  Kill_Stack(s);
  Kill_Stack(series);
}

// Whatever the format, the number is scanned as "%lf" into a double: a caller that passes "%d"
// with a double gets the value typed.
TEST(InputDialog, NumbersFromStandardInput)
{
  // The expected text holds the prompt, the return value, the number and the next line left on
  // standard input. The last part shows how much was consumed: "42 7" loses its second number with
  // the line, whereas a tab ends the reading and leaves "after tab". An empty line counts as an
  // answer without a number, so the 4 after it is still unread.
  struct Case {
    const char *input, *format;
    std::string out;
  } const cases[] = {
    {"3.5\n", "%lf", "Value? 1 3.5 | rest: \n"},
    {"3.5\n", "%d", "Value? 1 3.5 | rest: \n"},
    {"\n4\n", "%lf", "Value? 0 untouched | rest: 4\n"},
    {"   \t  \nnext\n", "%lf", "Value? 0 untouched | rest: next\n"},
    {"", "%lf", "Value? 0 untouched | rest: \n"},
    {"  -2.25e1 and more\nnext\n", nullptr, "Value? 1 -22.5 | rest: next\n"},
    {"7.75\tafter tab\n", "%s", "Value? 1 7.75 | rest: after tab\n"},
    {"abc\nnext\n", "%lf", "Value? 0 untouched | rest: next\n"},
    {"abc\nnext\n", "%d", "Value? 0 untouched | rest: next\n"},
    {"42 7\n", "%d", "Value? 1 42 | rest: \n"},
    {"-42\n", "%u", "Value? 1 -42 | rest: \n"},
    {"0x1f\n", "%i", "Value? 1 31 | rest: \n"},
    {"2.5\n", "%f", "Value? 1 2.5 | rest: \n"},
    {"1e3\n", "%g", "Value? 1 1000 | rest: \n"},
    {"1.25\n", "%le", "Value? 1 1.25 | rest: \n"},
    {"5\n", "%d%d", "Value? 1 5 | rest: \n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " with " << (c.format != nullptr ? c.format : "null"));
    const Child_Run run = run_child(
        [&] {
          double v = -7;
          const int stored = Input_Dialog("Value? ", c.format, &v);
          char shown[32] = "untouched";
          // The value starts at -7, which no case types. A return of 0 must leave it alone, and
          // "changed" would show that it did not.
          if (stored != 0) {
            snprintf(shown, sizeof shown, "%.17g", v);
          } else if (v != -7) {
            snprintf(shown, sizeof shown, "changed");
          }
          char rest[64] = "";
          if (fgets(rest, sizeof rest, stdin) == nullptr) {
            rest[0] = '\0';
          }
          rest[strcspn(rest, "\n")] = '\0';
          printf("%d %s | rest: %s\n", stored, shown, rest);
        },
        c.input);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.out, run.out);
  }
}

TEST(FileListDriver, SortedListPrinted)
{
  fs::create_directory("series");
  // Sorted as plain text, f10 would come before f2, so the expected order proves that the numbers
  // are compared. The readme has another extension and must be left out.
  for (const char *name : {"f10.tif", "f2.tif", "f1.tif", "readme.txt"}) {
    write_text(std::string("series/") + name, "");
  }
  const Child_Run run = run_child([] {
    File_List *list = File_List_Load_Dir("series", "tif", nullptr);
    File_List_Sort_By_Number(list);
    Print_File_List(list);
    Kill_File_List(list);
  });
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("3 files\nseries/f1.tif\nseries/f2.tif\nseries/f10.tif\n", run.out);
  EXPECT_EQ("", run.err);
}

TEST(Json, EmptyResultsAndTheLine)
{
  EXPECT_EQ(nullptr, json_object());
  EXPECT_EQ(nullptr, json_true());
  EXPECT_EQ(nullptr, json_false());
  EXPECT_EQ(nullptr, json_array());
  const Child_Run run = run_child([] { json_info(); });
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("No json function is available.\n", run.out);
}

}  // namespace
