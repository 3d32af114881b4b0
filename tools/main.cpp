// orvcam: the command-line program. Capture arrives with the streaming path; until then it says so.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: orvcam [--camera sim[:OPTIONS]] [--registry NAME=VALUE,...] COMMAND ...\n");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "orvcam: '%s' is not available yet: this build has the driver's foundation only\n",
               argv[1]);
  return 1;
}
