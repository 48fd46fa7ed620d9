#pragma once
// Reading the model's JSON files: file errors as "POSIX" Errors, everything that does not decode
// as "App.DecodingError" Errors naming the file. Stateless; any thread.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace wendra {

// Reads and parses the file, a regular file of at most `maxBytes` (see readRegularFile: a FIFO, a
// device or an oversize file is refused before anything is parsed). Throws on unreadable files and
// on text that is not JSON.
nlohmann::json readJsonFile(const std::string& path, std::uint64_t maxBytes);

// The required member `key` of the object `parent` (whose own location is `where`, used in
// messages such as "\"ae\" / \"sample_rate\"").
const nlohmann::json& requiredMember(const nlohmann::json& parent, const std::string& key, const std::string& where,
                                     const std::string& path);

// `value` as a signed 64-bit integer; JSON integers only (no fractions, no strings).
std::int64_t requireInt64(const nlohmann::json& value, const std::string& where, const std::string& path);

// `value` as a JSON object / array / string / number, or a typeMismatch error.
const nlohmann::json& requireObject(const nlohmann::json& value, const std::string& where, const std::string& path);
const nlohmann::json& requireArray(const nlohmann::json& value, const std::string& where, const std::string& path);
const nlohmann::json& requireString(const nlohmann::json& value, const std::string& where, const std::string& path);
float requireFloat(const nlohmann::json& value, const std::string& where, const std::string& path);

}  // namespace wendra
