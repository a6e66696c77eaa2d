/* A function call passed between processes through a small text file: one side writes the call
   (pipeout), the other reads and performs it (pipein). The file is named by the environment
   variable VQ_PIPE and holds two lines, "language=%s" and "interface=%s"; the interface is a
   function name followed by ';'-separated arguments, for example
   "Read_Stack_Planes;/data/img;x;4;1". The only calls performed are the two stack readers.

   Messages go to standard output; where a message is said to end the process, it ends with exit
   status 1. The process-global record behind initpipein, initpipeout, pipein and pipeout is
   unsynchronised and keeps its content until the next init. */
#ifndef VQ_PIPE_H
#define VQ_PIPE_H

#include "vq_common.h"

VQ_EXTERN_C_BEGIN

typedef struct {
  char language[10];   /* "c" */
  char interface[100]; /* the call */
} Pipe;

/* Reads the pipe file into the global record. Ends the process with "No pipe defined" when
   VQ_PIPE is not set, "Piping error" when the file does not open, "Invalid pipe: language=%s"
   when the language is not "c", and "Invalid pipe file" unless exactly two lines were accepted
   (two "language" lines also make two) or when a line is longer than 99 characters with its
   line end. Each line is split at its first '=' and both sides are trimmed (strtrim); names other
   than "language" and "interface" print "Invalid variable: %s" and the line is ignored, and so is
   a line without '=' (the whole line being its name). */
VQ_API void initpipein(void) VQ_NOEXCEPT;
/* Copies language and interface into the global record. Strings longer than 9 and 99 characters
   end the process with "Piping error". */
VQ_API void initpipeout(char *language, char *interface) VQ_NOEXCEPT;
/* loadpipe on the global record. */
VQ_API void *pipein(void) VQ_NOEXCEPT;
/* writepipe on the global record. */
VQ_API void pipeout(void) VQ_NOEXCEPT;

/* Performs the call of p's interface: the text before the first ';' (trimmed) names the function,
   each further field (untrimmed; an empty field is an empty argument) is an argument, at most 9.
   A language other than "c" prints "Wrong pipe language." (no line end) and the call is performed
   all the same. Returns funcall's result. */
VQ_API void *loadpipe(Pipe *p) VQ_NOEXCEPT;
/* Writes "language=%s\n" and "interface=%s\n" to the pipe file (mode "w"); ends the process with
   "No pipe defined" when VQ_PIPE is not set and "Piping error" when the file does not open. */
VQ_API void writepipe(Pipe *p) VQ_NOEXCEPT;

/* The dispatcher, by exact name, over a null-terminated argument list: "Read_Stack" reads the TIFF
   file of argument 0 (Read_Stack); "Read_Stack_Planes" reads the plane series whose prefix is
   argument 0, number width atoi(argument 2) and first number atoi(argument 3) (argument 1 is
   not used). Returns the new Stack (release it with Kill_Stack); null for any other name, and
   also when the list holds fewer arguments than the function reads. */
VQ_API void *funcall(char *fun, char **param) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
