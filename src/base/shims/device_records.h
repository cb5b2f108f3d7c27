#pragma once
// Records that the public shims of the base and the simulated devices of the host share.

#include <cstdint>

// The altimeter's sample: the front end's time stamp and pressure, then a zero word.
struct ZvAltimeterSample {
  uint32_t timestamp;
  int32_t pressure;
  uint32_t reserved;
};
static_assert(sizeof(ZvAltimeterSample) == 12);

// The part of an altimeter sample that apps receive.
struct ZvpubAltimeterSample {
  uint32_t timestamp;
  int32_t pressure;
};
static_assert(sizeof(ZvpubAltimeterSample) == 8);
