#include "speechd/ssml_text.h"

#include <gtest/gtest.h>

namespace wendra::speechd {
namespace {

SsmlPiece text(std::string value) { return {SsmlPiece::Kind::text, std::move(value)}; }
SsmlPiece mark(std::string value) { return {SsmlPiece::Kind::mark, std::move(value)}; }

TEST(ParseSsmlTest, KeepsTextAndMarksInOrderAndDropsOtherMarkup) {
  struct Case {
    std::string body;
    std::vector<SsmlPiece> pieces;
  };
  const std::vector<Case> cases = {
      {"<speak>Hello, GNU!</speak>", {text(" Hello, GNU! ")}},
      // What speech-dispatcher makes of a plain text with markup characters in it.
      {"<speak>Plain &amp;amp; &lt;b&gt;text&lt;/b&gt;.<mark name=\"__spd_0\"/> Two.</speak>",
       {text(" Plain &amp; <b>text</b>."), mark("__spd_0"), text(" Two. ")}},
      {"<speak>a<mark name='x'/><mark  name = \"y\" />b</speak>", {text(" a"), mark("x"), mark("y"), text("b ")}},
      {"<mark name=\"a&quot;b\"/>", {mark("a\"b")}},
      // Words inside other elements stay; a sentence-level element is a boundary.
      {"<emphasis level=\"strong\">big</emphasis><s>one</s><break time=\"1s\"/>two", {text("big one  two")}},
      {"&#233;t&#xE9; &#0; &#xD800; &#x110000; &bogus; &", {text("été    &bogus; &")}},
      // A '<' that opens no tag, and one that is never closed, are text.
      {"1 < 2 and 3 <4", {text("1 < 2 and 3 <4")}},
      {"x <b", {text("x <b")}},
      // Control characters cannot reach a mark name written back to the server.
      {"<mark name=\"a\nb\r\x01\"/>", {mark("ab")}},
      {"<mark/><mark name=\"unterminated/>", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSsml(c.body), c.pieces) << c.body;
}

}  // namespace
}  // namespace wendra::speechd
