#include <gtest/gtest.h>
#include "peaks/peaklist.h"
TEST(Smoke, Empty){ pktally::PeakList l; EXPECT_EQ(l.count(),0);}
