// Exceptions of the dictation-header readers. The readers throw and never catch; the caller of
// DictationFile::ReadHeaders treats a file that throws as one without headers.
#pragma once

#include <stdexcept>

class NotEnoughDataException : public std::runtime_error {
 public:
  NotEnoughDataException() : std::runtime_error("Not enough data available") {}
};

class InvalidDSSHeaderSelfIdentifierException : public std::runtime_error {
 public:
  InvalidDSSHeaderSelfIdentifierException()
      : std::runtime_error("Invalid DSS header self identifier found") {}
};

class InvalidWAVHeaderException : public std::runtime_error {
 public:
  InvalidWAVHeaderException() : std::runtime_error("Invalid WAV header") {}
};

class InvalidMP3HeaderException : public std::runtime_error {
 public:
  InvalidMP3HeaderException() : std::runtime_error("Invalid MP3 header") {}
};
