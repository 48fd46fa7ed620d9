#pragma once
// A streaming sample-rate converter for one channel (libsoxr at its high quality: a band-limited
// converter that is still several times quicker than the encoders it feeds, so an export stays
// bounded by the synthesis). The output is aligned with the input (the filter's delay is taken
// out). Owns its converter state; one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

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
  std::vector<float> run(const float* input, std::size_t frames);

  struct Free {
    void operator()(soxr* state) const;
  };
  std::unique_ptr<soxr, Free> state_;
  double ratio_;
};

}  // namespace wendra
