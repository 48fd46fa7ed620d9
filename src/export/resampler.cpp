#include "export/resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "core/error.h"

namespace wendra {

namespace {

[[noreturn]] void fail(soxr_error_t error) {
  throw Error("libsoxr", 1, std::string("Resampling failed: ") + error + ".",
              "SoxrError(message: " + quotedForRendering(error) + ")");
}

}  // namespace

void Resampler::Free::operator()(soxr* state) const { soxr_delete(state); }

Resampler::Resampler(std::int64_t fromRate, std::int64_t toRate)
    : ratio_(static_cast<double>(toRate) / static_cast<double>(fromRate)) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  state_.reset(
      soxr_create(static_cast<double>(fromRate), static_cast<double>(toRate), 1, &error, &io, &quality, nullptr));
  if (error) fail(error);
}

Resampler::~Resampler() = default;

std::vector<float> Resampler::process(const std::vector<float>& input) {
  if (input.empty()) return {};
  return run(input.data(), input.size());
}

// No input tells the converter that the input has ended: it then gives what it held back.
std::vector<float> Resampler::finish() { return run(nullptr, 0); }

std::vector<float> Resampler::run(const float* input, std::size_t frames) {
  std::vector<float> output;
  // One call yields at most the room it is given; calls repeat until all input is taken and
  // nothing more comes out.
  std::vector<float> buffer(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 4096);
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    if (soxr_error_t error =
            soxr_process(state_.get(), input, frames, input ? &used : nullptr, buffer.data(), buffer.size(), &made)) {
      fail(error);
    }
    output.insert(output.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made));
    if (input) {
      input += used;
      frames -= used;
      if (frames == 0 || (used == 0 && made == 0)) break;
    } else if (made < buffer.size()) {
      break;  // flushed: nothing more is held back
    }
  }
  return output;
}

}  // namespace wendra
