// Writing resources: every rule of the layout, for admin sections of one
// and of two units, in both byte orders.
#include "ResourceTesting.h"

#include <gtest/gtest.h>

#include "ResourceWriter.h"

using namespace BPrivate;
using namespace Testing;

namespace {

// count resources of three types, the types taking turns, names of
// several lengths and one without.
std::vector<Resource>
ManyResources(size_t count)
{
	const type_code types[] = {'MIMS', 'APPF', 'DATA'};
	std::vector<Resource> resources;
	for (size_t i = 0; i < count; i++) {
		std::string name = i % 5 == 4
			? "" : std::string(i % 7 + 1, static_cast<char>('a' + i % 26));
		std::vector<uint8> data(i % 11, uint8(i));
		resources.push_back({types[i % 3], int32(i) - 3, name, data});
	}
	return resources;
}

}


TEST(ResourceWriter, FollowsTheLayoutWithTheSmallestAdminSection)
{
	// 117 entries are the most that one 0x600-byte index section holds.
	for (size_t count : {0u, 1u, 5u, 117u, 118u, 300u}) {
		for (ByteOrder order : {kLittleEndian, kBigEndian}) {
			SCOPED_TRACE(std::to_string(count) + " resources, "
				+ (order == kBigEndian ? "big-endian" : "little-endian"));
			std::vector<Resource> resources = ManyResources(count);
			std::vector<uint8> bytes;
			std::string error;
			ASSERT_EQ(WriteResources(resources, order, bytes, error), B_OK);
			ExpectLayout(bytes.data(), bytes.size(), order, resources);
		}
	}
}


TEST(ResourceWriter, RefusesNamesItCannotStore)
{
	struct Row {
		std::string name;
		const char* error;
	};
	const Row rows[] = {
		{std::string(0xffff, 'n'), "the name of resource 1 is longer than "
			"65534 bytes"},
		{std::string("a\0b", 3), "the name of resource 1 has a zero byte "
			"inside"},
	};
	for (const Row& row : rows) {
		std::vector<uint8> bytes;
		std::string error;
		EXPECT_EQ(WriteResources({{'MIMS', 1, row.name, {}}}, kLittleEndian,
			bytes, error), B_BAD_VALUE);
		EXPECT_EQ(error, row.error);
	}
	std::vector<uint8> bytes;
	std::string error;
	EXPECT_EQ(WriteResources({{'MIMS', 1, std::string(0xfffe, 'n'), {}}},
		kLittleEndian, bytes, error), B_OK) << "the longest name";
}
