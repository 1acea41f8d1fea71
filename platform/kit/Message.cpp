/*
 * Keeps a message as a code, a return team and an ordered list of fields, each a name, a type code
 * and raw bytes. The typed Add methods pass their value as bytes to AddData, and the Find methods
 * get it back through FindField by name and type. Flatten writes all of it as one byte image;
 * Unflatten reads such an image into a separate message and replaces the target only once the
 * whole has been checked.
 */
#include <Message.h>

#include <Messenger.h>
#include <TypeConstants.h>

#include <string.h>

namespace {

// Flattened image: magic, what, return team, field count, then per field
// its type, name length, name, data length and data. Host byte order: an
// image only travels between teams of one machine.
const uint32 kFlatMagic = 'FMSG';
const size_t kMaxNameLength = 255;

void
Append(std::string& out, uint32 value)
{
	out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}


// Walks a buffer it does not own. Each read first compares the bytes left with what it needs and
// moves on only when it succeeds, so a cut image gives false, not a read past the end.
class Reader {
public:
	Reader(const char* buffer, size_t size)
		:
		fNext(buffer),
		fLeft(size)
	{
	}

	bool Word(uint32& value)
	{
		if (fLeft < sizeof(value))
			return false;
		// Copied rather than cast: after a name of, say, 5 bytes the next word is not aligned.
		memcpy(&value, fNext, sizeof(value));
		fNext += sizeof(value);
		fLeft -= sizeof(value);
		return true;
	}

	bool Bytes(std::string& out, size_t count)
	{
		if (fLeft < count)
			return false;
		out.assign(fNext, count);
		fNext += count;
		fLeft -= count;
		return true;
	}

	bool AtEnd() const { return fLeft == 0; }

private:
	const char* fNext;
	size_t fLeft;
};


// Whether the field's data is what its type holds: a string ends with its
// only NUL, an int32 is one.
bool
IsWellFormed(uint32 type, const std::string& data)
{
	// "ab" is held as 3 bytes with its first NUL at index 2, the last, and passes; a NUL at index
	// 1 would fail. Types other than these two pass with whatever bytes they have.
	return type == B_STRING_TYPE
		? !data.empty() && data.find('\0') == data.size() - 1
		: type == B_INT32_TYPE ? data.size() == sizeof(int32) : true;
}


// Reads the next field; false when the image is cut there or the field is
// malformed: a name that is empty, too long or holds a NUL, or data that
// its type cannot hold.
bool
ReadField(Reader& reader, uint32& type, std::string& name, std::string& data)
{
	uint32 nameLength, dataLength;
	// The chain stops at the first failure, so each length is read before it is used and an
	// overlong name is refused before it is copied.
	return reader.Word(type) && reader.Word(nameLength)
		&& nameLength != 0 && nameLength <= kMaxNameLength
		&& reader.Bytes(name, nameLength)
		&& name.find('\0') == std::string::npos
		&& reader.Word(dataLength) && reader.Bytes(data, dataLength)
		&& IsWellFormed(type, data);
}

}


BMessage::BMessage()
	:
	what(0),
	fReturnTeam(-1)
{
}


BMessage::BMessage(uint32 command)
	:
	what(command),
	fReturnTeam(-1)
{
}


BMessage::BMessage(const BMessage& other) = default;
BMessage& BMessage::operator=(const BMessage& other) = default;


BMessage::~BMessage()
{
}


status_t
BMessage::AddString(const char* name, const char* string)
{
	if (string == NULL)
		return B_BAD_VALUE;
	// The terminating NUL is stored too: FindString hands the bytes out as a C string, and
	// IsWellFormed demands it.
	return AddData(name, B_STRING_TYPE, string, strlen(string) + 1);
}


status_t
BMessage::AddInt32(const char* name, int32 value)
{
	return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}


// The string found lies inside the message's own field, so the pointer holds only while the
// message lives and its fields stay unchanged.
status_t
BMessage::FindString(const char* name, const char** string) const
{
	const Field* field = FindField(name, B_STRING_TYPE);
	*string = field != NULL ? field->data.c_str() : NULL;
	return field != NULL ? B_OK : B_NAME_NOT_FOUND;
}


status_t
BMessage::FindInt32(const char* name, int32* value) const
{
	const Field* field = FindField(name, B_INT32_TYPE);
	if (field == NULL)
		return B_NAME_NOT_FOUND;
	memcpy(value, field->data.data(), sizeof(*value));
	return B_OK;
}


int32
BMessage::CountNames() const
{
	return static_cast<int32>(fFields.size());
}


team_id
BMessage::ReturnTeam() const
{
	return fReturnTeam;
}


status_t
BMessage::SendReply(uint32 command) const
{
	status_t status;
	BMessenger sender(NULL, fReturnTeam, &status);
	if (status != B_OK)
		return status;
	return sender.SendMessage(command);
}


ssize_t
BMessage::FlattenedSize() const
{
	// Must match what Flatten appends: one int32 field named "n" takes 16 + 12 + 1 + 4 = 33 bytes.
	size_t size = 4 * sizeof(uint32);
	for (const Field& field : fFields)
		size += 3 * sizeof(uint32) + field.name.size() + field.data.size();
	return static_cast<ssize_t>(size);
}


status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	std::string out;
	out.reserve(static_cast<size_t>(FlattenedSize()));
	Append(out, kFlatMagic);
	Append(out, what);
	Append(out, static_cast<uint32>(fReturnTeam));
	Append(out, static_cast<uint32>(fFields.size()));
	for (const Field& field : fFields) {
		Append(out, field.type);
		Append(out, static_cast<uint32>(field.name.size()));
		out += field.name;
		Append(out, static_cast<uint32>(field.data.size()));
		out += field.data;
	}
	// A larger buffer is accepted and its tail left untouched, but Unflatten needs the exact image
	// size.
	if (size < 0 || static_cast<size_t>(size) < out.size())
		return B_BAD_VALUE;
	memcpy(buffer, out.data(), out.size());
	return B_OK;
}


status_t
BMessage::Unflatten(const char* buffer, ssize_t size)
{
	if (buffer == NULL || size < 0)
		return B_BAD_VALUE;

	Reader reader(buffer, static_cast<size_t>(size));
	uint32 magic, code, returnTeam, count;
	if (!reader.Word(magic) || magic != kFlatMagic || !reader.Word(code)
		|| !reader.Word(returnTeam) || !reader.Word(count))
		return B_BAD_VALUE;

	BMessage result(code);
	result.fReturnTeam = static_cast<team_id>(returnTeam);
	for (uint32 i = 0; i < count; i++) {
		uint32 type;
		std::string name, data;
		if (!ReadField(reader, type, name, data))
			return B_BAD_VALUE;
		result.fFields.push_back(Field{name, type, data});
	}
	// Bytes left over mean that the field count does not match the image.
	if (!reader.AtEnd())
		return B_BAD_VALUE;

	*this = result;
	return B_OK;
}


const BMessage::Field*
BMessage::FindField(const char* name, type_code type) const
{
	if (name == NULL)
		return NULL;
	for (const Field& field : fFields) {
		// Names may repeat: the first field added with this name and type is the one found.
		if (field.name == name && field.type == type)
			return &field;
	}
	return NULL;
}


status_t
BMessage::AddData(const char* name, type_code type, const void* data,
	size_t size)
{
	// The same name limits as in ReadField, so that a field added here is accepted again after
	// flattening.
	if (name == NULL || *name == '\0' || strlen(name) > kMaxNameLength)
		return B_BAD_VALUE;
	fFields.push_back(Field{name, type,
		std::string(static_cast<const char*>(data), size)});
	return B_OK;
}
