/* Floor for rebuilding a library file: copy FILE to a temporary file beside
 * it through a 1 MB buffer in user space, fsync the copy, and rename it over
 * FILE. The content is unchanged, so it can run again on the same file.
 *
 *   sync_copy FILE */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fail(const char* what, const char* path) {
  fprintf(stderr, "sync_copy: %s %s: %s\n", what, path, strerror(errno));
  return 2;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sync_copy FILE\n");
    return 1;
  }
  const char* src = argv[1];
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.XXXXXX", src);
  int in = open(src, O_RDONLY);
  if (in < 0) return fail("cannot open", src);
  int out = mkstemp(tmp);
  if (out < 0) return fail("cannot create", tmp);
  enum { kChunk = 1 << 20 };
  char* buf = malloc(kChunk);
  ssize_t n;
  while ((n = read(in, buf, kChunk)) > 0)
    if (write(out, buf, (size_t)n) != n) return fail("cannot write", tmp);
  if (n < 0) return fail("cannot read", src);
  if (fsync(out) != 0) return fail("cannot sync", tmp);
  close(out);
  close(in);
  if (rename(tmp, src) != 0) return fail("cannot rename", tmp);
  free(buf);
  return 0;
}
