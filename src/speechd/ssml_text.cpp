#include "speechd/ssml_text.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wendra::speechd {

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The character a reference's body (between '&' and ';') names: nothing for an unknown name,
// an empty string for a number that is no valid character.
std::optional<std::string> decodeReference(std::string_view name) {
  if (name == "amp") return "&";
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return std::string();
  std::uint32_t cp = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::string();
    }
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string();
  std::string out;
  appendUtf8(out, cp);
  return out;
}

// The longest text between '&' and ';' read as a reference (a name, or '#' and up to ten digits, of
// which more than eight name no character); anything longer is text.
constexpr std::size_t kMaxReferenceBytes = 11;

// `text` with its character references decoded, appended to `out`; an unknown reference stays
// as written. The ';' is looked for only as far as a reference can reach, and the text between
// references is copied in one piece, so each byte is looked at a bounded number of times whatever
// the text (a body of nothing but '&' included).
void appendDecoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ampersand = text.find('&', i);
    out.append(text.substr(i, ampersand - i));
    if (ampersand == std::string_view::npos) return;
    i = ampersand + 1;
    const std::string_view reach = text.substr(i, kMaxReferenceBytes + 1);
    const std::size_t length = reach.find(';');
    std::optional<std::string> decoded;
    if (length != std::string_view::npos) decoded = decodeReference(reach.substr(0, length));
    if (decoded) {
      out += *decoded;
      i += length + 1;
    } else {
      out.push_back('&');
    }
  }
}

std::string decodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendDecoded(out, text);
  return out;
}

// The value of attribute `attribute` inside a tag's text (quoted with ' or "), if present.
std::optional<std::string> attributeValue(std::string_view tag, std::string_view attribute) {
  std::size_t pos = 0;
  while ((pos = tag.find(attribute, pos)) != std::string_view::npos) {
    const bool startsWord = pos > 0 && std::isspace(static_cast<unsigned char>(tag[pos - 1]));
    std::size_t i = pos + attribute.size();
    pos = i;
    if (!startsWord) continue;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const char quote = tag[i];
    const std::size_t end = tag.find(quote, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return decodeText(tag.substr(i + 1, end - i - 1));
  }
  return std::nullopt;
}

// The element name at the start of a tag's text ("mark" for "mark name='x'/", "speak" for "/speak").
std::string_view elementName(std::string_view tag) {
  if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
  std::size_t end = 0;
  while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '/') ++end;
  return tag.substr(0, end);
}

std::string withoutControlCharacters(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

}  // namespace

std::vector<SsmlPiece> parseSsml(const std::string& body) {
  std::vector<SsmlPiece> pieces;
  std::string text;  // since the last mark: neighbouring texts make one piece
  auto endText = [&] {
    if (!text.empty()) pieces.push_back({SsmlPiece::Kind::text, std::move(text)});
    text.clear();
  };
  const std::string_view view(body);
  // The first '>' after the last '<' looked at. Every '<' after it and before that '>' closes at
  // the same place, so the search is not repeated for each of them (a body of many "<a" and no
  // '>' would otherwise be read once per '<'); once no '>' is left, none is looked for again.
  std::size_t close = 0;
  bool closeKnown = false;
  std::size_t i = 0;
  while (i < view.size()) {
    const std::size_t open = view.find('<', i);
    if (open == std::string_view::npos) {
      appendDecoded(text, view.substr(i));
      break;
    }
    appendDecoded(text, view.substr(i, open - i));
    if (!closeKnown || (close != std::string_view::npos && close <= open)) {
      close = view.find('>', open + 1);
      closeKnown = true;
    }
    const bool isTag = close != std::string_view::npos && open + 1 < view.size() &&
                       (std::isalpha(static_cast<unsigned char>(view[open + 1])) || view[open + 1] == '/' ||
                        view[open + 1] == '?' || view[open + 1] == '!');
    if (!isTag) {
      text.push_back('<');
      i = open + 1;
      continue;
    }
    const std::string_view tag = view.substr(open + 1, close - open - 1);
    const std::string_view name = elementName(tag);
    if (name == "mark") {
      if (std::optional<std::string> markName = attributeValue(tag, "name")) {
        endText();
        pieces.push_back({SsmlPiece::Kind::mark, withoutControlCharacters(*markName)});
      }
    } else if (name == "break" || name == "p" || name == "s" || name == "speak") {
      text.push_back(' ');  // a boundary the words on either side must not run across
    }
    i = close + 1;
  }
  endText();
  return pieces;
}

}  // namespace wendra::speechd
