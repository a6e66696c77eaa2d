#include "fuzz_targets.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq_pipe.h"

// Reads a pipe file into the record and writes the record back: a file that the reader accepts
// must give language "c" and an interface of at most 98 characters, trimmed, that stands in the
// input. Malformed files end the process by design (exit status 1), hence the fork.
VQ_FUZZ_TARGET_FORKED(pipe_file)
{
  vq_fuzz::exit_plainly_in_child();
  if (!vq_fuzz::write_input("fuzz-pipe.txt", data, size)) {
    return -1;
  }
  // The record outlives a call and a file of two language lines keeps its interface: start
  // each input from an empty one, since one child may run several inputs.
  char language[] = "c", no_interface[] = "";
  initpipeout(language, no_interface);
  setenv("VQ_PIPE", "fuzz-pipe.txt", 1);
  initpipein();
  setenv("VQ_PIPE", "fuzz-echo.txt", 1);
  pipeout();
  FILE *fp = fopen("fuzz-echo.txt", "r");
  if (fp == nullptr) {
    return -1;
  }
  char language_line[256] = "", interface[256] = "";
  const bool read =
      fgets(language_line, sizeof language_line, fp) != nullptr && fgets(interface, sizeof interface, fp) != nullptr;
  fclose(fp);
  const std::string input(reinterpret_cast<const char *>(data), size);
  std::string value = interface;
  if (!read || strcmp(language_line, "language=c\n") != 0 || value.rfind("interface=", 0) != 0 || value.back() != '\n') {
    return -1;
  }
  value = value.substr(10, value.size() - 11);
  const bool trimmed = value.empty() || (!isspace(static_cast<unsigned char>(value.front())) &&
                                         !isspace(static_cast<unsigned char>(value.back())));
  return value.size() <= 98 && trimmed && input.find(value) != std::string::npos ? 0 : -1;
}
