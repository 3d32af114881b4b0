// The nine colour-matrix tables: their values, and when the working-size check rebuilds them.
#include <climits>

#include "isp_fixture.h"

namespace {

// Ties one table to the global pointer that should reach it and to its coefficient. The pointer is
// held by address, so a test reads its current value.
struct Term {
  const char* name;
  LONG* table;
  LONG* const* pointer;
  LONG BayerParams::*coefficient;
};

const Term kTerms[] = {
    {"RtoR", a_mt_RtoR0, &mt_RtoR0, &BayerParams::nRtoR},
    {"GtoR", a_mt_GtoR0, &mt_GtoR0, &BayerParams::nGtoR},
    {"BtoR", a_mt_BtoR0, &mt_BtoR0, &BayerParams::nBtoR},
    {"RtoG", a_mt_RtoG0, &mt_RtoG0, &BayerParams::nRtoG},
    {"GtoG", a_mt_GtoG0, &mt_GtoG0, &BayerParams::nGtoG},
    {"BtoG", a_mt_BtoG0, &mt_BtoG0, &BayerParams::nBtoG},
    {"RtoB", a_mt_RtoB0, &mt_RtoB0, &BayerParams::nRtoB},
    {"GtoB", a_mt_GtoB0, &mt_GtoB0, &BayerParams::nGtoB},
    {"BtoB", a_mt_BtoB0, &mt_BtoB0, &BayerParams::nBtoB},
};

// Entry i as 32-bit arithmetic computes it: the product wraps, the division truncates toward zero.
LONG Expected(int i, LONG c) {
  // Multiplies unsigned because signed overflow is undefined. For example, 2 x INT_MAX wraps to
  // -2, and -2 / 256 gives 0.
  const LONG product = static_cast<LONG>(static_cast<ULONG>(i) * static_cast<ULONG>(c));
  return product / 256;
}

// Compares with the coefficients now in g_Params, so it holds only while they are unchanged since
// the last build. A failed ASSERT leaves just this helper, and the calling test goes on.
void ExpectTablesFollow(const char* when) {
  for (const Term& t : kTerms)
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(t.table[i], Expected(i, g_Params.*t.coefficient)) << when << ' ' << t.name << '[' << i << ']';
    }
}

bool TablesAreZero() {
  for (const Term& t : kTerms)
    for (int i = 0; i < 256; ++i)
      if (t.table[i] != 0) return false;
  return true;
}

class ColorTablesTest : public IspTest {};

TEST_F(ColorTablesTest, PointersReachTheTables) {
  for (const Term& t : kTerms) EXPECT_EQ(*t.pointer, t.table) << t.name;
}

TEST_F(ColorTablesTest, EntriesAreIndexTimesCoefficientOver256TruncatedTowardZero) {
  EXPECT_EQ(BuildColorMatrixTables(), 1);
  ExpectTablesFollow("load matrix");
  EXPECT_EQ(a_mt_GtoR0[255], -109);  // -110 x 255 / 256
  // -110 / 256 truncates to 0; a shift right by eight would give -1.
  EXPECT_EQ(a_mt_GtoR0[1], 0);
  EXPECT_EQ(a_mt_BtoB0[255], 363);

  // Of these only INT_MAX and INT_MIN make the product wrap; 255 x 100000 still fits in 32 bits.
  const LONG coefficients[] = {0, 1, -1, 255, -256, 257, 100000, -100000, INT_MAX, INT_MIN};
  for (LONG c : coefficients) {
    for (const Term& t : kTerms) g_Params.*t.coefficient = c;
    BuildColorMatrixTables();
    ExpectTablesFollow(std::to_string(c).c_str());
  }
}

TEST_F(ColorTablesTest, WorkingStateBuildsTablesOnlyWhenTheOutputSizeChanges) {
  EXPECT_EQ(CheckBayerWorkingState(0, 0), 0);
  EXPECT_TRUE(TablesAreZero()) << "0 x 0 is the size at load: nothing to build";

  EXPECT_EQ(CheckBayerWorkingState(320, 240), 0);
  EXPECT_EQ(nWorkingWidth, 320);
  EXPECT_EQ(nWorkingHeight, 240);
  ExpectTablesFollow("first size");

  // Setting a coefficient does not touch the tables; they keep the old values until the size
  // changes.
  SetBayerIntParam(BAYER_INT_GTOR, -200);
  EXPECT_EQ(CheckBayerWorkingState(320, 240), 0);
  EXPECT_EQ(a_mt_GtoR0[255], -109) << "same size keeps the tables";

  // One row more is enough to rebuild: -200 x 255 / 256 truncates to -199.
  EXPECT_EQ(CheckBayerWorkingState(320, 241), 0);
  EXPECT_EQ(a_mt_GtoR0[255], -199);
  ExpectTablesFollow("new size");
}

TEST_F(ColorTablesTest, InitRebuildsTablesAndReportsSuccess) {
  SetBayerIntParam(BAYER_INT_RTOR, 512);
  // Builds without any change of size, and 0 means success here, whereas BuildColorMatrixTables
  // returns 1. Entry 100 becomes 100 x 512 / 256 = 200.
  EXPECT_EQ(__InitBayer(0, 0), 0);
  EXPECT_EQ(a_mt_RtoR0[100], 200);
}

}  // namespace
