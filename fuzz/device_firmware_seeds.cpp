// Writes small firmware images of every tagged kind (with part tables that point inside the
// image) into the folder given as the only argument, one file per seed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SeedCorpus.h"

namespace {

using Image = std::vector<uint8_t>;

// Copies the text without its terminating NUL, so the byte after it keeps the image's fill; offset
// plus text length must stay within the image.
void Put(Image& image, size_t offset, const char* text) {
  std::memcpy(&image[offset], text, std::strlen(text));
}

void PutLE(Image& image, size_t offset, uint16_t value) {
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The size must be at least 208, since bytes up to offset 207 are written unchecked.
Image Tagged(const char* tag, size_t size) {
  Image image(size, 0x5A);
  Put(image, 192, tag);
  image[204] = 3;
  image[206] = 0;
  image[207] = 0x49;
  return image;
}

std::vector<Image> Seeds() {
  std::vector<Image> seeds;
  Image tl3(84, 0);
  Put(tl3, 68, "TL3");
  tl3[80] = 1;
  tl3[83] = 0x5A;
  seeds.push_back(tl3);
  for (const char* tag : {"TLP", "DVP", "TLAP", "RV"}) seeds.push_back(Tagged(tag, 256));
  Image combined = Tagged("TLD", 1024);
  // Each value at offset 211 of a part, added to that part's start, gives the next start: 0 + 300
  // = 300, then 500, 700 and finally 800. The last field sits at 911 and 912, so the image must be
  // longer than 800.
  PutLE(combined, 211, 300);
  PutLE(combined, 300 + 211, 200);
  PutLE(combined, 500 + 211, 200);
  PutLE(combined, 700 + 211, 100);
  seeds.push_back(combined);
  Image twoPart = Tagged("TLN", 600);
  PutLE(twoPart, 211, 400);
  seeds.push_back(twoPart);
  Image multimedia(128, 0);
  Put(multimedia, 0, "TLMM");
  multimedia[19] = 20;
  seeds.push_back(multimedia);
  Image duo(16, 0);
  Put(duo, 0, "TLDUOUSB");
  seeds.push_back(duo);
  // Ten zero bytes carry no tag and end well before offset 192.
  seeds.push_back(Image(10, 0));
  return seeds;
}

}  // namespace

int main(int argc, char** argv) { return kvxfuzz::WriteSeedCorpus(argc, argv, Seeds()); }
