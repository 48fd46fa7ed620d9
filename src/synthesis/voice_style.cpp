/*
 * Loads one or more voice-style JSON files into the two batched float tensors of a Style.
 * readVoiceStyle decodes "style_ttl" and "style_dp" into flattened values and their "dims";
 * slotFor turns the first file's dims into a per-entry size and an overflow-checked buffer size;
 * checkCount holds each file to that size; makeTensor copies the filled buffers into ONNX Runtime
 * tensors. The first file is read twice, once to fix the shapes and again in the copy loop with
 * the others.
 */
#include "synthesis/voice_style.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_file.h"
#include "synthesis/ort_error.h"

namespace wendra {

namespace {

// One decoded "style_ttl" or "style_dp": the values flattened outermost level first.
struct StyleComponent {
  std::vector<float> data;
  std::vector<std::int64_t> dims;  // only the first file's are used
};

struct VoiceStyleData {
  StyleComponent ttl;
  StyleComponent dp;
};

// Builds nested locations for error messages, e.g. "\"style_ttl\" / \"data\" / [2] / [0]".
std::string elementWhere(const std::string& dataWhere, std::size_t i) {
  return dataWhere + " / [" + std::to_string(i) + "]";
}

// Flattens "data". The type checks run on every element but the location text is only built for
// the element that fails, which keeps decoding a realistic style cheap.
std::vector<float> flattenData(const nlohmann::json& data, const std::string& where, const std::string& path) {
  requireArray(data, where, path);
  std::vector<float> values;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const nlohmann::json& middle = data[i];
    // The cheap is_array test runs first; requireArray is called only to throw with the element's
    // location.
    if (!middle.is_array()) requireArray(middle, elementWhere(where, i), path);
    for (std::size_t j = 0; j < middle.size(); ++j) {
      const nlohmann::json& inner = middle[j];
      if (!inner.is_array()) requireArray(inner, elementWhere(elementWhere(where, i), j), path);
      for (std::size_t k = 0; k < inner.size(); ++k) {
        const nlohmann::json& number = inner[k];
        // A non-number or a number beyond float's range goes to requireFloat to throw, so only
        // numbers within float's range are narrowed below.
        if (!number.is_number() || std::fabs(number.get<double>()) > std::numeric_limits<float>::max()) {
          requireFloat(number, elementWhere(elementWhere(elementWhere(where, i), j), k), path);  // throws
        }
        values.push_back(static_cast<float>(number.get<double>()));
      }
    }
  }
  return values;
}

StyleComponent decodeComponent(const nlohmann::json& document, const std::string& key, const std::string& path) {
  const std::string where = "\"" + key + "\"";
  // Each requiredMember call throws for a missing key, naming where it was looked for.
  const nlohmann::json& component = requiredMember(document, key, "the top level", path);
  const nlohmann::json& data = requiredMember(component, "data", where, path);
  const nlohmann::json& dims =
      requireArray(requiredMember(component, "dims", where, path), where + " / \"dims\"", path);
  // "type" is only required to be a string; its text is never compared.
  requireString(requiredMember(component, "type", where, path), where + " / \"type\"", path);

  StyleComponent decoded;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    // Every "dims" entry must fit int64, even the ones slotFor never reads.
    decoded.dims.push_back(requireInt64(dims[i], elementWhere(where + " / \"dims\"", i), path));
  }
  decoded.data = flattenData(data, where + " / \"data\"", path);
  return decoded;
}

VoiceStyleData readVoiceStyle(const std::string& path) {
  const nlohmann::json document = readJsonFile(path, kMaxVoiceStyleFileBytes);
  return VoiceStyleData{decodeComponent(document, "style_ttl", path), decodeComponent(document, "style_dp", path)};
}

// Values per batch entry (inner1 × inner2), and the whole buffer (count × that), without overflow.
struct Slot {
  std::int64_t inner1 = 0;
  std::int64_t inner2 = 0;
  std::size_t size = 0;
  std::size_t total = 0;
};

// The shape of the first file, which fixes the tensors' shapes; the "dims" of later files are
// not looked at.
Slot slotFor(const StyleComponent& component, std::size_t count, const std::string& key, const std::string& path) {
  const std::string where = "\"" + key + "\" / \"dims\"";
  // Only entries 1 and 2 are used: dims [1, 50, 256] give inner1 50, inner2 256 and a per-entry
  // size of 12800.
  if (component.dims.size() < 3) {
    throw synthesisError(SynthesisErrorCode::invalidStyle, "The voice style \"" + path + "\" has " +
                                                               std::to_string(component.dims.size()) + " entries in " +
                                                               where + "; at least 3 are needed.");
  }
  const std::int64_t inner1 = component.dims[1];
  const std::int64_t inner2 = component.dims[2];
  if (inner1 <= 0 || inner2 <= 0) {
    throw synthesisError(SynthesisErrorCode::invalidStyle, "The voice style \"" + path + "\" has inner dimensions " +
                                                               std::to_string(inner1) + " × " + std::to_string(inner2) +
                                                               " in " + where + "; both must be positive.");
  }
  std::int64_t size = 0;
  std::int64_t total = 0;
  // The tensor's buffer must also stay addressable in bytes.
  constexpr std::int64_t kMaxValues = INT64_MAX / static_cast<std::int64_t>(sizeof(float));
  // Both products are checked: with size 12800 and three files, total is 38400.
  if (__builtin_mul_overflow(inner1, inner2, &size) ||
      __builtin_mul_overflow(size, static_cast<std::int64_t>(count), &total) || total > kMaxValues) {
    throw synthesisError(SynthesisErrorCode::invalidStyle,
                         "The voice style \"" + path + "\" has \"" + key + "\" / \"dims\" whose product is too large.");
  }
  // The casts are exact because size and total are positive and no larger than kMaxValues.
  return Slot{inner1, inner2, static_cast<std::size_t>(size), static_cast<std::size_t>(total)};
}

void checkCount(const StyleComponent& component, const Slot& slot, const std::string& key, const std::string& path) {
  // Only the total count is compared; how the values are split over the nested arrays is not.
  if (component.data.size() != slot.size) {
    throw synthesisError(SynthesisErrorCode::invalidStyle,
                         "The voice style \"" + path + "\" holds " + std::to_string(component.data.size()) +
                             " values in \"" + key + "\" / \"data\"; " + std::to_string(slot.size) + " were expected.");
  }
}

Ort::Value makeTensor(const std::vector<float>& buffer, std::size_t count, const Slot& slot) {
  // Tensor creation runs inside callOrt; per the header, a failure there comes out as an
  // "ONNXRuntime" Error.
  return callOrt([&] {
    Ort::AllocatorWithDefaultOptions allocator;
    const std::array<std::int64_t, 3> shape{static_cast<std::int64_t>(count), slot.inner1, slot.inner2};
    Ort::Value tensor = Ort::Value::CreateTensor<float>(allocator, shape.data(), shape.size());
    // The buffer holds count × inner1 × inner2 values, exactly the element count of the tensor
    // created above.
    std::copy(buffer.begin(), buffer.end(), tensor.GetTensorMutableData<float>());
    return tensor;
  });
}

}  // namespace

Style loadVoiceStyle(const std::vector<std::string>& paths, bool verbose) {
  // An empty list has no first file to take shapes from.
  if (paths.empty()) {
    throw synthesisError(SynthesisErrorCode::invalidArgument, "loadVoiceStyle needs at least one voice-style file.");
  }
  const std::size_t count = paths.size();

  // The first file fixes the shapes.
  const VoiceStyleData first = readVoiceStyle(paths.front());
  const Slot ttlSlot = slotFor(first.ttl, count, "style_ttl", paths.front());
  const Slot dpSlot = slotFor(first.dp, count, "style_dp", paths.front());
  // The copy loop below would refuse the first file for these anyway; checking here, before the
  // buffers exist, keeps a file with absurd "dims" from allocating gigabytes first.
  checkCount(first.ttl, ttlSlot, "style_ttl", paths.front());
  checkCount(first.dp, dpSlot, "style_dp", paths.front());

  // Each entry's slot is fully overwritten below, because every file must hold exactly slot.size
  // values.
  std::vector<float> ttlBuffer(ttlSlot.total, 0.0f);
  std::vector<float> dpBuffer(dpSlot.total, 0.0f);

  // Starting at 0 reads the first file again; the values already in `first` are not reused.
  for (std::size_t i = 0; i < count; ++i) {
    const VoiceStyleData style = readVoiceStyle(paths[i]);
    checkCount(style.ttl, ttlSlot, "style_ttl", paths[i]);
    checkCount(style.dp, dpSlot, "style_dp", paths[i]);
    // Entry i starts at i × size: with size 12800, entry 2 starts at 25600.
    std::copy(style.ttl.data.begin(), style.ttl.data.end(),
              ttlBuffer.begin() + static_cast<std::ptrdiff_t>(i * ttlSlot.size));
    std::copy(style.dp.data.begin(), style.dp.data.end(),
              dpBuffer.begin() + static_cast<std::ptrdiff_t>(i * dpSlot.size));
  }

  // The Style exists only after every file has passed, so a failure leaves no partial result.
  Style style{makeTensor(ttlBuffer, count, ttlSlot), makeTensor(dpBuffer, count, dpSlot)};

  if (verbose) {
    // Flushed so the line appears at once, even when standard output is buffered.
    std::cout << "Loaded " << count << " voice styles\n\n" << std::flush;
  }
  return style;
}

}  // namespace wendra
