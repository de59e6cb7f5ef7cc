// Step building rules; no OS calls.
#include "ServerLib/FileOperationSteps.h"

#include <algorithm>
#include <cwchar>

namespace FileOperationSteps {

namespace {

float Clamp(float value, float low, float high) {
  // NaN fails both comparisons: it becomes the low bound.
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

}  // namespace

bool FitsPathField(const std::wstring& path) { return path.size() <= kMaxPathCharacters; }

bool CopyIntoPathField(const std::wstring& path, wchar_t (&field)[kPathFieldCharacters]) {
  std::fill(std::begin(field), std::end(field), L'\0');
  if (!FitsPathField(path)) return false;
  std::copy(path.begin(), path.end(), field);
  return true;
}

std::wstring PathFromField(const wchar_t (&field)[kPathFieldCharacters]) {
  const wchar_t* end = std::find(std::begin(field), std::end(field), L'\0');
  return std::wstring(std::begin(field), end);
}

std::vector<ProgressBounds> SplitProgressBySize(const std::vector<uint64_t>& sizes) {
  std::vector<ProgressBounds> bounds;
  bounds.reserve(sizes.size());
  double total = 0;
  for (uint64_t size : sizes) total += static_cast<double>(size);
  if (total <= 0) {
    for (size_t i = 0; i < sizes.size(); ++i)
      bounds.push_back(SplitProgressByCount(i, sizes.size()));
    return bounds;
  }
  double before = 0;
  for (uint64_t size : sizes) {
    const double after = before + static_cast<double>(size);
    bounds.push_back({Clamp(static_cast<float>(before / total), 0, 1),
                      Clamp(static_cast<float>(after / total), 0, 1)});
    before = after;
  }
  return bounds;
}

ProgressBounds SplitProgressByCount(size_t index, size_t count) {
  if (count == 0) return {0, 1};
  return {Clamp(static_cast<float>(double(index) / double(count)), 0, 1),
          Clamp(static_cast<float>(double(index + 1) / double(count)), 0, 1)};
}

float ProgressWithin(const ProgressBounds& bounds, uint64_t done, uint64_t total) {
  const float low = Clamp(bounds.Start, 0, 1);
  const float high = Clamp(bounds.End, low, 1);
  const double fraction = total == 0 ? 1.0 : double(done) / double(total);
  return Clamp(static_cast<float>(low + fraction * (high - low)), low, high);
}

}  // namespace FileOperationSteps
