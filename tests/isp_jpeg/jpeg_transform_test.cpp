// The scan's block transform from raw coefficients (row-wise dequantisation and prescale, full and
// reduced passes, the AVX2 pair form) against the block functions the flat decoding uses: dequantised
// coefficients through Idct. Random blocks of every sparsity, quantiser tables from small to wrapping,
// coefficients up to the 16-bit extremes (where the saturating arithmetic clips).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "isp/jpeg_bayer_transform.h"
#include "jpeg_test_support.h"

namespace {

using Samples = std::array<SHORT, 64>;

// Rearranged position of zigzag index k: the transpose of its natural position.
int RearrangedPosition(int k) {
  const LONG n = zigzagrev[k];
  return static_cast<int>(8 * (n % 8) + n / 8);
}

SHORT Low16(LONG v) { return static_cast<SHORT>(static_cast<USHORT>(static_cast<ULONG>(v))); }

// One random block: coefficients (zigzag) up to index `last` and its quantiser table.
struct RandomBlock {
  LONG coef[64] = {};
  LONG table[64] = {};
  int last = 0;
};

RandomBlock MakeBlock(std::mt19937& random, int maxLast) {
  RandomBlock b;
  const int tableKind = static_cast<int>(random() % 3);
  for (int k = 0; k < 64; ++k)
    b.table[k] = tableKind == 0   ? 16 * static_cast<LONG>(1 + random() % 8)    // fine
                 : tableKind == 1 ? 16 * static_cast<LONG>(1 + random() % 255)  // any 8-bit table
                                  : static_cast<LONG>(random() % 65536);        // wrapping products
  b.last = static_cast<int>(random() % (maxLast + 1));
  const int count = 1 + static_cast<int>(random() % (b.last + 1));
  for (int i = 0; i < count; ++i) {
    const int k = i == 0 ? b.last : static_cast<int>(random() % (b.last + 1));
    const int bits = static_cast<int>(random() % 17);  // magnitudes from 0 to the 16-bit extremes
    LONG v = bits == 16 ? (random() % 2 ? 32767 : -32768) : static_cast<LONG>(random() % (1u << bits));
    if (random() % 2) v = -v;
    b.coef[k] = v;
  }
  return b;
}

// What the flat decoding computes: dequantise, then Idct (scalar prescale, full passes).
Samples ReferenceSamples(const RandomBlock& b) {
  LONG block[64];
  for (int k = 0; k < 64; ++k) block[k] = b.coef[k];
  DeQuant(block, b.table, 63);
  Samples s;
  Idct(block, s.data());
  return s;
}

// The scan's input: raw low 16 bits at rearranged positions, quantisers likewise.
struct RawInput {
  alignas(32) SHORT in[64] = {};
  alignas(32) SHORT q[64] = {};
};

RawInput Rearranged(const RandomBlock& b) {
  RawInput r;
  for (int k = 0; k < 64; ++k) {
    r.in[RearrangedPosition(k)] = Low16(b.coef[k]);
    r.q[RearrangedPosition(k)] = Low16(b.table[k]);
  }
  return r;
}

template <bool kReduced>
Samples Transformed(const RawInput& r) {
  Samples s;
  jpeg_bayer::TransformBlock<kReduced>(r.in, r.q, IdctPrescale, s.data());
  return s;
}

class JpegTransformTest : public jpeg_test::JpegBayerTest {};

TEST_F(JpegTransformTest, ZigzagIndicesUpToNineLieInTheTopLeftFourByFour) {
  for (int k = 0; k <= 9; ++k) {
    EXPECT_LT(RearrangedPosition(k) / 8, 4) << k;
    EXPECT_LT(RearrangedPosition(k) % 8, 4) << k;
  }
}

// Every 16-bit input of every row against the scalar prescale: (x p + bias) >> (16 + shift), shift 1 for
// row 5 columns 4-7 and row 6, 2 for row 7, biases 1, 1, 2, 5 on row 7 columns 4-7. A wrong bias shows on
// one input in 2^16 or fewer, too rarely for random blocks.
template <int R>
void ExpectRowPrescaledForEveryInput() {
  constexpr LONG kRow7Bias[8] = {0, 0, 0, 0, 1, 1, 2, 5};
  alignas(16) SHORT ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, x[8], out[8];
  for (LONG v = -32768; v <= 32767; ++v) {
    for (int i = 0; i < 8; ++i) x[i] = static_cast<SHORT>(v);
    jpeg_bayer::Store(out, jpeg_bayer::DequantRow<R>(jpeg_bayer::Load(x), jpeg_bayer::Load(ones),
                                                     jpeg_bayer::Load(IdctPrescale + 8 * R)));
    for (int i = 0; i < 8; ++i) {
      const int shift = R == 7 ? 2 : R == 6 || (R == 5 && i >= 4) ? 1 : 0;
      const LONG expected = (v * IdctPrescale[8 * R + i] + (R == 7 ? kRow7Bias[i] : 0)) >> (16 + shift);
      ASSERT_EQ(out[i], expected) << "row " << R << " column " << i << " input " << v;
    }
  }
}

TEST_F(JpegTransformTest, RowPrescaleMatchesTheScalarOneForEveryInput) {
  ExpectRowPrescaledForEveryInput<0>();
  ExpectRowPrescaledForEveryInput<1>();
  ExpectRowPrescaledForEveryInput<2>();
  ExpectRowPrescaledForEveryInput<3>();
  ExpectRowPrescaledForEveryInput<4>();
  ExpectRowPrescaledForEveryInput<5>();
  ExpectRowPrescaledForEveryInput<6>();
  ExpectRowPrescaledForEveryInput<7>();
}

// A block with only a DC coefficient is flat: for every 16-bit dequantised DC both transforms give the
// value the scan writes for such a block without transforming it, (x 16384 >> 16) >> 5, at every sample.
TEST_F(JpegTransformTest, DcOnlyBlocksGiveTheDescaledDcEverywhere) {
  RawInput r;
  r.q[0] = 1;
  for (LONG v = -32768; v <= 32767; ++v) {
    r.in[0] = static_cast<SHORT>(v);
    Samples expected;
    expected.fill(static_cast<SHORT>(((v * 16384) >> 16) >> 5));
    ASSERT_EQ(Transformed<false>(r), expected) << "DC " << v;
    ASSERT_EQ(Transformed<true>(r), expected) << "DC " << v;
  }
}

TEST_F(JpegTransformTest, FullTransformOfRawCoefficientsEqualsDequantisationAndIdct) {
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    const RandomBlock b = MakeBlock(random, 63);
    ASSERT_EQ(Transformed<false>(Rearranged(b)), ReferenceSamples(b)) << "round " << round;
  }
}

TEST_F(JpegTransformTest, ReducedTransformEqualsTheFullOneOnTopLeftBlocks) {
  std::mt19937 random(12);
  for (int round = 0; round < 50000; ++round) {
    const RandomBlock b = MakeBlock(random, 9);
    const RawInput r = Rearranged(b);
    const Samples reduced = Transformed<true>(r);
    ASSERT_EQ(reduced, Transformed<false>(r)) << "round " << round;
    ASSERT_EQ(reduced, ReferenceSamples(b)) << "round " << round;
  }
}

#if ORVCAM_IDCT_SSE2
template <bool kReduced>
__attribute__((target("avx2"))) void TransformedPair(const RawInput& a, const RawInput& b, Samples& sa,
                                                     Samples& sb) {
  jpeg_bayer::TransformPair<kReduced>(a.in, a.q, b.in, b.q, IdctPrescale, sa.data(), sb.data());
}

TEST_F(JpegTransformTest, PairTransformEqualsTwoSingleOnes) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(13);
  for (int round = 0; round < 20000; ++round) {
    const bool reduced = round % 2 == 0;
    const RawInput a = Rearranged(MakeBlock(random, reduced ? 9 : 63));
    const RawInput b = Rearranged(MakeBlock(random, reduced ? 9 : 63));
    Samples sa, sb;
    if (reduced)
      TransformedPair<true>(a, b, sa, sb);
    else
      TransformedPair<false>(a, b, sa, sb);
    ASSERT_EQ(sa, Transformed<false>(a)) << "round " << round;
    ASSERT_EQ(sb, Transformed<false>(b)) << "round " << round;
  }
}
#endif

}  // namespace
