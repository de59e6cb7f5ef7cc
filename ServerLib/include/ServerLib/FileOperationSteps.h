// The OS-free rules of building an operation's steps: whether a path fits a step's text field,
// and the share of the whole operation that each file's step reports its progress in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FileOperationSteps {

// A step's path fields hold 260 characters with the terminating NUL.
constexpr size_t kPathFieldCharacters = 260;
constexpr size_t kMaxPathCharacters = kPathFieldCharacters - 1;
constexpr uint32_t kErrorFileNameTooLong = 206;

bool FitsPathField(const std::wstring& path);

// Copies path with its NUL into a field of kPathFieldCharacters; false (field emptied) when it
// does not fit.
bool CopyIntoPathField(const std::wstring& path, wchar_t (&field)[kPathFieldCharacters]);

// The text of a field, up to its NUL or its end.
std::wstring PathFromField(const wchar_t (&field)[kPathFieldCharacters]);

struct ProgressBounds {
  float Start = 0;
  float End = 0;
};

// One pair per file: by bytes when the sizes add up to more than 0; by file count when every
// size is 0 (a byte split would divide by 0). Every bound lies in 0 to 1.
std::vector<ProgressBounds> SplitProgressBySize(const std::vector<uint64_t>& sizes);

// File i of count: i / count to (i + 1) / count.
ProgressBounds SplitProgressByCount(size_t index, size_t count);

// The progress of a step between its bounds after done of total bytes. A total of 0 counts as
// finished, and a file that grew while it was copied never reports beyond its end bound.
float ProgressWithin(const ProgressBounds& bounds, uint64_t done, uint64_t total);

}  // namespace FileOperationSteps
