/*
 * Turns a JSON file on disk into a parsed document and then checks its values one at a time. Each
 * check either returns the value (as a reference or a typed number) or throws a decoding error
 * that names the file. readJsonFile reads through readRegularFile and parses without exceptions,
 * so a parse failure becomes a dataCorrupted error. The checks take a `where` label that goes into
 * the message, so a caller walks the tree and passes each step's location down. Type failures all
 * go through mismatch, which only throws typeMismatch.
 */
#include "core/json_file.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/file_io.h"

namespace wendra {

namespace {

[[noreturn]] void mismatch(const std::string& where, const std::string& expected, const std::string& path) {
  throw decodingError(DecodingErrorCode::typeMismatch, path, where + " is not " + expected + ".");
}

}  // namespace

nlohmann::json readJsonFile(const std::string& path, std::uint64_t maxBytes) {
  std::string text = readRegularFile(path, maxBytes);
  // With exceptions off, a parse failure yields a discarded value instead of the library's own
  // exception, so it can be reported as this program's dataCorrupted error with the file path.
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw decodingError(DecodingErrorCode::dataCorrupted, path, "the data is not valid JSON.");
  }
  return document;
}

const nlohmann::json& requiredMember(const nlohmann::json& parent, const std::string& key, const std::string& where,
                                     const std::string& path) {
  // Checked first so that a non-object parent is reported as a type mismatch of `where`, not as a
  // missing key.
  requireObject(parent, where, path);
  auto it = parent.find(key);
  if (it == parent.end()) {
    throw decodingError(DecodingErrorCode::keyNotFound, path, where + " has no key \"" + key + "\".");
  }
  return *it;
}

std::int64_t requireInt64(const nlohmann::json& value, const std::string& where, const std::string& path) {
  // nlohmann keeps non-negative integers as unsigned; those above INT64_MAX do not fit.
  if (value.is_number_unsigned()) {
    // Example: 9223372036854775807 passes and is returned; 9223372036854775808 falls through to
    // mismatch. Fractions such as 1.5 match neither branch and are refused too.
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  // Reached for fractions, strings, other types and unsigned values above INT64_MAX. mismatch
  // never returns, so no return statement follows.
  mismatch(where, "a 64-bit integer", path);
}

const nlohmann::json& requireObject(const nlohmann::json& value, const std::string& where, const std::string& path) {
  if (!value.is_object()) mismatch(where, "an object", path);
  return value;
}

const nlohmann::json& requireArray(const nlohmann::json& value, const std::string& where, const std::string& path) {
  if (!value.is_array()) mismatch(where, "an array", path);
  return value;
}

const nlohmann::json& requireString(const nlohmann::json& value, const std::string& where, const std::string& path) {
  if (!value.is_string()) mismatch(where, "a string", path);
  return value;
}

float requireFloat(const nlohmann::json& value, const std::string& where, const std::string& path) {
  if (!value.is_number()) mismatch(where, "a number", path);
  // Converting a double outside float's range is undefined behaviour, so it is refused here.
  double number = value.get<double>();
  // Example: 1e39 is above float's largest finite value and is refused. A tiny value such as 1e-50
  // passes and rounds toward zero.
  if (std::fabs(number) > std::numeric_limits<float>::max()) mismatch(where, "a 32-bit float", path);
  return static_cast<float>(number);
}

}  // namespace wendra
