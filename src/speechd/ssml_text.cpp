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

// Character references in `text` decoded; an unknown one stays as written.
std::string decodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const std::size_t semicolon = text.find(';', i + 1);
      if (semicolon != std::string_view::npos && semicolon - i <= 12) {
        if (std::optional<std::string> decoded = decodeReference(text.substr(i + 1, semicolon - i - 1))) {
          out += *decoded;
          i = semicolon + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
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

void addText(std::vector<SsmlPiece>& pieces, std::string text) {
  if (text.empty()) return;
  if (!pieces.empty() && pieces.back().kind == SsmlPiece::Kind::text) {
    pieces.back().value += text;
  } else {
    pieces.push_back({SsmlPiece::Kind::text, std::move(text)});
  }
}

}  // namespace

std::vector<SsmlPiece> parseSsml(const std::string& body) {
  std::vector<SsmlPiece> pieces;
  const std::string_view view(body);
  std::size_t i = 0;
  while (i < view.size()) {
    const std::size_t open = view.find('<', i);
    if (open == std::string_view::npos) {
      addText(pieces, decodeText(view.substr(i)));
      break;
    }
    addText(pieces, decodeText(view.substr(i, open - i)));
    const std::size_t close = view.find('>', open + 1);
    const bool isTag = close != std::string_view::npos && open + 1 < view.size() &&
                       (std::isalpha(static_cast<unsigned char>(view[open + 1])) || view[open + 1] == '/' ||
                        view[open + 1] == '?' || view[open + 1] == '!');
    if (!isTag) {
      addText(pieces, "<");
      i = open + 1;
      continue;
    }
    const std::string_view tag = view.substr(open + 1, close - open - 1);
    const std::string_view name = elementName(tag);
    if (name == "mark") {
      if (std::optional<std::string> markName = attributeValue(tag, "name")) {
        pieces.push_back({SsmlPiece::Kind::mark, withoutControlCharacters(*markName)});
      }
    } else if (name == "break" || name == "p" || name == "s" || name == "speak") {
      addText(pieces, " ");  // a boundary the words on either side must not run across
    }
    i = close + 1;
  }
  return pieces;
}

}  // namespace wendra::speechd
