// The speech-dispatcher module's reading of a SPEAK body (SSML from the server, and through it from
// any client) on arbitrary bytes. Beyond crashes and sanitizer reports it checks what the module
// relies on: no mark name holds a control character (it is written back on a protocol line of its
// own), no text piece is empty or follows another text piece, and the pieces together are never
// longer than the body (decoding and dropping markup only shrink it). The seeds include bodies of
// nothing but unfinished references and tags, which must read in one pass: libFuzzer's -timeout
// reports a reading that goes back over the text.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "speechd/ssml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using wendra::speechd::SsmlPiece;
  const std::string body(wendra::fuzz::asText(data, size));
  const std::vector<SsmlPiece> pieces = wendra::speechd::parseSsml(body);
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SsmlPiece& piece = pieces[i];
    total += piece.value.size();
    if (piece.kind == SsmlPiece::Kind::mark) {
      for (char c : piece.value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) wendra::fuzz::fail("a control character in a mark name");
      }
    } else {
      if (piece.value.empty()) wendra::fuzz::fail("an empty text piece");
      if (i > 0 && pieces[i - 1].kind == SsmlPiece::Kind::text) wendra::fuzz::fail("two text pieces in a row");
    }
  }
  if (total > body.size()) wendra::fuzz::fail("the pieces are longer than the body");
  return 0;
}
