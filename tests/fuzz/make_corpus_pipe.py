#!/usr/bin/python3
"""Writes the seed corpus of the pipe_file target into corpus/pipe_file/: one pipe file with
blanks around '=', an unknown variable, a plane-series call and no last line end (each input
runs in a child process, so the seeds are few), and three malformed files named after their
defect."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "pipe_file")

os.makedirs(OUT, exist_ok=True)
seeds = {
    "planes-blanks-unknown.txt": b"foo=bar\ninterface =  Read_Stack_Planes;/data/img;;4;1 \n language = c",
    "line-of-100-characters.txt": b"language=c\ninterface=Read_Stack;/" + b"a" * 73 + b".tif\n",
    "interface-without-equals.txt": b"language=c\ninterface Read_Stack;/tmp/a.tif\n",
    "two-language-lines.txt": b"language=c\nlanguage = c\n",
}
for name, content in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(content)
