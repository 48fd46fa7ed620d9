#include "export/resampler.h"

#include <samplerate.h>

#include <cmath>

#include "synthesis/error.h"

namespace wendra {

namespace {

[[noreturn]] void fail(int code) {
  throw Error("libsamplerate", code, std::string("Resampling failed: ") + src_strerror(code) + ".",
              "SRCError(code: " + std::to_string(code) + ")");
}

}  // namespace

void Resampler::Free::operator()(SRC_STATE_tag* state) const { src_delete(state); }

Resampler::Resampler(std::int64_t fromRate, std::int64_t toRate)
    : ratio_(static_cast<double>(toRate) / static_cast<double>(fromRate)) {
  int error = 0;
  state_.reset(src_new(SRC_SINC_FASTEST, 1, &error));
  if (!state_) fail(error);
}

Resampler::~Resampler() = default;

std::vector<float> Resampler::process(const std::vector<float>& input) {
  return run(input.data(), static_cast<long>(input.size()), false);
}

std::vector<float> Resampler::finish() {
  static const float kNoInput = 0;  // libsamplerate wants a pointer even for no input
  return run(&kNoInput, 0, true);
}

std::vector<float> Resampler::run(const float* input, long frames, bool endOfInput) {
  std::vector<float> output;
  // What one call yields is bounded by the input times the ratio plus the converter's filter
  // length; calls repeat until all input is taken and, at the end, until nothing more comes out.
  std::vector<float> buffer(static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 4096);
  SRC_DATA data{};
  data.src_ratio = ratio_;
  data.end_of_input = endOfInput ? 1 : 0;
  for (;;) {
    data.data_in = input;
    data.input_frames = frames;
    data.data_out = buffer.data();
    data.output_frames = static_cast<long>(buffer.size());
    if (const int error = src_process(state_.get(), &data); error != 0) fail(error);
    output.insert(output.end(), buffer.begin(), buffer.begin() + data.output_frames_gen);
    input += data.input_frames_used;
    frames -= data.input_frames_used;
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;  // nothing moves any more
    if (frames == 0 && !endOfInput) break;
  }
  return output;
}

}  // namespace wendra
