// Owning handles of the C library's file and folder streams, closed when the
// owner goes away (QXDescriptor.h owns a plain descriptor). Where the answer
// of fclose matters, as after writing, close with std::fclose(file.release()).
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>

struct QXFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// An open FILE*, or none.
using QXFile = std::unique_ptr<std::FILE, QXFileCloser>;

struct QXDirCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// An open DIR*, or none.
using QXDir = std::unique_ptr<DIR, QXDirCloser>;
