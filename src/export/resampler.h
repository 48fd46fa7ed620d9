#pragma once
// A streaming sample-rate converter for one channel (libsamplerate's fastest band-limited sinc
// converter: ample for speech on its way into a compressed file). Owns its converter state; one
// thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

struct SRC_STATE_tag;

namespace wendra {

class Resampler {
 public:
  Resampler(std::int64_t fromRate, std::int64_t toRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // The converted samples that `input` completes (the converter keeps a few back for its filter).
  std::vector<float> process(const std::vector<float>& input);
  // The samples still held back, once the input has ended.
  std::vector<float> finish();

 private:
  std::vector<float> run(const float* input, long frames, bool endOfInput);

  struct Free {
    void operator()(SRC_STATE_tag* state) const;
  };
  std::unique_ptr<SRC_STATE_tag, Free> state_;
  double ratio_;
};

}  // namespace wendra
