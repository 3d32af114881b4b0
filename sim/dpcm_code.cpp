// Difference codes and code choice shared by the Tessel and QXLite encoders.
#include "sim/dpcm_code.h"

#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "sim/per_step.h"

namespace sim {
namespace {

// Turns level multiples into prefix codes and picks, for a target byte and a predictor, the code
// that lands nearest. ChooseCode does the search and CodeForLevel spells each candidate; Build
// runs that search over all 65536 pairs of one step and category, so that later choices are a
// table read.
constexpr LONG kMaxLevel = 255;

// C++ division truncates toward zero: for -7 / 4 it gives -1, corrected here to -2. ChooseCode
// needs the floor so that base and base + 1 bracket negative differences too.
LONG FloorDiv(LONG a, LONG b) {
  LONG q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

DpcmCode CodeForLevel(LONG level) {
  DpcmCode c;
  c.level = level;
  if (level == 0) return c;
  const ULONG magnitude = static_cast<ULONG>(std::abs(level));
  const int k = std::bit_width(magnitude);
  const ULONG ones = (1u << k) - 1;
  // Level 5 has k = 3 and extra bits 101, giving 1110101; level -5 stores -5 + 7 = 2, giving
  // 1110010. A leading 0 in the extra bits therefore marks a negative level.
  const ULONG extra = level > 0 ? magnitude : static_cast<ULONG>(level + static_cast<LONG>(ones));
  c.bits = (ones << (k + 1)) | extra;
  c.length = 2 * k + 1;
  return c;
}

DpcmCode ChooseCode(UCHAR target, ULONG pred, LONG step, int maxLength) {
  DpcmCode best;
  if (step <= 0) return best;
  const LONG current = static_cast<LONG>(pred & 0xFF);
  const LONG maxCategory = (maxLength - 1) / 2;
  const LONG maxLevel = maxCategory >= 8 ? kMaxLevel : (1 << maxCategory) - 1;
  // Level 0 is the starting choice, so a candidate must beat its error.
  LONG bestError = std::abs(static_cast<LONG>(target) - current);
  // Candidates: the two levels around the target, directly and wrapped through either end of the byte.
  for (LONG wrap = -256; wrap <= 256; wrap += 256) {
    // With target 250, predictor 5 and step 1, the direct level 245 takes 17 bits, while wrap -256
    // gives level -11, the same byte in 9 bits.
    const LONG base = FloorDiv(static_cast<LONG>(target) + wrap - current, step);
    for (LONG level = base; level <= base + 1; ++level) {
      const LONG clipped = level > maxLevel ? maxLevel : level < -maxLevel ? -maxLevel : level;
      const LONG value =
          static_cast<LONG>((static_cast<ULONG>(current) + static_cast<ULONG>(clipped * step)) & 0xFF);
      const LONG error = std::abs(value - static_cast<LONG>(target));
      const DpcmCode code = CodeForLevel(clipped);
      if (error < bestError || (error == bestError && code.length < best.length)) {
        bestError = error;
        best = code;
      }
    }
  }
  return best;
}

const DpcmCodeTables& DpcmCodeTables::ForStep(LONG step) {
  return OncePerStep<DpcmCodeTables>(
      step, [](LONG each) { return std::unique_ptr<DpcmCodeTables>(new DpcmCodeTables(each)); });
}

const std::uint32_t* DpcmCodeTables::Build(int category) const {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Another thread may have built the table while this one waited; the lock already orders this
  // read, so relaxed is enough.
  if (const std::uint32_t* built = m_tables[category].load(std::memory_order_relaxed)) return built;
  // The shortest length that admits the category: 2 x category + 1.
  const int maxLength = 2 * category + 1;
  std::vector<std::uint32_t>& table = m_storage[category];
  table.resize(256 * 256);
  for (ULONG target = 0; target < 256; ++target)
    for (ULONG current = 0; current < 256; ++current) {
      const DpcmCode code = ChooseCode(static_cast<UCHAR>(target), current, m_step, maxLength);
      // Lengths up to 17 fit 5 bits, and the bias turns levels -255 to 255 into 0 to 510, which
      // fit 9 bits.
      table[(target << 8) | current] = code.bits | (static_cast<std::uint32_t>(code.length) << kLengthShift) |
                                       (static_cast<std::uint32_t>(code.level + kLevelBias) << kLevelShift);
    }
  m_tables[category].store(table.data(), std::memory_order_release);
  return table.data();
}

}  // namespace sim
