// The definition language: what each form of value becomes, and a message
// with the line for each mistake.
#include <gtest/gtest.h>

#include "Definition.h"
#include "linux/resources/ResourceFormat.h"

using namespace BPrivate;

namespace {

// A failed parse is reported with the parser's own error text, but the helper still returns what
// it has, so each caller asserts the number of definitions before it indexes them.
std::vector<ResourceDefinition>
Parse(const std::string& text)
{
	std::vector<ResourceDefinition> definitions;
	std::string error;
	EXPECT_EQ(ParseDefinition(text, "test.rdef", definitions, error), B_OK)
		<< error;
	return definitions;
}


// Copies by iterator, so zero bytes inside the text survive. No closing zero is added; an
// expectation that needs one must hold it in the string itself.
std::vector<uint8>
Bytes(const std::string& text)
{
	return std::vector<uint8>(text.begin(), text.end());
}

}


TEST(Definition, StoresStringsWithTheirZeroAndCEscapes)
{
	// C++ takes one layer of backslashes off, so the parser sees \x41\1017. An octal escape ends
	// after three digits: \101 is 'A' and the 7 stays a plain character, which gives "AA7". The
	// last id is the lowest that 32 signed bits hold; its digits alone, 2147483648, would be out
	// of range without the sign.
	std::vector<ResourceDefinition> definitions = Parse(
		"// a comment\n"
		"resource('MIMS', 1, \"BEOS:APP_SIG\") \"application/x-vnd.a\";\n"
		"resource('TEXT', -2) \"tab\\there, \\\"quote\\\" \\\\ \\x41\\1017"
			"\\0\\n\"  // trailing comment\n"
		"	\" and more\";\n"
		"resource('TEXT', 0x10, \"a\" \"b\") \"\";\n"
		"resource('TEXT', -2147483648) \"\";\n");
	ASSERT_EQ(definitions.size(), 4u);

	EXPECT_EQ(definitions[0].type, 'MIMS');
	EXPECT_EQ(definitions[0].id, 1);
	EXPECT_EQ(definitions[0].name, "BEOS:APP_SIG");
	EXPECT_EQ(definitions[0].line, 2);
	// The length is given because a string built from a plain literal would end before the zero:
	// 19 characters and the zero make 20.
	EXPECT_EQ(definitions[0].Encode(kLittleEndian),
		Bytes(std::string("application/x-vnd.a\0", 20)));

	EXPECT_EQ(definitions[1].id, -2);
	EXPECT_EQ(definitions[1].name, "");
	// The pieces on both sides of the trailing comment join into one value with a single closing
	// zero. The escaped zero in the middle does not end it: 23 bytes up to "AA7", the zero, the
	// newline, 9 of " and more" and the closing zero make 35.
	EXPECT_EQ(definitions[1].Encode(kBigEndian),
		Bytes(std::string("tab\there, \"quote\" \\ AA7\0\n and more\0",
			35)));

	EXPECT_EQ(definitions[2].id, 16);
	EXPECT_EQ(definitions[2].name, "ab");
	// An empty string is not an empty resource: its zero is still stored.
	EXPECT_EQ(definitions[2].Encode(kLittleEndian), std::vector<uint8>{0});
	EXPECT_EQ(definitions[3].id, INT32_MIN);
}


TEST(Definition, StoresFlagsAsOneWordInTheFilesOrder)
{
	struct Row {
		const char* value;
		uint32 flags;
	};
	// Names and plain numbers are joined by OR, with or without spaces around the bar: exclusive
	// 2, background 4 and argv-only 8 give 0xe, and argv-only with 0x100 gives 0x108.
	const Row rows[] = {
		{"B_SINGLE_LAUNCH", 0x0},
		{"B_MULTIPLE_LAUNCH | B_BACKGROUND_APP", 0x5},
		{"B_EXCLUSIVE_LAUNCH|B_ARGV_ONLY|B_BACKGROUND_APP", 0xe},
		{"B_ARGV_ONLY | 0x100", 0x108},
		{"4", 0x4},
	};
	for (const Row& row : rows) {
		std::vector<ResourceDefinition> definitions = Parse(
			std::string("resource('APPF', 1, \"BEOS:APP_FLAGS\") ") + row.value
				+ ";");
		ASSERT_EQ(definitions.size(), 1u) << row.value;
		// The rows stay below 0x10000, so two bytes describe the word and the other two are zero.
		// 0x108 splits into 8 and 1: {8, 1, 0, 0} in little-endian order and {0, 0, 1, 8} in
		// big-endian.
		const uint8 f = static_cast<uint8>(row.flags);
		const uint8 g = static_cast<uint8>(row.flags >> 8);
		EXPECT_EQ(definitions[0].Encode(kLittleEndian),
			(std::vector<uint8>{f, g, 0, 0})) << row.value;
		EXPECT_EQ(definitions[0].Encode(kBigEndian),
			(std::vector<uint8>{0, 0, g, f})) << row.value;
	}
}


TEST(Definition, StoresAVersionRecordWithAZeroSystemPart)
{
	// The first record ends its last field with a comma and the second does not; both forms must
	// parse. Strings in a field join just as resource strings do.
	std::vector<ResourceDefinition> definitions = Parse(
		"resource('APPV', 1, \"BEOS:APP_VERSION\") app_version {\n"
		"	major = 2, middle = 0x10, minor = 3,\n"
		"	variety = B_APPV_GOLDEN_MASTER, internal = 7,\n"
		"	short_info = \"short\",\n"
		"	long_info = \"long \" \"one\",\n"
		"};\n"
		"resource('APPV', 2) app_version { variety = 5 };\n");
	ASSERT_EQ(definitions.size(), 2u);

	// Only the five number words depend on the byte order; the texts must come out the same in
	// both.
	for (ByteOrder order : {kLittleEndian, kBigEndian}) {
		std::vector<uint8> record = definitions[0].Encode(order);
		ASSERT_EQ(record.size(), 680u);
		// In record order: major, middle, minor, variety, internal. The constant given for variety
		// is stored as 4.
		const uint32 words[] = {2, 0x10, 3, 4, 7};
		for (size_t i = 0; i < 5; i++)
			EXPECT_EQ(Read32(record.data() + 4 * i, order), words[i]) << i;
		// Each text field is filled with zeros to its full width, so the whole field is compared
		// and stray bytes after the text would show. The offsets add up: 5 * 4 = 20, 20 + 64 = 84,
		// 84 + 256 = 340, and the system part takes the other 340 of 680.
		std::vector<uint8> shortInfo(64, 0);
		std::copy_n("short", 5, shortInfo.begin());
		std::vector<uint8> longInfo(256, 0);
		std::copy_n("long one", 8, longInfo.begin());
		EXPECT_EQ(std::vector<uint8>(record.begin() + 20, record.begin() + 84),
			shortInfo);
		EXPECT_EQ(std::vector<uint8>(record.begin() + 84, record.begin() + 340),
			longInfo);
		EXPECT_EQ(std::vector<uint8>(record.begin() + 340, record.end()),
			std::vector<uint8>(340, 0));
	}

	// Fields left out are zero or empty.
	std::vector<uint8> record = definitions[1].Encode(kLittleEndian);
	std::vector<uint8> expected(680, 0);
	// Variety is the fourth word, at offset 12, and little-endian order puts its low byte first.
	expected[12] = 5;
	EXPECT_EQ(record, expected);
}


TEST(Definition, TakesTheLongestDescriptionsThatKeepTheirZero)
{
	// 63 and 255 characters fill their fields of 64 and 256 bytes but for one byte, which must
	// stay zero. One character more is a mistake, as the rows of the next test show.
	std::vector<ResourceDefinition> definitions = Parse(
		"resource('APPV', 1) app_version { short_info = \""
			+ std::string(63, 's') + "\", long_info = \""
			+ std::string(255, 'l') + "\" };");
	ASSERT_EQ(definitions.size(), 1u);
	std::vector<uint8> record = definitions[0].Encode(kLittleEndian);
	EXPECT_EQ(record[20 + 62], 's');
	EXPECT_EQ(record[20 + 63], 0);
	EXPECT_EQ(record[84 + 254], 'l');
	EXPECT_EQ(record[84 + 255], 0);
}


TEST(Definition, ReportsEachMistakeWithItsLine)
{
	const std::string good = "resource('MIMS', 1, \"BEOS:APP_SIG\") \"a/b\";\n";
	struct Row {
		std::string text;
		const char* error;
	};
	const Row rows[] = {
		{good + "resource('MIMS', 2) \"x\"\nresource('X', 3) \"y\";",
			"test.rdef:3: expected ';', found `resource`"},
		{good + "resources('MIMS', 2) \"x\";",
			"test.rdef:2: expected `resource`, found `resources`"},
		{"resource 'MIMS', 1) \"x\";",
			"test.rdef:1: expected '(', found 'MIMS'"},
		{"resource('MIM', 1) \"x\";",
			"test.rdef:1: expected a type of four characters such as 'MIMS', "
				"found 'MIM'"},
		{"resource(\"MIMS\", 1) \"x\";",
			"test.rdef:1: expected a type of four characters such as 'MIMS', "
				"found a string"},
		{"resource('MIMS', one) \"x\";",
			"test.rdef:1: expected the resource's id, found `one`"},
		{"resource('MIMS', 2147483648) \"x\";",
			"test.rdef:1: id out of the 32-bit signed range"},
		{"resource('MIMS', -2147483649) \"x\";",
			"test.rdef:1: id out of the 32-bit signed range"},
		{"resource('MIMS', 0x100000000) \"x\";",
			"test.rdef:1: number too large for 32 bits"},
		{"resource('MIMS', 0x) \"x\";",
			"test.rdef:1: a hexadecimal number needs digits after 0x"},
		{"resource('MIMS', 12a) \"x\";",
			"test.rdef:1: bad digit 'a' in a number"},
		{"resource('MIMS', 1, 7) \"x\";",
			"test.rdef:1: expected a string, found the number 7"},
		{"resource('MIMS', 1, \"a\\0b\") \"x\";",
			"test.rdef:1: name with a zero byte inside"},
		{"resource('MIMS', 1, \"" + std::string(0xffff, 'n') + "\") \"x\";",
			"test.rdef:1: name longer than 65534 bytes"},
		{"resource('MIMS', 1 \"x\";",
			"test.rdef:1: expected ')', found a string"},
		{"resource('MIMS', 1);",
			"test.rdef:1: expected a string, app_version or flags, found ';'"},
		{"\n\nresource('MIMS', 1) \"x",
			"test.rdef:3: string not closed on its line"},
		{"resource('MIMS', 1) \"x\\q\";",
			"test.rdef:1: unknown escape \\q"},
		{"resource('MIMS', 1) \"\\x\";",
			"test.rdef:1: \\x needs hexadecimal digits"},
		{"resource('MIMS', 1) \"\\x100\";",
			"test.rdef:1: escape beyond one byte"},
		{"resource('MIMS', 1) \"x\"; #",
			"test.rdef:1: unexpected character '#'"},
		{"resource('MIMS', 1",
			"test.rdef:1: expected ')', found the end of the file"},
		{good + "\n// again\nresource('MIMS', 1) \"c/d\";",
			"test.rdef:4: resource 'MIMS' 1 is already defined on line 1"},
		{"resource('APPF', 1) B_SINGLE_LAUNCH | B_FOREGROUND_APP;",
			"test.rdef:1: expected a flag constant or a number, found "
				"`B_FOREGROUND_APP`"},
		{"resource('APPF', 1) B_LAUNCH_MASK;",
			"test.rdef:1: expected a flag constant or a number, found "
				"`B_LAUNCH_MASK`"},
		{"resource('APPF', 1) B_SINGLE_LAUNCH | B_BACKGROUND_APP |\n"
				"\tB_EXCLUSIVE_LAUNCH;",
			"test.rdef:2: two launch modes, B_SINGLE_LAUNCH and "
				"B_EXCLUSIVE_LAUNCH"},
		{"resource('APPF', 1) B_ARGV_ONLY | ;",
			"test.rdef:1: expected a flag constant or a number, found ';'"},
		{"resource('APPV', 1) app_version major = 1 };",
			"test.rdef:1: expected '{', found `major`"},
		{"resource('APPV', 1) app_version {\n\tmaior = 1\n};",
			"test.rdef:2: expected a version field, found `maior`"},
		{"resource('APPV', 1) app_version { major = 1, major = 2 };",
			"test.rdef:1: major is given twice"},
		{"resource('APPV', 1) app_version { major = B_APPV_FINAL };",
			"test.rdef:1: expected a number for major, found `B_APPV_FINAL`"},
		{"resource('APPV', 1) app_version { variety = B_APPV_RELEASE };",
			"test.rdef:1: expected a number or a B_APPV_ constant for "
				"variety, found `B_APPV_RELEASE`"},
		{"resource('APPV', 1) app_version { short_info = 3 };",
			"test.rdef:1: expected a string, found the number 3"},
		{"resource('APPV', 1) app_version { short_info = \""
				+ std::string(64, 's') + "\" };",
			"test.rdef:1: short_info longer than 63 bytes"},
		{"resource('APPV', 1) app_version { long_info = \""
				+ std::string(200, 'l') + "\"\n\"" + std::string(56, 'l')
				+ "\" };",
			"test.rdef:2: long_info longer than 255 bytes"},
		{"resource('APPV', 1) app_version { major = 1 minor = 2 };",
			"test.rdef:1: expected '}', found `minor`"},
	};
	for (const Row& row : rows) {
		std::vector<ResourceDefinition> definitions;
		std::string error;
		// The row's text is cut to 80 characters for the report, since one row holds a name of
		// 65535 bytes.
		EXPECT_EQ(ParseDefinition(row.text, "test.rdef", definitions, error),
			B_BAD_VALUE) << row.text.substr(0, 80);
		// The whole message is compared, so a change to its wording in the parser has to be made
		// here as well.
		EXPECT_EQ(error, row.error) << row.text.substr(0, 80);
	}
}
