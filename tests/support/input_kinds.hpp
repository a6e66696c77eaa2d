// Inputs of the kinds fuzzing never makes (pipes, FIFOs, directories, devices, a sparse file with
// one 32 MiB line, unusual line ends), and a child-process runner that bounds a reader's time and
// memory and keeps its end from ending the test.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

namespace vq_test {

enum class Input_Kind {
  regular,     // the content in a regular file
  pipe,        // the content through a pipe (a path readers open as /proc/self/fd/<n>)
  fifo,        // the content through a FIFO whose writer waits for the reader
  directory,   // an empty directory
  dev_null,    // /dev/null
  long_line,   // a sparse file: a prefix, zero bytes up to 32 MiB, a suffix
  cr,          // the content with every LF replaced by CR
  crlf,        // the content with every LF replaced by CR LF
  nul,         // content with a null byte inside a line
  words,       // content with words that are no numbers
  int_range,   // content with integers past the int range
};

const char *kind_name(Input_Kind kind);

// What a family of readers is fed: its well-formed content and the content of the kinds that
// change it (an empty string: the kind does not apply to the family).
struct Family_Text {
  std::string valid;
  std::string long_prefix;
  std::string long_suffix;
  std::string nul;
  std::string words;
  std::string int_range;
};

// One input, set up in the calling process; a writer process (pipe, FIFO) is killed and reaped
// by the destructor whether or not the reader took everything.
class Input {
 public:
  Input(Input_Kind kind, const Family_Text &text);
  ~Input();
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // A path that opens the input, and a stream on it opened for reading ("r").
  const char *path() const { return path_.c_str(); }
  FILE *stream();

 private:
  std::string path_;
  FILE *stream_ = nullptr;
  int pipe_fd_ = -1;
  pid_t writer_ = -1;
};

constexpr size_t long_line_bytes = size_t{32} << 20;

struct Isolated_Run {
  bool finished = false;   // exited normally within the time limit
  std::string how;         // otherwise: "timed out", "exit status <n>", "signal <n>"
  std::string output;      // what the function returned
  std::string diagnostics; // what it wrote to standard error
  size_t peak_heap = 0;    // the most heap bytes live at once, when the sanitizer can tell
};

// Runs fn in a child process with a time limit, under an address-space limit of memory_limit
// (without AddressSanitizer) or with its heap peak measured through the allocator's hooks (with
// it, whose shadow memory rules out an address-space limit).
Isolated_Run run_isolated(const std::function<std::string()> &fn, int timeout_seconds, size_t memory_limit);

// Limits the address space of the calling process (a child of run_isolated) to what it has mapped
// now plus headroom, with or without AddressSanitizer, whose shadow memory is mapped at start and
// would leave an absolute limit nothing. Aborts when the limit cannot be set.
void limit_address_space(size_t headroom);

}  // namespace vq_test
