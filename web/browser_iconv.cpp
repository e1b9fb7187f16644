// iconv for the page: code page 932 to UTF-8 through the browser's own
// decoder, which follows Windows' code page 932 (0x5C '\', 0x7E '~', 0xA1 to
// 0xDF half-width katakana, NEC and IBM extensions). The C library's iconv
// knows no code page 932; these definitions take its place at link time, so
// the POSIX host is used as it is. Only what the host asks is done: one
// conversion, one character at a time.
#include <emscripten/emscripten.h>
#include <errno.h>
#include <iconv.h>

#include <cstring>

namespace {

// Decodes length bytes; writes the UTF-8 to out (capacity bytes) and gives
// its length, or -1 when the bytes are not whole characters.
// The body is JavaScript, which clang-format would take for C++ (`!==` as `! ==`).
// clang-format off
EM_JS(int, DecodeCp932, (const unsigned char* bytes, int length, char* out, int capacity), {
  if (!Module.cp932Decoder) Module.cp932Decoder = new TextDecoder('shift_jis', {fatal: true});
  let text;
  try {
    text = Module.cp932Decoder.decode(HEAPU8.slice(bytes, bytes + length));
  } catch (e) {
    return -1;
  }
  // One character, as Windows' converter gives for one.
  if (Array.from(text).length !== 1 || text === '\uFFFD') return -1;
  const need = lengthBytesUTF8(text);
  if (need > capacity) return -1;
  stringToUTF8(text, out, capacity + 1);
  return need;
});
// clang-format on

int openHandle;

}  // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
  if (std::strcmp(to, "UTF-8") != 0 || std::strcmp(from, "CP932") != 0) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return reinterpret_cast<iconv_t>(&openHandle);
}

size_t iconv(iconv_t, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  // A reset of the state: there is none.
  if (in == nullptr || *in == nullptr) return 0;
  char utf8[8];
  const int got = DecodeCp932(reinterpret_cast<const unsigned char*>(*in),
                              static_cast<int>(*inLeft), utf8, sizeof utf8 - 1);
  if (got < 0) {
    errno = EILSEQ;
    return static_cast<size_t>(-1);
  }
  if (static_cast<size_t>(got) > *outLeft) {
    errno = E2BIG;
    return static_cast<size_t>(-1);
  }
  std::memcpy(*out, utf8, static_cast<size_t>(got));
  *out += got;
  *outLeft -= static_cast<size_t>(got);
  *in += *inLeft;
  *inLeft = 0;
  return 0;
}

int iconv_close(iconv_t) { return 0; }

}  // extern "C"
