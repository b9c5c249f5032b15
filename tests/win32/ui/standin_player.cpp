// A stand-in media player for the tests: writes its command line, then each argument on a line
// of its own, into the file that KX_STANDIN_RECORD names.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  char record[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("KX_STANDIN_RECORD", record, sizeof record)) return 1;
  std::FILE* out = std::fopen(record, "wb");
  if (!out) return 1;
  std::fprintf(out, "%s\n", GetCommandLineA());
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return 0;
}
