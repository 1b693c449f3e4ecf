// The key decoder on arbitrary bytes. A byte 0xFF-prefixed pair stands for a
// pause (the escape timeout) instead of input, so that timeouts land anywhere.
#include <cstdint>
#include <cstdlib>

#include "platform/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  size_t keys = 0, fed = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
      decoder.Timeout();
      ++i;
    } else {
      decoder.Feed(data[i]);
      ++fed;
    }
    while (decoder.Next()) ++keys;
  }
  decoder.Timeout();
  while (decoder.Next()) ++keys;
  // Every key comes from at least one byte, and nothing is left held.
  if (keys > fed) std::abort();
  if (decoder.Incomplete()) std::abort();
  return 0;
}
