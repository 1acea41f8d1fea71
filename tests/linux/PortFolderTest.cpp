// Port file names.
#include <gtest/gtest.h>

#include "linux/PortFolder.h"

using namespace BPrivate;

TEST(PortFileName, RoundTripsAnySignature)
{
	for (const char* signature : {"application/x-vnd.Be-NETS",
			"application/x-vnd.a-b_c+d", "text/with space%and-dash"}) {
		std::string name = PortFileName({4321, 99887766, signature});
		EXPECT_EQ(name.find('/'), std::string::npos) << name;

		PortName parsed;
		ASSERT_TRUE(ParsePortFileName(name, parsed)) << name;
		EXPECT_EQ(parsed.team, 4321);
		EXPECT_EQ(parsed.startTime, 99887766u);
		EXPECT_EQ(parsed.signature, signature);
	}
}


TEST(PortFileName, OtherNamesAreNotPorts)
{
	PortName parsed;
	// The last ones name a real port's application in another spelling: a
	// name that is not the one the port's owner would give is none.
	for (const char* name : {".", "..", ".4321-77", "4321-77", "x-1-a%2Fb",
			"0-1-a%2Fb", "4321--a", "4321-1-a%2", "4321-1-a%zz", "4321-1-a/b",
			"99999999999-1-a%2Fb", "99999999999999999999999-1-a",
			"4321-1-a%2fb", "04321-1-a%2Fb", "4321-01-a%2Fb", "4321-1-a%61"})
		EXPECT_FALSE(ParsePortFileName(name, parsed)) << name;
}
