#pragma once
// Measures a played test tone in captured 16-bit PCM: how long it sounds (from the first
// to the last sample above a fifth of its peak) and its frequency (rising zero crossings
// over the middle of the tone, interpolated between samples).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::testing {

struct ToneMeasure {
  double seconds = 0;
  double hertz = 0;
};

inline ToneMeasure measureTone(const std::vector<std::int16_t>& interleaved, int channels, int rate) {
  std::vector<double> x;
  for (size_t i = 0; i + static_cast<size_t>(channels) <= interleaved.size(); i += static_cast<size_t>(channels))
    x.push_back(interleaved[i]);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  ToneMeasure m;
  if (peak < 100) return m;  // silence
  const double threshold = peak / 5;
  size_t first = 0, last = x.size() - 1;
  while (first < x.size() && std::abs(x[first]) < threshold) ++first;
  while (last > first && std::abs(x[last]) < threshold) --last;
  m.seconds = static_cast<double>(last - first + 1) / rate;
  const size_t margin = (last - first) / 10;
  std::vector<double> crossings;
  for (size_t i = first + margin; i + 1 < last - margin; ++i)
    if (x[i] < 0 && x[i + 1] >= 0) crossings.push_back(static_cast<double>(i) + (-x[i]) / (x[i + 1] - x[i]));
  if (crossings.size() >= 2)
    m.hertz = static_cast<double>(crossings.size() - 1) / ((crossings.back() - crossings.front()) / rate);
  return m;
}

// A sine tone as an MP3 file, made with ffmpeg.
inline std::string toneMp3(const std::string& path, double hertz, double seconds) {
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(hertz) +
                          ":sample_rate=44100 -t " + std::to_string(seconds) +
                          " -ac 2 -c:a libmp3lame -b:a 128k '" + path + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the test tone");
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vorn::testing
