// Messages and their flattened form, as they travel between teams.
#include <gtest/gtest.h>

#include <Message.h>

#include <string>
#include <vector>

namespace {

std::vector<char>
Flat(const BMessage& message)
{
	std::vector<char> flat(static_cast<size_t>(message.FlattenedSize()));
	EXPECT_EQ(message.Flatten(flat.data(),
		static_cast<ssize_t>(flat.size())), B_OK);
	return flat;
}

}


TEST(Message, FieldsSurviveFlattening)
{
	BMessage message('BRAS');
	message.AddString("be:signature", "application/x-vnd.Be-NETS");
	message.AddInt32("be:team", -42);
	std::vector<char> flat = Flat(message);

	BMessage copy;
	ASSERT_EQ(copy.Unflatten(flat.data(),
		static_cast<ssize_t>(flat.size())), B_OK);
	EXPECT_EQ(copy.what, uint32('BRAS'));
	const char* signature = nullptr;
	int32 team = 0;
	ASSERT_EQ(copy.FindString("be:signature", &signature), B_OK);
	EXPECT_STREQ(signature, "application/x-vnd.Be-NETS");
	ASSERT_EQ(copy.FindInt32("be:team", &team), B_OK);
	EXPECT_EQ(team, -42);
	EXPECT_EQ(copy.ReturnTeam(), -1);
}


// A buffer too small for the image is refused and left as it was.
TEST(Message, FlattenIntoTooSmallABufferFails)
{
	BMessage message('BRAS');
	message.AddString("be:signature", "application/x-vnd.Be-NETS");
	message.AddInt32("be:team", 42);
	ssize_t size = message.FlattenedSize();
	for (ssize_t given : {size - 1, ssize_t(0), ssize_t(-1)}) {
		std::vector<char> buffer(static_cast<size_t>(size), 'k');
		EXPECT_EQ(message.Flatten(buffer.data(), given), B_BAD_VALUE) << given;
		EXPECT_EQ(buffer,
			std::vector<char>(static_cast<size_t>(size), 'k')) << given;
	}
}


// A field's name has 1 to 255 characters; one that has not is refused,
// and one that has travels.
TEST(Message, FieldNamesHaveUpTo255Characters)
{
	struct Row {
		size_t length;
		bool taken;
	};
	const Row rows[] = {{0, false}, {1, true}, {255, true}, {256, false}};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.length);
		std::string name(row.length, 'n');
		status_t added = row.taken ? B_OK : B_BAD_VALUE;
		BMessage message('name');
		EXPECT_EQ(message.AddString(name.c_str(), "text"), added);
		EXPECT_EQ(message.AddInt32(name.c_str(), 7), added);
		std::vector<char> flat = Flat(message);
		BMessage copy;
		ASSERT_EQ(copy.Unflatten(flat.data(),
			static_cast<ssize_t>(flat.size())), B_OK);
		EXPECT_EQ(copy.CountNames(), row.taken ? 2 : 0);
		if (!row.taken)
			continue;
		const char* text = nullptr;
		int32 number = 0;
		EXPECT_EQ(copy.FindString(name.c_str(), &text), B_OK);
		EXPECT_STREQ(text, "text");
		EXPECT_EQ(copy.FindInt32(name.c_str(), &number), B_OK);
		EXPECT_EQ(number, 7);
	}
}


TEST(Message, AbsentFieldsFail)
{
	BMessage message('test');
	// The name exists but holds an int32, so the string lookup below has to fail on the type and
	// not on the name.
	message.AddInt32("be:signature", 7);
	const char* text = "untouched";
	int32 value = 99;
	EXPECT_NE(message.FindString("be:signature", &text), B_OK);
	// The two lookups fail differently: FindString sets the caller's pointer to null, while
	// FindInt32 leaves the caller's value alone.
	EXPECT_EQ(text, nullptr);
	EXPECT_NE(message.FindInt32("be:team", &value), B_OK);
	EXPECT_EQ(value, 99);
}


TEST(Message, MalformedImagesAreRejectedAndChangeNothing)
{
	BMessage good('good');
	good.AddString("name", "text");
	good.AddInt32("number", 1);
	std::vector<char> flat = Flat(good);

	std::vector<std::vector<char>> bad;
	bad.push_back({});
	bad.push_back(std::vector<char>(flat.begin(), flat.end() - 1));
	std::vector<char> longer = flat;
	longer.push_back(0);
	bad.push_back(longer);
	std::vector<char> wrongMagic = flat;
	wrongMagic[0] ^= 1;
	bad.push_back(wrongMagic);
	std::vector<char> hugeCount = flat;
	hugeCount[12] = hugeCount[13] = hugeCount[14] = hugeCount[15] = '\xff';
	bad.push_back(hugeCount);
	// The string's terminating zero replaced.
	std::vector<char> unterminated = flat;
	size_t stringEnd = 16 + 4 + 4 + 4 + 4 + 5 - 1;
	unterminated[stringEnd] = 'x';
	bad.push_back(unterminated);
	for (size_t i = 0; i < flat.size(); i++)
		bad.push_back(std::vector<char>(flat.begin(),
			flat.begin() + static_cast<std::ptrdiff_t>(i)));

	for (const std::vector<char>& image : bad) {
		BMessage target('keep');
		EXPECT_NE(target.Unflatten(image.data(),
			static_cast<ssize_t>(image.size())), B_OK)
			<< image.size() << " bytes";
		EXPECT_EQ(target.what, uint32('keep'));
		EXPECT_EQ(target.CountNames(), 0);
	}
}
