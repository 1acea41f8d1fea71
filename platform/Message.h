// A message: a code and named, typed fields.
#pragma once

#include <OS.h>

#include <string>
#include <vector>

class BHandler;
class BMessenger;
namespace BPrivate {
	class RunnerPost;
}

class BMessage {
public:
	BMessage();
	BMessage(uint32 what);
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	uint32 what;

	status_t AddString(const char* name, const char* string);
	status_t AddInt32(const char* name, int32 value);

	// On failure the string pointer is set to NULL and the integer is left
	// unchanged.
	status_t FindString(const char* name, const char** string) const;
	status_t FindInt32(const char* name, int32* value) const;

	int32 CountNames() const;

	// The team a reply goes to; -1 when the sender wants none.
	team_id ReturnTeam() const;
	status_t SendReply(uint32 command) const;

	// A self-contained byte image, for sending between teams.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	// Rejects anything that is not a well-formed image of exactly size bytes.
	status_t Unflatten(const char* buffer, ssize_t size);

private:
	friend class BMessenger;
	friend class BPrivate::RunnerPost;

	struct Field {
		std::string name;
		type_code type;
		std::string data;
	};

	const Field* FindField(const char* name, type_code type) const;
	status_t AddData(const char* name, type_code type, const void* data,
		size_t size);

	std::vector<Field> fFields;
	team_id fReturnTeam;
};
