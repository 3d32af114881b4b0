// Shared pieces of the Tessel and QXLite encoders: the difference codes, the choice of a code that keeps the
// decoder's reconstruction close to the scene, and a model of the decoder's bit buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/types.h"

namespace sim {

// One difference code: `length` bits (k one-bits, a zero, k extra bits) and the step multiple it adds.
struct DpcmCode {
  ULONG bits = 0;
  int length = 1;
  LONG level = 0;  // the decoder adds level x step to its predictor
};

// The code for `level` (-255 .. 255).
DpcmCode CodeForLevel(LONG level);

// Chooses the code of at most `maxLength` bits whose reconstruction (pred + level x step, low 8 bits) is
// nearest to `target`; ties go to the shorter code. `pred` is the decoder's predictor; the level may wrap
// through 0/255 when that lands nearer. With step 0 every code adds nothing and level 0 is chosen.
DpcmCode ChooseCode(UCHAR target, ULONG pred, LONG step, int maxLength);

// Appends bits most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<UCHAR>& out) : out_(out) {}
  void Put(ULONG bits, int length);
  // Pads the last byte with zero bits.
  void Flush();
  // Starts counting afresh (the caller empties the vector).
  void Reset() {
    acc_ = 0;
    pending_ = 0;
    bitCount_ = 0;
  }
  ULONGLONG BitCount() const { return bitCount_; }

 private:
  std::vector<UCHAR>& out_;
  ULONGLONG acc_ = 0;
  int pending_ = 0;
  ULONGLONG bitCount_ = 0;
};

// How full the decoder's 32-bit buffer is after each code, and how many bytes it has loaded. A code longer
// than the bits the buffer holds would be misread, so the encoders never choose one (MaxLength).
class DecoderFill {
 public:
  void Restart() {
    held_ = 32;
    loaded_ = 4;
  }
  int MaxLength() const { return held_; }
  void Consume(int length);
  ULONGLONG BytesLoaded() const { return loaded_; }

 private:
  int held_ = 32;
  ULONGLONG loaded_ = 4;
};

}  // namespace sim
