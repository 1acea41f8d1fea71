// Any bytes at all as a flattened message, as they may arrive on a port:
// Unflatten must answer without reading outside them or crashing, leave the
// message as it was when it refuses them, and accept only images that
// flatten again to the very same bytes (the image holds every part of a
// message verbatim) and whose fields the accessors read back as they are.
#include <Message.h>
#include <TypeConstants.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <utility>

namespace {

std::string
Flattened(const BMessage& message)
{
	ssize_t size = message.FlattenedSize();
	std::string image(static_cast<size_t>(size), '\0');
	if (message.Flatten(image.data(), size) != B_OK)
		abort();
	return image;
}


uint32
NextWord(const char* image, size_t& offset)
{
	uint32 word;
	memcpy(&word, image + offset, sizeof(word));
	offset += sizeof(word);
	return word;
}


// Every field of an accepted image, looked up by its name and type, gives
// back the very bytes the image holds, unless an earlier field of that name
// and type hides it.
void
FindEveryField(const BMessage& message, const char* image)
{
	std::set<std::pair<std::string, uint32>> seen;
	size_t offset = 3 * sizeof(uint32);
	uint32 count = NextWord(image, offset);
	for (uint32 i = 0; i < count; i++) {
		uint32 type = NextWord(image, offset);
		uint32 nameLength = NextWord(image, offset);
		std::string name(image + offset, nameLength);
		offset += nameLength;
		uint32 dataLength = NextWord(image, offset);
		const char* data = image + offset;
		offset += dataLength;
		if (!seen.emplace(name, type).second)
			continue;

		const char* string;
		int32 value;
		if ((type == B_STRING_TYPE
				&& (message.FindString(name.c_str(), &string) != B_OK
					|| strlen(string) + 1 != dataLength
					|| memcmp(string, data, dataLength) != 0))
			|| (type == B_INT32_TYPE
				&& (message.FindInt32(name.c_str(), &value) != B_OK
					|| dataLength != sizeof(value)
					|| memcmp(&value, data, sizeof(value)) != 0)))
			abort();
	}
}

}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* image = reinterpret_cast<const char*>(data);
	BMessage message('seed');
	message.AddString("be:signature", "application/x-vnd.test");
	const std::string before = Flattened(message);

	status_t status = message.Unflatten(image, static_cast<ssize_t>(size));
	if (status != B_OK) {
		if (status != B_BAD_VALUE || Flattened(message) != before)
			abort();
		return 0;
	}
	if (message.FlattenedSize() != static_cast<ssize_t>(size)
		|| Flattened(message) != std::string(image, size))
		abort();
	FindEveryField(message, image);
	return 0;
}
