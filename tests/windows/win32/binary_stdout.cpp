// Test programs under Wine write their output in binary mode: ctest reads
// the list of cases line by line, and a carriage return before each line
// break would end up in the suite names.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {
const int kBinaryStdout = _setmode(_fileno(stdout), _O_BINARY);
}  // namespace
