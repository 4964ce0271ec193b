// Build step: turns the map file the build writes beside a program into the
// symbol files the exception reporter reads, so that an installed program
// (whose folder its users cannot write) names function and line in crash
// reports.
//   fv_mksymbols <program>.map <program>.exm <program>.exl
#include "core/ExceptionTools.h"
#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fv_mksymbols <map> <exm> <exl>\n");
    return 2;
  }
  const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
  if (!TExceptionTools::BuildSymbolFiles(arg(1), arg(2), arg(3), fv::defaultSymbolKey())) {
    std::fprintf(stderr, "fv_mksymbols: %s cannot be converted\n", argv[1]);
    return 1;
  }
  return 0;
}
