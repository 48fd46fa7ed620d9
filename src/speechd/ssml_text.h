#pragma once
// The text of a SPEAK message as the module speaks it. speech-dispatcher sends SSML: a <speak>
// element around the text, <mark name="…"/> where the client (or the server, with its "__spd_"
// marks at sentence ends) wants to hear back, character references (&amp; &lt; &#233; …) and
// perhaps other elements. The module keeps the text and the marks in order and drops every other
// tag, keeping the words inside it.
//
// Outside input: a mark's name is written back to the server on a line of its own, so control
// characters (a line break would start a new protocol line) are removed from it; a character
// reference that names no valid character is dropped. Pure functions; any thread.
#include <string>
#include <vector>

namespace wendra::speechd {

struct SsmlPiece {
  enum class Kind { text, mark };
  Kind kind;
  std::string value;  // the text, or the mark's name
  bool operator==(const SsmlPiece&) const = default;
};

// Text and marks in document order; neighbouring texts are merged into one piece. Markup that is
// not well formed is read leniently: a '<' that opens no tag is text. One pass: the time taken
// grows with the body's length alone, however many references or tags are left unfinished.
std::vector<SsmlPiece> parseSsml(const std::string& body);

}  // namespace wendra::speechd
